// Under a window manager (openbox), as on a user's desktop: "result"
// opens after the corridor and is handed the focus, but the keys still
// reach the corridor; another program the user moved to keeps the focus;
// both windows carry the program's WM_CLASS.
#include "e2e.h"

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

}  // namespace
