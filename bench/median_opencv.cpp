// MedianFilter beside OpenCV's medianBlur on one full HD 8-bit frame, single
// threaded: radius r against aperture 2r + 1. Ours selects whole pixels by
// the key channel of a four-channel map; OpenCV filters the key channel
// alone. Built only where the OpenCV development package is found.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>

#include "effects2d/filters/filters.h"
#include "engine/image.h"

namespace {

constexpr int kW = 1920, kH = 1080;

void fill(CVornImageMap& m)
{
    m.fAllocMem(kW, kH);
    std::mt19937 rng(11);
    for (size_t i = 0; i < static_cast<size_t>(kW) * kH * 4; ++i)
        m.data[i] = static_cast<unsigned char>(rng() % 64);
}

void BM_MedianFilter(benchmark::State& state)
{
    CVornImageMap src, dst;
    fill(src);
    dst.fAllocMem(kW, kH);
    for (auto _ : state) {
        MedianFilter(&src, &dst, static_cast<int>(state.range(0)), 1, false);
        benchmark::ClobberMemory();
    }
}

void BM_OpenCvMedianBlur(benchmark::State& state)
{
    cv::setNumThreads(1);
    CVornImageMap src;
    fill(src);
    cv::Mat key(kH, kW, CV_8UC1), out;
    for (int i = 0; i < kW * kH; ++i)
        key.data[i] = src.data[static_cast<size_t>(i) * 4];
    for (auto _ : state) {
        cv::medianBlur(key, out, 2 * static_cast<int>(state.range(0)) + 1);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_MedianFilter)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvMedianBlur)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond);

}  // namespace
