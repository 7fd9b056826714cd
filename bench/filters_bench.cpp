// The window filters on a full HD frame at radius 1, 5 and 15, and the literal
// median beside the shipped one on a small image.
#include <benchmark/benchmark.h>

#include <random>

#include "effects2d/filters/filters.h"
#include "engine/image.h"
#include "tests/support/filters_reference.h"

namespace {

void fillRandom(CVornImageMap& m, int w, int h)
{
    m.fAllocMem(w, h);
    std::mt19937 rng(11);
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 4; ++i)
        m.data[i] = static_cast<unsigned char>(rng() % 64);  // a natural share of ties
}

enum { kBox, kHigh, kLow, kHiLo, kMedian, kLiteralMedian };

void runFilter(benchmark::State& state, int filter, int w, int h)
{
    const int r = static_cast<int>(state.range(0));
    CVornImageMap src, dst;
    fillRandom(src, w, h);
    dst.fAllocMem(w, h);
    for (auto _ : state) {
        switch (filter) {
        case kBox: BoxFilter(&src, &dst, r, false); break;
        case kHigh: HighPassFilter(&src, &dst, r, 1, false); break;
        case kLow: LowPassFilter(&src, &dst, r, 1, false); break;
        case kHiLo: HiLoAvgFilter(&src, &dst, r, 1, false); break;
        case kMedian: MedianFilter(&src, &dst, r, 1, false); break;
        default: filters_reference::refMedian(src, dst, r, 1, false); break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

constexpr int kHdW = 1920, kHdH = 1080;
constexpr int kSmallW = 160, kSmallH = 90;

void BM_BoxFilter(benchmark::State& s) { runFilter(s, kBox, kHdW, kHdH); }
void BM_HighPassFilter(benchmark::State& s) { runFilter(s, kHigh, kHdW, kHdH); }
void BM_LowPassFilter(benchmark::State& s) { runFilter(s, kLow, kHdW, kHdH); }
void BM_HiLoAvgFilter(benchmark::State& s) { runFilter(s, kHiLo, kHdW, kHdH); }
void BM_MedianFilter(benchmark::State& s) { runFilter(s, kMedian, kHdW, kHdH); }
void BM_MedianFilterSmall(benchmark::State& s) { runFilter(s, kMedian, kSmallW, kSmallH); }
void BM_LiteralMedianSmall(benchmark::State& s) { runFilter(s, kLiteralMedian, kSmallW, kSmallH); }

BENCHMARK(BM_BoxFilter)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighPassFilter)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowPassFilter)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HiLoAvgFilter)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianFilter)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianFilterSmall)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralMedianSmall)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);

}  // namespace
