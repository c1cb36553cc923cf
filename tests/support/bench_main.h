// What every benchmark program does around its benchmarks: Google
// Benchmark's flags, a private X server and runtime folder, the cores the
// process may run on in the report's context, then the program's own
// set-up, the benchmarks and its tear-down.
#pragma once

#include <functional>

struct BenchProgram {
    // Run once the X server is up; a non-zero result ends the program with it.
    std::function<int(int& argc, char** argv)> setUp;
    std::function<void()> tearDown;
};

int benchMain(int argc, char** argv, const BenchProgram& program);
