// Surface colour by texture mode, the area-averaged lookup and the test
// that allows it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/image.h"
#include "engine/scene.h"
#include "engine/texture.h"

namespace {

// An 8 x 8 texture whose texel (row, col) has red col*10, green row*10,
// blue 100 and alpha 255 - row - col (bytes), so a colour names its texel.
class TextureTest : public ::testing::Test {
protected:
    CVornImageMap tex;
    Surface_info surface{};
    objct object{};
    vornPoint point{}, normal{};

    void SetUp() override {
        tex.fAllocMem(8, 8);
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                tex.fSetPixelFromFloats(r, c, c * 10 / 255.0f, r * 10 / 255.0f, 100 / 255.0f,
                                        (255 - r - c) / 255.0f);
            }
        }
        surface.color = vornColor{0.2f, 0.4f, 0.6f, 0.9f};
        object.surface = &surface;
        object.texture = &tex;
    }

    vornColor texel(int row, int col) {
        vornColor c;
        tex.fGetPixelAsFloats(row, col, c.r, c.g, c.b, c.a);
        return c;
    }

    vornColor shade(int mode, float u, float v, float opacity = 1.0f, Trace_info* tl = nullptr,
                    Trace_info* tr = nullptr, Trace_info* bl = nullptr,
                    Trace_info* br = nullptr) {
        object.texMode = mode;
        object.hitU = u;
        object.hitV = v;
        vornColor c{-1.0f, -1.0f, -1.0f, -1.0f};
        procedural_shader(&c, opacity, &object, &point, &normal, tl, tr, bl, br);
        return c;
    }
};

void expectColor(const vornColor& got, const vornColor& want, float alpha) {
    EXPECT_NEAR(got.r, want.r, 1e-6f);
    EXPECT_NEAR(got.g, want.g, 1e-6f);
    EXPECT_NEAR(got.b, want.b, 1e-6f);
    EXPECT_NEAR(got.a, alpha, 1e-6f);
}

TEST_F(TextureTest, EveryModeLooksUpItsTexel) {
    // u = 0.125, v = 0.625 on 8 x 8: uW 1, (1-u)W 7, vW 5, (1-v)W 3.
    struct {
        int mode;
        int row, col;
    } cases[] = {
        {texStandard, 3, 1},          {texFlipped, 3, 7},        {texUpsideDown, 5, 1},
        {texUpsideDownFlipped, 5, 7}, {texSwappedFlippedAlt, 1, 3}, {texSwappedRotated, 7, 3},
        {texSwapped, 1, 5},           {texSwappedFlipped, 1, 3},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.mode);
        vornColor want = texel(c.row, c.col);
        expectColor(shade(c.mode, 0.125f, 0.625f, 0.5f), want, 0.5f * want.a);
    }
}

TEST_F(TextureTest, MinifiedModesAverageTheirCornerBox) {
    // All four corners at one (u, v): the box is one texel, unfiltered, and
    // the opacity is not applied.
    struct {
        int mode;
        int row, col;
    } cases[] = {
        {31, 3, 1}, {32, 3, 7}, {33, 5, 1}, {34, 5, 7},
        {36, 1, 3}, {38, 7, 3}, {39, 1, 5}, {40, 7, 5},  // 40 is not 30's lookup
    };
    Trace_info corner;
    corner.hitU = 0.125f;
    corner.hitV = 0.625f;
    for (auto& c : cases) {
        SCOPED_TRACE(c.mode);
        vornColor want = texel(c.row, c.col);
        expectColor(shade(c.mode, 0.9f, 0.9f, 0.5f, &corner, &corner, &corner, &corner), want,
                    want.a);
    }

    // Corners spanning columns 1..3 and rows 3..4: the mean of six texels.
    Trace_info tl, tr, bl, br;
    tl.hitU = 0.125f; tl.hitV = 0.625f;   // col 1, row 3
    tr.hitU = 0.375f; tr.hitV = 0.625f;   // col 3, row 3
    bl.hitU = 0.125f; bl.hitV = 0.5f;     // col 1, row 4
    br.hitU = 0.3f;   br.hitV = 0.5f;     // col 2, row 4
    double sum[4] = {0, 0, 0, 0};
    for (int col = 1; col <= 3; ++col) {
        for (int row = 3; row <= 4; ++row) {
            vornColor t = texel(row, col);
            sum[0] += t.r; sum[1] += t.g; sum[2] += t.b; sum[3] += t.a;
        }
    }
    vornColor got = shade(31, 0.0f, 0.0f, 0.5f, &tl, &tr, &bl, &br);
    EXPECT_NEAR(got.r, sum[0] / 6, 1e-6);
    EXPECT_NEAR(got.g, sum[1] / 6, 1e-6);
    EXPECT_NEAR(got.b, sum[2] / 6, 1e-6);
    EXPECT_NEAR(got.a, sum[3] / 6, 1e-6);
}

