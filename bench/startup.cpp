// Start-up to the first picture: from starting the program to its corridor
// window showing the drawn corridor, with the good cascade. Also what
// loading the cascade costs in-process, checked as the program does it
// and as the library's own load does it unchecked.
//
// Usage: startup BUILD_DIR RECORDING_PATTERN [RUNS]
// Runs the shipped velmora (the cascade loads; without a webcam the
// camera does not open) and velmora-replay playing RECORDING_PATTERN (the
// cascade, the camera and "result"), each RUNS times on a private Xvfb,
// and prints the median and worst times. Where the emulated webcam is
// built, velmora also starts on it three ways: busy (it does not open),
// its first frame 1.5 s after streaming starts, and streaming without
// ever sending a frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "corridor_window.h"
#include "support/pixels.h"
#include "support/program_process.h"
#include "support/xvfb.h"
#include "support/xwindow.h"
#include "tracking/cascade.h"
#include "tracking/tracking.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

bool drawn(const cv::Mat& picture)
{
    // The clear colour is black; the first frame of the corridor is green.
    for (int y = 0; y < picture.rows; y += 8)
        for (int x = 0; x < picture.cols; x += 8)
            if (isGreen(picture.at<cv::Vec3b>(y, x)))
                return true;
    return false;
}

// From the start of the program to its first drawn corridor, in ms; the
// program then ends with Esc's status through a kill.
double toFirstPicture(XClient& x, const std::string& program, const std::vector<EnvChange>& env)
{
    const Clock::time_point began = Clock::now();
    Program velmora(program, {}, env);
    for (;;) {
        const std::vector<XWindowId> windows = x.windowsTitled(windowTitle);
        if (windows.size() == 1 && drawn(x.capture(windows.front())))
            return ms(Clock::now() - began);
        if (!velmora.running() || Clock::now() - began > std::chrono::seconds(30))
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void report(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %7.1f ms   worst %7.1f ms   (%zu runs)\n", what, times[times.size() / 2], times.back(),
                times.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup BUILD_DIR RECORDING_PATTERN [RUNS]\n");
        return 2;
    }
    const std::string build = argv[1];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 10;

    std::vector<double> checked;
    std::vector<double> unchecked;
    for (int i = 0; i < runs * 2; ++i) {
        cv::CascadeClassifier a;
        cv::CascadeClassifier b;
        const Clock::time_point t0 = Clock::now();
        const bool ok = loadCascade(a, cascadeName);
        const Clock::time_point t1 = Clock::now();
        b.load(cascadeName);
        const Clock::time_point t2 = Clock::now();
        if (!ok) {
            std::fprintf(stderr, "startup: the cascade %s does not load\n", cascadeName.c_str());
            return 1;
        }
        checked.push_back(ms(t1 - t0));
        unchecked.push_back(ms(t2 - t1));
    }

    PrivateXServer server;
    useFreshRuntimeDir();
    XClient x;
    struct Case {
        const char* what;
        std::string program;
        std::vector<EnvChange> env;
        std::vector<double> times;
    };
    std::vector<Case> cases = {
        {"start to first picture: velmora", build + "/velmora", {}, {}},
        {"start to first picture: velmora-replay", build + "/velmora-replay", {{"VELMORA_REPLAY", argv[2]}}, {}},
    };
#ifdef VELMORA_FAKECAM
    const auto onCamera = [](const char* name, const char* value) {
        return std::vector<EnvChange>{{"LD_PRELOAD", VELMORA_FAKECAM}, {name, value}};
    };
    cases.push_back(
        {"velmora on a busy camera", build + "/velmora", onCamera("VELMORA_FAKECAM_OPEN_ERROR", "EBUSY"), {}});
    cases.push_back({"velmora, first frame 1.5 s late",
                     build + "/velmora",
                     onCamera("VELMORA_FAKECAM_FIRST_FRAME_SECONDS", "1.5"),
                     {}});
    cases.push_back(
        {"velmora on a camera that never sends", build + "/velmora", onCamera("VELMORA_FAKECAM_NEVER_SENDS", "1"), {}});
#endif
    for (int i = 0; i < runs; ++i)
        for (Case& c : cases) {
            c.times.push_back(toFirstPicture(x, c.program, c.env));
            if (c.times.back() < 0) {
                std::fprintf(stderr, "startup: no corridor came (%s)\n", c.what);
                return 1;
            }
        }
    report("cascade load, checked (loadCascade)", checked);
    report("cascade load, the library's own load", unchecked);
    for (const Case& c : cases)
        report(c.what, c.times);
    return 0;
}
