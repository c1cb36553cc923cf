// A temporary folder, removed with everything in it when the object goes,
// by the process that made it only (a forked child that ends leaves it).
#pragma once

#include <string>

#include <sys/types.h>

class TempDir {
public:
    // A fresh folder /tmp/<prefix>-XXXXXX, mode 0700; throws if none can
    // be made.
    explicit TempDir(const std::string& prefix = "velmora-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    pid_t owner_;
};
