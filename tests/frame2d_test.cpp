// The 2D frame: the tables of the plug-ins that share its rows, the
// region-of-interest mask, softening, the input check, and the rows and runs
// of per-colour rules.
#include "effects2d/filters/filters.h"
#include "effects2d/frame/frame2d.h"
#include "tests/support/cpu_levels.h"
#include "tests/support/filters_reference.h"
#include "tests/support/table_testing.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tabletest;

const char* const kModes = "Normal|Add|Difference|Multiply";

TEST(Tables, Blobfield)
{
    // All five radius rows carry id 2; ids 4, 6, 8 and 10 are unused.
    expectRegistered("Blobfield", {
        {1, P, "Glob 1", {40, 50}, nullptr, 0},
        {2, F, "Glob 1 Radius", {0, 2000, 0, 200, 50}, nullptr, 2},
        {3, P, "Glob 2", {45, 50}, nullptr, 0},
        {2, F, "Glob 2 Radius", {0, 2000, 0, 200, 50}, nullptr, 2},
        {5, P, "Glob 3", {50, 50}, nullptr, 0},
        {2, F, "Glob 3 Radius", {0, 2000, 0, 200, 50}, nullptr, 2},
        {7, P, "Glob 4", {55, 50}, nullptr, 0},
        {2, F, "Glob 4 Radius", {0, 2000, 0, 200, 50}, nullptr, 2},
        {9, P, "Glob 5", {60, 50}, nullptr, 0},
        {2, F, "Glob 5 Radius", {0, 2000, 0, 200, 50}, nullptr, 2},
        {11, F, "Cutoff", {0, 20, 0, 20, 0.75}, nullptr, 2},
        {12, K, "Tint Color", {255, 220, 165, 50}, nullptr, 0},
        {13, C, "", {0}, "Invert", 0},
        {14, S, "Soften", {0, 10, 0, 10, 0}, nullptr, 0},
        {15, F, "Mix With Original", {0, 1, 0, 1, 1}, nullptr, 2},
        {16, C, "Compositing", {0}, "Composite On Original", 0},
        {17, U, "Composite Mode", {1, 4}, kModes, 0},
    });
}

TEST(Tables, Bitposter)
{
    expectRegistered("Bitposter", {
        {1, U, "Action", {1, 8},
         "Reduce Colors|Mask Out Lower|Mask Out Higher|Or In Lower|Or In Higher|Shift Left|"
         "Shift Right|Invert", 0},
        {2, S, "Amount", {0, 15, 0, 15, 6}, nullptr, 0},
        {3, S, "Soften", {0, 10, 0, 10, 1}, nullptr, 0},
        {4, G, "ROI", {}, nullptr, 0},
        {5, C, "Use ROI", {0}, "Use ROI", 0},
        {6, P, "Corner 1", {25, 25}, nullptr, 0},
        {7, P, "Corner 2", {75, 75}, nullptr, 0},
        {8, S, "Soften", {0, 10, 0, 10, 0}, nullptr, 0},
        {9, E, "ROI", {}, nullptr, 0},
        {10, F, "Mix With Original", {0, 1, 0, 1, 1}, nullptr, 2},
    });
}

TEST(Tables, Quietpix)
{
    // "Smooth Style" and "Input Channel" both carry id 2; id 1 is unused.
    expectRegistered("Quietpix", {
        {2, U, "Smooth Style", {2, 4}, "Median|High|Low|Hi-Lo Avg", 0},
        {2, U, "Input Channel", {1, 4}, "Red|Green|Blue|Alpha", 0},
        {3, S, "Sample Size", {0, 15, 0, 15, 1}, nullptr, 0},
        {4, F, "Mix With Original", {0, 1, 0, 1, 1}, nullptr, 2},
    });
}

PF_Fixed fixedOf(double v) { return static_cast<PF_Fixed>(v * 65536.0); }

// A W x H 8-bit map, all bytes zero.
void makeClearMap(CVornImageMap& map, int W, int H)
{
    map.fAllocMem(W, H);
    map.fZeroOutMap();
}

// The ROI rectangle as its own rule: all four bytes 255 over the rectangle
// of the two 16.16 corners' integer parts (the high half as a signed 16-bit
// number), low corner included, high corner excluded, clamped to the map.
void fillRoiRect(CVornImageMap& mask, PF_Fixed x1, PF_Fixed y1, PF_Fixed x2, PF_Fixed y2)
{
    auto whole = [](PF_Fixed v) {
        return static_cast<int>(static_cast<int16_t>(static_cast<uint32_t>(v) >> 16));
    };
    const int x0 = std::max(std::min(whole(x1), whole(x2)), 0);
    const int xEnd = std::min(std::max(whole(x1), whole(x2)), mask.width);
    const int y0 = std::max(std::min(whole(y1), whole(y2)), 0);
    const int yEnd = std::min(std::max(whole(y1), whole(y2)), mask.height);
    for (int y = y0; y < yEnd; ++y)
        for (int x = x0; x < xEnd; ++x)
            std::memset(mask.data + (static_cast<size_t>(y) * mask.width + x) * 4, 255, 4);
}

