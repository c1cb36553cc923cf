// The shipped program, velmora, on an emulated UVC webcam at the V4L2
// interface (tests/support/fakecam, loaded with LD_PRELOAD): the face is
// followed whatever format and size the camera offers; a camera that
// cannot be opened gives the one line; a camera that goes away or stalls
// mid-run, or sends a damaged frame, costs frames and nothing else.
#include "e2e.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "support/face_recording.h"
#include "support/photos.h"

namespace {

// Where straight ahead is, in camera pixels, until e is pressed.
constexpr double referenceX = 320;
// Where the far end lies in the straight view.
constexpr double straightFarEndX = 319.5;

bool isPureRed(const cv::Vec3b& bgr)
{
    return bgr[2] >= 200 && bgr[1] <= 60 && bgr[0] <= 60;
}

class Webcam : public DesktopTest {
protected:
    // Room for a 1280 x 720 "result" beside the corridor.
    Webcam() : DesktopTest(2200, 1200) {}

    // Writes `frame` as image number `index` of the camera's sequence.
    std::string writeFrame(const cv::Mat& frame, int index = 0)
    {
        const std::string path = sequenceFrame(frames_.path(), index);
        if (!cv::imwrite(path, frame))
            throw std::runtime_error("cannot write " + path);
        return sequencePattern(frames_.path());
    }

    std::unique_ptr<Program> startOnCamera(std::vector<EnvChange> settings)
    {
        settings.emplace_back("VELMORA_FAKECAM_REPORT", report());
        return start(builtProgram("velmora"), {}, withFakeCamera(std::move(settings)));
    }

    std::string report() const { return frames_.path() + "/report"; }

    // The camera's report once it holds a line starting with `word`.
    void awaitReport(const std::string& word, std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(report());
            for (std::string line; std::getline(in, line);)
                if (line.rfind(word + " ", 0) == 0)
                    return;
            std::this_thread::sleep_for(20ms);
        }
        throw std::runtime_error("the camera's report never said \"" + word + "\"");
    }

    // The observations applied from now on within `wait`.
    int observationsWithin(Program& program, std::chrono::milliseconds wait)
    {
        int count = 0;
        const auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !program.lineWhere(isFaceLine, left))
                return count;
            ++count;
        }
    }

    // The observations applied since the last look, without waiting.
    int newObservations(Program& program)
    {
        program.out();
        int count = 0;
        while (const std::optional<std::string> line = program.nextLine(0ms))
            count += isFaceLine(*line) ? 1 : 0;
        return count;
    }

    TempDir frames_;
};

struct Camera {
    const char* name;
    const char* formats;
    const char* sizes;
    cv::Size frame;
    cv::Point face;
    int side;
};

// The camera picks the size nearest the 640 x 480 the capture library asks for.
const Camera cameras[] = {
    {"YUYV", "YUYV", "640x480,1280x720", {640, 480}, {440, 340}, 100},
    {"MJPG", "MJPG", "1280x720,640x480", {640, 480}, {440, 340}, 100},
    {"only_1280x720", "YUYV,MJPG", "1280x720", {1280, 720}, {440, 400}, 150},
    {"only_320x240", "MJPG,YUYV", "320x240", {320, 240}, {200, 140}, 80},
};

void PrintTo(const Camera& c, std::ostream* out)
{
    *out << c.name;
}

class FollowsTheFace : public Webcam, public ::testing::WithParamInterface<Camera> {};

