// The shipped program, velmora, on an emulated UVC webcam at the V4L2
// interface (tests/support/fakecam, loaded with LD_PRELOAD): the face is
// followed whatever format and size the camera offers; a camera that
// cannot be opened gives the one line; a camera that goes away or stalls
// mid-run, or sends a damaged frame, costs frames and nothing else; a
// camera slow to send its first frame, or that never sends one, holds up
// nothing; --camera chooses the camera by index or by path.
#include "e2e.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/face_recording.h"
#include "support/photos.h"
#include "view/viewpoint.h"
#include "viewer_state.h"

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
    // By default room for a 1280 x 720 "result" beside the corridor.
    explicit Webcam(cv::Size screen = cv::Size(2200, 1200)) : DesktopTest(screen.width, screen.height) {}

    // Writes `frame` as image number `index` of the camera's sequence.
    std::string writeFrame(const cv::Mat& frame, int index = 0)
    {
        const std::string path = sequenceFrame(frames_.path(), index);
        if (!cv::imwrite(path, frame))
            throw std::runtime_error("cannot write " + path);
        return sequencePattern(frames_.path());
    }

    // An `addressSpace` other than 0 limits the program's, in bytes, as a
    // machine short of memory does.
    std::unique_ptr<Program> startOnCamera(std::vector<EnvChange> settings, const std::vector<std::string>& args = {},
                                           long long addressSpace = 0)
    {
        settings.emplace_back("VELMORA_FAKECAM_REPORT", report());
        const std::vector<EnvChange> env = withFakeCamera(std::move(settings));
        if (addressSpace == 0)
            return start(builtProgram("velmora"), args, env);
        std::vector<std::string> limited{"--as=" + std::to_string(addressSpace), "--", builtProgram("velmora")};
        limited.insert(limited.end(), args.begin(), args.end());
        return start("/usr/bin/prlimit", limited, env);
    }

    // The camera sends a face right of straight ahead, at faceInFrame.
    std::unique_ptr<Program> startOnFaceCamera(std::vector<EnvChange> settings,
                                               const std::vector<std::string>& args = {})
    {
        settings.emplace_back("VELMORA_FAKECAM_FRAMES",
                              writeFrame(astronaut().frameWithFace(cv::Size(640, 480), faceInFrame, 100)));
        return startOnCamera(std::move(settings), args);
    }

    // The face of startOnFaceCamera, followed: the view turned right.
    void expectViewTurnedToTheFace(XWindowId corridor)
    {
        const std::optional<cv::Point2d> farEnd = farEndCentre(x_->capture(corridor));
        ASSERT_TRUE(farEnd.has_value());
        EXPECT_LT(farEnd->x - straightFarEndX, -30) << "the view did not turn towards the face";
    }

    const cv::Point faceInFrame{440, 340};

    std::string report() const { return frames_.path() + "/report"; }

    // The camera's report so far, a line an event, each split into its words.
    std::vector<std::vector<std::string>> reportEvents() const
    {
        std::vector<std::vector<std::string>> events;
        std::ifstream in(report());
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            events.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
        }
        return events;
    }

    // Waits until `enough` holds for the camera's report.
    void awaitReport(const std::function<bool(const std::vector<std::vector<std::string>>&)>& enough,
                     const std::string& what, std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (enough(reportEvents()))
                return;
            std::this_thread::sleep_for(20ms);
        }
        throw std::runtime_error("the camera's report never showed " + what);
    }

    // The camera's report once it holds a line starting with `word`.
    void awaitReport(const std::string& word, std::chrono::milliseconds timeout = 20s)
    {
        awaitReport(
            [&](const std::vector<std::vector<std::string>>& events) {
                return std::any_of(events.begin(), events.end(),
                                   [&](const std::vector<std::string>& e) { return !e.empty() && e[0] == word; });
            },
            "\"" + word + "\"", timeout);
    }

    // The observations applied from now on within `wait`, counted up to
    // `enough` at most: that many end the wait.
    int observationsWithin(Program& program, std::chrono::milliseconds wait, int enough = INT_MAX)
    {
        int count = 0;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (count < enough) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !program.lineWhere(isFaceLine, left))
                return count;
            ++count;
        }
        return count;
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

// The instants (ns) of the camera's report lines that start with `word`,
// from the field after it (streamon T, swap T, dequeue SEQUENCE CAPTURE_T).
std::vector<long long> reportedTimes(const std::string& report, const std::string& word, int field = 1)
{
    std::vector<long long> times;
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first != word)
            continue;
        long long value = 0;
        for (int i = 0; i < field && words >> value; ++i) {
        }
        if (words)
            times.push_back(value);
    }
    return times;
}

constexpr long long nanosPerSecond = 1000000000LL;

