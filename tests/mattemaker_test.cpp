// Mattemaker: its parameter table, the alpha it takes from a channel of its
// source layer (same size, enlarged, reduced and mixed), the soft cut, and
// the check-out and check-in of the source around the work.
#include "tests/support/run2d.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using fxhost::Host;
using fxhost::Image;
using fxhost::px;

namespace {

enum { kLuma = 1, kRed = 2, kGreen = 3, kBlue = 4, kAlpha = 5 };

// A source whose red byte is given per pixel, rows top to bottom.
Image reds(const std::vector<std::vector<int>>& rows, int pad = 0)
{
    Image img(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), pad);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.at(y, x) = px(255, static_cast<uint8_t>(rows[y][x]), 1, 2);
    return img;
}

// Input whose colour shows where it came from; alpha 77 everywhere.
Image numbered(int w, int h, int pad = 0)
{
    Image img(w, h, pad);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(y, x) = px(77, static_cast<uint8_t>(x), static_cast<uint8_t>(y), 200);
    return img;
}

struct Matte : run2d::PluginRun {
    Matte() : PluginRun("Mattemaker") {}
    // On an output filled first; every layer checked in again.
    PF_Err render(const Image& in, int outPad = 0)
    {
        host.input = in;
        out = Image(in.width(), in.height(), outPad);
        out.fill(px(1, 2, 3, 4));
        const PF_Err err = host.render(out);
        EXPECT_TRUE(out.guardIntact());
        EXPECT_EQ(host.checkedOut(), 0);
        EXPECT_EQ(host.badCheckins(), 0);
        return err;
    }
    // The alpha bytes of a render of an input of the given size with source red.
    std::vector<std::vector<int>> alphas(int w, int h, const Image& source)
    {
        host.setLayer(1, source);
        set("Input Channel", "2");
        EXPECT_EQ(render(numbered(w, h)), PF_Err_NONE);
        std::vector<std::vector<int>> a(h, std::vector<int>(w));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                a[y][x] = out.at(y, x).alpha;
                EXPECT_EQ(out.at(y, x).red, x);  // colour from the input
                EXPECT_EQ(out.at(y, x).green, y);
            }
        return a;
    }
};

TEST(Mattemaker, RegistersItsTable)
{
    Host host;
    ASSERT_TRUE(host.loadPlugin("Mattemaker"));
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    EXPECT_EQ(host.numParams(), 7);
    const auto& r = host.registered();
    ASSERT_EQ(r.size(), 6u);
    const PF_ParamType types[] = {PF_Param_LAYER, PF_Param_POPUP, PF_Param_CHECKBOX,
                                  PF_Param_CHECKBOX, PF_Param_FIX_SLIDER, PF_Param_FIX_SLIDER};
    const char* names[] = {"Source Alpha Layer", "Input Channel", "", "", "Cutoff", "Falloff"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r[i].uu.id, i + 1);
        EXPECT_EQ(r[i].param_type, types[i]);
        EXPECT_STREQ(r[i].name, names[i]);
    }
    EXPECT_EQ(r[0].u.ld.dephault, -1);
    EXPECT_EQ(r[1].u.pd.num_choices, 5);
    EXPECT_EQ(r[1].u.pd.dephault, 1);
    EXPECT_STREQ(r[1].u.pd.u.namesptr, "Luma|Red|Green|Blue|Alpha");
    EXPECT_STREQ(r[2].u.bd.u.nameptr, "Invert Alpha");
    EXPECT_STREQ(r[3].u.bd.u.nameptr, "Alpha as Gradient");
    for (int i : {2, 3})
        EXPECT_EQ(r[i].u.bd.dephault, 0);
    for (int i : {4, 5}) {
        EXPECT_EQ(r[i].u.fd.dephault, 0x8000);
        EXPECT_EQ(r[i].u.fd.valid_min, 0);
        EXPECT_EQ(r[i].u.fd.valid_max, 0x10000);
        EXPECT_EQ(r[i].u.fd.precision, 1);
    }
}

