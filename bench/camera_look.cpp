// What the looking for a camera costs the tick: the shipped program's
// tracking step (cvTimer) timed tick by tick, in-process, on the emulated
// webcam, which the program loads under itself (LD_PRELOAD) and whose
// plug and hold it switches through files.
//
// Usage: camera_look_bench [TICKS]   (default 2000 ticks a case)
// Prints, per case, the median and worst time of the ticks in between
// looks, and of the ticks that look (one in cameraLookTicks): with no
// device node (a stat that finds nothing), with a node held by another
// program (a stat, then an open that gives EBUSY), then the tick that
// opens a camera plugged in (open, stream start) and the next, which
// opens "result", the first in the process and later ones, and the tick
// that lets an
// unplugged camera go. The emulated device answers at once; a real UVC
// camera's own open and stream start add the driver's time. Figures are
// printed, never judged.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/xvfb.h"
#include "tracking/camera.h"
#include "tracking/tracking.h"

namespace {

using Clock = std::chrono::steady_clock;

double tickMs(const std::function<void()>& tick)
{
    const Clock::time_point began = Clock::now();
    tick();
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

void put(const std::string& path, bool there)
{
    if (there)
        std::ofstream(path) << "there\n";
    else
        unlink(path.c_str());
}

void report(const char* what, std::vector<double> times)
{
    if (times.empty()) {
        std::printf("%-44s none\n", what);
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %8.3f ms   worst %8.3f ms   (%zu ticks)\n", what, times[times.size() / 2], times.back(),
                times.size());
}

// Ticks `count` times with no camera open: those that look (the slowest of
// each cameraLookTicks in a row, the one whose turn it is) and the others.
void timeLooking(const char* looking, const char* between, int count)
{
    std::vector<double> looks;
    std::vector<double> others;
    for (int round = 0; round < count / cameraLookTicks; ++round) {
        std::vector<double> ticks;
        for (int i = 0; i < cameraLookTicks; ++i)
            ticks.push_back(tickMs(cvTimer));
        const auto slowest = std::max_element(ticks.begin(), ticks.end());
        looks.push_back(*slowest);
        ticks.erase(slowest);
        others.insert(others.end(), ticks.begin(), ticks.end());
    }
    report(between, others);
    report(looking, looks);
}

// The tick in which `done` comes true, at most a few looks away.
double tickUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 5 * cameraLookTicks; ++i) {
        const double ms = tickMs(cvTimer);
        if (done())
            return ms;
    }
    std::fprintf(stderr, "camera_look_bench: the camera never followed\n");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    const int ticks = argc > 1 ? std::max(cameraLookTicks, std::atoi(argv[1])) : 2000;
    // Once more, with the emulated webcam under the process and the
    // folder of its switches, which that run removes.
    const char* folder = std::getenv("VELMORA_LOOK_SWITCHES");
    if (folder == nullptr) {
        TempDir* switches = new TempDir("velmora-look");
        const std::string plugged = switches->path() + "/plugged";
        const std::string held = switches->path() + "/held";
        setenv("VELMORA_LOOK_SWITCHES", switches->path().c_str(), 1);
        setenv("LD_PRELOAD", VELMORA_FAKECAM, 1);
        setenv("VELMORA_FAKECAM_PLUGGED_WHILE", plugged.c_str(), 1);
        setenv("VELMORA_FAKECAM_ERRORS_WHILE", held.c_str(), 1);
        setenv("VELMORA_FAKECAM_OPEN_ERROR", "EBUSY", 1);
        execv("/proc/self/exe", argv);
        std::perror("camera_look_bench: execv");
        return 1;
    }
    const std::string plugged = std::string(folder) + "/plugged";
    const std::string held = std::string(folder) + "/held";
    PrivateXServer server;
    useFreshRuntimeDir();
    // No camera at start-up: the program's start as it is when the camera
    // is plugged in later.
    put(plugged, false);
    cvInit();

    timeLooking("tick that looks: no node (stat)", "tick in between looks: no node", ticks);
    put(plugged, true);
    put(held, true);
    timeLooking("tick that looks: held (stat, open: EBUSY)", "tick in between looks: held", ticks);
    put(held, false);
    std::vector<double> firstOpen{tickUntil([] { return capture != nullptr; })};
    std::vector<double> firstResult{tickMs(cvTimer)};
    std::vector<double> opens;
    std::vector<double> results;
    std::vector<double> lettingGo;
    for (int round = 0; round < 10; ++round) {
        put(plugged, false);
        lettingGo.push_back(tickUntil([] { return capture == nullptr; }));
        put(plugged, true);
        opens.push_back(tickUntil([] { return capture != nullptr; }));
        results.push_back(tickMs(cvTimer));
    }
    report("tick that opens the first camera", firstOpen);
    report("  the next, its \"result\" opening", firstResult);
    report("tick that opens a camera plugged back", opens);
    report("  the next, its \"result\" opening", results);
    report("tick that lets an unplugged camera go", lettingGo);
    put(plugged, false);
    rmdir(folder);
    return 0;
}