TEST_F(TextureTest, PositionsScaleByTheSizeAndClampToTheLastTexel) {
    vornColor corner = texel(7, 7);
    expectColor(shade(texStandard, 1.0f, 0.0f), corner, corner.a);  // column W, row H
    vornColor first = texel(0, 0);
    expectColor(shade(texFlipped, 1.0001f, 1.0f), first, first.a);  // negative column
    expectColor(shade(texStandard, -5.0f, 9.0f), first, first.a);
    // Column 4.0 on 8 texels is texel 4 exactly, not a blend.
    vornColor mid = texel(4, 4);
    expectColor(shade(texStandard, 0.5f, 0.5f), mid, mid.a);
    // Half-way between two columns blends them.
    vornColor a = texel(4, 4), b = texel(4, 5);
    vornColor half = shade(texStandard, 4.5f / 8.0f, 0.5f);
    EXPECT_NEAR(half.r, (a.r + b.r) / 2, 1e-6f);
}

std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// The same random bytes as an 8-bit host layer (rows padded) and as an own
// map, which reads texel by texel through fGetPixelAsFloats.
struct TwinMaps {
    static constexpr int width = 37, height = 23, rowPixels = 40;
    std::vector<PF_Pixel> pixels = std::vector<PF_Pixel>(static_cast<size_t>(rowPixels) * height);
    CVornImageMap own;
    PF_LayerDef layer = fill();
    CAEImageMap view{layer};

    TwinMaps() { view.fSetBitsPerChannel(8); }

    PF_LayerDef fill() {
        std::mt19937 rng(5);
        own.fAllocMem(width, height);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                PF_Pixel& p = pixels[static_cast<size_t>(r) * rowPixels + c];
                const std::uint32_t v = rng();
                p.alpha = (v & 3) == 0 ? 255 : static_cast<std::uint8_t>(v);
                p.red = static_cast<std::uint8_t>(v >> 8);
                p.green = (v & 12) == 0 ? 0 : static_cast<std::uint8_t>(v >> 16);
                p.blue = static_cast<std::uint8_t>(v >> 24);
                unsigned char* o = own.data + (static_cast<size_t>(r) * width + c) * 4;
                o[0] = p.red; o[1] = p.green; o[2] = p.blue; o[3] = p.alpha;
            }
        return PF_LayerDef{pixels.data(), rowPixels * 4, width, height, 0};
    }
};

void expectSameBits(const vornColor& a, const vornColor& b) {
    EXPECT_EQ(bitsOf(a.r), bitsOf(b.r));
    EXPECT_EQ(bitsOf(a.g), bitsOf(b.g));
    EXPECT_EQ(bitsOf(a.b), bitsOf(b.b));
    EXPECT_EQ(bitsOf(a.a), bitsOf(b.a));
}

