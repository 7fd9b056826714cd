// The median filter's forms against the literal insertion median of
// filters_reference.h, on key patterns where many samples share the median
// key, so that the tie order decides which whole pixel is written. Both the
// forms the CPU allows and the baseline ones (the level lowered with
// setCpuLevel) are checked, as the test machine would otherwise run only the
// wider ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "effects2d/filters/filters.h"
#include "engine/cpu.h"
#include "engine/image.h"
#include "tests/support/filters_reference.h"

namespace {

using namespace filters_reference;

enum Pattern { kFour, kSixtyFour, kFlat, kFewOthers, kStripes, kEvery, kValley, kPatterns };
const char* const kPatternNames[kPatterns] = {"keys 0..3",    "keys 0..63", "flat", "one key, a few others",
                                              "stripes",      "every key",  "valley under noise"};

// Key channel from the pattern; the other channels random, so that a pixel
// chosen from the wrong place shows.
void fill(CVornImageMap& m, int w, int h, bool deep, Pattern p, int keyChannel, std::mt19937& rng)
{
    if (deep)
        m.fAllocMem16(w, h);
    else
        m.fAllocMem(w, h);
    const unsigned scale = deep ? 1021u : 1u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                unsigned v = static_cast<unsigned>(rng()) % (deep ? 65536u : 256u);
                if (c == keyChannel) {
                    switch (p) {
                    case kFour: v = rng() % 4 * scale; break;
                    case kSixtyFour: v = rng() % 64 * scale; break;
                    case kFlat: v = 9 * scale; break;
                    case kFewOthers: v = (rng() % 13 == 0 ? rng() % 256 : 77) * scale; break;
                    case kEvery: v = rng() % 256 * scale; break;
                    case kValley: v = (std::abs(x - w / 2) * 5 + y + rng() % 12) % 256 * scale; break;
                    default: v = ((x / 3 + y / 2) % 3 * 100 + 20) * scale; break;
                    }
                }
                put(m, y, x, c, deep, v);
            }
}

size_t bytesOf(const CVornImageMap& m) { return static_cast<size_t>(m.width) * m.height * m.bytesPerPixel; }

// The levels whose forms the tests compare: the one in use and the baseline.
const CpuLevel kLevels[] = {cpuAvx2, cpuBaseline};
const char* levelName(CpuLevel level) { return level == cpuBaseline ? " baseline form" : ""; }

// MedianFilter with the forms of a CPU level (at most what the CPU has).
void medianAt(CpuLevel level, CVornImageMap* src, CVornImageMap* dst, int r, int channel, bool deep)
{
    const CpuLevel was = cpuLevel();
    setCpuLevel(level);
    MedianFilter(src, dst, r, channel, deep);
    setCpuLevel(was);
}

// Runs both forms and compares them to the reference, which is computed once.
void expectBothForms(const CVornImageMap& src, int r, int channel, bool deep, const std::string& what)
{
    CVornImageMap want, got;
    if (deep) {
        want.fAllocMem16(src.width, src.height);
        got.fAllocMem16(src.width, src.height);
    } else {
        want.fAllocMem(src.width, src.height);
        got.fAllocMem(src.width, src.height);
    }
    refMedian(src, want, r, channel, deep);
    CVornImageMap& in = const_cast<CVornImageMap&>(src);
    for (CpuLevel level : kLevels) {
        std::memset(got.data, 0x5A, bytesOf(got));
        medianAt(level, &in, &got, r, channel, deep);
        ASSERT_EQ(0, std::memcmp(want.data, got.data, bytesOf(want)))
            << what << " radius " << r << " channel " << channel << (deep ? " deep" : "") << levelName(level);
    }
}

// Small images, every radius from 1 to beyond both sides, every key channel,
// both depths: lines and single pixels, and widths about the 16 and 32 keys
// that the vector forms take at once.
TEST(Median, MatchesTheInsertionOnSmallImages)
{
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 7}, {3, 5}, {15, 3}, {16, 2}, {17, 4}, {31, 3}, {33, 2}};
    std::mt19937 rng(4242);
    for (const Size& s : sizes)
        for (int p = 0; p < kPatterns; ++p)
            for (bool deep : {false, true}) {
                const int channel = 1 + (s.w + p) % 4;
                CVornImageMap src;
                fill(src, s.w, s.h, deep, static_cast<Pattern>(p), channel - 1, rng);
                const int most = (s.w > s.h ? s.w : s.h) + 1;
                for (int r = 1; r <= most; ++r)
                    expectBothForms(src, r, channel, deep,
                                    std::string(kPatternNames[p]) + " " + std::to_string(s.w) + "x" +
                                        std::to_string(s.h));
            }
}

