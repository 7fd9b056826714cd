// Each plug-in's default render through the same entry the host calls:
// 1920x1080 for the 2D effects, 640x480 for the 3D ones. A plain copy of a
// 1920x1080 frame runs beside them as the floor for Edgesmear.
#include "tools/fxhost/suite.h"
#include "tools/fxhost/fxhost.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void renderDefaults(benchmark::State& state, const std::string& name, bool is3d, int quality)
{
    fxhost::Host host;
    if (!host.loadPlugin(name) || host.paramsSetup() != PF_Err_NONE) {
        state.SkipWithError("cannot load the module");
        return;
    }
    host.quality = quality;
    host.input = is3d ? fxhost::testcard(640, 480) : fxhost::testcard(1920, 1080);
    fxhost::Image out(host.input.width(), host.input.height());
    for (auto _ : state) {
        const PF_Err e = host.render(out);
        if (e) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(host.input.width()) * host.input.height());
}

void plainCopy(benchmark::State& state)
{
    const fxhost::Image in = fxhost::testcard(1920, 1080);
    fxhost::Image out(1920, 1080);
    for (auto _ : state) {
        for (int y = 0; y < in.height(); ++y)
            std::memcpy(&out.at(y, 0), &in.at(y, 0), static_cast<size_t>(in.width()) * 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(1920) * 1080);
}

// Edgesmear first, then the plain copy, then every other built plug-in.
int registerAll()
{
    std::vector<std::string> built = fxhost::builtPlugins();
    auto add = [](const std::string& name) {
        const fxhost::PluginInfo* info = fxhost::findPlugin(name);
        benchmark::RegisterBenchmark(("Render/" + name).c_str(), renderDefaults, name, info->is3d,
                                     PF_Quality_HI)->Unit(benchmark::kMillisecond);
        if (info->is3d)
            benchmark::RegisterBenchmark(("Render/" + name + "/low").c_str(), renderDefaults, name, true,
                                         PF_Quality_LO)->Unit(benchmark::kMillisecond);
    };
    for (const std::string& n : built)
        if (n == "Edgesmear")
            add(n);
    benchmark::RegisterBenchmark("PlainCopy/1920x1080", plainCopy)->Unit(benchmark::kMillisecond);
    for (const std::string& n : built)
        if (n != "Edgesmear")
            add(n);
    return 0;
}

const int registered = registerAll();

}  // namespace