TEST(Mattemaker, DefaultsTakeTheLumaOfTheLayerItself)
{
    const Image in = [] {
        Image img(4, 1);
        img.at(0, 0) = px(10, 255, 0, 0);    // (255 + 0) >> 1
        img.at(0, 1) = px(0, 255, 255, 255);
        img.at(0, 2) = px(255, 0, 0, 0);
        img.at(0, 3) = px(99, 30, 200, 101);  // (200 + 30) >> 1
        return img;
    }();
    Matte m;
    ASSERT_EQ(m.render(in), PF_Err_NONE);
    const PF_Pixel want[] = {px(127, 255, 0, 0), px(255, 255, 255, 255), px(0, 0, 0, 0),
                             px(115, 30, 200, 101)};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(m.out.at(0, x), want[x]) << x;
    // One check-out of the source layer, one check-in of the same.
    ASSERT_EQ(m.host.checkLog().size(), 2u);
    EXPECT_TRUE(m.host.checkLog()[0].checkout);
    EXPECT_EQ(m.host.checkLog()[0].index, 1);
    EXPECT_FALSE(m.host.checkLog()[1].checkout);
    EXPECT_EQ(m.host.checkLog()[1].index, 1);
}

TEST(Mattemaker, AlphaOfItselfGivesTheInputBack)
{
    const Image card = fxhost::testcard(41, 27, 3);
    Matte m;
    m.set("Input Channel", "5");
    ASSERT_EQ(m.render(card, 2), PF_Err_NONE);
    EXPECT_TRUE(m.out.samePixels(card));
}

TEST(Mattemaker, ChannelInvertAndSoftCut)
{
    // Source channels of one pixel: red 100, green 192, blue 63, alpha 128.
    struct Case {
        int channel;
        bool invert, gradient;
        const char *cutoff, *falloff;
        int alpha;
    };
    const Case cases[] = {
        {kRed, false, false, "0.5", "0.5", 100},
        {kGreen, false, false, "0.5", "0.5", 192},
        {kBlue, true, false, "0.5", "0.5", 192},    // 255 - 63
        {kAlpha, false, false, "0.5", "0.5", 128},
        // Cutoff 0.5, Falloff 0.5: hi 191.25, lo 63.75.
        {kGreen, false, true, "0.5", "0.5", 255},   // at or above hi
        {kBlue, false, true, "0.5", "0.5", 0},      // below lo
        {kRed, false, true, "0.5", "0.5", 50},      // s = 36.25 / 127.5: 0.1965 * 255
        {kBlue, true, true, "0.5", "0.5", 255},     // inverted before the cut: 192
        {kAlpha, false, true, "0.5", "0", 255},     // hard cut at 127.5
        {kRed, false, true, "0.5", "0", 0},
        {kBlue, false, true, "0", "0.5", 255},      // Cutoff 0: everything
        {kGreen, false, true, "1", "0.25", 0},      // lo 255: nothing
        {kAlpha, true, true, "1", "0.001", 0},
    };
    Image source(1, 1);
    source.at(0, 0) = px(128, 100, 192, 63);
    for (const Case& c : cases) {
        Matte m;
        m.host.setLayer(1, source);
        m.set("Input Channel", std::to_string(c.channel).c_str());
        m.set(3, c.invert ? "1" : "0");
        m.set(4, c.gradient ? "1" : "0");
        m.set("Cutoff", c.cutoff);
        m.set("Falloff", c.falloff);
        ASSERT_EQ(m.render(numbered(1, 1)), PF_Err_NONE);
        EXPECT_EQ(m.out.at(0, 0), px(static_cast<uint8_t>(c.alpha), 0, 0, 200))
            << "channel " << c.channel << " invert " << c.invert << " gradient " << c.gradient
            << " cutoff " << c.cutoff << " falloff " << c.falloff;
    }
}

TEST(Mattemaker, EnlargesASmallerSourceBilinearly)
{
    // 2 x 2 on 4 x 4: step 1/4, positions 1/8, 3/8, 5/8, 7/8 of the way
    // from column 0 to column 1.
    Matte m;
    EXPECT_EQ(m.alphas(4, 4, reds({{0, 255}, {0, 255}})),
              (std::vector<std::vector<int>>(4, {31, 95, 159, 223})));

    // Rows first, then across: corners 0, 100 over 200, 40.
    Matte n;
    const auto a = n.alphas(4, 4, reds({{0, 100}, {200, 40}}));
    // (1/8, 1/8): column 0 gives 25, column 1 gives 92.5; 25 + 67.5 / 8.
    EXPECT_EQ(a[0][0], 33);
    // (7/8, 7/8): column 0 gives 175, column 1 gives 47.5; 175 - 127.5 * 7 / 8.
    EXPECT_EQ(a[3][3], 63);

    // 100 x 100 on 200 x 200: step int(99/200 * 65536) = 32440, so column 0
    // reads 16220/65536 of the way to column 1 (255 * 16220 / 65536 = 63.1).
    std::vector<std::vector<int>> big(100, std::vector<int>(100, 0));
    for (auto& r : big)
        r[1] = 255;
    Matte b;
    EXPECT_EQ(b.alphas(200, 200, reds(big))[57][0], 63);
}

