// Blobfield through the test host, on small fixtures worked out by hand.
#include "effects2d/Blobfield/field.h"
#include "engine/image.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// ---- The literal rule ---------------------------------------------------------

TEST(BlobfieldField, RowsGiveTheInsideValueOfEverySample)
{
    using blobfield::CGlob;
    auto glob = [](float x, float y, float r) {
        CGlob g;
        g.x = x;
        g.y = y;
        g.radius = r;
        g.radiusSq = r * r;
        g.active = 1;
        return g;
    };
    struct Case {
        const char* name;
        std::vector<CGlob> globs;
        float cutoff;
    };
    const Case cases[] = {
        // Reach ending exactly on a sample: radiusSq == d2 does not count.
        {"edge on a sample", {glob(3.0f, 0.0f, 2.0f)}, 0.0f},
        {"centre between samples", {glob(2.5f, 0.25f, 1.6f)}, 0.1f},
        {"reaching the sample before the centre only", {glob(2.5f, 0.0f, 0.5f)}, 0.0f},
        {"centre before the row", {glob(-1.5f, 0.0f, 3.0f)}, 0.05f},
        {"centre past the row", {glob(40.0f, 1.0f, 33.0f)}, 0.2f},
        {"overlapping, added in order",
         {glob(4.0f, 0.5f, 3.0f), glob(4.3f, 0.0f, 2.9f), glob(5.1f, -0.7f, 4.4f), glob(4.0f, 0.5f, 3.0f)}, 0.75f},
        {"only the inactive one reaches", {[&] { CGlob g = glob(3.0f, 0.0f, 9.0f); g.active = 0; return g; }(),
                                          glob(30.0f, 20.0f, 1.0f)}, 0.5f},
        {"vanishing radius", {glob(3.0f, 0.0f, 1e-30f)}, 0.0f},
        {"cutoff below zero", {glob(6.0f, 0.0f, 2.5f)}, -1.0f},
        {"row out of reach", {glob(6.0f, 9.0f, 2.5f)}, -1.0f},
    };
    // The field itself at (x, y), summed in glob order.
    auto field = [](const CGlob* entries, float x, float y) {
        float f = 0.0f;
        for (int k = 0; k < blobfield::kGlobEntries; ++k) {
            const CGlob& e = entries[k];
            const float d2 = (e.x - x) * (e.x - x) + (e.y - y) * (e.y - y);
            if (e.active && e.radiusSq > d2)
                f += (1.0f - d2 / e.radiusSq) * (1.0f - d2 / e.radiusSq);
        }
        return f;
    };
    for (const Case& c : cases)
        for (int n : {1, 2, 5, 13}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " samples");
            CGlob entries[blobfield::kGlobEntries];
            std::copy(c.globs.begin(), c.globs.end(), entries);
            std::vector<float> xs(n);
            for (int j = 1; j < n; ++j)
                xs[j] = xs[j - 1] + 13.0f / 12.0f;
            const blobfield::RowField rows(entries, xs.data(), n);
            std::vector<float> got(n);
            for (float y : {-0.5f, 0.0f, 0.5f, 1.0f}) {
                const bool flat = rows.row(y, c.cutoff, got.data());
                bool reached = false;
                for (const CGlob& e : entries)
                    reached = reached || (e.active && e.radiusSq > (e.y - y) * (e.y - y));
                EXPECT_EQ(flat, !reached) << "y " << y;
                for (int j = 0; j < n; ++j)
                    ASSERT_EQ(got[j], blobfield::insideValue(entries, xs[j], y, c.cutoff)) << "y " << y << " x " << j;
                // Cutoffs at each sample's field and just below it: a sum taken
                // in another order, an ulp off, lands on the other side.
                for (int at = 0; at < n; ++at) {
                    const float f = field(entries, xs[at], y);
                    for (float cut : {f, std::nextafter(f, -1.0f)}) {
                        rows.row(y, cut, got.data());
                        for (int j = 0; j < n; ++j)
                            ASSERT_EQ(got[j], blobfield::insideValue(entries, xs[j], y, cut))
                                << "y " << y << " x " << j << " cutoff " << cut;
                    }
                }
            }
        }
}

// The whole map sample by sample: every corner's inside value found on its
// own, every cell whose corners differ subdivided, the map copied out.
Image literalBlobs(Host& host, int W, int H)
{
    const float num = static_cast<float>(host.pixelAspect.num), den = static_cast<float>(host.pixelAspect.den);
    const float dNum = static_cast<float>(host.downsampleX.num), dDen = static_cast<float>(host.downsampleX.den);
    auto fixed = [](PF_Fixed v) { return static_cast<float>(v) * 1.52587890625e-05f; };
    blobfield::CGlob entries[blobfield::kGlobEntries];
    for (int k = 0; k < 5; ++k) {
        const PF_PointDef& c = host.param(1 + 2 * k).u.td;
        const PF_Fixed r = host.param(2 + 2 * k).u.fd.value;
        entries[k].x = fixed(c.x_value);
        entries[k].y = fixed(c.y_value) * den / num;
        entries[k].radius = fixed(r) * dNum / dDen;
        entries[k].radiusSq = entries[k].radius * entries[k].radius;
        entries[k].active = r != 0;
    }
    const float cutoff = fixed(host.param(11).u.fd.value);
    const PF_Pixel tint = host.param(12).u.cd.value;
    const bool invert = host.param(13).u.bd.value != 0;
    auto byte = [](float v) { return static_cast<uint8_t>(imageTrunc(v) & 0xFF); };
    auto pixel = [&](float a) {
        return px(byte((invert ? 1.0f - a : a) * 255.0f), byte(tint.red / 255.0f * 255.0f),
                  byte(tint.green / 255.0f * 255.0f), byte(tint.blue / 255.0f * 255.0f));
    };
    const float stepX = static_cast<float>(W) / static_cast<float>(std::max(W - 1, 1));
    const float stepY = static_cast<float>(H) * den / num / static_cast<float>(std::max(H - 1, 1));
    std::vector<float> xs(W + 1), ys(H + 1);
    for (int j = 1; j <= W; ++j)
        xs[j] = xs[j - 1] + stepX;
    for (int i = 1; i <= H; ++i)
        ys[i] = ys[i - 1] + stepY;
    auto inside = [&](int i, int j) { return blobfield::insideValue(entries, xs[j], ys[i], cutoff); };

    Image out(W, H);
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j) {
            if (host.quality == PF_Quality_LO) {
                out.at(i, j) = pixel(inside(i, j));
                continue;
            }
            const float tl = inside(i, j), tr = inside(i, j + 1), bl = inside(i + 1, j), br = inside(i + 1, j + 1);
            if (tl == tr && tl == bl && tl == br) {
                out.at(i, j) = pixel(tl);
                continue;
            }
            float weight = 0.0f, sum = 0.0f;
            blobfield::sumUpArea(0, entries, cutoff, xs[j + 1], xs[j + 1] - stepX, ys[i + 1], ys[i + 1] - stepY,
                                 tl, tr, bl, br, &weight, &sum);
            out.at(i, j) = pixel(sum / weight);
        }
    return out;
}

TEST(Blobfield, SameBytesAsTheLiteralRule)
{
    struct Setup {
        const char* name;
        std::vector<std::pair<std::string, std::string>> values;
    };
    const Setup setups[] = {
        {"defaults", {}},
        {"inverted, cutoff 0", {{"13", "1"}, {"11", "0"}, {"12", "255,0,255,128"}}},
        {"large and merging", {{"2", "120"}, {"4", "80"}, {"6", "33"}, {"8", "70"}, {"10", "150"}, {"11", "0.3"}}},
        {"globs off the layer", {{"1", "-30,-4"}, {"3", "300,20"}, {"5", "20,-90"}, {"8", "0"}, {"10", "0"},
                                 {"2", "60"}, {"4", "45"}, {"6", "100"}}},
        {"on sample points", {{"1", "0,0"}, {"2", "3"}, {"3", "8,5"}, {"4", "4"}, {"6", "0"}, {"8", "0"},
                              {"10", "0.5"}, {"11", "1"}}},
        {"all off", {{"2", "0"}, {"4", "0"}, {"6", "0"}, {"8", "0"}, {"10", "0"}}},
    };
    struct Size { int w, h; };
    for (const Setup& setup : setups)
        for (Size size : {Size{1, 1}, Size{2, 1}, Size{1, 2}, Size{9, 7}, Size{97, 61}})
            for (int32_t q : {PF_Quality_HI, PF_Quality_LO})
                for (bool aspect : {false, true}) {
                    SCOPED_TRACE(std::string(setup.name) + " " + std::to_string(size.w) + "x" +
                                 std::to_string(size.h) + (q == PF_Quality_LO ? " low" : " high") +
                                 (aspect ? " aspect 3/2, downsample 1/2" : ""));
                    Blobs b(size.w, size.h, q);
                    if (aspect) {
                        b.host.pixelAspect = {3, 2};
                        b.host.downsampleX = {1, 2};
                    }
                    for (const auto& kv : setup.values)
                        b.set(kv.first, kv.second);
                    ASSERT_EQ(b.render(), PF_Err_NONE);
                    ASSERT_TRUE(b.out.samePixels(literalBlobs(b.host, size.w, size.h)));
                }
}

}  // namespace
