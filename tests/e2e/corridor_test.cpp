// The shipped program on a machine without a webcam: its corridor window,
// its output and the keys, driven from outside as a user would.
#include "e2e.h"

#include <algorithm>
#include <unistd.h>

namespace {

class Corridor : public WithoutCameraTest {};

TEST_F(Corridor, OpensTheWindowReportsTheMissingCameraAndQuitsOnEsc)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    // Arguments GLUT does not know are left alone, and the program reads none.
    const Case cases[] = {
        {"no arguments", {}},
        {"unknown arguments", {"-no-such-option", "foo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Program> velmora = start(builtProgram("velmora"), c.args);
        const XWindowId window = corridorOf(*velmora);

        EXPECT_EQ(x_->geometry(window), corridorGeometry);
        EXPECT_EQ(velmora->nextLine(10s), firstReshapeLine);
        expectStraightCorridor(steadyPicture(window));
        // Without a camera there is no picture of it.
        EXPECT_TRUE(x_->windowsTitled(resultTitle, false).empty());

        const std::string err = quitWithEsc(*velmora, window);
        EXPECT_EQ(err, noCameraLine);
        // No camera, no observations.
        expectOnlyReshapeLines(velmora->out());
    }
}

// Started with standard input, output or error closed, as `velmora >&-`
// does: the program opens them on /dev/null before any file of its own,
// so the X connection never takes their place and the program's lines
// never go into it. The window is drawn, the keys work, Esc ends it.
TEST_F(Corridor, ClosedStandardStreamsAreOpenedOnDevNull)
{
    struct Case {
        const char* name;
        const char* redirections;
        std::vector<int> closed;
    };
    const Case cases[] = {
        {"standard input", "<&-", {0}},
        {"standard output", ">&-", {1}},
        {"standard error", "2>&-", {2}},
        {"all three", "<&- >&- 2>&-", {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Program> velmora =
            start("sh", {"-c", std::string("exec \"$0\" --camera 9 ") + c.redirections, builtProgram("velmora")});
        const XWindowId window = corridorOf(*velmora);
        const auto isClosed = [&](int fd) { return std::count(c.closed.begin(), c.closed.end(), fd) > 0; };
        for (const int fd : c.closed) {
            std::string target(256, '\0');
            const std::string link = "/proc/" + std::to_string(velmora->pid()) + "/fd/" + std::to_string(fd);
            const ssize_t length = readlink(link.c_str(), target.data(), target.size());
            target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
            EXPECT_EQ(target, "/dev/null") << "descriptor " << fd;
        }
        expectStraightCorridor(steadyPicture(window));
        expectUpArrowWalks(window);
        const std::string err = quitWithEsc(*velmora, window);
        EXPECT_EQ(err, isClosed(2) ? "" : noCameraLine);
        if (isClosed(1))
            EXPECT_EQ(velmora->out(), "");
        else
            expectOnlyReshapeLines(velmora->out());
    }
}

// Up walks the eye in, one tick at a time; down walks it back out through
// the very same places, so the walk back passes through the start view. A
// step of another size either way would miss them.
TEST_F(Corridor, DownArrowRetracesTheWalkOfTheUpArrowBackToTheStart)
{
    const std::unique_ptr<Program> velmora = start(builtProgram("velmora"));
    const XWindowId window = corridorOf(*velmora);
    const cv::Mat startView = steadyPicture(window);
    focusWindow(window);

    // Held past the keyboard's repeat delay, so repeats arrive too.
    keysDown({"Up"});
    WalkIn walkIn;
    ASSERT_NO_FATAL_FAILURE(expectWalkIn(
        window, startView, [] { keysUp({"Up"}); }, walkIn));
    EXPECT_GT(meanAbsDiff(walkIn.views.back(), startView), 5.0);

    // Walk back out until the start view shows again. A view of the way
    // back that the way in lacks is forgiven once or twice: the capture may
    // have missed that tick on the way in.
    keysDown({"Down"});
    expectWalkBackToStart(*x_, window, walkIn);
    keysUp({"Down"});

    EXPECT_EQ(quitWithEsc(*velmora, window), noCameraLine);
}

// Both arrows held: each tick takes a step in and a step out, so the view
// does not change at all, while the keyboard repeats the keys.
TEST_F(Corridor, BothArrowsHeldTogetherKeepTheViewStill)
{
    const std::unique_ptr<Program> velmora = start(builtProgram("velmora"));
    const XWindowId window = corridorOf(*velmora);
    const cv::Mat startView = steadyPicture(window);
    focusWindow(window);

    velmora->whilePaused([] { keysDown({"Up", "Down"}); });
    const std::vector<cv::Mat> seen = viewsDuring(*x_, window, 1500ms, {startView});
    velmora->whilePaused([] { keysUp({"Up", "Down"}); });
    EXPECT_EQ(seen.size(), 1u) << "the view changed while both arrows were held";
    EXPECT_TRUE(sameStraightView(steadyPicture(window), startView));

    // The keys did reach the window: up alone moves the eye.
    walkInFrom(window, startView);
    EXPECT_GT(meanAbsDiff(steadyPicture(window), startView), 1.0);

    EXPECT_EQ(quitWithEsc(*velmora, window), noCameraLine);
}

}  // namespace
