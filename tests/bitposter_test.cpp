// Bitposter: its byte rule on its own, and renders through the test host on
// small fixtures worked out by hand.
#include "effects2d/Bitposter/bitposter.h"
#include "tests/support/composite_reference.h"
#include "tests/support/run2d.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using fxhost::Host;
using fxhost::Image;
using fxhost::px;

namespace {

int apply(int action, int amount, int c)
{
    uint8_t table[256];
    bitposter::buildActionTable(action, amount, table);
    return table[c];
}

TEST(BitposterRule, ActionsOnOneByte)
{
    using namespace bitposter;
    struct Case { int action, amount, in, out; };
    const Case cases[] = {
        {kReduceColors, 6, 183, 170},   // (183 & 0xC0) | (2 * 21)
        {kReduceColors, 2, 183, 182},   // top bits 1, 0 copied into the low two
        {kReduceColors, 4, 0x9C, 0x99}, // 16 levels: the high nibble twice
        {kReduceColors, 5, 255, 252},   // 8 levels top out at 7 * 36
        {kReduceColors, 7, 128, 255},   {kReduceColors, 7, 127, 0},
        {kReduceColors, 15, 128, 255},  // stops at 7
        {kMaskOutLower, 3, 0xFF, 0xF8}, {kMaskOutHigher, 3, 0xFF, 0x1F},
        {kOrInLower, 3, 0x40, 0x47},    {kOrInHigher, 1, 5, 133},
        {kOrInHigher, 3, 5, 0xE5},      {kShiftLeft, 1, 200, 144},
        {kShiftRight, 2, 200, 50},      {kInvert, 6, 200, 55},
        // 8 or more: shifts and masks empty the byte, the or-ins fill it.
        {kMaskOutLower, 8, 0xFF, 0},    {kMaskOutHigher, 9, 0xFF, 0},
        {kShiftLeft, 15, 0xFF, 0},      {kShiftRight, 8, 0xFF, 0},
        {kOrInLower, 8, 0, 255},        {kOrInLower, 15, 0, 255},
        {kOrInHigher, 8, 0, 255},       {kOrInHigher, 15, 0, 255},
        // No such action (a host sending 9): the byte passes.
        {9, 6, 77, 77},                 {0, 6, 77, 77},
    };
    for (const Case& c : cases)
        EXPECT_EQ(apply(c.action, c.amount, c.in), c.out)
            << "action " << c.action << " amount " << c.amount << " on " << c.in;
}

TEST(BitposterRule, AmountZeroLeavesAllButInvert)
{
    for (int action = 1; action <= 8; ++action)
        for (int c = 0; c < 256; ++c)
            ASSERT_EQ(apply(action, 0, c), action == bitposter::kInvert ? 255 - c : c)
                << "action " << action << " on " << c;
}

TEST(BitposterRule, ReduceColorsLevels)
{
    struct Case { int amount; std::set<int> levels; };
    std::set<int> sixteen;
    for (int k = 0; k < 16; ++k)
        sixteen.insert(17 * k);
    const Case cases[] = {
        {4, sixteen},
        {5, {0, 36, 72, 108, 144, 180, 216, 252}},
        {6, {0, 85, 170, 255}},
        {7, {0, 255}},
        {12, {0, 255}},
    };
    for (const Case& c : cases) {
        std::set<int> got;
        for (int v = 0; v < 256; ++v)
            got.insert(apply(bitposter::kReduceColors, c.amount, v));
        EXPECT_EQ(got, c.levels) << "amount " << c.amount;
    }
}

// The bitwise steps the render runs four pixels at a time are the table, for
// every action (and values beyond them), every amount in and out of range,
// and every byte.
TEST(BitposterRule, BitStepsAreTheTable)
{
    for (int action = -1; action <= 10; ++action)
        for (int amount = -3; amount <= 18; ++amount) {
            const bitposter::BitSteps steps = bitposter::bitSteps(action, amount);
            for (int c = 0; c < 256; ++c)
                ASSERT_EQ(steps.apply(c), apply(action, amount, c)) << "action " << action << " amount " << amount
                                                                    << " on " << c;
        }
}

struct Poster : run2d::PluginRun {
    explicit Poster(const Image& input) : PluginRun("Bitposter") { host.input = input; }
};

Image uniform(int w, int h, PF_Pixel p)
{
    Image img(w, h);
    img.fill(p);
    return img;
}

// Opaque, red 0, 10, ..., 80 row by row; green and blue fixed.
Image ramp3x3()
{
    Image img(3, 3);
    for (int i = 0; i < 9; ++i)
        img.at(i / 3, i % 3) = px(255, static_cast<uint8_t>(10 * i), 64, 10);
    return img;
}

TEST(Bitposter, DefaultsReduceToFourLevelsSoftened)
{
    // Reduce Colors 6: 183 -> 170, 64 -> 85, 10 -> 0; a uniform image is
    // unchanged by the default 3 x 3 soften; at mix 1 the effect is the output.
    Poster p(uniform(4, 3, px(255, 183, 64, 10)));
    ASSERT_EQ(p.render(), PF_Err_NONE);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(p.out.at(y, x), px(255, 170, 85, 0)) << y << "," << x;
}

TEST(Bitposter, SoftenOneAveragesTheEffect)
{
    // Invert gives red 255, 245, ..., 175; the 3 x 3 mean at the corner is
    // (255 + 245 + 225 + 215) / 4, at the centre (2295 - 360) / 9.
    Poster p(ramp3x3());
    p.set("Action", "8");
    ASSERT_EQ(p.render(), PF_Err_NONE);
    EXPECT_EQ(p.out.at(0, 0), px(255, 235, 191, 245));
    EXPECT_EQ(p.out.at(1, 1), px(255, 215, 191, 245));
    EXPECT_EQ(p.out.at(2, 2), px(255, 195, 191, 245));

    Poster sharp(ramp3x3());
    sharp.set("Action", "8");
    sharp.set("Soften", "0");
    ASSERT_EQ(sharp.render(), PF_Err_NONE);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(sharp.out.at(i / 3, i % 3), px(255, static_cast<uint8_t>(255 - 10 * i), 191, 245));
}

TEST(Bitposter, RoiLimitsTheEffect)
{
    // Invert, no soften, over opaque 10, 20, 30: inside the ROI 245, 235, 225.
    const PF_Pixel in = px(255, 10, 20, 30), inverted = px(255, 245, 235, 225);
    struct Case { const char* c1; const char* c2; int x0, x1, y0, y1; };
    const Case cases[] = {
        {"4,1", "2,3", 2, 4, 1, 3},     // crossed corners: columns 2..3, rows 1..2
        {"3,3", "3,3", 0, 0, 0, 0},     // equal corners: the input everywhere
        {"-50,-50", "56,55", 0, 6, 0, 5},  // beyond the layer: everywhere
    };
    for (const Case& c : cases) {
        Poster p(uniform(6, 5, in));
        p.set("Action", "8");
        p.set("Soften", "0");
        p.set("Use ROI", "1");
        p.set("Corner 1", c.c1);
        p.set("Corner 2", c.c2);
        ASSERT_EQ(p.render(), PF_Err_NONE);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(p.out.at(y, x), inside ? inverted : in)
                    << c.c1 << " " << c.c2 << " at " << y << "," << x;
            }
    }
}

