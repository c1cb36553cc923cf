// The program's own options, --help and --version, on the real binaries:
// answered on stdout with status 0 before any window or camera, so they
// work without a display; --camera without its DEVICE is a usage error.
// Every other argument still goes to GLUT.
#include "e2e.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "support/face_recording.h"
#include "support/photos.h"

namespace {

const std::string cascadeTail = std::string("/") + VELMORA_CASCADE_SUBPATH;
const std::string versionLine = std::string("velmora ") + VELMORA_VERSION + "\n";

// What the usage must tell, whichever build prints it.
const std::vector<std::string> usageTells = {
    "Up arrow",
    "Down arrow",
    "re-centre",
    "Esc",
    "ERROR: Could not load classifier cascade",
    "Capture from CAM didn't work",
    "VELMORA_REPLAY",
    "velmora-replay",
    "--help",
    "--version",
    "--camera DEVICE",
    "--quiet",
    "-iconic is refused",
    "When the recording ends, its last frame stays",
};
// What only the camera build tells: the replay build takes no camera.
const std::vector<std::string> cameraTells = {
    "v4l2-ctl --list-devices",
    "(device 0\nunless --camera names another)",
};
const std::string replayCameraTells = "--camera DEVICE  ignored: this build plays the recording VELMORA_REPLAY";

struct Outcome {
    std::string stdoutText;
    std::string stderrText;
    std::optional<ExitStatus> status;
};

// No display to open: a program that reached GLUT would end with freeglut's
// complaint and status 1.
Outcome withoutDisplay(const std::string& program, const std::vector<std::string>& args)
{
    Program child(builtProgram(program), args, {{"DISPLAY", std::nullopt}, {"VELMORA_REPLAY", std::nullopt}});
    Outcome run;
    run.status = child.waitForExit(20s);
    run.stdoutText = child.out();
    run.stderrText = child.err();
    return run;
}

void expectAnswered(const Outcome& run)
{
    ASSERT_TRUE(run.status.has_value()) << "still running";
    EXPECT_EQ(*run.status, exitedWith(0)) << describe(*run.status);
    EXPECT_EQ(run.stderrText, "");
}

TEST(OwnOptions, HelpNamesTheProgramItsKeysMessagesAndThisBuildsCascade)
{
    struct Case {
        const char* program;
        std::string cascadeRoot;  // baked into that build
        bool replay;
    };
    const Case cases[] = {
        {"velmora", VELMORA_CASCADE_ROOT, false},
        {"velmora-replay", VELMORA_CASCADE_ROOT, true},
        {"velmora-testroot", VELMORA_CASCADE_FIXTURE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const Outcome run = withoutDisplay(c.program, {"--help"});
        expectAnswered(run);
        EXPECT_EQ(run.stdoutText.rfind(std::string("Usage: ") + c.program + " ", 0), 0u) << run.stdoutText;
        for (const std::string& told : usageTells)
            EXPECT_NE(run.stdoutText.find(told), std::string::npos) << "no \"" << told << "\" in:\n" << run.stdoutText;
        for (const std::string& told : cameraTells)
            EXPECT_EQ(run.stdoutText.find(told) != std::string::npos, !c.replay) << told << " in:\n" << run.stdoutText;
        EXPECT_EQ(run.stdoutText.find(replayCameraTells) != std::string::npos, c.replay) << run.stdoutText;
        EXPECT_NE(run.stdoutText.find("\n  " + c.cascadeRoot + cascadeTail + "\n"), std::string::npos)
            << run.stdoutText;
    }
}

TEST(OwnOptions, TheFirstOfTheTwoAnywhereOnTheLineIsAnswered)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool help;  // otherwise the version
    };
    const Case cases[] = {
        {"--version alone", {"--version"}, false},
        {"after GLUT's options", {"-display", ":99", "-sync", "--version"}, false},
        {"after an argument GLUT does not know", {"-frobnicate", "--help"}, true},
        {"--version before --help", {"--version", "--help"}, false},
        {"--help before --version", {"--help", "--version"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = withoutDisplay("velmora", c.args);
        expectAnswered(run);
        if (c.help)
            EXPECT_EQ(run.stdoutText.rfind("Usage: velmora ", 0), 0u) << run.stdoutText;
        else
            EXPECT_EQ(run.stdoutText, versionLine);
    }
}

TEST(OwnOptions, CameraWithoutItsDeviceIsAUsageError)
{
    struct Case {
        const char* program;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"velmora", {"--camera"}},
        {"velmora", {"-sync", "--camera="}},
        {"velmora", {"--help", "--camera"}},
        {"velmora-replay", {"--camera"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.back());
        const Outcome run = withoutDisplay(c.program, c.args);
        ASSERT_TRUE(run.status.has_value()) << "still running";
        EXPECT_EQ(*run.status, exitedWith(2)) << describe(*run.status);
        EXPECT_EQ(run.stderrText, std::string("Usage: ") + c.program + " [--camera DEVICE] [--quiet] [GLUT options]\n");
        EXPECT_EQ(run.stdoutText, "");
    }
}

// A misspelt option of the program's own would reach GLUT, which ignores
// it, and the program would start as if it had not been given; -iconic
// would have GLUT wait for good under a window manager that starts the
// window iconified. Each is refused with the usage line before GLUT.
TEST(OwnOptions, WrongCommandLinesAreRefusedWithTheUsageLine)
{
    // clang-format off
    const std::vector<std::string> cases[] = {
        {"--camera2"},
        {"--Camera", "2"},
        {"--cameras=2"},
        {"--quiet=1"},
        {"--Quiet"},
        {"--help=all"},
        {"--", "--help"},
        {"-iconic"},
        {"-sync", "-iconic", "--version"},
    };
    // clang-format on
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.front());
        const Outcome run = withoutDisplay("velmora", args);
        ASSERT_TRUE(run.status.has_value()) << "still running";
        EXPECT_EQ(*run.status, exitedWith(2)) << describe(*run.status) << "; stderr: " << run.stderrText;
        EXPECT_EQ(run.stderrText, "Usage: velmora [--camera DEVICE] [--quiet] [GLUT options]\n");
        EXPECT_EQ(run.stdoutText, "");
    }
}

