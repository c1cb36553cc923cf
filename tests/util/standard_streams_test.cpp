// The standard descriptors at start: closed ones opened on /dev/null, open
// ones left as they are; and which JOURNAL_STREAM values name a stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.h"
#include "util/standard_streams.h"

namespace {

// Checks both helpers against what fstat reports for real descriptors. The journal test builds
// "device:inode" strings from files in a temporary directory and spoils them one way at a time.
// The descriptor test forks a child for each set of closed descriptors, since closing 0 to 2 in
// the test process would cut off its own output; the child reports through its exit status.
std::string deviceAndInode(int fd)
{
    struct stat st {};
    EXPECT_EQ(fstat(fd, &st), 0);
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

TEST(StandardStreamsTest, OnlyTheDeviceAndInodeOfTheDescriptorNameTheJournal)
{
    TempDir dir;
    const int fd = open((dir.path() + "/stream").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const int other = open((dir.path() + "/other").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    const std::string dev = std::to_string(st.st_dev);
    const std::string ino = std::to_string(st.st_ino);
    struct Case {
        const char* name;
        std::optional<std::string> value;
        bool journal;
    };
    // Only the plain decimal pair matches. Parsers like strtoull skip leading space, accept signs
    // and stop at junk, so those rows need a stricter check; 18446744073709551616 is 2^64, one
    // more than 64 bits hold.
    const Case cases[] = {
        {"its device and inode", dev + ":" + ino, true},
        {"another file's", deviceAndInode(other), false},
        {"another device", std::to_string(st.st_dev + 1) + ":" + ino, false},
        {"unset", std::nullopt, false},
        {"empty", "", false},
        {"the inode alone", ino, false},
        {"no inode", dev + ":", false},
        {"no device", ":" + ino, false},
        {"trailing junk", dev + ":" + ino + "x", false},
        {"a space first", " " + dev + ":" + ino, false},
        {"a sign", "+" + dev + ":" + ino, false},
        {"a signed inode", dev + ":-" + ino, false},
        {"a device too large", "18446744073709551616:" + ino, false},
        {"junk", "journal", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isJournalStream(c.value ? c.value->c_str() : nullptr, fd), c.journal) << c.name;
    EXPECT_FALSE(isJournalStream((dev + ":" + ino).c_str(), 99)) << "a closed descriptor";
    close(other);
    close(fd);
}

// Whether `fd` is open on /dev/null.
bool onDevNull(int fd)
{
    // The node's own device number, st_rdev, is compared: st_dev would only tell which file system
    // holds the node. A closed descriptor fails fstat and gives false.
    struct stat null {};
    struct stat st {};
    return stat("/dev/null", &null) == 0 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev;
}

TEST(StandardStreamsTest, ClosedStandardDescriptorsAreOpenedOnDevNullOpenOnesKept)
{
    const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        std::string name;
        for (const int fd : closed)
            name += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + name);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Descriptors 0 to 2 on the pipe, then the chosen ones closed.
            for (int fd = 0; fd <= 2; ++fd)
                dup2(pipeFds[1], fd);
            close(pipeFds[0]);
            close(pipeFds[1]);
            // The lowest descriptor free above the three.
            const int free = open("/dev/null", O_RDONLY);
            close(free);
            for (const int fd : closed)
                close(fd);
            openClosedStandardDescriptors();
            int wrong = 0;
            for (int fd = 0; fd <= 2; ++fd) {
                const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
                struct stat st {};
                const bool isPipe = fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
                // Bit fd marks a bad descriptor: 0 and 2 wrong give 1 + 4 = 5. The three bits
                // reach 7 at most, which leaves 8 free for a leak.
                if (wasClosed ? !onDevNull(fd) : !isPipe)
                    wrong |= 1 << fd;
            }
            // Nothing else was left open.
            const int next = open("/dev/null", O_RDONLY);
            // open() hands out the lowest free number, so a leaked descriptor sitting at free
            // pushes next past it. _exit skips the exit handlers and stdio buffers inherited from
            // the test process.
            _exit(wrong != 0 ? wrong : next == free ? 0 : 8);
        }
        // Otherwise each case would leave two more descriptors open in the parent and in later
        // children.
        close(pipeFds[0]);
        close(pipeFds[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: descriptors wrong; 8: another descriptor left open";
    }
}

}  // namespace