TEST_P(FollowsTheFace, AndResultCirclesIt)
{
    const Camera& c = GetParam();
    const std::unique_ptr<Program> velmora =
        startOnCamera({{"VELMORA_FAKECAM_FRAMES", writeFrame(astronaut().frameWithFace(c.frame, c.face, c.side))},
                       {"VELMORA_FAKECAM_FORMATS", c.formats},
                       {"VELMORA_FAKECAM_SIZES", c.sizes}});
    const XWindowId corridor = corridorOf(*velmora);
    const XWindowId result = resultWindow(c.frame);

    awaitObservations(*velmora, 30);
    const cv::Mat shown = x_->capture(result);
    const cv::Rect nearFace(c.face.x - c.side, c.face.y - c.side, 2 * c.side, 2 * c.side);
    const int near = countWhere(shown, nearFace, isPureBlue);
    EXPECT_GT(near, 3 * c.side) << "the circle round the face (about 3 x 3.1 x side pixels)";
    EXPECT_EQ(countWhere(shown, cv::Rect(0, 0, shown.cols, shown.rows), isPureBlue), near) << "blue away from the face";

    // The view turns towards the face: the far end moves the other way.
    const std::optional<cv::Point2d> farEnd = farEndCentre(x_->capture(corridor));
    expectCorridorDrawn(x_->capture(corridor));
    // Out of the picture when the face is far from straight ahead, as
    // any face in a 320 x 240 picture is.
    if (farEnd) {
        const double shift = farEnd->x - straightFarEndX;
        if (c.face.x > referenceX)
            EXPECT_LT(shift, -30) << "the view did not turn right";
        else
            EXPECT_GT(shift, 30) << "the view did not turn left";
    }

    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

INSTANTIATE_TEST_SUITE_P(Cameras, FollowsTheFace, ::testing::ValuesIn(cameras),
                         [](const ::testing::TestParamInfo<Camera>& info) { return info.param.name; });

class CannotOpen : public Webcam, public ::testing::WithParamInterface<const char*> {};

TEST_P(CannotOpen, ReportsTheCameraAndTheCorridorCarriesOn)
{
    const std::unique_ptr<Program> velmora = startOnCamera({{"VELMORA_FAKECAM_OPEN_ERROR", GetParam()}});
    const XWindowId window = corridorOf(*velmora);
    expectCorridorWithoutTracking(window);
    EXPECT_EQ(quitWithEsc(*velmora, window), noCameraLine);
    expectOnlyReshapeLines(velmora->out());
}

// Busy: another program holds the camera. EACCES: not in the video group.
INSTANTIATE_TEST_SUITE_P(Errors, CannotOpen, ::testing::Values("EBUSY", "EACCES"));

struct Fault {
    const char* name;
    EnvChange setting;
    const char* reported;  // the camera's report line when it begins
    bool framesReturn;
};

const Fault faults[] = {
    {"unplugged", {"VELMORA_FAKECAM_UNPLUG_FRAMES", "60"}, "unplug", false},
    {"stalled", {"VELMORA_FAKECAM_STALL", "60:6"}, "stall", true},
};

void PrintTo(const Fault& f, std::ostream* out)
{
    *out << f.name;
}

class CameraFault : public Webcam, public ::testing::WithParamInterface<Fault> {};

TEST_P(CameraFault, TheCorridorKeepsDrawingAndRespondingSilently)
{
    const Fault& f = GetParam();
    const cv::Point face(440, 340);
    const std::unique_ptr<Program> velmora = startOnCamera(
        {{"VELMORA_FAKECAM_FRAMES", writeFrame(astronaut().frameWithFace(cv::Size(640, 480), face, 100))}, f.setting});
    const XWindowId corridor = corridorOf(*velmora);
    resultWindow(cv::Size(640, 480));
    awaitReport(f.reported);

    // No frames: the view holds still, and the up arrow still walks.
    steadyPicture(corridor);
    newObservations(*velmora);  // those of frames taken before the camera went
    expectUpArrowWalks(corridor);
    EXPECT_EQ(newObservations(*velmora), 0) << "observations without frames";
    EXPECT_EQ(velmora->err(), "");

    if (f.framesReturn)
        EXPECT_GT(observationsWithin(*velmora, 10s), 5) << "tracking did not come back with the frames";
    else
        EXPECT_EQ(observationsWithin(*velmora, 1s), 0) << "observations after the camera went";
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, CameraFault, ::testing::ValuesIn(faults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return info.param.name; });

// Every other frame is a Motion-JPEG frame cut short, of a red picture:
// each costs its tick, never shows and never reaches stderr.
TEST_F(Webcam, DamagedFramesCostTheirTickSilently)
{
    const cv::Point face(440, 340);
    writeFrame(astronaut().frameWithFace(cv::Size(640, 480), face, 100), 0);
    const std::string sequence = writeFrame(plainFrame(cv::Size(640, 480), cv::Scalar(0, 0, 255)), 1);
    const std::unique_ptr<Program> velmora = startOnCamera({{"VELMORA_FAKECAM_FRAMES", sequence},
                                                            {"VELMORA_FAKECAM_FORMATS", "MJPG"},
                                                            {"VELMORA_FAKECAM_DAMAGED", "1"}});
    const XWindowId corridor = corridorOf(*velmora);
    const XWindowId result = resultWindow(cv::Size(640, 480));

    int looks = 0;
    int circled = 0;
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end) {
        const cv::Mat shown = x_->capture(result);
        ++looks;
        ASSERT_EQ(countWhere(shown, cv::Rect(0, 0, shown.cols, shown.rows), isPureRed), 0) << "a damaged frame shown";
        circled += countWhere(shown, cv::Rect(face.x - 100, face.y - 100, 200, 200), isPureBlue) > 300 ? 1 : 0;
        std::this_thread::sleep_for(15ms);
    }
    // A look may catch the window while it repaints.
    EXPECT_GE(circled, looks * 9 / 10) << "the whole frames are shown with the face circled, of " << looks;
    EXPECT_GT(observationsWithin(*velmora, 1s), 3) << "the whole frames are tracked";
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

}  // namespace
