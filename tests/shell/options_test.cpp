// How the command line is read: the program's own options taken out
// (only their exact words; --camera's value whatever it is), GLUT's left
// in order, and which lines are wrong; and what path a --camera index
// names.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"

namespace {

// What one call left behind: the parsed result and a copy of the words remaining in argv.
struct Read {
    CommandLine line;
    std::vector<std::string> left;  // what GLUT gets
};

// Builds an argc and argv like those main receives, runs the parser on them and collects both
// results. It also checks the terminator, so each test using it covers that too.
Read readLine(const std::vector<std::string>& words)
{
    // The parser needs writable char pointers, hence a copy of the words. argv points into these
    // strings, so `kept` must neither change size nor go away while argv is in use.
    std::vector<std::string> kept = words;
    std::vector<char*> argv;
    for (std::string& word : kept)
        argv.push_back(word.data());
    // The terminator main's argv has as well; argc below is taken from `kept` and doesn't count
    // it.
    argv.push_back(nullptr);
    int argc = static_cast<int>(kept.size());
    Read read;
    read.line = readCommandLine(argc, argv.data());
    // argc has been lowered by the parser to the number of words left. They are copied into
    // strings because the pointers die with `kept` on return.
    for (int i = 0; i < argc; ++i)
        read.left.emplace_back(argv[i]);
    // Taking words out must move the null down too: "velmora -sync --quiet" goes from argc 3 to 2,
    // and argv[2] must then be null.
    EXPECT_EQ(argv[argc], nullptr) << "the list still ends";
    return read;
}

// The first word is the program's name and is never read as an option, even when it is spelt like
// one. After it, a word that is the value of the option before it isn't read as an option either:
// in "--camera --help --quiet" the device is "--help", no help is asked for, and quiet is still
// set.
TEST(CommandLineTest, OwnOptionsAreTakenOutAndTheRestLeftToGlutInOrder)
{
    struct Case {
        const char* name;
        // The whole line, program name first; an empty list stands for argc 0.
        std::vector<std::string> line;
        OwnOption answer;
        std::optional<std::string> device;
        bool quiet;
        std::vector<std::string> left;
    };
    const OwnOption none = OwnOption::none;
    // clang-format off
    const Case cases[] = {
        {"no arguments", {"velmora"}, none, std::nullopt, false, {"velmora"}},
        {"no name either", {}, none, std::nullopt, false, {}},
        {"the name alone is --help", {"--help"}, none, std::nullopt, false, {"--help"}},
        {"the name alone is --camera", {"--camera", "2"}, none, std::nullopt, false, {"--camera", "2"}},
        {"--help", {"velmora", "--help"}, OwnOption::help, std::nullopt, false, {"velmora"}},
        {"--version after GLUT's options", {"velmora", "-display", ":0", "-geometry", "640x480+0+0", "--version"},
         OwnOption::version, std::nullopt, false, {"velmora", "-display", ":0", "-geometry", "640x480+0+0"}},
        {"the first of the two wins", {"velmora", "--version", "--help"}, OwnOption::version, std::nullopt, false,
         {"velmora"}},
        {"one dash is GLUT's", {"velmora", "-help", "-version", "-camera", "2", "-quiet"}, none, std::nullopt, false,
         {"velmora", "-help", "-version", "-camera", "2", "-quiet"}},
        {"a bare word is GLUT's", {"velmora", "help", "quiet"}, none, std::nullopt, false, {"velmora", "help", "quiet"}},
        {"--quiet", {"velmora", "-sync", "--quiet"}, none, std::nullopt, true, {"velmora", "-sync"}},
        {"a camera index", {"velmora", "--camera", "2"}, none, "/dev/video2", false, {"velmora"}},
        {"a path among GLUT's options", {"velmora", "-display", ":0", "--camera", "/dev/video2", "-sync"}, none,
         "/dev/video2", false, {"velmora", "-display", ":0", "-sync"}},
        {"attached with =", {"velmora", "--camera=/dev/v4l/by-id/usb-cam-video-index0", "-sync"}, none,
         "/dev/v4l/by-id/usb-cam-video-index0", false, {"velmora", "-sync"}},
        {"--camera's value is the next word, whatever it is", {"velmora", "--camera", "--help", "--quiet"}, none,
         "--help", true, {"velmora"}},
        {"the last camera wins", {"velmora", "--camera", "1", "--camera=3"}, none, "/dev/video3", false, {"velmora"}},
        // GLUT's values are GLUT's, whatever they look like.
        {"-display's value", {"velmora", "-display", "--quiet"}, none, std::nullopt, false,
         {"velmora", "-display", "--quiet"}},
        {"-geometry's value", {"velmora", "-geometry", "-iconic"}, none, std::nullopt, false,
         {"velmora", "-geometry", "-iconic"}},
        {"-display last, without its value", {"velmora", "--quiet", "-display"}, none, std::nullopt, true,
         {"velmora", "-display"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readLine(c.line);
        // No row here may be refused; the lines that must be are in the next test.
        EXPECT_FALSE(read.line.refused);
        EXPECT_EQ(read.line.answer, c.answer);
        // An index has already become a path at this point, "2" giving "/dev/video2", while
        // nullopt means no camera was named.
        EXPECT_EQ(read.line.cameraDevice, c.device);
        EXPECT_EQ(read.line.quiet, c.quiet);
        EXPECT_EQ(read.left, c.left);
    }
}

// Only the refusal is checked, not the other fields. A good option elsewhere doesn't rescue a
// line: "--help --camera" is refused for the missing value, and an empty --camera stays wrong
// though a later one names 2. "-iconic" is refused as an option, yet accepted above as -geometry's
// value.
TEST(CommandLineTest, WrongLinesAreRefusedWhateverElseTheyAsk)
{
    const std::vector<std::string> cases[] = {
        // Misspelt options of the program's own.
        {"velmora", "--camera2"},
        {"velmora", "--Camera", "2"},
        {"velmora", "--cameras=2"},
        {"velmora", "--CAMERA"},
        {"velmora", "--quiet=yes"},
        {"velmora", "--help=all"},
        {"velmora", "--version=1"},
        {"velmora", "--HELP"},
        {"velmora", "--frobnicate", "--help"},
        {"velmora", "--"},
        // --camera without its value.
        {"velmora", "-sync", "--camera"},
        {"velmora", "--camera", ""},
        {"velmora", "--camera="},
        {"velmora", "--help", "--camera"},
        {"velmora", "--camera", "", "--camera", "2"},
        // GLUT would wait for good under a window manager that starts it iconic.
        {"velmora", "-iconic"},
        {"velmora", "-display", ":0", "-iconic", "--version"},
    };
    for (const std::vector<std::string>& line : cases) {
        // Each word is quoted in the trace so that an empty one shows up as ''.
        std::ostringstream words;
        for (const std::string& word : line)
            words << " '" << word << "'";
        SCOPED_TRACE(words.str());
        EXPECT_TRUE(readLine(line).line.refused);
    }
}

// The short line is compared in full, whereas the long usage is only searched for each entry of
// ownOptions, so its descriptions can be reworded without touching this test.
TEST(CommandLineTest, UsageLineAndOptionsComeFromTheOneTable)
{
    std::ostringstream line;
    printUsageLine(line, "velmora");
    EXPECT_EQ(line.str(), "Usage: velmora [--camera DEVICE] [--quiet] [GLUT options]\n");
    std::ostringstream usage;
    printUsage(usage, "velmora");
    for (int i = 0; i < ownOptionCount; ++i) {
        const OwnOptionEntry& entry = ownOptions[i];
        // The newline and two spaces tie the match to the start of an indented line, so a mention
        // of the option inside another's description doesn't count.
        std::string shown = std::string("\n  ") + entry.name;
        // valueName is null for an option that takes no value.
        if (entry.valueName != nullptr)
            shown += std::string(" ") + entry.valueName;
        // The two spaces added at the end require a gap after the option and its value, so a
        // longer name that merely begins the same way can't match.
        EXPECT_NE(usage.str().find(shown + "  "), std::string::npos) << entry.name << " in:\n" << usage.str();
    }
}

// Only a word made of digits alone is an index, and its leading zeros are dropped: "02" gives
// "/dev/video2" and "00" gives "/dev/video0". A number parser would also take "-1", "+2" or the
// front of "2a", so those rows make sure they pass through unchanged as paths.
TEST(CameraChoiceTest, AnIndexNamesItsDeviceAnythingElseIsAPath)
{
    struct Case {
        const char* device;
        const char* path;
    };
    const Case cases[] = {
        {"0", "/dev/video0"},
        {"2", "/dev/video2"},
        {"12", "/dev/video12"},
        {"02", "/dev/video2"},
        {"00", "/dev/video0"},
        {"/dev/video2", "/dev/video2"},
        {"/dev/v4l/by-id/usb-cam-video-index0", "/dev/v4l/by-id/usb-cam-video-index0"},
        {"video2", "video2"},
        {"2a", "2a"},
        {"-1", "-1"},
        {"+2", "+2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cameraPath(c.device), c.path) << c.device;
}

}  // namespace
