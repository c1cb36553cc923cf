// What the tracking step costs inside a tick: a 640x480 camera frame with
// one face in it, the real cascade, the real "result" window under a
// private Xvfb. The camera is the one part that cannot be real here; a
// scripted capture hands out the same frame on every read.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/xvfb.h"
#include "tracking/detect.h"
#include "tracking/tracking.h"
#include "view/FaceObservation.h"

namespace {

constexpr int cameraWidth = 640;
constexpr int cameraHeight = 480;
// A viewer about arm's length from the camera.
constexpr int pastedFaceWidth = 180;
const cv::Scalar backdrop(128, 128, 128);

cv::Mat cameraFrame;  // what the camera hands out on every read

class ScriptedCapture : public cv::VideoCapture {
public:
    explicit ScriptedCapture(cv::Mat shot) : shot_(std::move(shot)) {}
    bool isOpened() const override { return true; }
    // Wrapped, not copied, as a camera's own buffer would be.
    bool read(cv::OutputArray image) override
    {
        image.assign(shot_);
        return true;
    }

private:
    cv::Mat shot_;
};

// Observations queued since the last call; the queue is left empty so it
// does not grow over millions of iterations.
int drainQueue()
{
    int n = 0;
    while (!peekQue.empty()) {
        peekQue.pop();
        ++n;
    }
    return n;
}

// Finds the face in the photograph, scales it to pastedFaceWidth and
// pastes it, with some of its surroundings, into the middle of a plain
// grey camera frame. Empty when the photograph shows no face.
cv::Mat makeCameraFrame(const cv::Mat& photo)
{
    cv::Mat gray;
    cv::cvtColor(photo, gray, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(gray, gray);
    std::vector<cv::Rect> faces;
    cascade.detectMultiScale(gray, faces, detectScaleFactor, detectMinNeighbours, cv::CASCADE_SCALE_IMAGE,
                             cv::Size(2 * detectMinSide, 2 * detectMinSide));
    if (faces.empty())
        return cv::Mat();
    const cv::Rect face = chooseFace(faces);

    // Half a face of margin all round keeps hair and chin for the cascade.
    const int margin = face.width / 2;
    const cv::Rect around =
        cv::Rect(face.x - margin, face.y - margin, face.width + 2 * margin, face.height + 2 * margin) &
        cv::Rect(0, 0, photo.cols, photo.rows);
    const double scale = static_cast<double>(pastedFaceWidth) / face.width;
    cv::Mat patch;
    cv::resize(photo(around), patch, cv::Size(), scale, scale, cv::INTER_LINEAR);

    // Two face widths of patch, 360 pixels, always fit the frame.
    cv::Mat shot(cameraHeight, cameraWidth, CV_8UC3, backdrop);
    const cv::Rect placed((cameraWidth - patch.cols) / 2, (cameraHeight - patch.rows) / 2, patch.cols, patch.rows);
    patch.copyTo(shot(placed));
    return shot;
}

// detectAndDraw as the tick calls it: grey, half size, equalise, cascade,
// circle, queue, imshow and the event pump.
void BM_DetectAndDraw(benchmark::State& state)
{
    cv::Mat img;
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cameraFrame.copyTo(img);  // a circle-free frame every time
        found += drainQueue();
        state.ResumeTiming();
        detectAndDraw(img, cascade);
    }
    found += drainQueue();
    state.counters["faces"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DetectAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole tracking step of a tick: read, upright copy, detectAndDraw.
void BM_TrackingStep(benchmark::State& state)
{
    ScriptedCapture camera(cameraFrame);
    capture = &camera;
    int found = 0;
    for (auto _ : state) {
        cvTimer();
        found += drainQueue();
    }
    capture = nullptr;
    state.counters["faces"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TrackingStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// Showing the marked frame: the window's share of detectAndDraw.
void BM_ShowFrame(benchmark::State& state)
{
    for (auto _ : state) {
        cv::imshow(resultWindow, cameraFrame);
        cv::pollKey();
    }
}
BENCHMARK(BM_ShowFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The event pump alone, with nothing new to paint.
void BM_PollKey(benchmark::State& state)
{
    for (auto _ : state)
        cv::pollKey();
}
BENCHMARK(BM_PollKey)->Unit(benchmark::kMillisecond)->UseRealTime();

int allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    PrivateXServer xserver;
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr)
        useFreshRuntimeDir();
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);

    if (!cvLoadCascade(cascade, cascadeName)) {
        std::fprintf(stderr, "tracking_bench: cannot load the cascade %s\n", cascadeName.c_str());
        return 1;
    }
    const std::string photoPath = std::string(VELMORA_TEST_DATA) + "/astronaut.png";
    const cv::Mat photo = cv::imread(photoPath, cv::IMREAD_COLOR);
    if (photo.empty()) {
        std::fprintf(stderr, "tracking_bench: no photograph at %s (run ctest -R fetch_photos)\n", photoPath.c_str());
        return 1;
    }
    cameraFrame = makeCameraFrame(photo);
    if (cameraFrame.empty()) {
        std::fprintf(stderr, "tracking_bench: the cascade finds no face in %s\n", photoPath.c_str());
        return 1;
    }

    // As cvInit makes it.
    cv::namedWindow(resultWindow, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::moveWindow(resultWindow, resultWindowX, resultWindowY);

    // A frame in which the step finds no face would time the wrong thing.
    cv::Mat probe = cameraFrame.clone();
    detectAndDraw(probe, cascade);
    if (peekQue.empty()) {
        std::fprintf(stderr, "tracking_bench: detectAndDraw finds no face in the camera frame\n");
        return 1;
    }
    const FaceObservation seen = peekQue.back();
    drainQueue();

    benchmark::AddCustomContext("frame", std::to_string(cameraWidth) + "x" + std::to_string(cameraHeight));
    benchmark::AddCustomContext("face_radius_px", std::to_string(static_cast<int>(seen.radius)));
    benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
    benchmark::AddCustomContext("cores_allowed", std::to_string(allowedCores()));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cv::destroyAllWindows();
    return 0;
}
