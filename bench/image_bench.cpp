// Bilinear sampling over an own map and over a host-layer view, the texture
// lookup's inner loop.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/image.h"

namespace {

constexpr int kW = 1920, kH = 1080;

template <class Map>
void sampleGrid(benchmark::State& state, Map& map)
{
    // A 640 x 360 grid of fractional positions spread over the image.
    const float stepRow = (static_cast<float>(kH) - 1.0f) / 360.0f;
    const float stepCol = (static_cast<float>(kW) - 1.0f) / 640.0f;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < 360; ++i)
            for (int j = 0; j < 640; ++j) {
                float r, g, b, a;
                CImageMap& m = map;  // through the virtual call, as the engine samples
                m.fGetPixelAsFloats(static_cast<float>(i) * stepRow + 0.37f,
                                    static_cast<float>(j) * stepCol + 0.61f, r, g, b, a);
                sum += r + g + b + a;
            }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 360 * 640);
}

void BM_BilinearOwnMap(benchmark::State& state)
{
    CVornImageMap map;
    map.fAllocMem(kW, kH);
    std::mt19937 rng(3);
    for (size_t i = 0; i < static_cast<size_t>(kW) * kH * 4; ++i)
        map.data[i] = static_cast<unsigned char>(rng());
    sampleGrid(state, map);
}
BENCHMARK(BM_BilinearOwnMap);

void BM_BilinearHostView(benchmark::State& state)
{
    std::vector<PF_Pixel> pixels(static_cast<size_t>(kW + 8) * kH);
    std::mt19937 rng(4);
    for (PF_Pixel& p : pixels)
        p = PF_Pixel{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                     static_cast<uint8_t>(rng())};
    PF_LayerDef ld{pixels.data(), (kW + 8) * 4, kW, kH, 0};
    CAEImageMap view(ld);
    view.fSetBitsPerChannel(8);
    sampleGrid(state, view);
}
BENCHMARK(BM_BilinearHostView);

}  // namespace
