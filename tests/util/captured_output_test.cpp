// The tests' capture of standard output and standard error: every way the
// program and its libraries write reaches it, each take returns only what
// is new, and the stream is the old one again once the capture ends. A
// capture that missed a writer would make every "nothing on stderr" check
// pass whatever was written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include "support/captured_output.h"

namespace {

struct stat descriptorFile(int fd)
{
    struct stat st {};
    EXPECT_EQ(fstat(fd, &st), 0);
    return st;
}

TEST(CapturedOutput, StandardErrorFromEveryWriterTakenOnce)
{
    struct Writer {
        const char* name;
        std::function<void(const std::string&)> write;
    };
    const Writer writers[] = {
        {"write(2)",
         [](const std::string& s) { ASSERT_EQ(write(STDERR_FILENO, s.data(), s.size()), ssize_t(s.size())); }},
        {"fprintf(stderr)", [](const std::string& s) { std::fprintf(stderr, "%s", s.c_str()); }},
        {"std::cerr", [](const std::string& s) { std::cerr << s; }},
        {"std::clog", [](const std::string& s) { std::clog << s; }},
    };
    const struct stat before = descriptorFile(STDERR_FILENO);
    {
        CapturedOutput err(CapturedOutput::standardError);
        for (const Writer& w : writers) {
            SCOPED_TRACE(w.name);
            const std::string line = std::string("from ") + w.name + "\n";
            w.write(line);
            EXPECT_EQ(err.take(), line);
            EXPECT_EQ(err.take(), "");
        }
    }
    const struct stat after = descriptorFile(STDERR_FILENO);
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(CapturedOutput, StandardOutputAsTheCallbacksWriteIt)
{
    std::streambuf* const before = std::cout.rdbuf();
    {
        CapturedOutput out(CapturedOutput::standardOutput);
        std::cout << "faceRadius = 5.9\n";
        std::cout << "reshape w = 640h = 480" << std::endl;
        EXPECT_EQ(out.take(), "faceRadius = 5.9\nreshape w = 640h = 480\n");
        EXPECT_EQ(out.take(), "");
        std::cout << "faceRadius = 6\n";
        EXPECT_EQ(out.take(), "faceRadius = 6\n");
    }
    EXPECT_EQ(std::cout.rdbuf(), before);
}

}  // namespace
