// The window filters on a full HD frame at radius 1, 5 and 15, the median at
// radius 15 on several kinds of picture, and the literal median beside the
// shipped one on a small image.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "effects2d/filters/filters.h"
#include "engine/image.h"
#include "tests/support/filters_reference.h"

namespace {

// Allocates w x h pixels of four bytes and fills every byte from a generator with a fixed seed, so
// every run and every filter sees the same frame, with each byte in 0..63.
void fillRandom(CVornImageMap& m, int w, int h)
{
    m.fAllocMem(w, h);
    std::mt19937 rng(11);
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 4; ++i)
        m.data[i] = static_cast<unsigned char>(rng() % 64);  // a natural share of ties
}

// Picks the call in runFilter; every value past kMedian, here kLiteralMedian, falls to the default
// branch and runs the reference median.
enum { kBox, kHigh, kLow, kHiLo, kMedian, kLiteralMedian };

void runFilter(benchmark::State& state, int filter, int w, int h)
{
    // The benchmark argument is the radius: 1, 5 or 15, from the registrations at the end.
    const int r = static_cast<int>(state.range(0));
    CVornImageMap src, dst;
    fillRandom(src, w, h);
    // dst is allocated once, outside the loop, so the timed iterations hold the filter call and no
    // allocation.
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
    // Items are pixels: at full HD that is 1920 * 1080 = 2,073,600 per iteration, so the reported
    // rate is pixels per second.
    state.SetItemsProcessed(state.iterations() * w * h);
}

constexpr int kHdW = 1920, kHdH = 1080;
// The small frame is 160 x 90 = 14,400 pixels, 1/144 of full HD, and it is the size at which the
// shipped median and the literal median are compared.
constexpr int kSmallW = 160, kSmallH = 90;

void BM_BoxFilter(benchmark::State& s) { runFilter(s, kBox, kHdW, kHdH); }
void BM_HighPassFilter(benchmark::State& s) { runFilter(s, kHigh, kHdW, kHdH); }
void BM_LowPassFilter(benchmark::State& s) { runFilter(s, kLow, kHdW, kHdH); }
void BM_HiLoAvgFilter(benchmark::State& s) { runFilter(s, kHiLo, kHdW, kHdH); }
void BM_MedianFilter(benchmark::State& s) { runFilter(s, kMedian, kHdW, kHdH); }
void BM_MedianFilterSmall(benchmark::State& s) { runFilter(s, kMedian, kSmallW, kSmallH); }
void BM_LiteralMedianSmall(benchmark::State& s) { runFilter(s, kLiteralMedian, kSmallW, kSmallH); }

// The median follows its key from pixel to pixel, so its time depends on how
// the key moves: keys of 64 and of 256 values at random, a ramp under grain,
// a smooth wave, a checkerboard of flat squares.
void BM_MedianPictures(benchmark::State& state)
{
    // range(0) picks the picture, 0..4, from DenseRange below; it also indexes kKinds for the
    // label, so the switch cases and that array must stay in the same order.
    const int kind = static_cast<int>(state.range(0));
    CVornImageMap src, dst;
    src.fAllocMem(kHdW, kHdH);
    dst.fAllocMem(kHdW, kHdH);
    std::mt19937 rng(11);
    for (int y = 0; y < kHdH; ++y)
        for (int x = 0; x < kHdW; ++x)
            for (int c = 0; c < 4; ++c) {
                const unsigned v = rng();
                int k;
                switch (kind) {
                case 0: k = static_cast<int>(v % 64); break;
                case 1: k = static_cast<int>(v % 256); break;
                // Ramp: the key rises by one every 8 pixels along x + y, gets grain of 0..8 added,
                // and is wrapped to a byte; at x + y = 2048 it is (256 + grain) & 255, back near
                // 0.
                case 2: k = ((x + y) / 8 + static_cast<int>(v % 9)) & 255; break;
                case 3:
                    // sin times cos lies in -1..1, so the wave spans about 28..228 around 128, and
                    // adding 0..4 keeps it inside a byte.
                    k = static_cast<int>(128 + 100 * std::sin(x * 0.01) * std::cos(y * 0.013));
                    k += static_cast<int>(v % 5);
                    break;
                // Squares of 64 x 64 pixels alternate between 40 and 200, plus noise of 0..2, so
                // the key is flat inside a square and jumps at each edge.
                default: k = ((x / 64 + y / 64) % 2 ? 200 : 40) + static_cast<int>(v % 3); break;
                }
                src.data[(static_cast<size_t>(y) * kHdW + x) * 4 + c] = static_cast<unsigned char>(k);
            }
    for (auto _ : state) {
        // The radius is fixed at 15, the widest of the radii used elsewhere in this file.
        MedianFilter(&src, &dst, 15, 1, false);
        benchmark::ClobberMemory();
    }
    static const char* const kKinds[] = {"keys of 64 values", "keys of 256 values", "ramp under grain", "wave",
                                         "checkerboard"};
    state.SetLabel(kKinds[kind]);
}

BENCHMARK(BM_BoxFilter)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighPassFilter)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowPassFilter)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HiLoAvgFilter)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianFilter)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
// DenseRange(0, 4) registers one run for each kind of picture.
BENCHMARK(BM_MedianPictures)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianFilterSmall)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralMedianSmall)->Arg(1)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);

}  // namespace