// An 8-bit host layer is averaged by reading it in place; the same bytes in
// an own map go texel by texel through fGetPixelAsFloats. Every box, large,
// one texel or clamped at an edge, must give the same bits.
TEST(TexelBoxMean, HostLayerReadInPlaceMatchesTexelByTexel) {
    TwinMaps maps;
    CAEImageMap& view = maps.view;
    CVornImageMap& own = maps.own;

    // Corners (s, t) as top-left, top-right, bottom-left, bottom-right.
    const float boxes[][8] = {
        {0, 1, 1, 1, 0, 0, 1, 0},                       // the whole map
        {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},  // one texel
        {0.1f, 0.6f, 0.3f, 0.62f, 0.12f, 0.4f, 0.28f, 0.45f},
        {-0.5f, 1.5f, 0.2f, 1.2f, -0.3f, 0.7f, 0.1f, 0.9f},  // beyond the top left
        {0.9f, 0.05f, 2.0f, 0.1f, 0.95f, -1.0f, 1.5f, -0.5f},  // beyond the bottom right
        {3.0f, 3.0f, 4.0f, 3.0f, 3.0f, 2.0f, 4.0f, 2.0f},  // wholly outside
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(testing::Message() << b[0] << " " << b[1] << " .. " << b[6] << " " << b[7]);
        vornColor fromView, fromOwn;
        vornPoint point{}, normal{};
        calcHiQualityTexMapping(&fromView, &view, &point, &normal, b[0], b[1], b[2], b[3], b[4],
                                b[5], b[6], b[7]);
        calcHiQualityTexMapping(&fromOwn, &own, &point, &normal, b[0], b[1], b[2], b[3], b[4],
                                b[5], b[6], b[7]);
        expectSameBits(fromView, fromOwn);
    }
}

// A bilinear lookup reads an 8-bit host layer in place too: between texels,
// on them, on the last row and column, beyond every edge and at NaN.
TEST(TexelLookup, HostLayerReadInPlaceMatchesTexelByTexel) {
    TwinMaps maps;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float st[][2] = {{0.31f, 0.77f}, {0.5f, 0.5f},  {0.0f, 1.0f},   {1.0f, 0.0f},
                           {0.99f, 0.02f}, {-0.3f, 1.4f}, {1.7f, -2.0f},  {nan, 0.4f},
                           {0.6f, nan},    {0.123f, 0.456f}};
    for (const auto& p : st)
        for (float opacity : {1.0f, 0.35f}) {
            SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1] << " opacity " << opacity);
            vornColor fromView, fromOwn;
            vornPoint point{}, normal{};
            calcLoQualityTexMapping(&fromView, p[0], p[1], opacity, &maps.view, &point, &normal);
            calcLoQualityTexMapping(&fromOwn, p[0], p[1], opacity, &maps.own, &point, &normal);
            expectSameBits(fromView, fromOwn);
        }
}

TEST_F(TextureTest, FlatColourWhereNoLookupApplies) {
    struct {
        int mode;
        bool withTexture;
    } cases[] = {
        {texNone, true},  {texNoCoords, true}, {5, true},   {25, true},          {27, true},
        {35, true},       {37, true},          {-1, true},  {41, true},          {texStandard, false},
        {31, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.mode);
        object.texture = c.withTexture ? &tex : nullptr;
        Trace_info corner;
        vornColor got = shade(c.mode, 0.5f, 0.5f, 0.3f, &corner, &corner, &corner, &corner);
        expectColor(got, vornColor{0.2f, 0.4f, 0.6f, 0.0f}, 0.3f);  // surface alpha ignored
    }
}