TEST(Mattemaker, EnlargedLumaKeepsTheHalf)
{
    // Red pixels have luma 127.5 when enlarged; the soft cut at 0.5/0.5 turns
    // that into s = 0.5 and alpha 127.
    Image source(2, 2);
    source.fill(px(255, 255, 0, 0));
    Matte m;
    m.host.setLayer(1, source);
    m.set(4, "1");
    ASSERT_EQ(m.render(numbered(3, 5)), PF_Err_NONE);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(m.out.at(y, x).alpha, 127) << y << "," << x;
}

TEST(Mattemaker, ReducesALargerSourceByBlockMeans)
{
    // 4 x 4 on 2 x 2: 2 x 2 blocks, integer mean.
    Matte m;
    EXPECT_EQ(m.alphas(2, 2, reds({{10, 20, 0, 0}, {30, 41, 0, 3}, {1, 1, 255, 255}, {1, 2, 255, 254}})),
              (std::vector<std::vector<int>>{{25, 0}, {1, 254}}));

    // 5 on 2: step 2.5, blocks of columns 0..2 and 3..4.
    Matte n;
    EXPECT_EQ(n.alphas(2, 1, reds({{0, 30, 60, 90, 121}})), (std::vector<std::vector<int>>{{30, 105}}));

    // Larger in one direction and equal in the other: a block of one row.
    Matte e;
    EXPECT_EQ(e.alphas(2, 2, reds({{0, 4, 8, 12}, {100, 100, 0, 1}})),
              (std::vector<std::vector<int>>{{2, 10}, {100, 0}}));
}

TEST(Mattemaker, MixedSizesResampleEachAxisOnItsOwn)
{
    // 6 x 2 on 3 x 4: columns averaged in pairs, rows enlarged at 1/8, 3/8,
    // 5/8, 7/8 between the two.
    Matte m;
    EXPECT_EQ(m.alphas(3, 4, reds({{0, 0, 100, 100, 200, 201}, {255, 255, 255, 255, 0, 1}})),
              (std::vector<std::vector<int>>{{31, 119, 175}, {95, 158, 125}, {159, 196, 75}, {223, 235, 25}}));

    // 1 x 4 on 3 x 2: one column (no neighbour to its right is read), rows
    // averaged in pairs, keeping the fraction: 15 and 35.5.
    Matte n;
    EXPECT_EQ(n.alphas(3, 2, reds({{10}, {20}, {30}, {41}})),
              (std::vector<std::vector<int>>{{15, 15, 15}, {35, 35, 35}}));

    // Equal width, smaller height: the columns are read where they are.
    Matte e;
    EXPECT_EQ(e.alphas(2, 4, reds({{0, 200}, {255, 0}})),
              (std::vector<std::vector<int>>{{31, 175}, {95, 125}, {159, 75}, {223, 25}}));
}

TEST(Mattemaker, OnePixelSourcesReadNothingPastTheirEdge)
{
    struct Case { int srcW, srcH, w, h; };
    const Case cases[] = {{1, 1, 4, 3}, {1, 3, 5, 6}, {3, 1, 5, 6}, {1, 5, 4, 2}, {5, 1, 2, 4},
                          {3, 1, 3, 4}, {1, 3, 4, 3}};
    for (const Case& c : cases) {
        // Every source pixel of one value: whatever is sampled, the alpha is it.
        Image src(c.srcW, c.srcH, 0, 0);  // no guard: a read past the end faults
        src.fill(px(255, 90, 0, 0));
        Matte m;
        const auto a = m.alphas(c.w, c.h, src);
        for (const auto& r : a)
            for (int v : r)
                ASSERT_EQ(v, 90) << c.srcW << "x" << c.srcH << " on " << c.w << "x" << c.h;
    }
}

TEST(Mattemaker, SourceWithoutPixelsIsNotReadAndStillCheckedIn)
{
    for (auto wh : {std::make_pair(8, 6), std::make_pair(0, 0)}) {
        Image none(wh.first, wh.second);
        none.nullData = true;
        Matte m;
        m.host.setLayer(1, none);
        m.set(3, "1");
        const Image in = numbered(5, 4);
        ASSERT_EQ(m.render(in), PF_Err_NONE);
        EXPECT_TRUE(m.out.samePixels(in));  // no matte: the layer passes through
        ASSERT_EQ(m.host.checkLog().size(), 2u);
        EXPECT_FALSE(m.host.checkLog()[1].checkout);
    }
}

