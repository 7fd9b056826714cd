// The shipped window filters against their literal definitions
// (filters_reference.h), plus the worked examples and the layer copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "effects2d/filters/boxrows.h"
#include "effects2d/filters/filters.h"
#include "engine/image.h"
#include "tests/support/cpu_levels.h"
#include "tests/support/filters_reference.h"

namespace {

using namespace filters_reference;

// ---------------------------------------------------------------- fixtures

// Random pixels whose channels take only a few values (many ties), each
// channel from its own small set so that whole-pixel choices show.
void fillTies(CVornImageMap& m, std::mt19937& rng, bool deep, int levels)
{
    std::uniform_int_distribution<int> pick(0, levels - 1);
    const unsigned int scale = deep ? 4099u : 37u;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            for (int c = 0; c < 4; ++c) {
                // One channel in four gets fully random values, the others few.
                const unsigned int v = (c == static_cast<int>((x + y) % 4))
                                           ? static_cast<unsigned int>(rng()) % (deep ? 65536u : 256u)
                                           : static_cast<unsigned int>(pick(rng)) * scale;
                put(m, y, x, c, deep, v);
            }
}

void alloc(CVornImageMap& m, int w, int h, bool deep)
{
    if (deep)
        m.fAllocMem16(w, h);
    else
        m.fAllocMem(w, h);
}

size_t bytesOf(const CVornImageMap& m)
{
    return static_cast<size_t>(m.width) * m.height * m.bytesPerPixel;
}

struct Size {
    int w, h;
};

// Shapes that reach every border case: single pixels, lines, windows larger
// than the image, an image wider than any window, and one wide and tall
// enough for runs of 16 interior pixels with a remainder.
const Size kSizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {2, 3}, {7, 5}, {13, 11}, {40, 3}, {45, 6}};

void expectSameAsReference(const char* what, int filter, bool deep)
{
    std::mt19937 rng(1234 + filter * 7 + (deep ? 1 : 0));
    for (const Size& sz : kSizes)
        for (int levels : {2, 5}) {
            CVornImageMap src, want, got;
            alloc(src, sz.w, sz.h, deep);
            alloc(want, sz.w, sz.h, deep);
            alloc(got, sz.w, sz.h, deep);
            fillTies(src, rng, deep, levels);
            for (int r = 0; r <= 15; ++r)
                for (int channel = 1; channel <= 4; ++channel) {
                    if (filter == 0 && channel > 1)
                        break;  // the box filter has no key channel
                    std::memset(want.data, 0xCD, bytesOf(want));
                    switch (filter) {
                    case 0: refBox(src, want, r, deep); break;
                    case 1: refSelect(src, want, r, channel, deep, kHigh); break;
                    case 2: refSelect(src, want, r, channel, deep, kLow); break;
                    case 3: refSelect(src, want, r, channel, deep, kHiLo); break;
                    default: refMedian(src, want, r, channel, deep); break;
                    }
                    cpu_levels::atEachLevel([&] {
                        std::memset(got.data, 0x5A, bytesOf(got));
                        switch (filter) {
                        case 0: BoxFilter(&src, &got, r, deep); break;
                        case 1: HighPassFilter(&src, &got, r, channel, deep); break;
                        case 2: LowPassFilter(&src, &got, r, channel, deep); break;
                        case 3: HiLoAvgFilter(&src, &got, r, channel, deep); break;
                        default: MedianFilter(&src, &got, r, channel, deep); break;
                        }
                        ASSERT_EQ(0, std::memcmp(want.data, got.data, bytesOf(want)))
                            << what << (deep ? " deep" : "") << " size " << sz.w << "x" << sz.h << " levels "
                            << levels << " radius " << r << " channel " << channel;
                    });
                    if (::testing::Test::HasFatalFailure())
                        return;
                }
        }
}

// ---------------------------------------------------------------- tests

TEST(Filters, MatchTheirLiteralDefinitions)
{
    const char* names[] = {"BoxFilter", "HighPassFilter", "LowPassFilter", "HiLoAvgFilter", "MedianFilter"};
    for (int filter = 0; filter < 5; ++filter)
        for (bool deep : {false, true})
            expectSameAsReference(names[filter], filter, deep);
}

