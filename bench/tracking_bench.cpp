// What the tracking step costs inside a tick: a 640x480 camera frame with
// one face in it, the real cascade, the real "result" window under a
// private Xvfb. The camera is the one part that cannot be real here; a
// scripted capture hands out the same frame on every read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

#include "support/bench_main.h"
#include "support/in_process_tracking.h"
#include "support/photos.h"
#include "support/scripted_capture.h"
#include "tracking/cascade.h"
#include "tracking/detect.h"
#include "tracking/result_window.h"
#include "tracking/tracking.h"
#include "view/FaceObservation.h"

namespace {

constexpr int cameraWidth = 640;
constexpr int cameraHeight = 480;
// A viewer about arm's length from the camera.
constexpr double pastedFaceWidth = 180;

cv::Mat cameraFrame;  // what the camera hands out on every read

// detectAndDraw as the tick calls it, at the thread count cvInit set:
// grey, half size, equalise, cascade, circle, queue, imshow and the event
// pump. Its CPU time is the whole process's, every worker included.
void detectEachIteration(benchmark::State& state)
{
    cv::Mat img;
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cameraFrame.copyTo(img);  // a circle-free frame every time
        found += static_cast<int>(takeQueued().size());
        state.ResumeTiming();
        detectAndDraw(img, cascade);
    }
    found += static_cast<int>(takeQueued().size());
    state.counters["faces"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}

void BM_DetectAndDraw(benchmark::State& state)
{
    detectEachIteration(state);
}
BENCHMARK(BM_DetectAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same at other sizes of the library's thread pool (-1: its own
// choice, a worker per core the process may run on), for choosing cvInit's.
void BM_DetectByThreads(benchmark::State& state)
{
    const int chosen = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(0)));
    detectEachIteration(state);
    cv::setNumThreads(chosen);
}
BENCHMARK(BM_DetectByThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(-1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Detection on the camera sizes a webcam may be limited to, at thread
// counts from two to every core (-1: the library's own choice), for the
// rule that sizes the pool to the frame (detectionThreadsFor). The face
// is the same share of each frame, on plain grey or on the photograph's
// scenery (detail everywhere, which detection cannot pass over).
const int cameraHeights[] = {480, 720, 1080};
std::map<int, cv::Mat> framesByHeight;
std::map<int, cv::Mat> sceneryByHeight;

cv::Size cameraSizeOf(int height)
{
    return height == cameraHeight ? cv::Size(cameraWidth, cameraHeight) : cv::Size(height * 16 / 9, height);
}

void detectBySize(benchmark::State& state, const std::map<int, cv::Mat>& frames)
{
    const int chosen = cv::getNumThreads();
    const cv::Mat& sized = frames.at(static_cast<int>(state.range(0)));
    cv::setNumThreads(static_cast<int>(state.range(1)));
    cv::Mat img;
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sized.copyTo(img);
        found += static_cast<int>(takeQueued().size());
        state.ResumeTiming();
        detectAndDraw(img, cascade);
    }
    found += static_cast<int>(takeQueued().size());
    cv::setNumThreads(chosen);
    state.counters["faces"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}

void BM_DetectBySize(benchmark::State& state)
{
    detectBySize(state, framesByHeight);
}
BENCHMARK(BM_DetectBySize)
    ->ArgsProduct({{480, 720, 1080}, {2, 4, 6, 8, 11, 14, -1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_DetectBySizeOnScenery(benchmark::State& state)
{
    detectBySize(state, sceneryByHeight);
}
BENCHMARK(BM_DetectBySizeOnScenery)
    ->ArgsProduct({{480, 720, 1080}, {2, 4, 6, 8, 11, 14, -1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The whole tracking step of a tick: read, upright copy, detectAndDraw.
void BM_TrackingStep(benchmark::State& state)
{
    ScriptedCapture camera({ScriptedCapture::frame(cameraFrame)}, ScriptedCapture::AtEnd::repeat);
    capture = &camera;
    int found = 0;
    for (auto _ : state) {
        cvTimer();
        found += static_cast<int>(takeQueued().size());
    }
    capture = nullptr;
    state.counters["faces"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TrackingStep)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Showing the marked frame: the window's share of detectAndDraw.
void BM_ShowFrame(benchmark::State& state)
{
    for (auto _ : state) {
        cv::imshow(resultWindowTitle, cameraFrame);
        serveResultEvents();
    }
}
BENCHMARK(BM_ShowFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Serving "result"'s events alone, with nothing new to paint, and the
// image library's own pump for comparison: it sleeps.
void BM_ServeEvents(benchmark::State& state)
{
    for (auto _ : state)
        serveResultEvents();
}
BENCHMARK(BM_ServeEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PollKey(benchmark::State& state)
{
    for (auto _ : state)
        cv::pollKey();
}
BENCHMARK(BM_PollKey)->Unit(benchmark::kMillisecond)->UseRealTime();

// What start-up spends trying the loaded cascade on flat grey.
void BM_FlatGreyTrial(benchmark::State& state)
{
    int found = 0;
    for (auto _ : state)
        found += findsFaceInFlatGrey(cascade) ? 1 : 0;
    state.counters["faces"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FlatGreyTrial)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int setUp(int&, char**)
{
    try {
        // The tracking side as cvInit leaves it, "result" window included.
        initTracking();
        cameraFrame = FacePhoto(VELMORA_TEST_DATA)
                          .frameWithFace(cv::Size(cameraWidth, cameraHeight),
                                         cv::Point2d(cameraWidth / 2.0, cameraHeight / 2.0), pastedFaceWidth);
        for (const int height : cameraHeights) {
            const cv::Size size = cameraSizeOf(height);
            const double scale = double(height) / cameraHeight;
            const cv::Point2d centre(size.width / 2.0, size.height / 2.0);
            framesByHeight[height] = FacePhoto(VELMORA_TEST_DATA).frameWithFace(size, centre, pastedFaceWidth * scale);
            cv::Mat scenery = FacePhoto(VELMORA_TEST_DATA).sceneryFrame(size);
            FacePhoto(VELMORA_TEST_DATA).paste(scenery, centre, pastedFaceWidth * scale);
            sceneryByHeight[height] = scenery;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tracking_bench: %s\n", e.what());
        return 1;
    }

    // A frame in which the step finds no face would time the wrong thing.
    cv::Mat probe = cameraFrame.clone();
    detectAndDraw(probe, cascade);
    if (peekQue.empty()) {
        std::fprintf(stderr, "tracking_bench: detectAndDraw finds no face in the camera frame\n");
        return 1;
    }
    const FaceObservation seen = peekQue.back();
    takeQueued();

    benchmark::AddCustomContext("frame", std::to_string(cameraWidth) + "x" + std::to_string(cameraHeight));
    benchmark::AddCustomContext("face_radius_px", std::to_string(static_cast<int>(seen.radius)));
    benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
    return 0;
}

int main(int argc, char** argv)
{
    return benchMain(argc, argv, BenchProgram{setUp, [] { cv::destroyAllWindows(); }});
}
