// Under a window manager (openbox), as on a user's desktop: "result"
// opens after the corridor and is handed the focus, but the keys still
// reach the corridor; another program the user moved to keeps the focus;
// both windows carry the program's WM_CLASS; "result" closed by the user
// stays closed, even when its camera goes and comes back.
#include "e2e.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/face_recording.h"
#include "support/photos.h"

namespace {

const std::string programClass = "WM_CLASS(STRING) = \"velmora\", \"Velmora\"\n";

class UnderWindowManager : public DesktopTest {
protected:
    UnderWindowManager() : DesktopTest(1600, 1200, WindowManager::openbox) {}

    // A recording of one still face, as an image sequence.
    std::string faceFrames()
    {
        return writeFaceSequence(&astronaut(), frames_.path(), stretchesOf({{1, cv::Point(320, 300)}}));
    }

    // Waits until `window` has the focus; false if it does not get it
    // within 10 s.
    bool awaitFocus(XWindowId window) { return ::awaitFocus(*x_, window); }

    TempDir frames_;
};

TEST_F(UnderWindowManager, KeysGoToTheCorridorOnceResultIsUp)
{
    const std::unique_ptr<Program> velmora =
        start(builtProgram("velmora-replay"), {}, {{"VELMORA_REPLAY", faceFrames()}});
    const XWindowId corridor = corridorOf(*velmora);
    const XWindowId result = resultWindow(recordingSize);
    EXPECT_EQ(runTool("xprop", {"-id", std::to_string(corridor), "WM_CLASS"}), programClass);
    EXPECT_EQ(runTool("xprop", {"-id", std::to_string(result), "WM_CLASS"}), programClass);

    ASSERT_TRUE(awaitFocus(corridor)) << "the focus stays with window " << x_->focused() << ", \"result\" is "
                                      << result;
    // Keys to whichever window has the focus, as a user just typing.
    expectUpArrowWalks(corridor, false);
    EXPECT_EQ(quitWithEscWhereFocused(*velmora), "");
}

TEST_F(UnderWindowManager, AnotherProgramTheUserMovedToKeepsTheFocus)
{
    // The camera sends nothing for its first 3 s: "result" is up, and has
    // handed the focus to the corridor, well before its first picture.
    // Meanwhile the user moves to another program, which must keep the
    // focus through the pictures and ticks that follow.
    const std::unique_ptr<Program> velmora =
        start(builtProgram("velmora"), {},
              withFakeCamera({{"VELMORA_FAKECAM_FRAMES", faceFrames()}, {"VELMORA_FAKECAM_STALL", "0:3"}}));
    const std::optional<XWindowId> corridor = x_->waitForWindow(corridorTitle, 20s);
    ASSERT_TRUE(corridor.has_value()) << "no corridor window; stderr: " << velmora->err();
    ASSERT_TRUE(x_->waitForWindow(resultTitle, 20s).has_value()) << "no \"result\" window";
    ASSERT_TRUE(awaitFocus(*corridor)) << "the focus stays with window " << x_->focused();
    const std::unique_ptr<Program> other = start("xlogo");
    const std::optional<XWindowId> otherWindow = x_->waitForWindow("xlogo", 20s);
    ASSERT_TRUE(otherWindow.has_value()) << "no xlogo window";
    activateWindow(*otherWindow);
    ASSERT_TRUE(awaitFocus(*otherWindow)) << "xlogo never got the focus";

    resultWindow(recordingSize);
    // Past the ticks in which the program looks after the focus.
    awaitObservations(*velmora, 60);
    EXPECT_EQ(x_->focused(), *otherWindow) << "the corridor is " << *corridor;

    EXPECT_EQ(quitWithEsc(*velmora, *corridor), "");
}

// Minimised, the corridor draws no picture while the ticks go on queueing
// the face. Its first picture back shows the view where the newest face
// puts it, and the view holds still from there: nothing is played back.
TEST_F(UnderWindowManager, ACorridorBackFromMinimisedShowsTheNewestViewAtOnce)
{
    // No face while the corridor is minimised, then a face well right of
    // the reference point, then none again.
    const std::string recording =
        writeFaceSequence(&astronaut(), frames_.path(),
                          stretchesOf({{140, std::nullopt}, {100, cv::Point(500, 300)}, {5, std::nullopt}}));
    const std::unique_ptr<Program> velmora = start(builtProgram("velmora-replay"), {}, {{"VELMORA_REPLAY", recording}});
    const XWindowId corridor = corridorOf(*velmora);
    const XWindowId result = resultWindow(recordingSize);
    const cv::Mat before = steadyPicture(corridor);
    minimiseWindow(corridor);
    ASSERT_TRUE(x_->windowsTitled(corridorTitle).empty()) << "the corridor is still shown";
    const auto faceLines = [&] {
        const std::vector<std::string> lines = linesOf(velmora->out());
        return std::count_if(lines.begin(), lines.end(), isFaceLine);
    };
    const auto hidden = faceLines();

    // Through the face's stretch in "result", to the plain frames after it.
    const auto showsFace = [&] { return countWhere(x_->capture(result), cv::Rect(0, 0, 640, 480), isPureBlue) > 0; };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (const bool face : {true, false})
        while (showsFace() != face) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "\"result\" never showed the face come and go";
            std::this_thread::sleep_for(15ms);
        }

    activateWindow(corridor);
    // The first picture drawn since: a corridor, and not the one before.
    cv::Mat first;
    while (first.empty() || sameView(first, before) || countWhere(first, cv::Rect(0, 0, 640, 480), isGreen) == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the corridor never came back turned";
        std::this_thread::sleep_for(15ms);
        first = x_->capture(corridor);
    }
    const cv::Mat settled = steadyPicture(corridor);
    EXPECT_TRUE(sameView(first, settled)) << "the view went on moving after its first picture back";
    // What the test rests on: a backlog, applied once the corridor was back.
    EXPECT_GE(faceLines() - hidden, 50) << "too few observations waited";
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

// A camera unplugged and plugged back gets "result" again as at start-up:
// in the same place, and the keys still go to the corridor.
TEST_F(UnderWindowManager, ResultOpenedAgainForACameraPluggedBackLeavesTheKeysWithTheCorridor)
{
    const std::string plugged = frames_.path() + "/plugged";
    std::ofstream(plugged) << "plugged in\n";
    const std::unique_ptr<Program> velmora =
        start(builtProgram("velmora"), {},
              withFakeCamera({{"VELMORA_FAKECAM_FRAMES", faceFrames()}, {"VELMORA_FAKECAM_PLUGGED_WHILE", plugged}}));
    const XWindowId corridor = corridorOf(*velmora);
    const WindowGeometry first = x_->geometry(resultWindow(recordingSize));
    ASSERT_TRUE(awaitFocus(corridor)) << "the focus stays with window " << x_->focused();

    std::remove(plugged.c_str());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!x_->windowsTitled(resultTitle).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "\"result\" stays open without its camera";
        std::this_thread::sleep_for(15ms);
    }
    std::ofstream(plugged) << "plugged in\n";
    const XWindowId again = resultWindow(recordingSize);
    EXPECT_EQ(x_->geometry(again), first);
    ASSERT_TRUE(awaitFocus(corridor)) << "the focus stays with window " << x_->focused() << ", \"result\" is " << again;
    awaitObservations(*velmora, 10);
    expectUpArrowWalks(corridor, false);
    EXPECT_EQ(quitWithEscWhereFocused(*velmora), "");
}

// Minimising "result" is no close: brought back, it shows the frames again.
TEST_F(UnderWindowManager, ResultMinimisedAndBroughtBackShowsFramesAgain)
{
    const std::unique_ptr<Program> velmora =
        start(builtProgram("velmora"), {}, withFakeCamera({{"VELMORA_FAKECAM_FRAMES", faceFrames()}}));
    const XWindowId corridor = corridorOf(*velmora);
    const XWindowId result = resultWindow(recordingSize);
    ASSERT_TRUE(awaitFocus(corridor)) << "the focus stays with window " << x_->focused();

    runTool("xdotool", {"windowminimize", "--sync", std::to_string(result)});
    ASSERT_TRUE(x_->windowsTitled(resultTitle).empty()) << "\"result\" is still shown";
    // Ticks enough for the program to have looked at "result" many times.
    awaitObservations(*velmora, 20);
    activateWindow(result);
    ASSERT_TRUE(x_->waitForWindow(resultTitle, 20s).has_value()) << "\"result\" did not come back";
    awaitObservations(*velmora, 5);
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

// The window manager's close of "result" (its title bar's button, or
// wmctrl -c result) closes it for the rest of the run: tracking goes on,
// the keys stay with the corridor, and a camera that is unplugged and
// plugged back is followed again without "result".
TEST_F(UnderWindowManager, ResultClosedByTheUserStaysClosedWhileTrackingGoesOn)
{
    const std::string plugged = frames_.path() + "/plugged";
    const std::string report = frames_.path() + "/report";
    std::ofstream(plugged) << "plugged in\n";
    const std::unique_ptr<Program> velmora = start(builtProgram("velmora"), {},
                                                   withFakeCamera({{"VELMORA_FAKECAM_FRAMES", faceFrames()},
                                                                   {"VELMORA_FAKECAM_PLUGGED_WHILE", plugged},
                                                                   {"VELMORA_FAKECAM_REPORT", report}}));
    const XWindowId corridor = corridorOf(*velmora);
    const XWindowId result = resultWindow(recordingSize);
    ASSERT_TRUE(awaitFocus(corridor)) << "the focus stays with window " << x_->focused();
    awaitObservations(*velmora, 5);

    x_->askToClose(result);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!x_->windowsTitled(resultTitle).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "\"result\" did not close";
        std::this_thread::sleep_for(15ms);
    }
    // Two seconds of observations, "result" closed and the focus with the
    // corridor after each.
    const auto expectClosedWhileTracking = [&](int observations) {
        for (int i = 0; i < observations; ++i) {
            awaitObservations(*velmora, 1);
            ASSERT_TRUE(x_->windowsTitled(resultTitle).empty()) << "\"result\" opened again";
            ASSERT_EQ(x_->focused(), corridor) << "the focus left the corridor";
        }
    };
    expectClosedWhileTracking(40);

    // The camera unplugged until the program has closed it, then plugged back.
    const auto reported = [&](const std::string& line) {
        std::ifstream in(report);
        for (std::string l; std::getline(in, l);)
            if (l.rfind(line, 0) == 0)
                return true;
        return false;
    };
    std::remove(plugged.c_str());
    const auto closing = std::chrono::steady_clock::now() + 20s;
    while (!reported("close ")) {
        ASSERT_LT(std::chrono::steady_clock::now(), closing) << "the unplugged camera was never closed";
        std::this_thread::sleep_for(15ms);
    }
    std::ofstream(plugged) << "plugged in\n";
    expectClosedWhileTracking(40);

    expectUpArrowWalks(corridor, false);
    EXPECT_EQ(quitWithEscWhereFocused(*velmora), "");
}

}  // namespace