// The selecting filters on larger windows of heavy ties, where the tie rule
// decides which whole pixel is written, on an image wide enough for runs of
// sixteen and for interior windows at the largest radius.
TEST(Filters, SelectingFiltersMatchOnLargeTiedImages)
{
    std::mt19937 rng(99);
    for (int levels : {1, 2, 3}) {
        CVornImageMap src, want, got;
        src.fAllocMem(71, 37);
        want.fAllocMem(71, 37);
        got.fAllocMem(71, 37);
        fillTies(src, rng, false, levels);
        for (int r : {1, 2, 3, 4, 7, 15})
            for (int channel = 1; channel <= 4; ++channel) {
                refMedian(src, want, r, channel, false);
                MedianFilter(&src, &got, r, channel, false);
                ASSERT_EQ(0, std::memcmp(want.data, got.data, bytesOf(want)))
                    << "median levels " << levels << " radius " << r << " channel " << channel;
                const RefKind kinds[] = {kHigh, kLow, kHiLo};
                void (*const filters[])(CVornImageMap*, CVornImageMap*, int, int, bool) = {
                    HighPassFilter, LowPassFilter, HiLoAvgFilter};
                for (int k = 0; k < 3; ++k) {
                    refSelect(src, want, r, channel, false, kinds[k]);
                    cpu_levels::atEachLevel([&] {
                        filters[k](&src, &got, r, channel, false);
                        ASSERT_EQ(0, std::memcmp(want.data, got.data, bytesOf(want)))
                            << "select " << k << " levels " << levels << " radius " << r << " channel " << channel;
                    });
                    if (HasFatalFailure())
                        return;
                }
            }
    }
}

// Window sums near the largest a channel allows: full-range noise and flat
// maxima (whose means are whole numbers), both depths, on an image wide and
// tall enough for interior windows of every radius and for windows wider than
// the image, and on one whose interior windows reach 89 x 89 samples.
TEST(Filters, BoxMatchesOnFullRangeSums)
{
    struct Case {
        int w, h;
        std::vector<int> radii;
    };
    const Case cases[] = {{71, 43, {1, 2, 3, 7, 10, 15, 21, 35, 60, 100}}, {93, 91, {43, 44, 45}}};
    std::mt19937 rng(5);
    for (const Case& k : cases)
        for (bool deep : {false, true})
            for (int fill : {-1, 255, 254, 65535}) {
                if (!deep && fill == 65535)
                    continue;
                CVornImageMap src, want, got;
                alloc(src, k.w, k.h, deep);
                alloc(want, k.w, k.h, deep);
                alloc(got, k.w, k.h, deep);
                for (int y = 0; y < k.h; ++y)
                    for (int x = 0; x < k.w; ++x)
                        for (int c = 0; c < 4; ++c)
                            put(src, y, x, c, deep,
                                fill >= 0 ? static_cast<unsigned>(fill) : rng() % (deep ? 65536u : 256u));
                for (int r : k.radii) {
                    refBox(src, want, r, deep);
                    cpu_levels::atEachLevel([&] {
                        BoxFilter(&src, &got, r, deep);
                        ASSERT_EQ(0, std::memcmp(want.data, got.data, bytesOf(want)))
                            << k.w << "x" << k.h << (deep ? " deep" : "") << " fill " << fill << " radius " << r;
                    });
                    if (HasFatalFailure())
                        return;
                }
            }
}

// The box filter row by row gives what it gives on the whole map, each row
// made once and in order, and taken in order: radii 0 to past the image,
// across the narrow and wide paths, on lines, single pixels and images wider
// than any window.
TEST(Filters, SoftenRowsMatchesTheBoxFilter)
{
    std::mt19937 rng(31);
    const Size sizes[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {9, 1}, {1, 9}, {13, 11}, {45, 6}, {61, 30}};
    for (const Size& sz : sizes) {
        CVornImageMap src, want;
        alloc(src, sz.w, sz.h, false);
        alloc(want, sz.w, sz.h, false);
        fillTies(src, rng, false, 5);
        const size_t rowBytes = static_cast<size_t>(sz.w) * 4;
        for (int r : {0, 1, 2, 5, 6, 7, 10, 14, 29, 44, 45, 70}) {
            refBox(src, want, r, false);
            cpu_levels::atEachLevel([&] {
                std::vector<unsigned char> got(bytesOf(want), 0x5A);
                int made = 0, taken = 0;
                auto make = [&](int row, unsigned char* pixels) {
                    ASSERT_EQ(made, row);
                    std::memcpy(pixels, src.data + rowBytes * row, rowBytes);
                    ++made;
                };
                auto take = [&](int row, const unsigned char* pixels) {
                    ASSERT_EQ(taken, row);
                    std::memcpy(got.data() + rowBytes * row, pixels, rowBytes);
                    ++taken;
                };
                filters::softenRows(sz.w, sz.h, r, make, take);
                EXPECT_EQ(sz.h, made);
                EXPECT_EQ(sz.h, taken);
                ASSERT_EQ(0, std::memcmp(want.data, got.data(), got.size()))
                    << "size " << sz.w << "x" << sz.h << " radius " << r;
            });
            if (HasFatalFailure())
                return;
        }
    }
}

