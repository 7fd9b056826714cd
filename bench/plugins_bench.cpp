// Each plug-in's default render through the same entry the host calls:
// 1920x1080 for the 2D effects, 640x480 for the 3D ones. A plain copy of a
// 1920x1080 frame runs beside them as the floor for Edgesmear. The /heavy
// rows render the 2D effects with their most expensive in-range values.
//
// Every render is cold: a module keeps nothing between calls, so each render
// allocates its working maps afresh and frees them before it returns, as a
// host meets it.
#include "tools/fxhost/suite.h"
#include "tools/fxhost/fxhost.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Parameter index and value per 2D plug-in: softening at its maxima, the
// ROI on, the largest sample size, every blob and keep colour in use.
const Settings* heavySettings(const std::string& name)
{
    static const std::pair<std::string, Settings> all[] = {
        {"Bitposter", {{"3", "10"}, {"5", "1"}, {"8", "10"}, {"10", "0.5"}}},
        {"Blobfield", {{"2", "200"}, {"4", "200"}, {"6", "200"}, {"8", "200"}, {"10", "200"},
                       {"14", "10"}, {"16", "1"}, {"17", "4"}}},
        {"Duotoner", {{"9", "1"}, {"12", "10"}, {"14", "0.5"}}},
        {"Huesieve", {{"8", "1"}, {"9", "255,40,90,200"}, {"13", "1"}, {"14", "255,200,40,40"},
                      {"18", "1"}, {"19", "255,60,200,80"}, {"6", "1"}}},
        {"Quietpix", {{"1", "1"}, {"3", "15"}, {"4", "0.5"}}},
        {"Mattemaker", {{"3", "1"}, {"4", "1"}}},
        {"Edgesmear", {{"1", "3"}, {"2", "1"}}},
    };
    for (const auto& entry : all)
        if (entry.first == name)
            return &entry.second;
    return nullptr;
}

void renderDefaults(benchmark::State& state, const std::string& name, bool is3d, int quality,
                    const Settings* settings)
{
    fxhost::Host host;
    if (!host.loadPlugin(name) || host.paramsSetup() != PF_Err_NONE) {
        state.SkipWithError("cannot load the module");
        return;
    }
    host.quality = quality;
    host.input = is3d ? fxhost::testcard(640, 480) : fxhost::testcard(1920, 1080);
    if (settings) {
        for (const auto& kv : *settings)
            if (!host.set(kv.first, kv.second)) {
                state.SkipWithError("cannot set a parameter");
                return;
            }
        // Mattemaker's matte from a larger layer: every output pixel averages a block.
        if (name == "Mattemaker")
            host.setLayer(1, fxhost::testcard(2880, 1620));
    }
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
                                     PF_Quality_HI, nullptr)->Unit(benchmark::kMillisecond);
        if (info->is3d)
            benchmark::RegisterBenchmark(("Render/" + name + "/low").c_str(), renderDefaults, name, true,
                                         PF_Quality_LO, nullptr)->Unit(benchmark::kMillisecond);
        else if (const Settings* heavy = heavySettings(name))
            benchmark::RegisterBenchmark(("Render/" + name + "/heavy").c_str(), renderDefaults, name, false,
                                         PF_Quality_HI, heavy)->Unit(benchmark::kMillisecond);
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

// glibc maps blocks above its mmap threshold freshly and unmaps them when
// freed, but by default it raises the threshold to the size of each mapped
// block freed: after the first render every working map would come from the
// heap, its pages already faulted in by the render before. A host that
// renders other work in between (or starts many threads) meets fresh pages
// instead, so the threshold is fixed at its starting value here: every map
// of 128 KiB or more is mapped and faulted in by the render that makes it.
int main(int argc, char** argv)
{
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
