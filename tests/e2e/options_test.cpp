// The program's own options, --help and --version, on the real binaries:
// answered on stdout with status 0 before any window or camera, so they
// work without a display; --camera without its DEVICE is a usage error.
// Every other argument still goes to GLUT.
#include "e2e.h"

namespace {

const std::string cascadeTail = "/OpenCV-2.2.0/data/haarcascades/haarcascade_frontalface_alt.xml";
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
    "v4l2-ctl --list-devices",
};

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
    };
    const Case cases[] = {
        {"velmora", VELMORA_CASCADE_ROOT},
        {"velmora-replay", VELMORA_CASCADE_ROOT},
        {"velmora-testroot", VELMORA_CASCADE_FIXTURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const Outcome run = withoutDisplay(c.program, {"--help"});
        expectAnswered(run);
        EXPECT_EQ(run.stdoutText.rfind(std::string("Usage: ") + c.program + " ", 0), 0u) << run.stdoutText;
        for (const std::string& told : usageTells)
            EXPECT_NE(run.stdoutText.find(told), std::string::npos) << "no \"" << told << "\" in:\n" << run.stdoutText;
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
        {"after an unknown argument", {"--frobnicate", "--help"}, true},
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
        EXPECT_EQ(run.stderrText, std::string("Usage: ") + c.program + " [--camera DEVICE] [GLUT options]\n");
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
        {"unknown arguments", {"--frobnicate", "-x", "help"}, true},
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

}  // namespace
