/*
 * Parses the flags, sets the program up, runs its benchmarks and tears it down, in that order. The
 * X server is a local of benchMain, so it outlives the tear-down and also goes when set-up fails.
 */
#include "support/bench_main.h"

#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdlib>
#include <string>

#include "support/xvfb.h"

namespace {

int allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A count of 0 in the report means that the query failed.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

}  // namespace

int benchMain(int argc, char** argv, const BenchProgram& program)
{
    // Initialize takes its own flags out of argv, so what is left over ends the run here.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    PrivateXServer xserver;
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr)
        useFreshRuntimeDir();
    if (program.setUp) {
        const int failed = program.setUp(argc, argv);
        if (failed != 0)
            return failed;
    }
    benchmark::AddCustomContext("cores_allowed", std::to_string(allowedCores()));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // While the X server is still there.
    if (program.tearDown)
        program.tearDown();
    return 0;
}