// Softening as the plug-ins do it: with a radius above 0, `softened` gets
// the effect's size and the box-filtered effect (all four channels) and is
// returned; otherwise the effect itself is, and `softened` stays untouched.
CVornImageMap* softenMap(CVornImageMap& effect, int radius, CVornImageMap& softened)
{
    if (radius <= 0)
        return &effect;
    softened.fAllocMem(effect.width, effect.height);
    BoxFilter(&effect, &softened, radius, false);
    return &softened;
}

int maskByte(const CVornImageMap& m, int row, int col)
{
    return m.data[(static_cast<size_t>(row) * m.width + col) * 4];
}

// True when every byte of every pixel in rows [y0, y1) x columns [x0, x1)
// is 255 and every other pixel is all zero.
::testing::AssertionResult coversExactly(const CVornImageMap& m, int x0, int x1, int y0, int y1)
{
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            for (int c = 0; c < 4; ++c) {
                const int b = m.data[(static_cast<size_t>(y) * m.width + x) * 4 + c];
                if (b != (inside ? 255 : 0))
                    return ::testing::AssertionFailure()
                           << "byte " << c << " at (" << y << ", " << x << ") is " << b;
            }
        }
    return ::testing::AssertionSuccess();
}

// A parameter array holding one ROI block at index 1.
struct RoiParams {
    PF_ParamDef defs[1 + fx2d::kRoiRows];
    PF_ParamDef* params[1 + fx2d::kRoiRows];
    RoiParams(bool on, double x1, double y1, double x2, double y2, int soften)
    {
        std::memset(defs, 0, sizeof defs);
        for (int i = 0; i <= fx2d::kRoiRows; ++i)
            params[i] = &defs[i];
        const int g = 1;
        defs[g + fx2d::kRoiUse].u.bd.value = on;
        defs[g + fx2d::kRoiCorner1].u.td.x_value = fixedOf(x1);
        defs[g + fx2d::kRoiCorner1].u.td.y_value = fixedOf(y1);
        defs[g + fx2d::kRoiCorner2].u.td.x_value = fixedOf(x2);
        defs[g + fx2d::kRoiCorner2].u.td.y_value = fixedOf(y2);
        defs[g + fx2d::kRoiSoften].u.sd.value = soften;
    }
};

// The softened mask of a W x H output as a W x H map, made row by row in
// order as the renders make it; a row reported the same as the one above
// must be.
::testing::AssertionResult wholeMask(fx2d::RoiMask& roi, int W, int H, CVornImageMap& out)
{
    out.fAllocMem(W, H);
    const size_t rowBytes = static_cast<size_t>(W) * 4;
    for (int y = 0; y < H; ++y) {
        roi.makeRow(y);
        if (roi.softened.width != W || roi.softened.height != 1)
            return ::testing::AssertionFailure() << "the row map is " << roi.softened.width << " x "
                                                 << roi.softened.height;
        std::memcpy(out.data + rowBytes * static_cast<size_t>(y), roi.softened.data, rowBytes);
        if (roi.sameAsAbove(y) &&
            std::memcmp(out.data + rowBytes * static_cast<size_t>(y), out.data + rowBytes * (y - 1), rowBytes) != 0)
            return ::testing::AssertionFailure() << "row " << y << " is not the same as the one above";
    }
    return ::testing::AssertionSuccess();
}