TEST(Mattemaker, EmptyOutputWritesNothingAndStillChecksIn)
{
    for (auto wh : {std::make_pair(0, 0), std::make_pair(0, 4), std::make_pair(4, 0)}) {
        Matte m;
        m.host.setLayer(1, fxhost::testcard(5, 3));
        ASSERT_EQ(m.render(Image(wh.first, wh.second)), PF_Err_NONE);
        EXPECT_EQ(m.host.checkLog().size(), 2u);
    }
}

TEST(Mattemaker, FailedCheckoutReturnsItsErrorAndTouchesNothing)
{
    Matte m;
    m.host.faults.failCheckoutIndex = 1;
    m.host.faults.error = PF_Err_OUT_OF_MEMORY;
    EXPECT_EQ(m.render(numbered(3, 3)), PF_Err_OUT_OF_MEMORY);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(m.out.at(y, x), px(1, 2, 3, 4));
    ASSERT_EQ(m.host.checkLog().size(), 1u);  // nothing checked in
    EXPECT_TRUE(m.host.checkLog()[0].checkout);
}

TEST(Mattemaker, FailedCheckinIsTheResultAfterTheWork)
{
    Matte m;
    m.host.faults.failCheckinIndex = 1;
    m.host.faults.error = PF_Err_INVALID_INDEX;
    m.set("Input Channel", "5");
    const Image in = numbered(3, 2);
    EXPECT_EQ(m.render(in), PF_Err_INVALID_INDEX);
    EXPECT_TRUE(m.out.samePixels(in));
}

TEST(Mattemaker, RowStridesOfEveryLayerAreTheirOwn)
{
    Image src = fxhost::testcard(13, 11);
    Image srcPadded = fxhost::testcard(13, 11, 7);
    for (auto wh : {std::make_pair(13, 11), std::make_pair(6, 5), std::make_pair(30, 20), std::make_pair(5, 20)}) {
        Matte a, b;
        a.host.setLayer(1, src);
        b.host.setLayer(1, srcPadded);
        ASSERT_EQ(a.render(numbered(wh.first, wh.second)), PF_Err_NONE);
        ASSERT_EQ(b.render(numbered(wh.first, wh.second, 3), 5), PF_Err_NONE);
        EXPECT_TRUE(a.out.samePixels(b.out)) << wh.first << "x" << wh.second;
    }
}

// ---- The literal rule on the same size and on larger sources ----------------

// The channel byte of one source pixel; "Luma" is (max + min) / 2, truncated.
unsigned int channelByte(const PF_Pixel& p, int channel)
{
    switch (channel) {
    case kRed: return p.red;
    case kGreen: return p.green;
    case kBlue: return p.blue;
    case kAlpha: return p.alpha;
    default: return (std::max({p.red, p.green, p.blue}) + std::min({p.red, p.green, p.blue})) / 2;
    }
}

// Source indices first..last that output index i of n averages along an axis
// of srcN >= n pixels: a 16.16 step, the block's ends rounded, clamped.
void blockOf(int i, int n, int srcN, int& first, int& last)
{
    const uint64_t step = static_cast<uint64_t>(static_cast<float>(srcN) / static_cast<float>(n) * 65536.0f);
    const int64_t hi = std::min<int64_t>((static_cast<uint64_t>(i + 1) * step - 0x8000) >> 16, srcN - 1);
    last = static_cast<int>(hi);
    first = static_cast<int>(std::min<int64_t>((static_cast<uint64_t>(i) * step + 0x8000) >> 16, hi));
}

// The input's colour with the matte byte as alpha (inverted on request): the
// pixel at the same place, or the integer mean of the block.
Image literalMatte(const Image& in, const Image& source, int channel, bool invert)
{
    Image out(in.width(), in.height());
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x) {
            int r0, r1, c0, c1;
            blockOf(y, in.height(), source.height(), r0, r1);
            blockOf(x, in.width(), source.width(), c0, c1);
            uint64_t sum = 0, count = 0;
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c, ++count)
                    sum += channelByte(source.at(r, c), channel);
            const unsigned int v = static_cast<unsigned int>(sum / count);
            out.at(y, x) = in.at(y, x);
            out.at(y, x).alpha = static_cast<uint8_t>(invert ? 255 - v : v);
        }
    return out;
}

// Few distinct bytes: ties between channels, greys, the extremes.
Image tieRich(int w, int h, unsigned seed, int pad = 0)
{
    std::mt19937 rng(seed);
    const uint8_t bytes[] = {0, 1, 2, 127, 128, 254, 255};
    auto pick = [&] { return bytes[rng() % sizeof bytes]; };
    Image img(w, h, pad);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(y, x) = px(pick(), pick(), pick(), pick());
    return img;
}