TEST(Bitposter, RoiSoftenFeathersTheMask)
{
    // The rectangle columns 2..9 of a 10 x 1 strip softened by 1: column 1
    // weighs 1/3 (mask 85), column 2 2/3 (170). Red 0 inverted to 255.
    Poster p(uniform(10, 1, px(255, 0, 0, 0)));
    p.set("Action", "8");
    p.set("Soften", "0");
    p.set("Use ROI", "1");
    p.set("Corner 1", "2,0");
    p.set("Corner 2", "10,1");
    ASSERT_TRUE(p.host.set(p.host.findParam("ROI") + 4, "1"));  // the ROI's own "Soften"
    ASSERT_EQ(p.render(), PF_Err_NONE);
    EXPECT_EQ(p.out.at(0, 0).red, 0);
    EXPECT_EQ(p.out.at(0, 1).red, 85);   // 255 * (85 / 255)
    EXPECT_EQ(p.out.at(0, 2).red, 170);
    EXPECT_EQ(p.out.at(0, 3).red, 255);
}

TEST(Bitposter, MixAndTransparency)
{
    // Mix 0: the input over itself, so an opaque input comes back.
    Poster mix0(ramp3x3());
    mix0.set("Action", "8");
    mix0.set("Mix With Original", "0");
    ASSERT_EQ(mix0.render(), PF_Err_NONE);
    EXPECT_TRUE(mix0.out.samePixels(mix0.host.input));

    // Mix 0.5 of inverted red 0 over red 0: 255 * 0.5.
    Poster half(uniform(2, 2, px(255, 0, 0, 0)));
    half.set("Action", "8");
    half.set("Mix With Original", "0.5");
    ASSERT_EQ(half.render(), PF_Err_NONE);
    EXPECT_EQ(half.out.at(1, 1), px(255, 127, 127, 127));

    // A transparent input pixel keeps alpha 0 through the effect.
    Poster clear(uniform(3, 3, px(0, 50, 60, 70)));
    clear.set("Soften", "0");
    ASSERT_EQ(clear.render(), PF_Err_NONE);
    EXPECT_EQ(clear.out.at(1, 1).alpha, 0);
}

