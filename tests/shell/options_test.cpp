// Which command lines ask for the program's own answer: only the exact
// words --help and --version, wherever they stand after the name; and
// how --camera DEVICE is taken out of the arguments GLUT gets.
#include <gtest/gtest.h>

#include <optional>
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
    // clang-format off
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
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(optionOf(c.line), c.expected);
    }
}

TEST(CameraChoiceTest, TakenOutOfTheArgumentsTheRestKeptInOrder)
{
    struct Case {
        const char* name;
        std::vector<std::string> line;
        std::optional<std::string> device;
        bool valueMissing;
        std::vector<std::string> left;  // what GLUT gets
    };
    // clang-format off
    const Case cases[] = {
        {"no --camera", {"velmora", "-display", ":0"}, std::nullopt, false, {"velmora", "-display", ":0"}},
        {"no arguments at all", {}, std::nullopt, false, {}},
        {"an index", {"velmora", "--camera", "2"}, "2", false, {"velmora"}},
        {"a path among GLUT's options", {"velmora", "-display", ":0", "--camera", "/dev/video2", "-sync"},
         "/dev/video2", false, {"velmora", "-display", ":0", "-sync"}},
        {"attached with =", {"velmora", "--camera=/dev/v4l/by-id/usb-cam-video-index0", "-sync"},
         "/dev/v4l/by-id/usb-cam-video-index0", false, {"velmora", "-sync"}},
        {"the value is the next word, whatever it is", {"velmora", "--camera", "--help"}, "--help", false,
         {"velmora"}},
        {"the last one wins", {"velmora", "--camera", "1", "--camera=3"}, "3", false, {"velmora"}},
        {"without a value", {"velmora", "-sync", "--camera"}, std::nullopt, true, {"velmora", "-sync"}},
        {"an empty value", {"velmora", "--camera", ""}, std::nullopt, true, {"velmora"}},
        {"an empty value after =", {"velmora", "--camera="}, std::nullopt, true, {"velmora"}},
        {"the name alone is --camera", {"--camera", "2"}, std::nullopt, false, {"--camera", "2"}},
        {"other spellings are GLUT's", {"velmora", "-camera", "2", "--cameras", "--CAMERA"}, std::nullopt, false,
         {"velmora", "-camera", "2", "--cameras", "--CAMERA"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = c.line;
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(words.size());
        const CameraChoice choice = takeCameraChoice(argc, argv.data());
        EXPECT_EQ(choice.device, c.device);
        EXPECT_EQ(choice.valueMissing, c.valueMissing);
        ASSERT_EQ(argc, static_cast<int>(c.left.size()));
        for (int i = 0; i < argc; ++i)
            EXPECT_EQ(argv[i], c.left[i]) << "argument " << i;
        EXPECT_EQ(argv[argc], nullptr) << "the list still ends";
    }
}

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