// Pictures drawn a second, over the swap times of at least two pictures.
double picturesPerSecond(const std::vector<long long>& swaps)
{
    return double(swaps.size() - 1) * nanosPerSecond / double(swaps.back() - swaps.front());
}

// The longest wait between two pictures drawn.
long long longestGapOf(const std::vector<long long>& swaps)
{
    long long longest = 0;
    for (std::size_t i = 1; i < swaps.size(); ++i)
        longest = std::max(longest, swaps[i] - swaps[i - 1]);
    return longest;
}

// Each look at the camera may take the tick's 1 ms readiness poll, no
// longer: nothing waits for a frame, however the camera's clock runs.
void expectNoWaitForTheCamera(const std::string& report)
{
    for (const long long wait : reportedTimes(report, "wait"))
        ASSERT_TRUE(wait >= 0 && wait <= 1000000) << "a look at the camera that may wait " << wait / 1000000 << " ms";
}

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

// A camera larger than the screen has room for beside the corridor:
// "result" shows the whole frame scaled down, clear of the corridor, and
// the corridor, never covered, is drawn every tick.
struct SmallScreen {
    const char* name;
    cv::Size screen;
    const char* sizes;
    cv::Size frame;
    cv::Point face;
    int side;
    WindowGeometry result;  // where "result" must be, at the size shown
};

// clang-format off
const SmallScreen smallScreens[] = {
    {"camera_1280x720_screen_1366x768", {1366, 768}, "1280x720", {1280, 720}, {900, 400}, 200, {760, 100, 574, 323}},
    {"camera_1920x1080_screen_1600x1200", {1600, 1200}, "1920x1080", {1920, 1080}, {1300, 600}, 300,
     {100, 620, 974, 548}},
    // No room beside or below: the strip above the corridor, the picture
    // 121 x 68 in a window Qt keeps 69 pixels high at least.
    {"camera_1920x1080_screen_800x600", {800, 600}, "1920x1080", {1920, 1080}, {1300, 600}, 300, {0, 0, 121, 69}},
};
// clang-format on

void PrintTo(const SmallScreen& s, std::ostream* out)
{
    *out << s.name;
}

class LargeCamera : public Webcam, public ::testing::WithParamInterface<SmallScreen> {
protected:
    LargeCamera() : Webcam(GetParam().screen) {}
};

TEST_P(LargeCamera, ResultShowsTheWholeFrameScaledBesideTheCorridor)
{
    const SmallScreen& c = GetParam();
    const cv::Mat frame = astronaut().frameWithFace(c.frame, c.face, c.side);
    const std::unique_ptr<Program> velmora =
        startOnCamera({{"VELMORA_FAKECAM_FRAMES", writeFrame(frame)}, {"VELMORA_FAKECAM_SIZES", c.sizes}});
    const XWindowId corridor = corridorOf(*velmora);
    const XWindowId result = resultWindow(cv::Size(c.result.width, c.result.height));

    const WindowGeometry placed = x_->geometry(result);
    EXPECT_EQ(placed, c.result);
    EXPECT_FALSE(overCorridor(placed)) << "over the corridor";

    // A covered corridor is not drawn at all, and applies no observation.
    EXPECT_EQ(observationsWithin(*velmora, 20s, 40), 40) << "the corridor is hardly drawn";
    expectCorridorDrawn(x_->capture(corridor));

    // The whole frame, scaled: the face where the scale puts it, circled.
    const double scale = static_cast<double>(c.result.width) / c.frame.width;
    const cv::Mat shown = x_->capture(result);
    const int side = cvRound(c.side * scale);
    const cv::Rect faceArea(cvRound(c.face.x * scale) - side / 2, cvRound(c.face.y * scale) - side / 2, side, side);
    cv::Mat expected;
    cv::resize(frame, expected, cv::Size(c.result.width, cvRound(c.frame.height * scale)), 0, 0, cv::INTER_AREA);
    // A window larger than its picture (Qt's smallest) shows it stretched.
    cv::resize(expected, expected, shown.size(), 0, 0, cv::INTER_LINEAR);
    // Inside the circle: the face itself, as the frame scaled shows it.
    const cv::Rect inner(faceArea.x + side / 4, faceArea.y + side / 4, side / 2, side / 2);
    EXPECT_LT(meanAbsDiff(shown(inner), expected(inner)), 12) << "the face is not where the scale puts it";
    const cv::Rect nearFace(faceArea.x - side / 2, faceArea.y - side / 2, 2 * side, 2 * side);
    const int near = countWhere(shown, nearFace, isPureBlue);
    // A ring three pixels thick; the frame's own ring merely scaled down
    // keeps about a quarter of its pure blue pixels.
    EXPECT_GT(near, 8 * side) << "the circle round the face, at full thickness";
    EXPECT_EQ(countWhere(shown, cv::Rect(0, 0, shown.cols, shown.rows), isPureBlue), near) << "blue away from the face";

    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

INSTANTIATE_TEST_SUITE_P(SmallScreens, LargeCamera, ::testing::ValuesIn(smallScreens),
                         [](const ::testing::TestParamInfo<SmallScreen>& info) { return info.param.name; });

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
    {"stalled_reading_ready_once", {"VELMORA_FAKECAM_STALL_READY_ONCE", "60:6"}, "stall", true},
};

