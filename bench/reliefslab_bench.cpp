// Reliefslab through the entry the host calls: the default slab at 1920x1080,
// a 100 x 100 grid with shadows at 1920x1080, and a 300 x 300 grid at
// 640x480 that reports the peak memory of the render (measured in a child
// process, so that nothing the benchmark itself holds is counted).
#include "tools/fxhost/fxhost.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

bool setUp(fxhost::Host& host, int width, int height, const Settings& settings)
{
    if (!host.loadPlugin("Reliefslab") || host.paramsSetup() != PF_Err_NONE)
        return false;
    host.input = fxhost::testcard(width, height);
    for (const auto& kv : settings)
        if (!host.set(kv.first, kv.second))
            return false;
    return true;
}

void renderSlab(benchmark::State& state, int width, int height, Settings settings)
{
    fxhost::Host host;
    if (!setUp(host, width, height, settings)) {
        state.SkipWithError("cannot set up Reliefslab");
        return;
    }
    fxhost::Image out(width, height);
    for (auto _ : state) {
        if (host.render(out) != PF_Err_NONE) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// One render in a child process; its peak resident size in MB, or -1.
double peakMegabytes(int width, int height, const Settings& settings)
{
    const pid_t child = fork();
    if (child == 0) {
        // The child starts with the parent's pages, its peak and its
        // allocator, which the earlier rows have taught to keep large blocks
        // in the heap: start it as a fresh process would (the default
        // thresholds, the freed heap given back) and count the peak from
        // here.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        malloc_trim(0);
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        fxhost::Host host;
        fxhost::Image out(width, height);
        const bool ok = setUp(host, width, height, settings) && host.render(out) == PF_Err_NONE;
        _exit(ok ? 0 : 1);
    }
    if (child < 0)
        return -1.0;
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1.0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void peakMemory(benchmark::State& state, int width, int height, Settings settings)
{
    double peak = 0.0;
    for (auto _ : state) {
        peak = peakMegabytes(width, height, settings);
        if (peak < 0.0) {
            state.SkipWithError("render failed");
            break;
        }
    }
    state.counters["peak_MB"] = peak;
}

const Settings kShadows100 = {{"Shadows", "1"},
                              {"Height Resolution", "100"},
                              {"Width Resolution", "100"}};
const Settings kGrid300 = {{"Height Resolution", "300"}, {"Width Resolution", "300"}};

BENCHMARK_CAPTURE(renderSlab, default_1920x1080, 1920, 1080, Settings{})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderSlab, grid100_shadows_1920x1080, 1920, 1080, kShadows100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(peakMemory, grid300_640x480, 640, 480, kGrid300)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
