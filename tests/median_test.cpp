// The median filter's fast forms against the literal insertion median of
// filters_reference.h, on key patterns where many samples share the median
// key, so that the tie order decides which whole pixel is written. Both the
// form the CPU picks and the baseline form (MedianFilterBaseline) are
// checked, as the test machine would otherwise run only the wider one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "effects2d/filters/filters.h"
#include "effects2d/filters/median.h"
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
    for (bool baseline : {false, true}) {
        std::memset(got.data, 0x5A, bytesOf(got));
        (baseline ? MedianFilterBaseline : MedianFilter)(&in, &got, r, channel, deep);
        ASSERT_EQ(0, std::memcmp(want.data, got.data, bytesOf(want)))
            << what << " radius " << r << " channel " << channel << (deep ? " deep" : "")
            << (baseline ? " baseline form" : "");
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
            MedianFilter(&src, &wide, r, 2, false);
            MedianFilterBaseline(&src, &base, r, 2, false);
            ASSERT_EQ(0, std::memcmp(wide.data, base.data, bytesOf(wide))) << kPatternNames[p] << " radius " << r;
        }
    }
}

}  // namespace
