// Where "result" opens: beside the corridor at (760, 100) where the
// picture fits the screen there, otherwise beside or below it scaled down
// to the room there, never over the corridor; placed once, for the first
// picture, and left where the user puts it after that.
#include "e2e.h"

#include "support/face_recording.h"
#include "support/photos.h"

namespace {

struct Screen {
    const char* name;
    int width;
    int height;
    WindowGeometry result;  // where "result" must be
};

std::ostream& operator<<(std::ostream& out, const Screen& s)
{
    return out << s.name;
}

class ResultWindow : public DesktopTest, public ::testing::WithParamInterface<Screen> {
protected:
    ResultWindow() : DesktopTest(GetParam().width, GetParam().height) {}

    TempDir frames_;
};

TEST_P(ResultWindow, OpensOnScreenAndStaysWhereTheUserMovesIt)
{
    const Screen& screen = GetParam();
    const std::string replay =
        writeFaceSequence(&astronaut(), frames_.path(), stretchesOf({{200, cv::Point(320, 300)}}));
    const std::unique_ptr<Program> velmora = start(builtProgram("velmora-replay"), {}, {{"VELMORA_REPLAY", replay}});
    const XWindowId corridor = corridorOf(*velmora);
    const XWindowId result = resultWindow(cv::Size(screen.result.width, screen.result.height));
    awaitObservations(*velmora, 5);

    const WindowGeometry placed = x_->geometry(result);
    EXPECT_EQ(placed, screen.result);
    EXPECT_GE(placed.x, 0);
    EXPECT_GE(placed.y, 0);
    EXPECT_LE(placed.x + placed.width, screen.width) << "off the right edge";
    EXPECT_LE(placed.y + placed.height, screen.height) << "off the bottom edge";
    EXPECT_FALSE(overCorridor(placed)) << "over the corridor";

    // Moved by the user: every later picture leaves it there.
    const WindowGeometry moved{30, 40, placed.width, placed.height};
    moveWindow(result, moved.x, moved.y);
    awaitObservations(*velmora, 20);
    EXPECT_EQ(x_->geometry(result), moved);

    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ResultWindow,
    ::testing::Values(Screen{"Fits", 1600, 1200, {760, 100, recordingSize.width, recordingSize.height}},
                      Screen{"TooNarrowBeside", 1280, 1024, {100, 620, 496, 372}}),
    [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace
