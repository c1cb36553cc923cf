// The sessions people start the program from: GNOME on Wayland (mutter
// with its Xwayland), any QT_QPA_PLATFORM, -display with or without
// DISPLAY, another program's window titled "result", a click on
// "result", and an X server that goes away under the running program.
// Both windows are X11 windows on the display GLUT opened, and the keys
// reach the corridor at once.
#include "e2e.h"

#include <csignal>
#include <functional>
#include <ostream>
#include <thread>

#include "support/face_recording.h"
#include "support/photos.h"

namespace {

const std::string programClass = "WM_CLASS(STRING) = \"velmora\", \"Velmora\"\n";

std::string faceFramesIn(const TempDir& dir, int frames = 1)
{
    return writeFaceSequence(&astronaut(), dir.path(), stretchesOf({{frames, cv::Point(320, 300)}}));
}
// Long enough for the ticks these tests wait for.
constexpr int longRecording = 120;

// A session's environment: each row one way people have it set.
struct Session {
    const char* name;
    std::vector<EnvChange> env;
};

void PrintTo(const Session& session, std::ostream* out)
{
    *out << session.name;
}

std::string nameOf(const ::testing::TestParamInfo<Session>& info)
{
    return info.param.name;
}

// The user time a window was shown with, as xprop prints it, where Qt
// keeps it: on the window its _NET_WM_USER_TIME_WINDOW names, or on the
// window itself. 0 asks the window manager not to give it the focus.
std::string userTimeOf(XWindowId window)
{
    std::string holder = std::to_string(window);
    const std::string named = runTool("xprop", {"-id", holder, "_NET_WM_USER_TIME_WINDOW"});
    const std::size_t at = named.find("window id # ");
    if (at != std::string::npos)
        holder = named.substr(at + 12, named.find('\n', at) - at - 12);
    return runTool("xprop", {"-id", holder, "_NET_WM_USER_TIME"});
}

// "result", once up, is an X11 window of the program's, shown without
// asking for the focus, and the focus is with the corridor from the start.
void expectKeysReachTheCorridor(XClient& x, XWindowId corridor, const std::function<XWindowId()>& result)
{
    const XWindowId resultId = result();
    EXPECT_EQ(runTool("xprop", {"-id", std::to_string(resultId), "WM_CLASS"}), programClass);
    EXPECT_EQ(userTimeOf(resultId), "_NET_WM_USER_TIME(CARDINAL) = 0\n");
    ASSERT_TRUE(awaitFocus(x, corridor)) << "the focus is with window " << x.focused() << ", \"result\" is "
                                         << resultId;
}

// A desktop the program is started on with a face recording: "result"
// is an X11 window of the program's shown without the focus, the keys
// reach the corridor from the start, the up arrow walks, Esc gives 0.
class SessionTest : public DesktopTest {
protected:
    using DesktopTest::DesktopTest;

    void expectTheKeysWithTheCorridor(std::vector<EnvChange> env)
    {
        env.push_back({"VELMORA_REPLAY", faceFramesIn(frames_)});
        const std::unique_ptr<Program> velmora = start(builtProgram("velmora-replay"), {}, env);
        const XWindowId corridor = corridorOf(*velmora);
        expectKeysReachTheCorridor(*x_, corridor, [&] { return resultWindow(recordingSize); });
        expectUpArrowWalks(corridor, false);
        EXPECT_EQ(quitWithEscWhereFocused(*velmora), "");
    }

