// Where "result" opens: beside the corridor at (760, 100) where the
// picture fits the screen there, otherwise beside or below it scaled down
// to the room there, never over the corridor, in the screen's pixels
// whatever Qt's scale; placed once, for the first picture, and left where
// the user puts it after that.
#include "e2e.h"

#include "support/face_recording.h"
#include "support/photos.h"

namespace {

struct Screen {
    const char* name;
    int width;
    int height;
    WindowGeometry result;  // where "result" must be
    std::vector<EnvChange> env;
};

std::ostream& operator<<(std::ostream& out, const Screen& s)
{
    return out << s.name;
}

std::vector<EnvChange> withReplay(std::vector<EnvChange> env, const std::string& replay)
{
    env.emplace_back("VELMORA_REPLAY", replay);
    return env;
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
    const std::unique_ptr<Program> velmora = start(builtProgram("velmora-replay"), {}, withReplay(screen.env, replay));
    // Not corridorOf: on the smallest screen the corridor runs off it and
    // cannot be captured. The observations below are drawn ones.
    const std::optional<XWindowId> corridor = x_->waitForWindow(corridorTitle, 20s);
    ASSERT_TRUE(corridor.has_value()) << "no corridor window; stderr: " << velmora->err();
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

    EXPECT_EQ(quitWithEsc(*velmora, *corridor), "");
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ResultWindow,
    ::testing::Values(Screen{"Fits", 1600, 1200, {760, 100, recordingSize.width, recordingSize.height}, {}},
                      Screen{"TooNarrowBeside", 1280, 1024, {100, 620, 496, 372}, {}},
                      // The corridor runs off the screen: a strip above it is all there is.
                      // The picture is 91 x 68; Qt keeps a window 69 pixels a side at least.
                      Screen{"NoRoom", 640, 480, {0, 0, 91, 69}, {}},
                      // Qt doubles its pixels; the place and size are the screen's all the same.
                      Screen{"QtScaleFactor2",
                             1920,
                             1200,
                             {760, 100, recordingSize.width, recordingSize.height},
                             {{"QT_SCALE_FACTOR", "2"}}}),
    [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace
