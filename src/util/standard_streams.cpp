// The standard descriptors at start, and whether output goes to the journal.
#include "util/standard_streams.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void openClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open takes the lowest free descriptor: this one, since those
        // below it are open by now. Without /dev/null it stays closed.
        open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
}

bool isJournalStream(const char* journalStream, int fd)
{
    if (journalStream == nullptr || *journalStream < '0' || *journalStream > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long device = std::strtoull(journalStream, &end, 10);
    if (errno != 0 || *end != ':' || end[1] < '0' || end[1] > '9')
        return false;
    const unsigned long long inode = std::strtoull(end + 1, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return false;
    return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

bool standardOutputIsJournal()
{
    return isJournalStream(std::getenv("JOURNAL_STREAM"), STDOUT_FILENO);
}
