// Where "result" opens: beside the corridor at (760, 100) where the
// picture fits the screen there, otherwise beside or below it scaled down
// to the room there, never over the corridor, in the screen's pixels
// whatever Qt's scale; placed once, for the first picture, and left where
// the user puts it after that.
#include "e2e.h"

#include <opencv2/imgcodecs.hpp>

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

// A recording whose first frames are far larger than the rest, and upright:
// the first places "result" and scales it down; each later frame is scaled
// to the room there for itself, shown whole where it fits, in the same
// place.
class ResultWindowReplay : public DesktopTest {
protected:
    TempDir frames_;
};

TEST_F(ResultWindowReplay, EachFrameScaledToTheRoomNotToTheFirstFrame)
{
    // Upright, unlike the later frames: the room is not the first frame's
    // size as shown.
    const cv::Size large(2160, 4096);
    const int largeFrames = 10;
    const std::string replay =
        writeFaceSequence(&astronaut(), frames_.path(), stretchesOf({{largeFrames + 200, cv::Point(320, 300)}}));
    const cv::Mat first = astronaut().frameWithFace(large, cv::Point2d(1080, 2048), 1000);
    for (int i = 0; i < largeFrames; ++i)
        ASSERT_TRUE(cv::imwrite(sequenceFrame(frames_.path(), i), first));
    const std::unique_ptr<Program> velmora = start(builtProgram("velmora-replay"), {}, {{"VELMORA_REPLAY", replay}});
    const XWindowId corridor = corridorOf(*velmora);
    // 808 x 1068 is the room beside the corridor on 1600 x 1200.
    const XWindowId result = resultWindow(cv::Size(563, 1068));
    resultWindow(recordingSize);
    EXPECT_EQ(x_->geometry(result), (WindowGeometry{760, 100, recordingSize.width, recordingSize.height}));

    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

// Two monitors side by side or one above the other's level: "result"
// stays inside the one that holds the corridor, scaled to the room there.
struct Monitors {
    const char* name;
    std::vector<MonitorArea> monitors;
    WindowGeometry result;  // where "result" must be
    WindowManager manager;
};

std::ostream& operator<<(std::ostream& out, const Monitors& m)
{
    return out << m.name;
}

class ResultOnMonitors : public DesktopTest, public ::testing::WithParamInterface<Monitors> {
protected:
    ResultOnMonitors() : DesktopTest(GetParam().monitors, GetParam().manager) {}

    TempDir frames_;
};

TEST_P(ResultOnMonitors, StaysInsideTheCorridorsMonitor)
{
    const Monitors& layout = GetParam();
    const std::string replay =
        writeFaceSequence(&astronaut(), frames_.path(), stretchesOf({{200, cv::Point(320, 300)}}));
    const std::unique_ptr<Program> velmora = start(builtProgram("velmora-replay"), {}, {{"VELMORA_REPLAY", replay}});
    const XWindowId corridor = corridorOf(*velmora);
    const XWindowId result = resultWindow(cv::Size(layout.result.width, layout.result.height));
    awaitObservations(*velmora, 5);

    const WindowGeometry placed = x_->geometry(result);
    EXPECT_EQ(placed, layout.result);
    const MonitorArea& holder = layout.monitors.front();
    EXPECT_GE(placed.x, holder.x);
    EXPECT_GE(placed.y, holder.y);
    EXPECT_LE(placed.x + placed.width, holder.x + holder.width) << "across the monitor's right edge";
    EXPECT_LE(placed.y + placed.height, holder.y + holder.height) << "across the monitor's bottom edge";
    EXPECT_FALSE(overCorridor(placed)) << "over the corridor";

    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

// The corridor's monitor first.
INSTANTIATE_TEST_SUITE_P(Layouts, ResultOnMonitors,
                         ::testing::Values(Monitors{"Left1280x800Right1920x1080",
                                                    {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}},
                                                    {760, 100, 488, 366},
                                                    WindowManager::none},
                                           Monitors{"Left1280x800Right1920x1080UnderOpenbox",
                                                    {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}},
                                                    // Openbox's frame at (760, 100), its title bar above.
                                                    {761, 120, 488, 366},
                                                    WindowManager::openbox},
                                           Monitors{"Left1024x768LowerRight1920x1080",
                                                    {{0, 312, 1024, 768}, {1024, 0, 1920, 1080}},
                                                    {100, 620, 571, 428},
                                                    WindowManager::none}),
                         [](const ::testing::TestParamInfo<Monitors>& info) { return std::string(info.param.name); });

}  // namespace