void PrintTo(const Fault& f, std::ostream* out)
{
    *out << f.name;
}

class CameraFault : public Webcam, public ::testing::WithParamInterface<Fault> {};

TEST_P(CameraFault, TheCorridorKeepsDrawingAndRespondingSilently)
{
    const Fault& f = GetParam();
    const std::unique_ptr<Program> velmora = startOnFaceCamera({f.setting});
    const XWindowId corridor = corridorOf(*velmora);
    resultWindow(cv::Size(640, 480));
    awaitReport(f.reported);

    // No frames: the view holds still, and the up arrow still walks.
    steadyPicture(corridor);
    newObservations(*velmora);  // those of frames taken before the camera went
    expectUpArrowWalks(corridor);
    EXPECT_EQ(newObservations(*velmora), 0) << "observations without frames";
    EXPECT_EQ(velmora->err(), "");

    expectNoWaitForTheCamera(report());

    if (f.framesReturn)
        EXPECT_GT(observationsWithin(*velmora, 10s), 5) << "tracking did not come back with the frames";
    else
        EXPECT_EQ(observationsWithin(*velmora, 1s), 0) << "observations after the camera went";
    // A stalled camera is kept, "result" with it; an unplugged one is let go.
    EXPECT_EQ(reportedTimes(report(), "close").empty(), f.framesReturn) << "the camera's close";
    EXPECT_EQ(x_->windowsTitled(resultTitle).empty(), !f.framesReturn) << "\"result\" open";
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
    const std::unique_ptr<Program> velmora = startOnCamera(
        {{"VELMORA_FAKECAM_FRAMES", sequence}, {"VELMORA_FAKECAM_FORMATS", "MJPG"}, {"VELMORA_FAKECAM_DAMAGED", "1"}});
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

struct SlowStart {
    const char* name;
    EnvChange setting;
    bool sends;  // a first frame comes, at firstFrameSeconds
};

// Later than the corridor takes to come up even on a loaded machine.
constexpr double firstFrameSeconds = 3;

const SlowStart slowStarts[] = {
    {"first_frame_late", {"VELMORA_FAKECAM_FIRST_FRAME_SECONDS", "3"}, true},
    {"never_sends", {"VELMORA_FAKECAM_NEVER_SENDS", "1"}, false},
};

void PrintTo(const SlowStart& s, std::ostream* out)
{
    *out << s.name;
}

class SlowCamera : public Webcam, public ::testing::WithParamInterface<SlowStart> {};

// Start-up opens the camera and goes on: the corridor is drawn before the
// camera's first frame, 20 times a second whether or not one comes, the
// arrows walk, and a tick without a frame is silent.
TEST_P(SlowCamera, TheCorridorComesAtOnceAndNoTickWaits)
{
    const SlowStart& s = GetParam();
    const std::unique_ptr<Program> velmora = startOnFaceCamera({s.setting});
    const XWindowId corridor = corridorOf(*velmora);
    awaitReport("streamon");
    const long long streamOn = reportedTimes(report(), "streamon").front();
    expectUpArrowWalks(corridor);

    // The pictures drawn before the instant the first frame comes (or would).
    const long long firstFrame = streamOn + static_cast<long long>(firstFrameSeconds * nanosPerSecond);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::vector<long long> swaps;
    while ((swaps = reportedTimes(report(), "swap")).empty() || swaps.back() < firstFrame) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << swaps.size() << " pictures drawn; stderr " << velmora->err();
        std::this_thread::sleep_for(50ms);
    }
    swaps.erase(std::lower_bound(swaps.begin(), swaps.end(), firstFrame), swaps.end());
    ASSERT_GE(swaps.size(), 2u) << "the first picture waited for the camera";
    const long long longestGap = longestGapOf(swaps);
    // 50 ms a tick; a tick that waited for the camera leaves a gap of a
    // second or more (the capture library's shortest wait).
    EXPECT_LT(longestGap, nanosPerSecond / 2) << "a tick waited " << longestGap / 1000000 << " ms";
    const double perSecond = picturesPerSecond(swaps);
    EXPECT_GT(perSecond, 10) << "pictures a second (20 on a quiet machine)";
    expectNoWaitForTheCamera(report());
    EXPECT_EQ(velmora->err(), "");

    if (s.sends) {
        // The frames, once they come, are followed.
        awaitObservations(*velmora, 10);
        const std::vector<long long> captured = reportedTimes(report(), "dequeue", 2);
        ASSERT_FALSE(captured.empty());
        EXPECT_GE(captured.front(), firstFrame - 1000000) << "the camera sent early";
        expectViewTurnedToTheFace(corridor);
    } else {
        EXPECT_EQ(newObservations(*velmora), 0);
        EXPECT_TRUE(reportedTimes(report(), "dequeue").empty()) << "a frame from a camera that never sends";
        EXPECT_TRUE(reportedTimes(report(), "close").empty()) << "a camera that only sends nothing was let go";
    }
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

INSTANTIATE_TEST_SUITE_P(Cameras, SlowCamera, ::testing::ValuesIn(slowStarts),
                         [](const ::testing::TestParamInfo<SlowStart>& info) { return info.param.name; });

// A camera that sends only 1280 x 720 frames, three times the pixels
// detection has at 640 x 480: the face is followed and the corridor keeps
// being drawn at the tick's rate. 20 pictures a second on a quiet machine
// (bench/camera-latency's camera sizes hold the figure); a tick that
// detection overruns badly, as on one thread, draws about 10.
TEST_F(Webcam, AFrameSizeOf1280x720KeepsTheCorridorDrawing)
{
    // Detail everywhere, as a room behind the viewer has: the detector
    // passes over flat parts of a picture almost for free.
    cv::Mat picture = astronaut().sceneryFrame(cv::Size(1280, 720));
    astronaut().paste(picture, cv::Point(440, 400), 150);
    const std::unique_ptr<Program> velmora =
        startOnCamera({{"VELMORA_FAKECAM_FRAMES", writeFrame(picture)}, {"VELMORA_FAKECAM_SIZES", "1280x720"}});
    const XWindowId corridor = corridorOf(*velmora);
    awaitObservations(*velmora, 10);

    // The pictures of 5 s once the first 3 s of frames have passed.
    awaitReport("streamon");
    const long long from = reportedTimes(report(), "streamon").front() + 3 * nanosPerSecond;
    const long long until = from + 5 * nanosPerSecond;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::vector<long long> swaps;
    while ((swaps = reportedTimes(report(), "swap")).empty() || swaps.back() < until) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << swaps.size() << " pictures drawn; stderr " << velmora->err();
        std::this_thread::sleep_for(50ms);
    }
    swaps.erase(swaps.begin(), std::lower_bound(swaps.begin(), swaps.end(), from));
    swaps.erase(std::upper_bound(swaps.begin(), swaps.end(), until), swaps.end());
    ASSERT_GE(swaps.size(), 2u);
    const double perSecond = picturesPerSecond(swaps);
    EXPECT_GT(perSecond, 10) << "pictures a second (20 on a quiet machine)";
    EXPECT_GT(newObservations(*velmora), 0) << "the face was no longer followed";
    EXPECT_EQ(velmora->err(), "");
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

struct Choice {
    const char* name;
    const char* cameraAt;  // where the emulated webcam is
    const char* device;    // as --camera names it
};

const Choice choices[] = {
    {"by_index", "/dev/video7", "7"},
    {"by_path", "/dev/video7", "/dev/video7"},
    {"by_stable_link", "/dev/v4l/by-id/usb-Velmora_Test_Camera-video-index0",
     "/dev/v4l/by-id/usb-Velmora_Test_Camera-video-index0"},
};

void PrintTo(const Choice& c, std::ostream* out)
{
    *out << c.name;
}

class ChosenCamera : public Webcam, public ::testing::WithParamInterface<Choice> {};

TEST_P(ChosenCamera, IsOpenedAndTheFaceFollowed)
{
    const Choice& c = GetParam();
    const std::unique_ptr<Program> velmora =
        startOnFaceCamera({{"VELMORA_FAKECAM_DEVICE", c.cameraAt}}, {"--camera", c.device});
    const XWindowId corridor = corridorOf(*velmora);
    resultWindow(cv::Size(640, 480));
    awaitObservations(*velmora, 10);
    expectViewTurnedToTheFace(corridor);
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

INSTANTIATE_TEST_SUITE_P(Devices, ChosenCamera, ::testing::ValuesIn(choices),
                         [](const ::testing::TestParamInfo<Choice>& info) { return info.param.name; });

struct WrongDevice {
    const char* name;
    std::string (*make)(const std::string& folder);  // the --camera value
};

const WrongDevice wrongDevices[] = {
    {"missing_path", [](const std::string& folder) { return folder + "/video0"; }},
    {"missing_index", [](const std::string&) { return std::string("63"); }},
    {"regular_file",
     [](const std::string& folder) {
         const std::string path = folder + "/camera";
         std::ofstream(path) << "not a camera\n";
         return path;
     }},
    {"fifo",
     [](const std::string& folder) {
         const std::string path = folder + "/fifo";
         if (mkfifo(path.c_str(), 0600) != 0)
             throw std::runtime_error("cannot make " + path);
         return path;
     }},
    {"not_a_v4l2_device", [](const std::string&) { return std::string("/dev/null"); }},
    {"a_folder", [](const std::string& folder) { return folder; }},
};

void PrintTo(const WrongDevice& w, std::ostream* out)
{
    *out << w.name;
}

class WrongCamera : public Webcam, public ::testing::WithParamInterface<WrongDevice> {};

// The emulated webcam sits at device 0 all along: a wrong --camera never
// falls back to it.
TEST_P(WrongCamera, GivesTheOneLineAndTheCorridorCarriesOn)
{
    const std::unique_ptr<Program> velmora = startOnCamera({}, {"--camera", GetParam().make(frames_.path())});
    const XWindowId window = corridorOf(*velmora);
    expectCorridorWithoutTracking(window);
    EXPECT_EQ(quitWithEsc(*velmora, window), noCameraLine);
    expectOnlyReshapeLines(velmora->out());
    EXPECT_TRUE(reportedTimes(report(), "streamon").empty()) << "device 0 was streamed";
}

INSTANTIATE_TEST_SUITE_P(Devices, WrongCamera, ::testing::ValuesIn(wrongDevices),
                         [](const ::testing::TestParamInfo<WrongDevice>& info) { return info.param.name; });

// Monotonic-clock nanoseconds, as the camera's report gives its times.
long long monotonicNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The camera comes and goes while the program runs. Each row starts the
// program on a camera that is held by another program, not plugged in, or
// plugged in, and then frees it, plugs it in, or unplugs it (and maybe
// plugs it back), through a file the emulated webcam watches. Each change
// is followed within a few looks, a second apart: "result" opens as the
// camera does, closes as it goes, and the faceRadius lines come only while
// it is there. The corridor is drawn all along, at the tick's rate, and
// nothing but the start-up line reaches stderr.
enum class Change { free, plugIn, unplug, unplugAndBack };

struct Coming {
    const char* name;
    std::vector<EnvChange> settings;  // "SWITCH" stands for the file watched
    bool switchAtStart;               // whether that file is there at start
    Change change;
};

const Coming comings[] = {
    {"busy_then_freed",
     {{"VELMORA_FAKECAM_OPEN_ERROR", "EBUSY"}, {"VELMORA_FAKECAM_ERRORS_WHILE", "SWITCH"}},
     true,
     Change::free},
    {"stream_refused_then_freed",
     {{"VELMORA_FAKECAM_STREAMON_ERROR", "ENOSPC"}, {"VELMORA_FAKECAM_ERRORS_WHILE", "SWITCH"}},
     true,
     Change::free},
    {"plugged_in_late", {{"VELMORA_FAKECAM_PLUGGED_WHILE", "SWITCH"}}, false, Change::plugIn},
    {"unplugged_and_plugged_back", {{"VELMORA_FAKECAM_PLUGGED_WHILE", "SWITCH"}}, true, Change::unplugAndBack},
    {"unplugged_for_good", {{"VELMORA_FAKECAM_PLUGGED_WHILE", "SWITCH"}}, true, Change::unplug},
};

void PrintTo(const Coming& c, std::ostream* out)
{
    *out << c.name;
}

class CameraComesAndGoes : public Webcam, public ::testing::WithParamInterface<Coming> {
protected:
    std::string switchFile() const { return frames_.path() + "/switch"; }

    void flip(bool there)
    {
        if (there)
            std::ofstream(switchFile()) << "held\n";
        else
            std::remove(switchFile().c_str());
        flippedAt_ = monotonicNanos();
    }

    // The pictures drawn since `from` (monotonic ns).
    std::vector<long long> swapsSince(long long from) const
    {
        std::vector<long long> swaps = reportedTimes(report(), "swap");
        swaps.erase(swaps.begin(), std::lower_bound(swaps.begin(), swaps.end(), from));
        return swaps;
    }

    // Waits for `count` more pictures after the last change.
    void awaitPictures(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (static_cast<int>(swapsSince(flippedAt_).size()) < count) {
            if (std::chrono::steady_clock::now() >= deadline)
                throw std::runtime_error("the corridor stopped being drawn");
            std::this_thread::sleep_for(20ms);
        }
    }

    // The camera closed or opened in answer to the last change: the ticks
    // it took, counted in pictures drawn meanwhile.
    int ticksToFollow(const std::string& word, const std::function<bool(const std::vector<std::string>&)>& which)
    {
        long long at = -1;
        awaitReport(
            [&](const std::vector<std::vector<std::string>>& events) {
                for (const std::vector<std::string>& e : events)
                    if (e.size() > 1 && e[0] == word && std::stoll(e[1]) > flippedAt_ && which(e)) {
                        at = std::stoll(e[1]);
                        return true;
                    }
                return false;
            },
            "the camera's " + word + " after the change");
        const std::vector<long long> swaps = swapsSince(flippedAt_);
        return static_cast<int>(std::lower_bound(swaps.begin(), swaps.end(), at) - swaps.begin());
    }

    int ticksToOpen()
    {
        return ticksToFollow("open", [](const std::vector<std::string>& e) { return e.size() > 2 && e[2] == "0"; });
    }

    int ticksToClose()
    {
        return ticksToFollow("close", [](const std::vector<std::string>&) { return true; });
    }

    void awaitResultClosed()
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!x_->windowsTitled(resultTitle).empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "\"result\" stays open";
            std::this_thread::sleep_for(20ms);
        }
    }

    // Without a camera: no "result" and no observation over a second of
    // pictures (the view holds).
    void expectNoTrackingFor(int pictures)
    {
        newObservations(*velmora_);
        const long long from = monotonicNanos();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (static_cast<int>(swapsSince(from).size()) < pictures) {
            ASSERT_TRUE(x_->windowsTitled(resultTitle).empty()) << "a \"result\" window without a camera";
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the corridor stopped being drawn";
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(newObservations(*velmora_), 0) << "observations without a camera";
    }

    // The camera, once there, is followed: "result" and the faceRadius lines.
    void expectTracking()
    {
        resultWindow(cv::Size(640, 480));
        awaitObservations(*velmora_, 10);
    }

    std::unique_ptr<Program> velmora_;
    long long flippedAt_ = 0;
};

TEST_P(CameraComesAndGoes, IsFollowedWithinAFewLooks)
{
    const Coming& c = GetParam();
    std::vector<EnvChange> settings;
    for (const EnvChange& e : c.settings)
        settings.emplace_back(e.first, e.second == "SWITCH" ? switchFile() : e.second);
    flip(c.switchAtStart);
    const long long started = monotonicNanos();
    velmora_ = startOnFaceCamera(settings);
    const XWindowId corridor = corridorOf(*velmora_);
    const bool cameraAtStart = c.change == Change::unplug || c.change == Change::unplugAndBack;
    // A second's ticks and the looks they hold, each a second apart.
    const int look = 3 * 20;

    if (cameraAtStart) {
        expectTracking();
        flip(false);
        awaitResultClosed();
        EXPECT_LE(ticksToClose(), look) << "ticks until the unplugged camera was let go";
        expectNoTrackingFor(40);
        expectUpArrowWalks(corridor);
        if (c.change == Change::unplugAndBack) {
            flip(true);
            expectTracking();
            EXPECT_LE(ticksToOpen(), look) << "ticks until the camera plugged back was opened";
        } else {
            expectNoTrackingFor(60);
        }
    } else {
        // Looked at again and again while it is not to be had; a camera
        // plugged in late, 3 s after the start.
        expectNoTrackingFor(60);
        flip(!c.switchAtStart);
        expectTracking();
        EXPECT_LE(ticksToOpen(), look) << "ticks until the camera was opened";
    }
    awaitPictures(20);

    const std::vector<long long> swaps = swapsSince(started);
    ASSERT_GE(swaps.size(), 2u);
    const long long longestGap = longestGapOf(swaps);
    // 50 ms a tick, 20 pictures a second on a quiet machine.
    EXPECT_LT(longestGap, nanosPerSecond / 2) << "a tick took " << longestGap / 1000000 << " ms";
    const double perSecond = picturesPerSecond(swaps);
    EXPECT_GT(perSecond, 10) << "pictures a second";
    EXPECT_EQ(quitWithEsc(*velmora_, corridor), cameraAtStart ? "" : noCameraLine);
}

INSTANTIATE_TEST_SUITE_P(Changes, CameraComesAndGoes, ::testing::ValuesIn(comings),
                         [](const ::testing::TestParamInfo<Coming>& info) { return info.param.name; });

// The capture library's wait for a frame, as a user may set it: a value
// it cannot parse threw from inside its first take and ended the program;
// a valid one made each of the tick's takes wait for the camera. Whatever
// the value, no take waits, the face is followed and the corridor is
// drawn at the tick's rate.
struct Setting {
    const char* name;
    const char* value;
};

const Setting readWaits[] = {
    {"letters", "abc"},      {"negative", "-1"},    {"empty", ""},
    {"leading_space", " 3"}, {"fraction", "0.5"},   {"past_64_bits", "18446744073709551616"},
    {"one_second", "1"},     {"five_seconds", "5"},
};

void PrintTo(const Setting& s, std::ostream* out)
{
    *out << s.name;
}

class ReadWait : public Webcam, public ::testing::WithParamInterface<Setting> {};

TEST_P(ReadWait, NeitherEndsNorSlowsTheProgram)
{
    const std::unique_ptr<Program> velmora =
        startOnFaceCamera({{"OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT", GetParam().value}});
    const XWindowId corridor = corridorOf(*velmora);
    resultWindow(cv::Size(640, 480));
    awaitObservations(*velmora, 20);
    const long long from = monotonicNanos();
    awaitObservations(*velmora, 20);
    std::vector<long long> swaps = reportedTimes(report(), "swap");
    swaps.erase(swaps.begin(), std::lower_bound(swaps.begin(), swaps.end(), from));
    ASSERT_GE(swaps.size(), 2u);
    const double perSecond = picturesPerSecond(swaps);
    EXPECT_GT(perSecond, 10) << "pictures a second (20 on a quiet machine)";
    expectNoWaitForTheCamera(report());
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

INSTANTIATE_TEST_SUITE_P(Values, ReadWait, ::testing::ValuesIn(readWaits),
                         [](const ::testing::TestParamInfo<Setting>& info) { return info.param.name; });

// A figure of the program's /proc status, in kB.
long statusKb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    throw std::runtime_error("no " + field + " for process " + std::to_string(pid));
}

// The events of one kind after `from` (monotonic ns) whose word at `at`
// satisfies `test`.
int eventsAfter(const std::vector<std::vector<std::string>>& events, const std::string& kind, std::size_t at,
                long long from, const std::function<bool(const std::vector<std::string>&)>& test)
{
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const std::vector<std::string>& e) {
        return e.size() > at && e[0] == kind && std::stoll(e[at]) > from && test(e);
    }));
}