// 3 x 3 image with red 0..8 row by row, green 100 + index, others fixed.
void fillCounting(CVornImageMap& m, const int* red)
{
    m.fAllocMem(3, 3);
    for (int i = 0; i < 9; ++i) {
        m.data[i * 4 + 0] = static_cast<unsigned char>(red[i]);
        m.data[i * 4 + 1] = static_cast<unsigned char>(100 + i);
        m.data[i * 4 + 2] = static_cast<unsigned char>(200 - i);
        m.data[i * 4 + 3] = static_cast<unsigned char>(50 + 3 * i);
    }
}

TEST(Filters, WorkedExamples)
{
    const int counting[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    CVornImageMap src, dst;
    fillCounting(src, counting);
    dst.fAllocMem(3, 3);

    BoxFilter(&src, &dst, 1, false);
    EXPECT_EQ(2, dst.data[0]);            // (0 + 1 + 3 + 4) / 4
    EXPECT_EQ(4, dst.data[(1 * 3 + 1) * 4]);  // 36 / 9
    EXPECT_EQ(6, dst.data[(2 * 3 + 2) * 4]);

    // Two pixels share the greatest red: the first in scan order is written whole.
    const int twoMax[9] = {1, 9, 2, 3, 4, 9, 5, 6, 7};
    CVornImageMap hi;
    fillCounting(hi, twoMax);
    HighPassFilter(&hi, &dst, 1, 1, false);
    const unsigned char* centre = dst.data + (1 * 3 + 1) * 4;
    EXPECT_EQ(9, centre[0]);
    EXPECT_EQ(101, centre[1]);
    EXPECT_EQ(199, centre[2]);
    EXPECT_EQ(53, centre[3]);

    // High red 255 and low red 0 average to 127.
    const int extremes[9] = {255, 10, 10, 10, 0, 10, 10, 10, 10};
    CVornImageMap hl;
    fillCounting(hl, extremes);
    HiLoAvgFilter(&hl, &dst, 1, 1, false);
    EXPECT_EQ(127, dst.data[(1 * 3 + 1) * 4]);

    // Median of red 9, 1, 8, 2, 7, 3, 6, 4, 5 is the pixel with red 5; the
    // corner window of red 10, 20, 30, 40 (entry 2 of 4) gives 30.
    const int scattered[9] = {9, 1, 8, 2, 7, 3, 6, 4, 5};
    CVornImageMap md;
    fillCounting(md, scattered);
    MedianFilter(&md, &dst, 1, 1, false);
    EXPECT_EQ(5, dst.data[(1 * 3 + 1) * 4]);
    EXPECT_EQ(108, dst.data[(1 * 3 + 1) * 4 + 1]);
    const int corner[9] = {10, 20, 0, 30, 40, 0, 0, 0, 0};
    CVornImageMap cm;
    fillCounting(cm, corner);
    MedianFilter(&cm, &dst, 1, 1, false);
    EXPECT_EQ(30, dst.data[0]);
    EXPECT_EQ(103, dst.data[1]);
}

TEST(Filters, InsertValShiftsFromTheTop)
{
    int v[6] = {1, 3, 5, 7, 0, 0};
    insertVal(v, 4, 2, 4);
    EXPECT_EQ((std::vector<int>{1, 3, 4, 5, 7}), std::vector<int>(v, v + 5));
    insertVal(v, 5, 5, 9);
    EXPECT_EQ(9, v[5]);
    insertVal(v, 0, 0, 2);
    EXPECT_EQ(2, v[0]);
}

// Bad arguments leave the destination alone instead of reading or writing
// out of bounds.
TEST(Filters, RejectMismatchedOrMissingMaps)
{
    CVornImageMap src, small, same, empty, deep;
    src.fAllocMem(6, 5);
    small.fAllocMem(3, 5);
    same.fAllocMem(6, 5);
    deep.fAllocMem16(6, 5);
    std::memset(src.data, 7, bytesOf(src));
    std::memset(small.data, 1, bytesOf(small));
    std::memset(deep.data, 1, bytesOf(deep));

    BoxFilter(&src, &small, 2, false);
    MedianFilter(&src, &small, 2, 1, false);
    HighPassFilter(&src, &deep, 2, 1, false);  // depth differs
    BoxFilter(&src, &empty, 1, false);
    BoxFilter(nullptr, &same, 1, false);
    for (size_t i = 0; i < bytesOf(small); ++i)
        ASSERT_EQ(1, small.data[i]);
    for (size_t i = 0; i < bytesOf(deep); ++i)
        ASSERT_EQ(1, deep.data[i]);

    // A negative radius copies like 0; a channel beyond 1..4 still picks whole pixels.
    std::memset(same.data, 0, bytesOf(same));
    LowPassFilter(&src, &same, -3, 9, false);
    EXPECT_EQ(0, std::memcmp(src.data, same.data, bytesOf(src)));
    MedianFilter(&src, &same, 4, 0, false);
    EXPECT_EQ(0, std::memcmp(src.data, same.data, bytesOf(src)));
}

PF_ParamDef layerParam(PF_LayerDef ld)
{
    PF_ParamDef p;
    std::memset(&p, 0, sizeof p);
    p.param_type = PF_Param_LAYER;
    p.u.ld = ld;
    return p;
}

TEST(FillTextureMap, CopiesPixelsByTheLayersStride)
{
    // 2 x 2 layer with rows of 3 pixels (one pixel of padding).
    PF_Pixel pixels[6] = {{255, 10, 20, 30}, {1, 2, 3, 4}, {9, 9, 9, 9},
                          {5, 6, 7, 8},      {0, 100, 0, 200}, {9, 9, 9, 9}};
    PF_LayerDef ld{pixels, 3 * 4, 2, 2, 0};

    CVornImageMap map;
    fillTextureMap(layerParam(ld), map, false, 4);
    ASSERT_NE(nullptr, map.data);
    ASSERT_EQ(2, map.width);
    ASSERT_EQ(2, map.height);
    const unsigned char want[16] = {10, 20, 30, 255, 2, 3, 4, 1, 6, 7, 8, 5, 100, 0, 200, 0};
    EXPECT_EQ(0, std::memcmp(want, map.data, 16));

    // Other kinds take the size only.
    CVornImageMap sized;
    fillTextureMap(layerParam(ld), sized, false, 3);
    EXPECT_EQ(nullptr, sized.data);
    EXPECT_EQ(2, sized.width);
    EXPECT_EQ(2, sized.height);

    // A layer without pixels leaves the map alone.
    PF_LayerDef none{nullptr, 0, 5, 5, 0};
    CVornImageMap untouched;
    fillTextureMap(layerParam(none), untouched, false, 4);
    EXPECT_EQ(nullptr, untouched.data);
    EXPECT_EQ(0, untouched.width);
}

TEST(FillTextureMap, DeepCopiesSixteenBitChannels)
{
    HostPixel16 pixels[2] = {{32768, 1, 0x1234, 300}, {7, 8, 9, 10}};
    PF_LayerDef ld{reinterpret_cast<PF_Pixel*>(pixels), 2 * 8, 2, 1, 0};
    CVornImageMap map;
    fillTextureMap(layerParam(ld), map, true, 4);
    ASSERT_EQ(8, map.bytesPerPixel);
    const unsigned char want[16] = {1, 0, 0x34, 0x12, 0x2C, 0x01, 0x00, 0x80, 8, 0, 9, 0, 10, 0, 7, 0};
    EXPECT_EQ(0, std::memcmp(want, map.data, 16));
}

}  // namespace
