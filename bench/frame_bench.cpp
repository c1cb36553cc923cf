// What one redisplay of the corridor costs the main-loop thread: the real
// window and GL state from glInit, drawn by Mesa under a private Xvfb.
#include <benchmark/benchmark.h>

#include <GL/freeglut.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "shell.h"
#include "support/bench_main.h"
#include "view/display.h"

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
BENCHMARK(BM_Display)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

std::string glString(GLenum name)
{
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return s != nullptr ? s : "?";
}

}  // namespace

int main(int argc, char** argv)
{
    BenchProgram program;
    program.setUp = [](int& argc, char** argv) {
        glutInit(&argc, argv);
        glInit();
        // Let the window be mapped and its first reshape arrive before timing.
        for (int i = 0; i < 20; ++i) {
            glutMainLoopEvent();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fflush(stdout);
        benchmark::AddCustomContext("gl_renderer", glString(GL_RENDERER));
        const char* lpThreads = std::getenv("LP_NUM_THREADS");
        benchmark::AddCustomContext("LP_NUM_THREADS", lpThreads != nullptr ? lpThreads : "(unset)");
        return 0;
    };
    // Close the display while its server is still there.
    program.tearDown = [] { glutExit(); };
    return benchMain(argc, argv, program);
}