TEST(RoiRect, CornersSortClampAndExcludeTheHighCorner)
{
    const int W = 50, H = 60;
    struct Case {
        double x1, y1, x2, y2;
        int x0, xEnd, y0, yEnd;  // expected rectangle, end excluded
    };
    const Case cases[] = {
        {10, 20, 5, 40, 5, 10, 20, 40},          // crossed corners: columns 5..9, rows 20..39
        {5.9, 20.99, 10.5, 40.01, 5, 10, 20, 40}, // integer parts only
        {7, 7, 7, 7, 0, 0, 0, 0},                // equal corners: empty
        {7, 3, 7, 30, 0, 0, 0, 0},               // zero width: empty
        {-50, -50, W + 50, H + 50, 0, W, 0, H},  // beyond the layer: everything
        {-0.5, -0.5, 1, 1, 0, 1, 0, 1},          // -0.5 is -1 before the clamp
        {60, 5, 80, 9, 0, 0, 0, 0},              // wholly right of the layer
        {-30, -30, -1, -1, 0, 0, 0, 0},          // wholly before it
        {0, 0, W, H, 0, W, 0, H},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "corners (" << c.x1 << ", " << c.y1 << ") (" << c.x2 << ", " << c.y2
                                          << ")");
        RoiParams p(true, c.x1, c.y1, c.x2, c.y2, 0);
        fx2d::RoiMask roi;
        fx2d::buildRoiMask(p.params, 1, W, H, roi);
        CVornImageMap m;
        ASSERT_TRUE(wholeMask(roi, W, H, m));
        EXPECT_TRUE(coversExactly(m, c.x0, c.xEnd, c.y0, c.yEnd));
        // The tests' own rule of the rectangle agrees.
        CVornImageMap ref;
        makeClearMap(ref, W, H);
        fillRoiRect(ref, fixedOf(c.x1), fixedOf(c.y1), fixedOf(c.x2), fixedOf(c.y2));
        EXPECT_TRUE(coversExactly(ref, c.x0, c.xEnd, c.y0, c.yEnd));
    }
}

TEST(RoiMask, OffMakesNothing)
{
    RoiParams p(false, 2, 2, 5, 5, 3);
    fx2d::RoiMask roi;
    fx2d::buildRoiMask(p.params, 1, 9, 7, roi);
    EXPECT_FALSE(roi.on);
    EXPECT_EQ(roi.softened.data, nullptr);
    EXPECT_TRUE(roi.columns.empty());
}

TEST(RoiMask, UnsoftenedMaskIsTheRectangle)
{
    RoiParams p(true, 10, 20, 5, 40, 0);
    fx2d::RoiMask roi;
    fx2d::buildRoiMask(p.params, 1, 50, 60, roi);
    ASSERT_TRUE(roi.on);
    CVornImageMap mask;
    ASSERT_TRUE(wholeMask(roi, 50, 60, mask));
    EXPECT_TRUE(coversExactly(mask, 5, 10, 20, 40));
}

TEST(RoiMask, SoftenAveragesOverTheWindow)
{
    // A large rectangle from column 10 and row 5; soften 3 is a 7 x 7 window.
    RoiParams p(true, 10, 5, 40, 35, 3);
    fx2d::RoiMask roi;
    fx2d::buildRoiMask(p.params, 1, 40, 40, roi);
    CVornImageMap mask;
    ASSERT_TRUE(wholeMask(roi, 40, 40, mask));
    // Three of the seven window columns lie left of the rectangle: 4*7*255/49.
    EXPECT_EQ(maskByte(mask, 20, 10), 145);
    // Well inside and well outside.
    EXPECT_EQ(maskByte(mask, 20, 20), 255);
    EXPECT_EQ(maskByte(mask, 20, 3), 0);
    // One column inside the window from the left edge: 1*7*255/49 = 36.
    EXPECT_EQ(maskByte(mask, 20, 7), 36);
    // A row asked for again, out of order, is made again.
    roi.makeRow(2);
    EXPECT_EQ(roi.softened.data[static_cast<size_t>(20) * 4], maskByte(mask, 2, 20));
    roi.makeRow(20);
    EXPECT_EQ(roi.softened.data[static_cast<size_t>(10) * 4], 145);
}

