// Reading input files whole without ever waiting on them.
#include "util/input_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
// writer. What the path names is then judged on the open file itself, so
// nothing can be swapped in between the look and the read.
int openWithoutWaiting(const std::string& path)
{
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

bool regular(int fd, struct stat& info)
{
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

InputFile readInputFile(const std::string& path, std::size_t maxBytes, std::string& bytes)
{
    bytes.clear();
    const int fd = openWithoutWaiting(path);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? InputFile::missing : InputFile::unusable;
    struct stat info {};
    InputFile result = InputFile::unusable;
    if (regular(fd, info) && static_cast<std::size_t>(info.st_size) <= maxBytes) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // A file that shrank while it was read is taken as far as it went.
        bytes.resize(got);
        result = InputFile::read;
    }
    close(fd);
    return result;
}

bool isRegularFile(const std::string& path)
{
    const int fd = openWithoutWaiting(path);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool isRegular = regular(fd, info);
    close(fd);
    return isRegular;
}
