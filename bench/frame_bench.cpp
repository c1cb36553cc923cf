// What one redisplay of the corridor costs the main-loop thread: the real
// window and GL state from glInit, drawn by Mesa under a private Xvfb.
#include <benchmark/benchmark.h>

#include <GL/freeglut.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "shell.h"
#include "support/xvfb.h"
#include "view/callbacks.h"

namespace {

// The frame without the swap. glFinish makes the time include the
// rasterising that llvmpipe would otherwise still be doing.
void BM_DrawFrame(benchmark::State& state)
{
    for (auto _ : state) {
        drawFrame();
        glFinish();
    }
}
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The display callback as GLUT runs it after each tick, swap included.
void BM_Display(benchmark::State& state)
{
    for (auto _ : state) {
        display();
        glFinish();
    }
}
BENCHMARK(BM_Display)->Unit(benchmark::kMillisecond)->UseRealTime();

int allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

std::string glString(GLenum name)
{
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return s != nullptr ? s : "?";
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

    glutInit(&argc, argv);
    glInit();
    // Let the window be mapped and its first reshape arrive before timing.
    for (int i = 0; i < 20; ++i) {
        glutMainLoopEvent();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fflush(stdout);

    benchmark::AddCustomContext("gl_renderer", glString(GL_RENDERER));
    benchmark::AddCustomContext("cores_allowed", std::to_string(allowedCores()));
    const char* lpThreads = std::getenv("LP_NUM_THREADS");
    benchmark::AddCustomContext("LP_NUM_THREADS", lpThreads != nullptr ? lpThreads : "(unset)");

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Close the display while its server is still there.
    glutExit();
    return 0;
}