// Every action and amount on rows holding every byte in each channel, 259
// pixels wide so the last ones fall outside a group of four, with alpha 255,
// 0 and in between: the output is the literal composite of the table's effect.
TEST(Bitposter, EveryByteOfEveryAction)
{
    const int W = 259, H = 5;
    const int alphas[H] = {255, 255, 0, 77, 255};
    Image in(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            in.at(y, x) = px(static_cast<uint8_t>(alphas[y]), static_cast<uint8_t>(x + y),
                             static_cast<uint8_t>(255 - x), static_cast<uint8_t>(x * 7 + y));
    for (int action = 1; action <= 8; ++action)
        for (int amount : {0, 1, 2, 3, 4, 5, 6, 7, 8, 15}) {
            uint8_t table[256];
            bitposter::buildActionTable(action, amount, table);
            CVornImageMap effect;
            effect.fAllocMem(W, H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const PF_Pixel p = in.at(y, x);
                    unsigned char* e = effect.data + (static_cast<size_t>(y) * W + x) * 4;
                    e[0] = table[p.red];
                    e[1] = table[p.green];
                    e[2] = table[p.blue];
                    e[3] = p.alpha;
                }
            Image want(W, H);
            Image input = in;
            PF_LayerDef wantLd = want.layer(), inLd = input.layer();
            composite_reference::refComposite(&effect, nullptr, &wantLd, inLd, 1, compositeNormal, 1.0f, false);

            Poster p(in);
            p.set("Action", std::to_string(action));
            p.set("Amount", std::to_string(amount));
            p.set("Soften", "0");
            ASSERT_EQ(p.render(), PF_Err_NONE);
            ASSERT_TRUE(p.out.samePixels(want)) << "action " << action << " amount " << amount;
        }
}

TEST(Bitposter, StridesAndDegenerateLayers)
{
    // Padded rows on either side give the same pixels.
    Image padded(7, 5, 3);
    Image plain(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            padded.at(y, x) = plain.at(y, x) = px(255, static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 50), 9);
    Poster a(plain), b(padded);
    ASSERT_EQ(a.render(), PF_Err_NONE);
    ASSERT_EQ(b.render(2), PF_Err_NONE);
    EXPECT_TRUE(a.out.samePixels(b.out));
    EXPECT_TRUE(b.out.guardIntact());

    // No input pixels, or an input smaller than the output: read as
    // transparent black outside its own size, and every output pixel written.
    const PF_Pixel marker = px(1, 2, 3, 4);
    for (int missing = 0; missing < 2; ++missing) {
        Poster p(uniform(4, 4, px(255, 9, 9, 9)));
        Image padded = uniform(4, 4, px(0, 0, 0, 0));
        if (missing) {
            p.host.input.nullData = true;
        } else {
            p.host.input = uniform(3, 4, px(255, 9, 9, 9));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 3; ++x)
                    padded.at(y, x) = px(255, 9, 9, 9);
        }
        Image out(4, 4);
        out.fill(marker);
        ASSERT_EQ(p.host.render(out), PF_Err_NONE);
        Poster q(padded);
        ASSERT_EQ(q.render(), PF_Err_NONE);
        EXPECT_TRUE(out.samePixels(q.out)) << (missing ? "no pixels" : "3x4 input");
        EXPECT_TRUE(out.guardIntact());
    }
    for (auto wh : {std::make_pair(0, 0), std::make_pair(0, 3), std::make_pair(3, 0)}) {
        Poster p(Image(wh.first, wh.second));
        ASSERT_EQ(p.render(), PF_Err_NONE);
        EXPECT_TRUE(p.out.guardIntact());
    }
}

}  // namespace
