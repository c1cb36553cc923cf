// Reading the program's input files whole: regular files are read to
// their end, however their stated size and their bytes disagree, and
// nothing else is read or waited on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include "support/damage.h"
#include "support/temp_dir.h"
#include "util/input_file.h"

namespace {

// What the kernel gives for a file, read plainly to its end.
std::string asStreamed(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(InputFile, RegularFilesAreReadToTheirEndAndNothingElseIsRead)
{
    const TempDir dir("velmora-input");
    const std::string file = dir.path() + "/file";
    writeWholeFile(file, "0123456789");
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // sysfs states 4096 bytes for each of its files and gives a few: a
    // reader that does not stop at the end never returns.
    const std::string shorter = "/sys/devices/system/cpu/online";
    ASSERT_TRUE(std::filesystem::exists(shorter)) << "no sysfs here";
    struct stat info {};
    ASSERT_EQ(stat(shorter.c_str(), &info), 0);
    ASSERT_GT(static_cast<std::size_t>(info.st_size), asStreamed(shorter).size());
    struct Case {
        const char* name;
        std::string path;
        std::size_t maxBytes;
        InputFile result;
        std::string bytes;
    };
    const Case cases[] = {
        {"a regular file", file, 100, InputFile::read, "0123456789"},
        {"a regular file of the largest size taken", file, 10, InputFile::read, "0123456789"},
        {"a regular file one byte too large", file, 9, InputFile::unusable, ""},
        {"a file shorter than its stated size", shorter, 1 << 20, InputFile::read, asStreamed(shorter)},
        {"nothing there", dir.path() + "/missing", 100, InputFile::missing, ""},
        {"below a file", file + "/below", 100, InputFile::missing, ""},
        {"a folder", dir.path(), 100, InputFile::unusable, ""},
        {"a FIFO without a writer", fifo, 100, InputFile::unusable, ""},
        {"a device", "/dev/zero", 100, InputFile::unusable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = "left over";
        EXPECT_EQ(readInputFile(c.path, c.maxBytes, bytes), c.result);
        EXPECT_EQ(bytes, c.bytes);
    }
}

}  // namespace