struct Claim {
    const char* size;
    long long addressSpace;  // 0: unlimited
};

void PrintTo(const Claim& c, std::ostream* out)
{
    *out << c.size;
}

// 8 GB: the 12.7 GB a 65000 x 65000 frame asks for cannot be had, and
// the allocation fails, as it did where that frame was found.
const Claim claims[] = {
    {"640x479", 0},
    {"16000x16000", 0},
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer reserves terabytes of address space for itself.
    {"65000x65000", 0},
#else
    {"65000x65000", 8LL << 30},
#endif
};

// Every other Motion-JPEG frame (a red picture) has a header that claims
// another size, as bits flipped on the bus leave them: each is
// refused unread, so it costs its tick and nothing else. One row short
// decodes cleanly at the claimed size; a huge size took seconds and
// hundreds of megabytes a frame.
class LyingHeader : public Webcam, public ::testing::WithParamInterface<Claim> {};

TEST_P(LyingHeader, CostsItsTickAndNothingElse)
{
    const Claim& c = GetParam();
    const cv::Point face(440, 340);
    writeFrame(astronaut().frameWithFace(cv::Size(640, 480), face, 100), 0);
    const std::string sequence = writeFrame(plainFrame(cv::Size(640, 480), cv::Scalar(0, 0, 255)), 1);
    const std::unique_ptr<Program> velmora =
        startOnCamera({{"VELMORA_FAKECAM_FRAMES", sequence},
                       {"VELMORA_FAKECAM_FORMATS", "MJPG"},
                       {"VELMORA_FAKECAM_CLAIMED_SIZE", std::string(c.size) + ":1"}},
                      {}, c.addressSpace);
    const XWindowId corridor = corridorOf(*velmora);
    const XWindowId result = resultWindow(cv::Size(640, 480));
    awaitObservations(*velmora, 5);

    const long rssBefore = statusKb(velmora->pid(), "VmRSS");
    const long long from = monotonicNanos();
    newObservations(*velmora);
    // 45 lying frames handed to the program: about 30 ticks that took one.
    const auto lying = [](const std::vector<std::string>& e) { return e.size() > 4 && e[4] != "0"; };
    int redLooks = 0;
    awaitReport(
        [&](const auto& events) {
            const cv::Mat shown = x_->capture(result);
            redLooks += countWhere(shown, cv::Rect(0, 0, shown.cols, shown.rows), isPureRed) > 0 ? 1 : 0;
            return eventsAfter(events, "dequeue", 3, from, lying) >= 45;
        },
        "45 lying frames dequeued");
    EXPECT_EQ(redLooks, 0) << "a lying frame shown";
    const long long until = monotonicNanos();
    const double seconds = double(until - from) / 1e9;
    const int displays =
        eventsAfter(reportEvents(), "swap", 1, from, [&](const auto& e) { return std::stoll(e[1]) <= until; });
    const int observations = newObservations(*velmora);

    // 20 a second on a quiet machine; decoding at the claimed size gave 2 to 5.
    EXPECT_GT(displays / seconds, 12) << displays << " displays in " << seconds << " s";
    // Every other frame holds the face; decoding at the claimed size left one a second.
    EXPECT_GT(observations / seconds, 3) << observations << " observations in " << seconds << " s";
#ifndef __SANITIZE_ADDRESS__
    // The sanitizer keeps freed memory aside, and names any leak at exit.
    EXPECT_LT(statusKb(velmora->pid(), "VmRSS") - rssBefore, 8 * 1024) << "resident memory grew";
    EXPECT_LT(statusKb(velmora->pid(), "VmHWM") - rssBefore, 100 * 1024) << "a frame decoded at the claimed size";
#endif
    EXPECT_EQ(velmora->err(), "");
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

INSTANTIATE_TEST_SUITE_P(Claims, LyingHeader, ::testing::ValuesIn(claims),
                         [](const ::testing::TestParamInfo<Claim>& info) { return std::string(info.param.size); });

// The face changes size every frame of a 30 fps camera, small and large
// in turn, so a tick that finds two frames ready has one of each. The
// camera's report gives the order of what the program did: the frames it
// dequeued at each tick, up to the readiness poll that found none, and
// each picture it displayed. Every tick queues
// an observation of the newest frame it took, when that has a face, and
// every display applies the newest queued one, so the report foretells
// the sizes stdout shows, observation by observation, however late the
// ticks come under load. Each round of the sequence begins with frames
// without a face, so the frames taken as the camera opens count for
// nothing either way.
TEST_F(Webcam, EachTickObservesTheNewestReadyFrame)
{
    const int faceless = 6;
    const int faces = 60;
    const auto kind = [&](int image) { return image < faceless ? 0 : (image - faceless) % 2 == 0 ? 1 : 2; };
    std::string sequence;
    for (int image = 0; image < faceless + faces; ++image)
        sequence =
            writeFrame(kind(image) == 0   ? plainFrame(cv::Size(640, 480))
                       : kind(image) == 1 ? astronaut().frameWithFace(cv::Size(640, 480), cv::Point(320, 300), 100)
                                          : astronaut().frameWithFace(cv::Size(640, 480), cv::Point(320, 280), 180),
                       image);
    const std::unique_ptr<Program> velmora = startOnCamera({{"VELMORA_FAKECAM_FRAMES", sequence}});
    const XWindowId corridor = corridorOf(*velmora);

    // What each observation saw, from the smoothed radius stdout gives.
    const int count = 80;
    std::vector<double> seen;
    double radius = startFaceRadius;
    for (const double next : awaitObservations(*velmora, count)) {
        seen.push_back(radius + (next - radius) / filterGain);
        radius = next;
    }
    const auto [least, most] = std::minmax_element(seen.begin(), seen.end());
    ASSERT_GT(*most - *least, 20) << "the two face sizes were not both seen";
    const double between = (*least + *most) / 2;
    std::vector<bool> large;
    for (double s : seen)
        large.push_back(s > between);

    // The same from the report: the ticks' frames, then the displays.
    int ticksWithChoice = 0;
    const auto foretell = [&](const std::vector<std::vector<std::string>>& events) {
        std::vector<bool> foretold;
        std::vector<bool> queued;
        ticksWithChoice = 0;
        bool streaming = false;
        std::vector<int> tick;  // the kinds of the tick's frames
        const auto endTick = [&] {
            if (tick.empty())
                return;
            ticksWithChoice += tick.front() != tick.back() ? 1 : 0;
            if (tick.back() != 0)
                queued.push_back(tick.back() == 2);
            tick.clear();
        };
        for (const std::vector<std::string>& e : events) {
            if (e.empty())
                continue;
            if (e[0] == "streamon") {
                streaming = true;
            } else if (e[0] == "dequeue" && e.size() > 4 && streaming) {
                tick.push_back(kind(std::stoi(e[4])));
            } else if (e[0] == "idle") {
                // A tick takes frames until none is ready.
                endTick();
            } else if (e[0] == "swap") {
                endTick();
                if (!queued.empty()) {
                    foretold.push_back(queued.back());
                    queued.erase(queued.begin());
                }
            }
        }
        return foretold;
    };
    // The last display's report line may follow its stdout line.
    awaitReport([&](const auto& events) { return foretell(events).size() >= large.size(); },
                "as many displays with an observation as stdout gave");
    const std::vector<bool> foretold = foretell(reportEvents());
    EXPECT_GT(ticksWithChoice, 10) << "too few ticks found two frames ready to tell newest from oldest";
    int wrong = 0;
    for (std::size_t i = 0; i < large.size(); ++i)
        wrong += large[i] != foretold[i] ? 1 : 0;
    EXPECT_EQ(wrong, 0) << "observations that did not see the newest frame of their tick, of " << large.size();
    EXPECT_EQ(velmora->err(), "");
    EXPECT_EQ(quitWithEsc(*velmora, corridor), "");
}

}  // namespace