class GlutArguments : public DesktopTest {};

TEST_F(GlutArguments, StillReachGlutAndUnknownOnesAreIgnored)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool displayInEnvironment;
    };
    const Case cases[] = {
        {"-display names the X server", {"-display", server_.display()}, false},
        {"unknown arguments", {"-frobnicate", "-x", "help"}, true},
        // Were they left to GLUT, the last -display would lack its name.
        {"--camera and its value are not GLUT's", {"-display", server_.display(), "--camera", "-display"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EnvChange> env = {{"VELMORA_REPLAY", std::nullopt}};
        if (!c.displayInEnvironment)
            env.emplace_back("DISPLAY", std::nullopt);
        const std::unique_ptr<Program> velmora = start(builtProgram("velmora-replay"), c.args, env);
        const XWindowId window = corridorOf(*velmora);
        EXPECT_EQ(x_->geometry(window), corridorGeometry);
        EXPECT_EQ(quitWithEsc(*velmora, window), noCameraLine);
        expectOnlyReshapeLines(velmora->out());
    }
}

// The view's lines on standard output ("faceRadius = ", 19 a second while
// a face is followed): kept for a terminal, a pipe or a file; left out
// with --quiet, which the menu's entry gives, and when standard output is
// the systemd journal (JOURNAL_STREAM names its device and inode). The
// face is followed either way: the view turns with it.
class ProgressLines : public DesktopTest {};

// The arguments the desktop entry starts the program with.
std::vector<std::string> desktopEntryArguments()
{
    std::ifstream entry(VELMORA_SOURCE_DIR "/packaging/velmora.desktop");
    std::string line;
    while (std::getline(entry, line)) {
        if (line.rfind("Exec=", 0) != 0)
            continue;
        std::istringstream words(line.substr(5));
        std::string program;
        words >> program;
        EXPECT_EQ(program, "velmora");
        std::vector<std::string> args;
        for (std::string word; words >> word;)
            args.push_back(word);
        return args;
    }
    ADD_FAILURE() << "no Exec line in the desktop entry";
    return {};
}

TEST_F(ProgressLines, KeptForAPipeLeftOutWithQuietAndForTheJournal)
{
    TempDir frames;
    const std::string replay = writeFaceSequence(&astronaut(), frames.path(), stretchesOf({{60, cv::Point(200, 340)}}));
    const std::string program = builtProgram("velmora-replay");
    // Through a shell that sets JOURNAL_STREAM to its descriptor `fd`, as
    // systemd names the stream it takes into the journal.
    const auto journalAt = [&](int fd) {
        return std::vector<std::string>{
            "-c", "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/" + std::to_string(fd) + ") exec \"$0\" \"$@\"",
            program};
    };
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        std::optional<std::string> journalStream;
        bool lines;
    };
    const Case cases[] = {
        {"a pipe", program, {}, std::nullopt, true},
        {"--quiet", program, {"--quiet"}, std::nullopt, false},
        {"as the menu's entry starts it", program, desktopEntryArguments(), std::nullopt, false},
        {"standard output is the journal", "sh", journalAt(1), std::nullopt, false},
        {"the journal has standard error, not standard output", "sh", journalAt(2), std::nullopt, true},
        {"JOURNAL_STREAM that names nothing", program, {}, "0:abc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Program> velmora =
            start(c.program, c.args, {{"VELMORA_REPLAY", replay}, {"JOURNAL_STREAM", c.journalStream}});
        const XWindowId corridor = corridorOf(*velmora);
        // The face left of the reference point turns the view left: the
        // far end moves right of the middle.
        const auto turnedLeft = [](const std::optional<cv::Point2d>& farEnd) {
            return farEnd && farEnd->x > corridorGeometry.width / 2 + 60;
        };
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        std::optional<cv::Point2d> farEnd;
        while (!turnedLeft(farEnd) && std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(velmora->running()) << velmora->err();
            farEnd = farEndCentre(x_->capture(corridor));
            std::this_thread::sleep_for(15ms);
        }
        ASSERT_TRUE(turnedLeft(farEnd)) << "the view did not turn with the face";
        const std::string out = velmora->out();
        if (c.lines)
            EXPECT_NE(out.find("\n" + faceLinePrefix), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
        EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
    }
}

}  // namespace
