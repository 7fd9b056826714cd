// compositeFcn: copy, the four modes, opacity and mask, strides, and inputs
// that do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/composite.h"
#include "engine/image.h"
#include "tests/support/composite_reference.h"
#include "tests/support/cpu_levels.h"

namespace {

// A host image with its own row stride (padding pixels filled with a marker).
struct Host {
    std::vector<PF_Pixel> pixels;
    PF_LayerDef ld;
    Host(int w, int h, int pad, PF_Pixel fill)
    {
        pixels.assign(static_cast<size_t>(w + pad) * h, PF_Pixel{0xEE, 0xEE, 0xEE, 0xEE});
        ld = PF_LayerDef{pixels.data(), (w + pad) * 4, w, h, 0};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(y, x) = fill;
    }
    PF_Pixel& at(int y, int x) { return pixels[static_cast<size_t>(y) * (ld.rowbytes / 4) + x]; }
};

void setOwn(CVornImageMap& m, int y, int x, int r, int g, int b, int a)
{
    unsigned char* p = m.data + (static_cast<size_t>(y) * m.width + x) * 4;
    p[0] = static_cast<unsigned char>(r);
    p[1] = static_cast<unsigned char>(g);
    p[2] = static_cast<unsigned char>(b);
    p[3] = static_cast<unsigned char>(a);
}

bool same(const PF_Pixel& p, int a, int r, int g, int b)
{
    return p.alpha == a && p.red == r && p.green == g && p.blue == b;
}

::testing::AssertionResult pixelIs(const PF_Pixel& p, int a, int r, int g, int b)
{
    if (same(p, a, r, g, b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got argb " << int(p.alpha) << " " << int(p.red) << " "
                                         << int(p.green) << " " << int(p.blue) << ", want " << a << " " << r
                                         << " " << g << " " << b;
}

// One source pixel over one layer pixel.
PF_Pixel blendOne(int sr, int sg, int sb, int sa, PF_Pixel layer, CompositeType mode, float opacity,
                  int maskRed = -1)
{
    CVornImageMap src, mask;
    src.fAllocMem(1, 1);
    setOwn(src, 0, 0, sr, sg, sb, sa);
    if (maskRed >= 0) {
        mask.fAllocMem(1, 1);
        setOwn(mask, 0, 0, maskRed, 0, 0, 0);
    }
    Host in(1, 1, 0, layer), out(1, 1, 0, PF_Pixel{1, 2, 3, 4});
    compositeFcn(&src, maskRed >= 0 ? &mask : nullptr, &out.ld, in.ld, 1, mode, opacity, false);
    return out.at(0, 0);
}

TEST(Composite, CopyReordersChannelsByEachStride)
{
    CVornImageMap src;
    src.fAllocMem(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            setOwn(src, y, x, 10 + x, 20 + y, 30, 40);
    Host in(3, 2, 0, PF_Pixel{9, 9, 9, 9}), out(3, 2, 2, PF_Pixel{0, 0, 0, 0});
    compositeFcn(&src, nullptr, &out.ld, in.ld, 0, compositeMultiply, 0.0f, false);
    EXPECT_TRUE(pixelIs(out.at(0, 0), 40, 10, 20, 30));
    EXPECT_TRUE(pixelIs(out.at(1, 2), 40, 12, 21, 30));
    EXPECT_TRUE(pixelIs(out.pixels[3], 0xEE, 0xEE, 0xEE, 0xEE));  // padding untouched
}

TEST(Composite, ListedBlendCases)
{
    const PF_Pixel opaqueBlack{255, 0, 0, 0};
    const PF_Pixel halfRed{128, 255, 0, 0};
    // Full alpha at opacity 1 gives the source back, for every byte value.
    for (int v = 0; v < 256; ++v)
        ASSERT_TRUE(pixelIs(blendOne(v, 255 - v, v / 2, 255, halfRed, compositeNormal, 1.0f), 255, v, 255 - v, v / 2))
            << v;
    EXPECT_TRUE(pixelIs(blendOne(255, 0, 0, 128, opaqueBlack, compositeNormal, 1.0f), 255, 128, 0, 0));
    // Weight 0 by source alpha, opacity or mask: the layer's colour times its alpha.
    EXPECT_TRUE(pixelIs(blendOne(0, 255, 0, 0, halfRed, compositeNormal, 1.0f), 128, 128, 0, 0));
    EXPECT_TRUE(pixelIs(blendOne(0, 255, 0, 255, halfRed, compositeNormal, 0.0f), 128, 128, 0, 0));
    EXPECT_TRUE(pixelIs(blendOne(0, 255, 0, 255, halfRed, compositeNormal, 1.0f, 0), 128, 128, 0, 0));
}

TEST(Composite, Modes)
{
    // Opaque source at opacity 1: the output is the mode's colour S'.
    const PF_Pixel layer{255, 128, 128, 255};
    struct Case {
        int mode;
        int s;           // source red byte
        int want;
    } cases[] = {
        {compositeNormal, 51, 51},
        {compositeAdd, 204, 255},            // 0.8 + 0.5 clamps to 1
        {compositeAdd, 51, 179},             // 0.2 + 0.50196
        {compositeDifference, 51, 77},       // |0.2 - 0.50196|
        {compositeDifference, 255, 127},
        {compositeMultiply, 128, 64},        // 0.50196 squared
        {7, 51, 51},                         // unknown modes blend like Normal
        {-1, 51, 51},
    };
    for (const Case& c : cases) {
        const PF_Pixel p = blendOne(c.s, 0, 0, 255, layer, static_cast<CompositeType>(c.mode), 1.0f);
        EXPECT_EQ(c.want, p.red) << "mode " << c.mode << " s " << c.s;
        EXPECT_EQ(255, p.alpha);
    }
    // Difference of black against the layer's blue 255 is the layer colour.
    EXPECT_EQ(255, blendOne(0, 0, 0, 255, layer, compositeDifference, 1.0f).blue);
}

TEST(Composite, OpacityAndMaskWeightTheSource)
{
    const PF_Pixel opaqueBlack{255, 0, 0, 0};
    // a = 255/255 * 0.5 * (102/255) = 0.2: red = trunc(0.2 * 255) = 51.
    PF_Pixel p = blendOne(255, 0, 0, 255, opaqueBlack, compositeNormal, 0.5f, 102);
    EXPECT_EQ(51, p.red);
    EXPECT_EQ(255, p.alpha);
    // Over a transparent layer the output alpha is the source weight.
    p = blendOne(255, 255, 255, 255, PF_Pixel{0, 200, 200, 200}, compositeNormal, 0.5f);
    EXPECT_EQ(127, p.alpha);
    EXPECT_EQ(127, p.red);
}

TEST(Composite, SixteenBitImages)
{
    CVornImageMap src;
    src.fAllocMem16(1, 1);
    const unsigned char bytes[8] = {0x00, 0x40, 0x00, 0x80, 0x01, 0x00, 0x00, 0x80};  // r 0.5, g 1, b tiny, a 1
    std::memcpy(src.data, bytes, 8);
    HostPixel16 in{32768, 0, 0, 0}, out{1, 1, 1, 1};
    PF_LayerDef inLd{reinterpret_cast<PF_Pixel*>(&in), 8, 1, 1, 0};
    PF_LayerDef outLd{reinterpret_cast<PF_Pixel*>(&out), 8, 1, 1, 0};
    compositeFcn(&src, nullptr, &outLd, inLd, 0, compositeNormal, 1.0f, true);
    EXPECT_EQ(16384, out.red);
    EXPECT_EQ(32768, out.alpha);
    EXPECT_EQ(1, out.blue);

    out = HostPixel16{1, 1, 1, 1};
    compositeFcn(&src, nullptr, &outLd, inLd, 1, compositeNormal, 0.5f, true);
    EXPECT_EQ(8192, out.red);
    EXPECT_EQ(16384, out.green);
    EXPECT_EQ(32768, out.alpha);
}

TEST(Composite, InputsThatDoNotFit)
{
    CVornImageMap src;
    src.fAllocMem(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            setOwn(src, y, x, 200, 100, 50, 255);
    const PF_Pixel marker{7, 7, 7, 7};

    // A smaller output is written only where it exists.
    {
        Host in(4, 3, 0, PF_Pixel{255, 0, 0, 0}), out(2, 2, 1, marker);
        compositeFcn(&src, nullptr, &out.ld, in.ld, 1, compositeNormal, 1.0f, false);
        EXPECT_TRUE(pixelIs(out.at(1, 1), 255, 200, 100, 50));
        EXPECT_TRUE(pixelIs(out.pixels[2], 0xEE, 0xEE, 0xEE, 0xEE));
    }
    // A smaller layer, or none, blends like transparent black where it is missing.
    {
        Host in(2, 2, 0, PF_Pixel{255, 0, 0, 255}), out(4, 3, 0, marker);
        compositeFcn(&src, nullptr, &out.ld, in.ld, 1, compositeNormal, 0.5f, false);
        EXPECT_TRUE(pixelIs(out.at(0, 0), 255, 100, 50, 25 + 127));
        EXPECT_TRUE(pixelIs(out.at(2, 3), 127, 100, 50, 25));
        PF_LayerDef none{nullptr, 0, 4, 3, 0};
        compositeFcn(&src, nullptr, &out.ld, none, 1, compositeNormal, 0.5f, false);
        EXPECT_TRUE(pixelIs(out.at(0, 0), 127, 100, 50, 25));
    }
    // A mask smaller than the source is ignored; a source of the other depth,
    // or no output pixels, writes nothing.
    {
        CVornImageMap small, deep;
        small.fAllocMem(1, 1);
        setOwn(small, 0, 0, 0, 0, 0, 0);
        deep.fAllocMem16(4, 3);
        Host in(4, 3, 0, PF_Pixel{255, 0, 0, 0}), out(4, 3, 0, marker);
        compositeFcn(&src, &small, &out.ld, in.ld, 1, compositeNormal, 1.0f, false);
        EXPECT_TRUE(pixelIs(out.at(2, 3), 255, 200, 100, 50));
        Host out2(4, 3, 0, marker);
        compositeFcn(&deep, nullptr, &out2.ld, in.ld, 1, compositeNormal, 1.0f, false);
        compositeFcn(&src, nullptr, &out2.ld, in.ld, 1, compositeNormal, 1.0f, true);
        EXPECT_TRUE(pixelIs(out2.at(1, 1), 7, 7, 7, 7));
        PF_LayerDef noPixels{nullptr, 16, 4, 3, 0};
        compositeFcn(&src, nullptr, &noPixels, in.ld, 0, compositeNormal, 1.0f, false);
        compositeFcn(&src, nullptr, nullptr, in.ld, 0, compositeNormal, 1.0f, false);
        CVornImageMap empty;
        compositeFcn(&empty, nullptr, &out2.ld, in.ld, 1, compositeNormal, 1.0f, false);
        EXPECT_TRUE(pixelIs(out2.at(1, 1), 7, 7, 7, 7));
    }
}

}  // namespace

// The shipped blend against the literal one, byte for byte: every mode,
// opacities 0, 1, between and beyond, with no mask and masks of both depths,
// on random bytes rich in alpha 0 and 255, over a layer smaller than the
// source (so part blends over nothing) and one with padded rows.
TEST(Composite, MatchesTheLiteralBlend)
{
    std::mt19937 rng(77);
    auto byte = [&]() {
        const unsigned v = rng() % 6;
        return v == 0 ? 0u : v == 1 ? 255u : static_cast<unsigned>(rng() % 256);
    };
    for (bool deep16 : {false, true}) {
        const int W = 23, H = 7, bpp = deep16 ? 8 : 4;
        const unsigned maxValue = deep16 ? 32768u : 255u;
        CVornImageMap src, mask8, mask16;
        if (deep16)
            src.fAllocMem16(W, H);
        else
            src.fAllocMem(W, H);
        mask8.fAllocMem(W, H);
        mask16.fAllocMem16(W, H);
        for (size_t i = 0; i < static_cast<size_t>(W) * H * 4; ++i) {
            // Even rows mostly opaque, so runs of full alpha show too.
            const bool opaqueRow = (i / (static_cast<size_t>(W) * 4)) % 2 == 0;
            const unsigned v = opaqueRow && i % 4 == 3 && rng() % 16 != 0 ? 255u : byte();
            const unsigned wide = v == 255 ? maxValue : v * 128 + rng() % 128;
            if (deep16) {
                src.data[2 * i] = static_cast<unsigned char>(wide & 0xFF);
                src.data[2 * i + 1] = static_cast<unsigned char>(wide >> 8);
            } else {
                src.data[i] = static_cast<unsigned char>(v);
            }
            mask8.data[i] = static_cast<unsigned char>(byte());
            const unsigned m = v == 255 ? 32768u : v * 128;
            mask16.data[2 * i] = static_cast<unsigned char>(m & 0xFF);
            mask16.data[2 * i + 1] = static_cast<unsigned char>(m >> 8);
        }
        // The layer: W - 3 by H - 2 pixels, a row stride with room for W + 1.
        std::vector<unsigned char> layerBytes(static_cast<size_t>(W + 1) * H * bpp);
        for (size_t i = 0; i < layerBytes.size(); ++i)
            layerBytes[i] = static_cast<unsigned char>(deep16 && i % 2 ? byte() % 129 : byte());
        PF_LayerDef layer{reinterpret_cast<PF_Pixel*>(layerBytes.data()), (W + 1) * bpp, W - 3, H - 2, 0};
        std::vector<unsigned char> want(static_cast<size_t>(W + 2) * H * bpp), got(want.size());
        PF_LayerDef wantLd{reinterpret_cast<PF_Pixel*>(want.data()), (W + 2) * bpp, W, H, 0};
        PF_LayerDef gotLd{reinterpret_cast<PF_Pixel*>(got.data()), (W + 2) * bpp, W, H, 0};
        CVornImageMap* masks[] = {nullptr, &mask8, &mask16};
        for (long compose : {0L, 1L})
            for (int mode = -1; mode <= 4; ++mode)
                for (float opacity : {0.0f, 1.0f, 0.37f, 0.5f, 1.75f})
                    for (CVornImageMap* mask : masks) {
                        std::fill(want.begin(), want.end(), 0xA5);
                        const CompositeType m = static_cast<CompositeType>(mode);
                        composite_reference::refComposite(&src, mask, &wantLd, layer, compose, m, opacity, deep16);
                        cpu_levels::atEachLevel([&] {
                            std::fill(got.begin(), got.end(), 0xA5);
                            compositeFcn(&src, mask, &gotLd, layer, compose, m, opacity, deep16);
                            ASSERT_EQ(want, got) << (deep16 ? "deep " : "") << "compose " << compose << " mode "
                                                 << mode << " opacity " << opacity << " mask "
                                                 << (mask ? mask->bytesPerPixel : 0);
                        });
                        if (HasFatalFailure())
                            return;
                    }
    }
}

// 8-bit images built to reach every byte the blend can meet in its common
// cases, against the literal blend: every (source, layer) byte pair over
// opaque layer pixels at an opaque source's weight, every (layer byte, layer
// alpha) pair at weight 0, and runs of weight-0 pixels over opaque layers
// broken at every offset, with a layer narrower than the source.
TEST(Composite, MatchesTheLiteralBlendOnEveryBytePair)
{
    struct Pixel {
        unsigned r, g, b, a;
    };
    struct Fixture {
        const char* name;
        int W, H, layerW;
        Pixel (*src)(int x, int y);
        Pixel (*layer)(int x, int y);  // r, g, b, alpha
        unsigned (*mask)(int x, int y);
    };
    const Fixture fixtures[] = {
        {"pairs", 256, 256, 256,
         [](int x, int y) { return Pixel{unsigned(x), unsigned(y), 255u - x, 255u}; },
         [](int x, int y) { return Pixel{unsigned(y), unsigned(x), unsigned(x ^ y), 255u}; },
         [](int x, int y) { return y % 7 == 3 && x >= 16 && x < 40 ? 0u : y % 11 == 5 ? unsigned(x) : 255u; }},
        {"layer alone", 256, 256, 256,
         [](int x, int y) { return Pixel{unsigned(x), 9u, unsigned(y), y % 3 == 0 ? 0u : 200u}; },
         [](int x, int y) { return Pixel{unsigned(x), 255u - x, unsigned(x + y) & 255u, unsigned(y)}; },
         [](int x, int y) { return y % 3 == 1 ? 0u : unsigned(x * y) & 255u; }},
        {"runs", 77, 40, 74,
         [](int x, int y) { return Pixel{unsigned(x * 3), unsigned(y * 5), 90u, (x + y) % 13 == 0 ? 0u : 255u}; },
         [](int x, int y) { return Pixel{unsigned(y * 6), unsigned(x), 33u, (x * 7 + y) % 23 == 0 ? 100u : 255u}; },
         [](int x, int y) { return (x + 2 * y) % 50 >= 20 && (x + 2 * y) % 50 < 25 ? 255u : 0u; }},
    };
    for (const Fixture& f : fixtures) {
        CVornImageMap src, mask;
        src.fAllocMem(f.W, f.H);
        mask.fAllocMem(f.W, f.H);
        const int layerStride = f.layerW + 1, outStride = f.W + 2;
        std::vector<PF_Pixel> layerPixels(static_cast<size_t>(layerStride) * f.H, PF_Pixel{1, 2, 3, 4});
        for (int y = 0; y < f.H; ++y)
            for (int x = 0; x < f.W; ++x) {
                const Pixel s = f.src(x, y);
                setOwn(src, y, x, s.r, s.g, s.b, s.a);
                setOwn(mask, y, x, f.mask(x, y), 77, 77, 77);
                if (x < f.layerW) {
                    const Pixel l = f.layer(x, y);
                    layerPixels[static_cast<size_t>(y) * layerStride + x] =
                        PF_Pixel{uint8_t(l.a), uint8_t(l.r), uint8_t(l.g), uint8_t(l.b)};
                }
            }
        PF_LayerDef layer{layerPixels.data(), layerStride * 4, f.layerW, f.H, 0};
        std::vector<PF_Pixel> want(static_cast<size_t>(outStride) * f.H), got(want.size());
        PF_LayerDef wantLd{want.data(), outStride * 4, f.W, f.H, 0};
        PF_LayerDef gotLd{got.data(), outStride * 4, f.W, f.H, 0};
        for (int mode = compositeNormal; mode <= 4; ++mode)
            for (float opacity : {0.0f, 0.37f, 1.0f})
                for (CVornImageMap* m : {static_cast<CVornImageMap*>(nullptr), &mask}) {
                    std::fill(want.begin(), want.end(), PF_Pixel{0xA5, 0xA5, 0xA5, 0xA5});
                    const CompositeType type = static_cast<CompositeType>(mode);
                    composite_reference::refComposite(&src, m, &wantLd, layer, 1, type, opacity, false);
                    cpu_levels::atEachLevel([&] {
                        std::fill(got.begin(), got.end(), PF_Pixel{0xA5, 0xA5, 0xA5, 0xA5});
                        compositeFcn(&src, m, &gotLd, layer, 1, type, opacity, false);
                        ASSERT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * sizeof(PF_Pixel)))
                            << f.name << " mode " << mode << " opacity " << opacity << (m ? " masked" : "");
                    });
                    if (HasFatalFailure())
                        return;
                }
    }
}
