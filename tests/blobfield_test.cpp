// Blobfield through the test host, on small fixtures worked out by hand.
#include "effects2d/Blobfield/field.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using fxhost::Host;
using fxhost::Image;
using fxhost::px;

namespace {

const PF_Pixel kGrey = px(255, 100, 100, 100);

// Disc radius of a lone glob of radius 2000 at the default cutoff 0.75:
// (1 - d^2/r^2)^2 > 0.75 for d < r * sqrt(1 - sqrt(0.75)).
const double kBigReach = 2000.0 * std::sqrt(1.0 - std::sqrt(0.75));

struct Blobs {
    Host host;
    Image out;
    int w, h;

    Blobs(int width, int height, int32_t quality = PF_Quality_HI) : w(width), h(height)
    {
        EXPECT_TRUE(host.loadPlugin("Blobfield"));
        EXPECT_EQ(host.paramsSetup(), PF_Err_NONE);
        host.input = Image(w, h);
        host.input.fill(kGrey);
        host.quality = quality;
    }
    void set(const std::string& key, const std::string& value)
    {
        std::string err;
        EXPECT_TRUE(host.set(key, value, &err)) << err;
    }
    // Glob k (1..5) at (x, y) pixels with radius r; with `alone` every other radius is 0.
    void glob(int k, double x, double y, double r, bool alone = true)
    {
        if (alone)
            for (int i = 1; i <= 5; ++i)
                set("Glob " + std::to_string(i) + " Radius", "0");
        set("Glob " + std::to_string(k), std::to_string(x) + "," + std::to_string(y));
        set("Glob " + std::to_string(k) + " Radius", std::to_string(r));
    }
    PF_Err render()
    {
        out = Image(w, h);
        return host.render(out);
    }
    std::vector<int> alphaRow(int y) const
    {
        std::vector<int> v;
        for (int x = 0; x < w; ++x)
            v.push_back(out.at(y, x).alpha);
        return v;
    }
    std::vector<int> alphaColumn(int x) const
    {
        std::vector<int> v;
        for (int y = 0; y < h; ++y)
            v.push_back(out.at(y, x).alpha);
        return v;
    }
    // Every pixel carries the tint (default 220, 165, 50) whatever its alpha.
    bool tintEverywhere(int r = 220, int g = 165, int b = 50) const
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const PF_Pixel& p = out.at(y, x);
                if (p.red != r || p.green != g || p.blue != b)
                    return false;
            }
        return true;
    }
};

TEST(Blobfield, DefaultsDrawOneMergedBlobInTheTint)
{
    // Five globs of radius 50 at x = 40..60, y = 50 of a 100 x 100 layer: the
    // field passes 0.75 on the centre row for about 9.1 < x < 90.9 and on the
    // centre column for about 11.5 < y < 88.5 (samples 100/99 apart).
    Blobs b(100, 100);
    ASSERT_EQ(b.render(), PF_Err_NONE);
    EXPECT_TRUE(b.tintEverywhere());  // "Compositing" off: the map itself
    EXPECT_EQ(b.out.at(50, 50).alpha, 255);
    for (int x : {5, 95})
        EXPECT_EQ(b.out.at(49, x).alpha, 0) << "column " << x;
    for (int x : {12, 88})
        EXPECT_EQ(b.out.at(49, x).alpha, 255) << "column " << x;
    for (int y : {8, 92})
        EXPECT_EQ(b.out.at(y, 49).alpha, 0) << "row " << y;
    for (int y : {14, 86})
        EXPECT_EQ(b.out.at(y, 49).alpha, 255) << "row " << y;
    EXPECT_EQ(b.out.at(0, 0).alpha, 0);
    EXPECT_TRUE(b.out.guardIntact());
}

// A glob so large that across a 5 x 5 layer its edge is a vertical line at
// x = 2.5 + 4.5/16 * 1.25: samples fall 1.25 apart (5/4), so the edge cuts
// the cells of column 2 in the middle of their fifth sixteenth.
void straightEdge(Blobs& b)
{
    b.glob(1, 2.5 + 4.5 / 16.0 * 1.25 - kBigReach, 2.5, 2000);
}

TEST(Blobfield, CoverageOfTheEdgeCells)
{
    struct Case { int32_t quality; bool invert; std::vector<int> row; };
    const Case cases[] = {
        // Low quality samples x = 0, 1.25, 2.5, 3.75, 5: one value each.
        {PF_Quality_LO, false, {255, 255, 255, 0, 0}},
        {PF_Quality_LO, true, {0, 0, 0, 255, 255}},
        // High: column 2 refines to 4 inside sixteenths and a half: 4.5/16
        // of 255 is 71.7; inverted, 11.5/16 of 255 is 183.3.
        {PF_Quality_HI, false, {255, 255, 71, 0, 0}},
        {PF_Quality_HI, true, {0, 0, 183, 255, 255}},
    };
    for (const Case& c : cases) {
        Blobs b(5, 5, c.quality);
        straightEdge(b);
        b.set("13", c.invert ? "1" : "0");
        ASSERT_EQ(b.render(), PF_Err_NONE);
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(b.alphaRow(y), c.row) << "quality " << c.quality << " invert " << c.invert
                                            << " row " << y;
        EXPECT_TRUE(b.tintEverywhere());
    }
}

TEST(Blobfield, CellsWithAgreeingCornersAreNotLookedInto)
{
    // A small glob in the middle of the cell of pixel (2, 2), [2.5, 3.75]^2,
    // reaching 0.18 pixels: no corner sees it, so no pixel does.
    Blobs hi(5, 5);
    hi.glob(1, 3.125, 3.125, 0.5);
    ASSERT_EQ(hi.render(), PF_Err_NONE);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(hi.alphaRow(y), std::vector<int>(5, 0));
    // The same glob on a corner point is seen by the four cells around it.
    Blobs corner(5, 5);
    corner.glob(1, 2.5, 2.5, 0.5);
    ASSERT_EQ(corner.render(), PF_Err_NONE);
    for (auto yx : {std::make_pair(1, 1), std::make_pair(1, 2), std::make_pair(2, 1), std::make_pair(2, 2)}) {
        const int a = corner.out.at(yx.first, yx.second).alpha;
        EXPECT_GT(a, 0);
        EXPECT_LT(a, 255);
    }
    EXPECT_EQ(corner.out.at(0, 0).alpha, 0);
    EXPECT_EQ(corner.out.at(3, 3).alpha, 0);
}

TEST(Blobfield, PixelAspectAndDownsample)
{
    // 9 x 9, samples 9/8 = 1.125 apart in x. A glob of radius 3.3 reaches
    // 1.21: columns 3..5. With a pixel aspect of 2 the rows sample every
    // 0.5625 and the glob's y halves: rows 2..6.
    const std::vector<int> three = {0, 0, 0, 255, 255, 255, 0, 0, 0};
    const std::vector<int> five = {0, 0, 255, 255, 255, 255, 255, 0, 0};
    Blobs square(9, 9, PF_Quality_LO);
    square.glob(1, 4.5, 4.5, 3.3);
    ASSERT_EQ(square.render(), PF_Err_NONE);
    EXPECT_EQ(square.alphaRow(4), three);
    EXPECT_EQ(square.alphaColumn(4), three);

    Blobs wide(9, 9, PF_Quality_LO);
    wide.host.pixelAspect = PF_RationalScale{2, 1};
    wide.glob(1, 4.5, 4.5, 3.3);
    ASSERT_EQ(wide.render(), PF_Err_NONE);
    EXPECT_EQ(wide.alphaRow(4), three);
    EXPECT_EQ(wide.alphaColumn(4), five);

    // A downsample of 1/2 halves the radius: 6.6 draws what 3.3 does.
    for (int32_t q : {PF_Quality_LO, PF_Quality_HI}) {
        Blobs full(9, 9, q), half(9, 9, q);
        full.glob(1, 4.5, 4.5, 3.3);
        half.glob(1, 4.5, 4.5, 6.6);
        half.host.downsampleX = PF_RationalScale{1, 2};
        ASSERT_EQ(full.render(), PF_Err_NONE);
        ASSERT_EQ(half.render(), PF_Err_NONE);
        EXPECT_TRUE(full.out.samePixels(half.out)) << "quality " << q;
    }
}

TEST(Blobfield, CutoffAndMerging)
{
    // Cutoff 0: inside wherever strictly within a radius. A glob of radius 1.3
    // at (2.5, 2.5) of a 5 x 5 layer (samples 1.25 apart) covers a plus.
    Blobs zero(5, 5, PF_Quality_LO);
    zero.glob(1, 2.5, 2.5, 1.3);
    zero.set("Cutoff", "0");
    ASSERT_EQ(zero.render(), PF_Err_NONE);
    EXPECT_EQ(zero.alphaRow(1), (std::vector<int>{0, 0, 255, 0, 0}));
    EXPECT_EQ(zero.alphaRow(2), (std::vector<int>{0, 255, 255, 255, 0}));
    EXPECT_EQ(zero.alphaRow(3), (std::vector<int>{0, 0, 255, 0, 0}));

    // Above 1 a lone glob never passes; two at one place pass where each
    // alone would pass half the cutoff: 1.5 for two draws 0.75 for one.
    for (int32_t q : {PF_Quality_LO, PF_Quality_HI}) {
        Blobs lone(15, 11, q), pair(15, 11, q), reference(15, 11, q);
        lone.glob(1, 7, 5, 12);
        lone.set("Cutoff", "1.5");
        pair.glob(1, 7, 5, 12);
        pair.glob(4, 7, 5, 12, false);
        pair.set("Cutoff", "1.5");
        reference.glob(1, 7, 5, 12);
        ASSERT_EQ(lone.render(), PF_Err_NONE);
        ASSERT_EQ(pair.render(), PF_Err_NONE);
        ASSERT_EQ(reference.render(), PF_Err_NONE);
        for (int y = 0; y < 11; ++y)
            EXPECT_EQ(lone.alphaRow(y), std::vector<int>(15, 0));
        EXPECT_TRUE(pair.out.samePixels(reference.out)) << "quality " << q;
        EXPECT_EQ(pair.out.at(5, 7).alpha, 255);
    }

    // Five globs at one spot never exceed 5.
    Blobs five(7, 7);
    for (int k = 1; k <= 5; ++k)
        five.glob(k, 3, 3, 50, false);
    five.set("Cutoff", "5");
    ASSERT_EQ(five.render(), PF_Err_NONE);
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(five.alphaRow(y), std::vector<int>(7, 0));
}

TEST(Blobfield, NoActiveGlobKeepsTheTintAndInvertFillsIt)
{
    for (bool invert : {false, true}) {
        Blobs b(6, 4);
        for (int k = 1; k <= 5; ++k)
            b.set("Glob " + std::to_string(k) + " Radius", "0");
        b.set("Tint Color", "255,1,2,3");
        b.set("13", invert ? "1" : "0");
        ASSERT_EQ(b.render(), PF_Err_NONE);
        EXPECT_TRUE(b.tintEverywhere(1, 2, 3));
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(b.alphaRow(y), std::vector<int>(6, invert ? 255 : 0));
    }
}

TEST(Blobfield, CompositeModesOverTheInput)
{
    // A glob covering the layer (alpha 1) over opaque grey 100: the tint
    // 220, 165, 50 blended by each mode; outside the glob the input shows.
    struct Case { const char* mode; PF_Pixel inside; };
    const Case cases[] = {
        {"1", px(255, 220, 165, 50)},
        {"2", px(255, 255, 255, 150)},   // min(1, S + L)
        {"3", px(255, 120, 65, 50)},     // |S - L|
        {"4", px(255, 86, 64, 19)},      // S * L
    };
    for (const Case& c : cases) {
        Blobs b(8, 6);
        b.glob(1, 2, 3, 12);  // reaches 4.39: columns 0..5 at most
        b.set("Compositing", "1");
        b.set("Composite Mode", c.mode);
        ASSERT_EQ(b.render(), PF_Err_NONE);
        EXPECT_EQ(b.out.at(3, 2), c.inside) << "mode " << c.mode;
        EXPECT_EQ(b.out.at(0, 7), kGrey) << "mode " << c.mode;
    }
}

TEST(Blobfield, MixWithOriginalIsNotRead)
{
    for (const char* compose : {"0", "1"}) {
        Blobs a(20, 12), b(20, 12);
        a.set("Compositing", compose);
        b.set("Compositing", compose);
        b.set("Mix With Original", "0");
        ASSERT_EQ(a.render(), PF_Err_NONE);
        ASSERT_EQ(b.render(), PF_Err_NONE);
        EXPECT_TRUE(a.out.samePixels(b.out));
    }
}

TEST(Blobfield, SoftenBoxFiltersTheMapAlphaIncluded)
{
    // The straight edge gives every row the alphas 255, 255, 71, 0, 0; a
    // 3 x 3 mean turns them into 255, 193, 108, 23, 0 (581/3, 326/3, 71/3).
    Blobs b(5, 5);
    straightEdge(b);
    b.set("Soften", "1");
    ASSERT_EQ(b.render(), PF_Err_NONE);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(b.alphaRow(y), (std::vector<int>{255, 193, 108, 23, 0})) << "row " << y;
    EXPECT_TRUE(b.tintEverywhere());
}

TEST(Blobfield, ThinAndEmptyOutputs)
{
    // One pixel wide or high: the single column or row spans the whole
    // layer; a glob covering everything gives alpha 255 everywhere.
    struct Shape { int w, h; };
    for (Shape s : {Shape{1, 7}, Shape{7, 1}, Shape{1, 1}, Shape{2, 1}}) {
        for (int32_t q : {PF_Quality_LO, PF_Quality_HI}) {
            Blobs b(s.w, s.h, q);
            b.glob(1, 0.5, 0.5, 100);
            ASSERT_EQ(b.render(), PF_Err_NONE);
            for (int y = 0; y < s.h; ++y)
                EXPECT_EQ(b.alphaRow(y), std::vector<int>(s.w, 255)) << s.w << "x" << s.h << " q " << q;
            EXPECT_TRUE(b.out.guardIntact());
        }
    }
    for (Shape s : {Shape{0, 0}, Shape{0, 5}, Shape{5, 0}}) {
        Blobs b(s.w, s.h);
        ASSERT_EQ(b.render(), PF_Err_NONE);
        EXPECT_TRUE(b.out.guardIntact());
    }
}

TEST(Blobfield, MissingInputReadsAsTransparentBlack)
{
    const PF_Pixel marker = px(1, 2, 3, 4);
    for (const char* compose : {"0", "1"}) {
        Blobs b(6, 6);
        b.host.input.nullData = true;
        b.set("Compositing", compose);
        Image out(6, 6);
        out.fill(marker);
        ASSERT_EQ(b.host.render(out), PF_Err_NONE);
        EXPECT_TRUE(out.guardIntact());
        // Composited over nothing, or the map alone: the opaque glob either way.
        EXPECT_EQ(out.at(3, 3), px(255, 220, 165, 50)) << "compositing " << compose;
    }
}

TEST(BlobfieldField, SubdivisionWeightsSumTo256)
{
    // A lone glob through the cell [0, 1] x [0, 1]: whatever the corners, the
    // leaves tile the cell.
    blobfield::CGlob g[blobfield::kGlobEntries];
    g[0].x = 0.0f;
    g[0].y = 0.0f;
    g[0].radius = 2.0f;
    g[0].radiusSq = 4.0f;
    g[0].active = 1;
    const float c = 0.75f;
    const float tl = blobfield::insideValue(g, 0, 0, c), tr = blobfield::insideValue(g, 1, 0, c);
    const float bl = blobfield::insideValue(g, 0, 1, c), br = blobfield::insideValue(g, 1, 1, c);
    ASSERT_EQ(tl, 1.0f);  // the centre
    ASSERT_EQ(br, 0.0f);  // sqrt(2) from it, beyond 0.73
    float weight = 0, sum = 0;
    blobfield::sumUpArea(0, g, c, 1, 0, 1, 0, tl, tr, bl, br, &weight, &sum);
    EXPECT_EQ(weight, 256.0f);
    EXPECT_GT(sum, 0.0f);
    EXPECT_LT(sum, 256.0f);
}

}  // namespace