// The rows against the literal box filter of the rectangle as fillRoiRect
// sets it on a cleared map. Rectangles inside, across and beyond the edges,
// empty and whole; radii up to past the image's size; images down to one
// pixel a side. The row map comes from heap blocks left full of junk, so a
// byte the mask does not write shows.
TEST(RoiMask, RowsAreTheBoxFilterOfTheRectangle)
{
    struct Size { int W, H; std::vector<int> radii; };
    const Size sizes[] = {{1, 1, {0, 1, 3}}, {1, 7, {0, 1, 2, 10}}, {9, 1, {0, 1, 4, 10}},
                          {2, 2, {0, 1, 2}}, {23, 17, {0, 1, 2, 3, 10, 30}}, {300, 250, {0, 2}}};
    struct Corners { double x1, y1, x2, y2; };
    const Corners rects[] = {
        {3, 2, 9, 8}, {9, 8, 3, 2}, {0, 0, 1, 1}, {-5, -5, 400, 400}, {5, 5, 5, 9},
        {2, -3, 6, 500}, {20, 1, 40, 3}, {-10, -10, -2, -2}, {0.5, 1.5, 280.5, 240.25},
    };
    for (const Size& size : sizes)
        for (int r : size.radii)
            for (const Corners& c : rects) {
                {
                    CVornImageMap junk[2];
                    for (CVornImageMap& j : junk) {
                        j.fAllocMem(size.W, 1);
                        std::memset(j.data, 0xA5, static_cast<size_t>(size.W) * 4);
                    }
                }
                RoiParams p(true, c.x1, c.y1, c.x2, c.y2, r);
                fx2d::RoiMask roi;
                fx2d::buildRoiMask(p.params, 1, size.W, size.H, roi);
                CVornImageMap made, mask, softened;
                ASSERT_TRUE(wholeMask(roi, size.W, size.H, made));
                makeClearMap(mask, size.W, size.H);
                fillRoiRect(mask, fixedOf(c.x1), fixedOf(c.y1), fixedOf(c.x2), fixedOf(c.y2));
                softened.fAllocMem(size.W, size.H);
                filters_reference::refBox(mask, softened, r, false);
                const size_t bytes = static_cast<size_t>(size.W) * size.H * 4;
                ASSERT_EQ(std::memcmp(made.data, softened.data, bytes), 0)
                    << size.W << " x " << size.H << " radius " << r << " corners " << c.x1 << ", " << c.y1 << ", "
                    << c.x2 << ", " << c.y2;
            }
}

TEST(Soften, ZeroHandsBackTheEffectItself)
{
    CVornImageMap effect, softened;
    makeClearMap(effect, 3, 3);
    EXPECT_EQ(softenMap(effect, 0, softened), &effect);
    EXPECT_EQ(softened.data, nullptr);  // no second map made
}

TEST(Soften, BoxFiltersAllFourChannels)
{
    CVornImageMap effect, softened;
    makeClearMap(effect, 3, 3);
    for (int i = 0; i < 9; ++i) {
        effect.data[i * 4 + 0] = static_cast<unsigned char>(i);      // red 0..8 row by row
        effect.data[i * 4 + 3] = static_cast<unsigned char>(i == 4 ? 255 : 0);  // one opaque pixel
    }
    ASSERT_EQ(softenMap(effect, 1, softened), &softened);
    ASSERT_EQ(softened.width, 3);
    ASSERT_EQ(softened.height, 3);
    EXPECT_EQ(softened.data[0], 2);                 // (0 + 1 + 3 + 4) / 4
    EXPECT_EQ(softened.data[(1 * 3 + 1) * 4], 4);   // 36 / 9
    EXPECT_EQ(softened.data[(2 * 3 + 2) * 4], 6);
    EXPECT_EQ(softened.data[0 * 4 + 3], 63);        // alpha feathered: 255 / 4
    EXPECT_EQ(softened.data[(0 * 3 + 1) * 4 + 3], 42);  // 255 / 6
    EXPECT_EQ(softened.data[(1 * 3 + 1) * 4 + 3], 28);  // 255 / 9
}

// ---- Rows and runs of a per-colour rule ------------------------------------

// A rule of the colour alone, for the tests: alpha kept.
PF_Pixel ruled(const PF_Pixel& p)
{
    return PF_Pixel{p.alpha, static_cast<uint8_t>(p.red ^ p.blue), static_cast<uint8_t>(p.green + 77),
                    static_cast<uint8_t>(p.blue * 3 + p.red)};
}

// A row of runs and lone pixels from a few colours, alpha random.
void runsRow(fxhost::Image& img, int y, std::mt19937& rng)
{
    const uint8_t bytes[] = {0, 7, 128, 255};
    for (int x = 0; x < img.width(); ++x) {
        PF_Pixel p{static_cast<uint8_t>(rng()), bytes[rng() % 4], bytes[rng() % 4], bytes[rng() % 4]};
        if (x > 0 && rng() % 3) {
            const PF_Pixel& q = img.at(y, x - 1);
            p = PF_Pixel{p.alpha, q.red, q.green, q.blue};
        }
        img.at(y, x) = p;
    }
}

// Runs check(W, trial, rng) twenty times for each of a range of widths, in
// each of the frame's forms: the baseline, and AVX2 where the CPU has it.
template <class Check>
void forEachRow(unsigned seed, Check check)
{
    const int widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 33, 40, 64, 101};
    cpu_levels::atEachLevel([&] {
        std::mt19937 rng(seed);
        for (int W : widths)
            for (int trial = 0; trial < 20; ++trial) {
                SCOPED_TRACE("width " + std::to_string(W) + " trial " + std::to_string(trial));
                check(W, trial, rng);
                if (::testing::Test::HasFatalFailure())
                    break;
            }
    });
}