TEST_F(TextureTest, EmptyTextureAndStrayCoordinatesStayDefined) {
    CVornImageMap empty;  // never allocated
    object.texture = &empty;
    expectColor(shade(texStandard, 0.5f, 0.5f, 0.7f), vornColor{0.2f, 0.4f, 0.6f, 0}, 0.7f);

    object.texture = &tex;
    vornColor first = texel(0, 0), last = texel(7, 7);
    expectColor(shade(texStandard, NAN, NAN), first, first.a);
    expectColor(shade(texStandard, INFINITY, -INFINITY), last, last.a);

    // Corners wholly beyond the right edge, or wildly outside: the nearest
    // texels, never an empty box.
    Trace_info beyond;
    beyond.hitU = 1.5f;
    beyond.hitV = 0.625f;
    vornColor edge = texel(3, 7);
    expectColor(shade(31, 0, 0, 1, &beyond, &beyond, &beyond, &beyond), edge, edge.a);
    Trace_info wild;
    wild.hitU = 3e38f;
    wild.hitV = NAN;
    vornColor got = shade(31, 0, 0, 1, &wild, &wild, &wild, &wild);
    EXPECT_TRUE(std::isfinite(got.r) && std::isfinite(got.a));

    vornColor lo;
    calcLoQualityTexMapping(&lo, 0.125f, 0.625f, 0.5f, &tex, nullptr, nullptr);
    vornColor std21 = shade(texStandard, 0.125f, 0.625f, 0.5f);
    expectColor(lo, std21, std21.a);
}

TEST(NeedToMinify, CornersMustAgreeAndStayClose) {
    Trace_info base;
    base.objectId = 4;
    base.minifiable = 1;
    base.hitU = 0.5f;
    base.hitV = 0.5f;
    Options_info split;
    split.splitOnObjectEdges = 1;
    Options_info noSplit;
    objct object{};

    enum Corner { TL, TR, BL, BR };
    struct Case {
        const char* what;
        void (*change)(Trace_info (&c)[4]);
        const Options_info* options;
        bool want;
    };
    const Case cases[] = {
        {"all alike", [](Trace_info(&)[4]) {}, &split, true},
        {"other object, split", [](Trace_info(&c)[4]) { c[TR].objectId = 5; }, &split, false},
        {"other object, no split", [](Trace_info(&c)[4]) { c[TR].objectId = 5; }, &noSplit, true},
        {"background", [](Trace_info(&c)[4]) { c[BL].objectId = -1; }, &noSplit, false},
        {"not minifiable", [](Trace_info(&c)[4]) { c[BR].minifiable = 0; }, &split, false},
        {"0.2 apart", [](Trace_info(&c)[4]) { c[TL].hitU = 0.1f; c[BR].hitU = 0.3f; }, &split, true},
        {"0.25 apart", [](Trace_info(&c)[4]) { c[TL].hitU = 0.25f; c[BR].hitU = 0.5f; }, &split, true},
        {"0.3 apart", [](Trace_info(&c)[4]) { c[TL].hitU = 0.1f; c[BR].hitU = 0.4f; }, &split, false},
        {"0.3 apart reversed", [](Trace_info(&c)[4]) { c[TL].hitU = 0.4f; c[BR].hitU = 0.1f; }, &split, false},
        {"other diagonal in v", [](Trace_info(&c)[4]) { c[TR].hitV = 0.9f; }, &split, false},
        {"NaN coordinate", [](Trace_info(&c)[4]) { c[BL].hitU = NAN; }, &split, false},
        {"transparent", [](Trace_info(&c)[4]) { c[TL].transparent = 1; }, &split, false},
        {"reflective", [](Trace_info(&c)[4]) { c[TR].reflective = 1; }, &split, false},
        {"reflection mapped", [](Trace_info(&c)[4]) { c[BL].reflectionMapped = 1; }, &split, false},
        {"secondary ray traced", [](Trace_info(&c)[4]) { c[BR].depth = 1; }, &split, false},
    };
    for (const Case& k : cases) {
        Trace_info c[4] = {base, base, base, base};
        k.change(c);
        EXPECT_EQ(needToMinify(c[TL], c[TR], c[BL], c[BR], *k.options, object), k.want) << k.what;
    }
}

}  // namespace
