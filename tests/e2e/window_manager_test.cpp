// Under a window manager (openbox), as on a user's desktop: "result"
// opens after the corridor and is handed the focus, but the keys still
// reach the corridor; another program the user moved to keeps the focus;
// both windows carry the program's WM_CLASS.
#include "e2e.h"

#include <algorithm>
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
    bool awaitFocus(XWindowId window)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (x_->focused() != window) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(15ms);
        }
        return true;
    }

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

}  // namespace