TEST(ColourRows, RepeatAboveCopiesRepeatsAndListsTheRest)
{
    forEachRow(11, [](int W, int trial, std::mt19937& rng) {
        fxhost::Image in(W, 2, trial % 3), out(W, 2, 1);
        runsRow(in, 0, rng);
        // Row 1 repeats row 0's colours in stretches of random length
        // (with their own alpha) and differs between them.
        runsRow(in, 1, rng);
        for (int x = 0; x < W;) {
            const int len = 1 + static_cast<int>(rng() % 24);
            const bool repeat = rng() % 2;
            for (int k = x; k < std::min(W, x + len); ++k)
                if (repeat)
                    in.at(1, k) = PF_Pixel{in.at(1, k).alpha, in.at(0, k).red, in.at(0, k).green,
                                           in.at(0, k).blue};
            x += len;
        }
        for (int x = 0; x < W; ++x) {
            out.at(0, x) = ruled(in.at(0, x));
            out.at(1, x) = PF_Pixel{1, 2, 3, 4};
        }
        PF_LayerDef inLayer = in.layer(), outLayer = out.layer();
        std::vector<fx2d::Stretch> left(static_cast<size_t>(W) / 4 + 2);
        const int n = fx2d::repeatAbove(inLayer, outLayer, 1, W, left.data());
        ASSERT_LE(n, static_cast<int>(left.size()));
        int from = 0;
        for (int i = 0; i < n; ++i) {
            ASSERT_LE(from, left[i].begin);
            ASSERT_LT(left[i].begin, left[i].end);
            ASSERT_LE(left[i].end, W);
            for (int x = left[i].begin; x < left[i].end; ++x)
                out.at(1, x) = ruled(in.at(1, x));
            from = left[i].end;
        }
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(out.at(1, x), ruled(in.at(1, x))) << "column " << x;
        ASSERT_TRUE(out.guardIntact());
    });
}

TEST(ColourRows, HeadsOfRunsSpreadBackOverTheirRuns)
{
    forEachRow(12, [](int W, int, std::mt19937& rng) {
        fxhost::Image in(W, 1, 0, 16), out(W, 1, 0, 16);
        runsRow(in, 0, rng);
        // A stretch of the row, the heads of its runs given their rule.
        const int begin = static_cast<int>(rng() % W);
        const int end = begin + 1 + static_cast<int>(rng() % (W - begin));
        std::vector<uint32_t> heads(static_cast<size_t>(end - begin) + 8);
        const int n = fx2d::gatherHeads(in.data(), begin, end, heads.data());
        int runs = 1;
        for (int x = begin + 1; x < end; ++x)
            runs += fx2d::pixelWord(in.at(0, x)) >> 8 != fx2d::pixelWord(in.at(0, x - 1)) >> 8;
        ASSERT_EQ(n, runs);
        for (int i = 0; i < n; ++i) {
            PF_Pixel p;
            fx2d::putPixelWord(p, heads[static_cast<size_t>(i)]);
            heads[static_cast<size_t>(i)] = fx2d::pixelWord(ruled(p));
        }
        ASSERT_EQ(fx2d::spreadHeads(in.data(), out.data(), begin, end, heads.data()), n);
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(out.at(0, x), x >= begin && x < end ? ruled(in.at(0, x)) : PF_Pixel{})
                << "column " << x;
        ASSERT_TRUE(out.guardIntact());

        // In place: the alpha is read before the pixel is written.
        fxhost::Image same = in;
        fx2d::spreadHeads(same.data(), same.data(), begin, end, heads.data());
        for (int x = begin; x < end; ++x)
            ASSERT_EQ(same.at(0, x), ruled(in.at(0, x))) << "column " << x;
    });
}

TEST(LayerCovers, NeedsPixelsAtLeastTheOutputSize)
{
    PF_Pixel px[12];
    struct Case { bool data; int w, h, W, H; bool covers; };
    const Case cases[] = {
        {true, 4, 3, 4, 3, true},  {true, 4, 3, 3, 2, true}, {true, 4, 3, 5, 3, false},
        {true, 4, 3, 4, 4, false}, {false, 4, 3, 4, 3, false}, {true, 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        PF_LayerDef l;
        std::memset(&l, 0, sizeof l);
        l.data = c.data ? px : nullptr;
        l.width = c.w;
        l.height = c.h;
        l.rowbytes = c.w * 4;
        EXPECT_EQ(fx2d::layerCovers(l, c.W, c.H), c.covers) << c.w << "x" << c.h << " for "
                                                             << c.W << "x" << c.H;
    }
}

}  // namespace