TEST(Mattemaker, SameBytesAsTheLiteralRule)
{
    Image flat(6, 4);
    flat.fill(px(201, 99, 3, 254));
    // Whole-layer blocks one short of 255 in every channel: means a hair
    // below 255 at the largest counts, either side of 2^16 pixels.
    auto nearlyFull = [](int w, int h) {
        Image img(w, h);
        img.fill(px(255, 255, 255, 255));
        img.at(h / 2, w / 3) = px(254, 254, 254, 254);
        return img;
    };
    struct Case {
        const char* name;
        Image in, source;
    };
    const Case cases[] = {
        {"same size", numbered(37, 23, 2), tieRich(37, 23, 1, 5)},
        {"same size, odd widths", numbered(7, 3), tieRich(7, 3, 2)},
        {"1x1", numbered(1, 1), tieRich(1, 1, 3)},
        {"2x1", numbered(2, 1), tieRich(2, 1, 4)},
        {"1x2", numbered(1, 2), tieRich(1, 2, 5)},
        {"flat", numbered(6, 4), flat},
        {"blocks of 1 and 2", numbered(37, 23, 1), tieRich(55, 34, 6, 3)},
        {"blocks of 3", numbered(13, 9), tieRich(39, 27, 7)},
        {"ragged blocks", numbered(9, 7), tieRich(50, 31, 8)},
        {"rows only", numbered(11, 5), tieRich(11, 17, 9)},
        {"columns only", numbered(4, 6), tieRich(23, 6, 10)},
        {"to 1x1", numbered(1, 1), tieRich(13, 7, 11)},
        {"2x1 to 1x1", numbered(1, 1), tieRich(2, 1, 12)},
        {"1x2 to 1x1", numbered(1, 1), tieRich(1, 2, 13)},
        {"to 2x1", numbered(2, 1), tieRich(7, 5, 14)},
        {"to 1x2", numbered(1, 2), tieRich(5, 7, 15)},
        {"255x255 to 1x1", numbered(1, 1), nearlyFull(255, 255)},
        {"256x256 to 1x1", numbered(1, 1), nearlyFull(256, 256)},
    };
    for (const Case& c : cases)
        for (int channel = kLuma; channel <= kAlpha; ++channel)
            for (bool invert : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " channel " + std::to_string(channel) +
                             (invert ? " inverted" : ""));
                Matte m;
                m.host.setLayer(1, c.source);
                m.set("Input Channel", std::to_string(channel));
                m.set(3, invert ? "1" : "0");
                ASSERT_EQ(m.render(c.in, 3), PF_Err_NONE);
                ASSERT_TRUE(m.out.samePixels(literalMatte(c.in, c.source, channel, invert)));
            }
}

TEST(Mattemaker, RendersInPlaceOnTheLayerItself)
{
    // Output, input and source all one image: each row is read before it is written.
    for (int channel = kLuma; channel <= kAlpha; ++channel) {
        Matte m;
        const Image card = tieRich(21, 13, 16, 2);
        m.set("Input Channel", std::to_string(channel));
        m.host.input = card;
        ASSERT_EQ(m.host.render(m.host.input), PF_Err_NONE);
        EXPECT_TRUE(m.host.input.samePixels(literalMatte(card, card, channel, false))) << channel;
    }
}

}  // namespace

TEST(Mattemaker, OwnLayerSmallerThanTheOutputReadsAsPadded)
{
    // A 2 x 1 grey input under a 4 x 1 output: the source left as the layer
    // itself is the input as every other read sees it, transparent black
    // beyond its size, not the host's 2 x 1 stretched over the output.
    Matte m;
    m.host.input = Image(2, 1);
    m.host.input.fill(px(255, 200, 200, 200));
    m.out = Image(4, 1);
    m.out.fill(px(1, 2, 3, 4));
    ASSERT_EQ(m.host.render(m.out), PF_Err_NONE);
    EXPECT_EQ(m.host.checkedOut(), 0);
    const PF_Pixel want[] = {px(200, 200, 200, 200), px(200, 200, 200, 200), px(0, 0, 0, 0),
                             px(0, 0, 0, 0)};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(m.out.at(0, x), want[x]) << x;

    // Another layer with those pixels is still stretched over the output.
    Matte n;
    n.host.setLayer(1, m.host.input);
    n.host.input = Image(2, 1);
    n.host.input.fill(px(9, 0, 0, 0));
    n.out = Image(4, 1);
    ASSERT_EQ(n.host.render(n.out), PF_Err_NONE);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(n.out.at(0, x).alpha, 200) << x;
}