// Windows of full height and width inside the image, at the radii where the
// 32-row forms start and end and beyond them.
TEST(Median, MatchesTheInsertionOnFullWindows)
{
    std::mt19937 rng(77);
    for (int p = 0; p < kPatterns; ++p) {
        const int channel = 1 + p % 4;
        CVornImageMap src;
        fill(src, 40, 34, false, static_cast<Pattern>(p), channel - 1, rng);
        for (int r : {2, 3, 15, 16})
            expectBothForms(src, r, channel, false, kPatternNames[p]);
    }
}

// Wider windows where the median key walks from pixel to pixel, by one key
// back and forth or by several, down one half of a row and up the other.
TEST(Median, MatchesTheInsertionWhereTheMedianKeyWalks)
{
    std::mt19937 rng(909);
    for (Pattern p : {kSixtyFour, kEvery, kValley}) {
        CVornImageMap src;
        fill(src, 72, 40, false, p, 2, rng);
        for (int r : {2, 6, 15})
            expectBothForms(src, r, 3, false, kPatternNames[p]);
    }
}

// A larger tie-rich image where the literal median is too slow to run at
// every radius: the baseline form must give the same bytes as the one the
// CPU picks (checked against the literal median above).
TEST(Median, BaselineFormMatchesOnLargeImages)
{
    std::mt19937 rng(5);
    for (Pattern p : {kFour, kSixtyFour, kStripes, kEvery, kValley}) {
        CVornImageMap src, wide, base;
        fill(src, 203, 61, false, p, 1, rng);
        wide.fAllocMem(203, 61);
        base.fAllocMem(203, 61);
        for (int r = 1; r <= 15; ++r) {
            medianAt(cpuAvx2, &src, &wide, r, 2, false);
            medianAt(cpuBaseline, &src, &base, r, 2, false);
            ASSERT_EQ(0, std::memcmp(wide.data, base.data, bytesOf(wide))) << kPatternNames[p] << " radius " << r;
        }
    }
}

// The pixel (its place in scan order) that the literal insertion of
// filters_reference.h leaves at entry n >> 1 of a window of the whole image,
// of at most 65536 samples: each entry holds its key above its place.
size_t insertionOverWholeImage(const CVornImageMap& m, int channel, bool deep)
{
    std::vector<uint32_t> sorted;
    sorted.reserve(static_cast<size_t>(m.width) * m.height);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            const uint32_t K = chan(m, y, x, channel - 1, deep);
            const int n = static_cast<int>(sorted.size());
            auto key = [&](int i) { return sorted[i] >> 16; };
            int i;
            if (n == 0 || K < key(0)) {
                i = 0;
            } else if (K > key(n - 1)) {
                i = n;
            } else {
                int lo = 0, hi = n - 1;
                while (hi > lo + 1) {
                    const int mid = (lo + hi) / 2;
                    if (K > key(mid))
                        lo = mid;
                    else
                        hi = mid;
                }
                i = hi;
            }
            sorted.insert(sorted.begin() + i, K << 16 | static_cast<uint32_t>(y * m.width + x));
        }
    return sorted[sorted.size() >> 1] & 0xFFFFu;
}

// Windows of more than 65535 samples, where counts no longer fit 16 bits:
// a 256 x 256 image whose every window is the whole image, so that the
// literal median is worked out once. The patterns give a median key held by
// every sample, by most, or a few keys sharing the window.
TEST(Median, MatchesTheInsertionOnWindowsOfMoreThan65535Samples)
{
    constexpr int kSide = 256;
    std::mt19937 rng(65536);
    for (Pattern p : {kFlat, kFewOthers, kFour})
        for (bool deep : {false, true}) {
            CVornImageMap src, got;
            fill(src, kSide, kSide, deep, p, 1, rng);
            const size_t at = insertionOverWholeImage(src, 2, deep);
            if (deep)
                got.fAllocMem16(kSide, kSide);
            else
                got.fAllocMem(kSide, kSide);
            for (int r : {kSide - 1, 1000}) {
                std::memset(got.data, 0x5A, bytesOf(got));
                MedianFilter(&src, &got, r, 2, deep);
                const size_t bpp = static_cast<size_t>(got.bytesPerPixel);
                for (size_t i = 0; i < static_cast<size_t>(kSide) * kSide; ++i)
                    ASSERT_EQ(0, std::memcmp(got.data + i * bpp, src.data + at * bpp, bpp))
                        << kPatternNames[p] << (deep ? " deep" : "") << " radius " << r << " pixel " << i;
            }
        }
}

}  // namespace
