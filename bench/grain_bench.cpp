// The per-colour 2D plug-ins on film-grain-like content, where colours
// seldom repeat along a row or down a column: the test card's gradients
// with every channel jittered. A plain copy of the frame runs beside them.
#include "tools/fxhost/fxhost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

fxhost::Image grainCard(int width, int height)
{
    fxhost::Image img = fxhost::testcard(width, height);
    std::mt19937 rng(1234);
    auto jitter = [&](uint8_t c) { return static_cast<uint8_t>(std::clamp(int(c) + int(rng() % 25) - 12, 0, 255)); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            PF_Pixel& p = img.at(y, x);
            p = PF_Pixel{p.alpha, jitter(p.red), jitter(p.green), jitter(p.blue)};
        }
    return img;
}

void renderGrain(benchmark::State& state, const std::string& name)
{
    fxhost::Host host;
    if (!host.loadPlugin(name) || host.paramsSetup() != PF_Err_NONE) {
        state.SkipWithError("cannot load the module");
        return;
    }
    host.input = grainCard(1920, 1080);
    fxhost::Image out(host.input.width(), host.input.height());
    for (auto _ : state) {
        if (host.render(out)) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(host.input.width()) * host.input.height());
}

// The floor: the frame copied whole, in one call.
void copyGrain(benchmark::State& state)
{
    const fxhost::Image in = grainCard(1920, 1080);
    fxhost::Image out(1920, 1080);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), sizeof(PF_Pixel) * 1920 * 1080);
        benchmark::DoNotOptimize(out.data());
    }
}

int registerAll()
{
    benchmark::RegisterBenchmark("PlainCopy/grain", copyGrain)->Unit(benchmark::kMillisecond);
    for (const char* name : {"Duotoner", "Huesieve"})
        benchmark::RegisterBenchmark((std::string("Render/") + name + "/grain").c_str(), renderGrain,
                                     std::string(name))->Unit(benchmark::kMillisecond);
    return 0;
}

const int registered = registerAll();

}  // namespace
