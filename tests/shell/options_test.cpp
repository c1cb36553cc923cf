// Which command lines ask for the program's own answer: only the exact
// words --help and --version, wherever they stand after the name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

OwnOption optionOf(const std::vector<std::string>& line)
{
    std::vector<const char*> argv;
    for (const std::string& word : line)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);
    return ownOption(static_cast<int>(line.size()), argv.data());
}

TEST(OwnOptionTest, OnlyTheExactWordsCount)
{
    struct Case {
        const char* name;
        std::vector<std::string> line;
        OwnOption expected;
    };
    const Case cases[] = {
        {"no arguments", {"velmora"}, OwnOption::None},
        {"no name either", {}, OwnOption::None},
        {"the name alone is --help", {"--help"}, OwnOption::None},
        {"--help", {"velmora", "--help"}, OwnOption::Help},
        {"--version", {"velmora", "--version"}, OwnOption::Version},
        {"after GLUT's options", {"velmora", "-display", ":0", "-geometry", "640x480+0+0", "--version"},
         OwnOption::Version},
        {"the first of the two wins", {"velmora", "--version", "--help"}, OwnOption::Version},
        {"one dash", {"velmora", "-help", "-version"}, OwnOption::None},
        {"a value attached", {"velmora", "--help=all", "--version=1"}, OwnOption::None},
        {"upper case", {"velmora", "--HELP"}, OwnOption::None},
        {"a bare word", {"velmora", "help", "version"}, OwnOption::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(optionOf(c.line), c.expected);
    }
}

}  // namespace