    TempDir frames_;
};

class UnderGnomeOnWayland : public SessionTest, public ::testing::WithParamInterface<Session> {
protected:
    UnderGnomeOnWayland() : SessionTest(1600, 1200, WindowManager::mutterWayland) {}
};

TEST_P(UnderGnomeOnWayland, BothWindowsAreX11AndTheKeysReachTheCorridor)
{
    expectTheKeysWithTheCorridor(GetParam().env);
}

INSTANTIATE_TEST_SUITE_P(Sessions, UnderGnomeOnWayland,
                         ::testing::Values(Session{"PlatformUnset", {{"QT_QPA_PLATFORM", std::nullopt}}},
                                           Session{"PlatformWayland", {{"QT_QPA_PLATFORM", "wayland"}}}),
                         nameOf);

class UnderXfwm4 : public SessionTest {
protected:
    UnderXfwm4() : SessionTest(1600, 1200, WindowManager::xfwm4) {}
};

// Xfce's window manager with its focus-stealing prevention on refuses a
// program's own hand-over of the focus; "result" must not need one.
TEST_F(UnderXfwm4, PreventingFocusStealingTheKeysReachTheCorridor)
{
    expectTheKeysWithTheCorridor({});
}

class QtPlatforms : public SessionTest, public ::testing::WithParamInterface<Session> {
protected:
    QtPlatforms() : SessionTest(1600, 1200, WindowManager::openbox) {}
};

// On an X11 desktop with no Wayland compositor: what a profile or a
// session may have left in the environment.
TEST_P(QtPlatforms, ResultIsAnX11WindowBesideTheCorridor)
{
    expectTheKeysWithTheCorridor(GetParam().env);
}

// Without a camera at start-up Qt comes up at once, ahead of a camera that
// may come later: on X11 as well, whatever the platform asked for.
TEST_P(QtPlatforms, WithoutACameraTheCorridorCarriesOn)
{
    const std::unique_ptr<Program> velmora =
        start(builtProgram("velmora"), {"--camera", frames_.path() + "/video9"}, GetParam().env);
    const XWindowId corridor = corridorOf(*velmora);
    expectUpArrowWalks(corridor, false);
    EXPECT_EQ(quitWithEsc(*velmora, corridor), noCameraLine);
}

INSTANTIATE_TEST_SUITE_P(Environments, QtPlatforms,
                         ::testing::Values(Session{"SessionTypeWayland", {{"XDG_SESSION_TYPE", "wayland"}}},
                                           Session{"PlatformWayland",
                                                   {{"QT_QPA_PLATFORM", "wayland"}, {"XDG_SESSION_TYPE", "wayland"}}},
                                           Session{"PlatformJunk", {{"QT_QPA_PLATFORM", "no-such-platform"}}},
                                           Session{"PlatformEglfs", {{"QT_QPA_PLATFORM", "eglfs"}}},
                                           Session{"PlatformOffscreen", {{"QT_QPA_PLATFORM", "offscreen"}}}),
                         nameOf);

class OnTheDisplayGlutOpened : public DesktopTest {
protected:
    OnTheDisplayGlutOpened() : DesktopTest(1600, 1200, WindowManager::openbox) {}
    TempDir frames_;
};

TEST_F(OnTheDisplayGlutOpened, DashDisplayPutsBothWindowsThereWithDisplayUnset)
{
    const std::unique_ptr<Program> velmora =
        start(builtProgram("velmora-replay"), {"-display", server_.display()},
              {{"DISPLAY", std::nullopt}, {"VELMORA_REPLAY", faceFramesIn(frames_)}});
    const XWindowId corridor = corridorOf(*velmora);
    expectKeysReachTheCorridor(*x_, corridor, [&] { return resultWindow(recordingSize); });
    EXPECT_EQ(quitWithEscWhereFocused(*velmora), "");
}

TEST_F(OnTheDisplayGlutOpened, DashDisplayOutranksAnotherDisplay)
{
    // DISPLAY names a second server; -display this test's.
    PrivateXServer elsewhere;
    XClient other;
    const std::unique_ptr<Program> velmora =
        start(builtProgram("velmora-replay"), {"-display", server_.display()},
              {{"DISPLAY", elsewhere.display()}, {"VELMORA_REPLAY", faceFramesIn(frames_)}});
    setenv("DISPLAY", server_.display().c_str(), 1);
    const XWindowId corridor = corridorOf(*velmora);
    expectKeysReachTheCorridor(*x_, corridor, [&] { return resultWindow(recordingSize); });
    EXPECT_TRUE(other.windowsTitled(resultTitle, false).empty()) << "a \"result\" window on " << elsewhere.display();
    EXPECT_EQ(quitWithEscWhereFocused(*velmora), "");
}

class AnotherResultWindow : public DesktopTest {
protected:
    AnotherResultWindow() : DesktopTest(1600, 1200, WindowManager::openbox) {}
    TempDir frames_;
};

TEST_F(AnotherResultWindow, KeepsItsOwnClassAndTheProgramsOwnGetsTheProgramsClass)
{
    // Another program's window, titled "result" too, already up.
    const std::unique_ptr<Program> xlogo = start("xlogo", {"-title", resultTitle});
    const std::optional<XWindowId> foreign = x_->waitForWindow(resultTitle, 20s);
    ASSERT_TRUE(foreign.has_value()) << "no xlogo window; xlogo " << (xlogo->running() ? "runs" : "ended")
                                     << "; its stderr: " << xlogo->err();
    const std::string foreignClass = runTool("xprop", {"-id", std::to_string(*foreign), "WM_CLASS"});

    const std::unique_ptr<Program> velmora =
        start(builtProgram("velmora-replay"), {}, {{"VELMORA_REPLAY", faceFramesIn(frames_, longRecording)}});
    const XWindowId corridor = corridorOf(*velmora);
    // Past the ticks in which the program looks for its "result".
    awaitObservations(*velmora, 60);
    EXPECT_EQ(runTool("xprop", {"-id", std::to_string(*foreign), "WM_CLASS"}), foreignClass);
    EXPECT_EQ(runTool("xprop", {"-id", std::to_string(corridor), "WM_CLASS"}), programClass);
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

class ClickOnResult : public DesktopTest {
protected:
    ClickOnResult() : DesktopTest(1600, 1200, WindowManager::openbox) {}
    TempDir frames_;
};

// Ticks the program has applied an observation in: with a still face in
// view, one a tick.
int observationsSoFar(Program& program)
{
    int count = 0;
    for (const std::string& line : linesOf(program.out()))
        count += isFaceLine(line) ? 1 : 0;
    return count;
}

// Waits until the program has applied `count` observations in all.
void awaitObservationsInAll(Program& program, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (observationsSoFar(program) < count) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "stderr: " << program.err();
        std::this_thread::sleep_for(5ms);
    }
}

TEST_F(ClickOnResult, SoonAfterItOpensKeepsTheFocusThere)
{
    const std::unique_ptr<Program> velmora =
        start(builtProgram("velmora-replay"), {}, {{"VELMORA_REPLAY", faceFramesIn(frames_, longRecording)}});
    const std::optional<XWindowId> result = x_->waitForWindow(resultTitle, 20s);
    ASSERT_TRUE(result.has_value()) << "no \"result\" window; stderr: " << velmora->err();
    // Some ticks after it is up, well inside the program's first 40 ticks
    // (2 s) of looking after the focus, the user clicks into it.
    awaitObservationsInAll(*velmora, observationsSoFar(*velmora) + 8);
    const WindowGeometry g = x_->geometry(*result);
    runTool("xdotool",
            {"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2), "click", "1"});
    const int ticksBefore = observationsSoFar(*velmora);
    ASSERT_LT(ticksBefore, 30) << "the click came after the program stopped looking";
    ASSERT_TRUE(awaitFocus(*x_, *result)) << "the click did not give \"result\" the focus";
    awaitObservationsInAll(*velmora, ticksBefore + 60);
    const std::optional<XWindowId> corridor = x_->waitForWindow(corridorTitle, 0ms);
    ASSERT_TRUE(corridor.has_value());
    EXPECT_EQ(x_->focused(), *result) << "the corridor is " << *corridor;
    EXPECT_EQ(quitWithEsc(*velmora, *corridor), "");
}

class XServerGoes : public DesktopTest, public ::testing::WithParamInterface<int> {
protected:
    TempDir frames_;
};

TEST_P(XServerGoes, EndsWithStatus1AndXlibsOneLine)
{
    const std::unique_ptr<Program> velmora =
        start(builtProgram("velmora-replay"), {}, {{"VELMORA_REPLAY", faceFramesIn(frames_, longRecording)}});
    corridorOf(*velmora);
    resultWindow(recordingSize);
    awaitObservations(*velmora, 5);
    const std::string display = server_.display();
    // The test's own connection would end the test with Xlib's lines.
    x_.reset();
    server_.kill(GetParam());
    const std::optional<ExitStatus> status = velmora->waitForExit(20s);
    ASSERT_TRUE(status.has_value()) << "still running with its X server gone";
    EXPECT_EQ(*status, exitedWith(1)) << describe(*status);
    EXPECT_EQ(velmora->err(), "X connection to " + display + " broken (explicit kill or server shutdown).\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, XServerGoes, ::testing::Values(SIGKILL, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGKILL ? "Killed" : "Terminated");
                         });

}  // namespace
