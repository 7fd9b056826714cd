// Duotoner: its parameter table (three colours under one id), the low - tint
// - high ramp on pixels worked out by hand, the mix with the original and the
// region of interest.
#include "tests/support/run2d.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using fxhost::Host;
using fxhost::Image;
using fxhost::px;

namespace {

enum { kLuma = 1, kRed = 2, kGreen = 3, kBlue = 4 };

const PF_Pixel kBlack = px(255, 0, 0, 0), kWhite = px(255, 255, 255, 255), kRedPx = px(255, 255, 0, 0);

using run2d::row;

struct Duo : run2d::PluginRun {
    Duo() : PluginRun("Duotoner") {}
};

TEST(Duotoner, RegistersItsTable)
{
    Host host;
    ASSERT_TRUE(host.loadPlugin("Duotoner"));
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    EXPECT_EQ(host.numParams(), 15);
    struct Row { int id; PF_ParamType type; const char* name; };
    const Row rows[] = {
        {1, PF_Param_COLOR, "Tint Color"},         {2, PF_Param_GROUP_START, "Advanced Settings"},
        {1, PF_Param_COLOR, "High Color"},         {1, PF_Param_COLOR, "Low Color"},
        {5, PF_Param_FIX_SLIDER, "Tint Position"}, {6, PF_Param_POPUP, "Input Channel"},
        {7, PF_Param_GROUP_END, "Advanced Settings"}, {9, PF_Param_GROUP_START, "ROI"},
        {10, PF_Param_CHECKBOX, "Use ROI"},        {11, PF_Param_POINT, "Corner 1"},
        {12, PF_Param_POINT, "Corner 2"},          {13, PF_Param_SLIDER, "Soften"},
        {14, PF_Param_GROUP_END, "ROI"},           {8, PF_Param_FIX_SLIDER, "Mix With Original"},
    };
    const auto& r = host.registered();
    ASSERT_EQ(r.size(), sizeof rows / sizeof rows[0]);
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].uu.id, rows[i].id) << "row " << i + 1;
        EXPECT_EQ(r[i].param_type, rows[i].type) << "row " << i + 1;
        EXPECT_STREQ(r[i].name, rows[i].name) << "row " << i + 1;
    }
    EXPECT_EQ(r[0].u.cd.dephault, px(255, 220, 165, 50));
    EXPECT_EQ(r[2].u.cd.dephault, px(255, 242, 222, 179));
    EXPECT_EQ(r[3].u.cd.dephault, px(255, 29, 21, 5));
    EXPECT_EQ(r[4].u.fd.dephault, 0x8000);
    EXPECT_EQ(r[4].u.fd.precision, 2);
    EXPECT_EQ(r[5].u.pd.num_choices, 4);
    EXPECT_EQ(r[5].u.pd.dephault, 1);
    EXPECT_STREQ(r[5].u.pd.u.namesptr, "Luma|Red|Green|Blue");
    EXPECT_EQ(r[8].u.bd.dephault, 0);
    EXPECT_STREQ(r[8].u.bd.u.nameptr, "Use ROI");
    EXPECT_EQ(r[9].u.td.x_dephault, 25 << 16);
    EXPECT_EQ(r[10].u.td.y_dephault, 75 << 16);
    EXPECT_EQ(r[11].u.sd.valid_max, 10);
    EXPECT_EQ(r[11].u.sd.dephault, 0);
    EXPECT_EQ(r[13].u.fd.dephault, 0x10000);
    EXPECT_EQ(r[13].u.fd.precision, 2);
}

TEST(Duotoner, RampHitsItsThreeColours)
{
    // Defaults (position 0.5, luma): black is low, white high, pure red
    // (luma exactly 0.5) the tint. Alpha is copied, also where it is 0.
    Duo d;
    const Image& out = d.render(row({kBlack, kWhite, kRedPx, px(0, 0, 0, 0)}));
    EXPECT_EQ(out.at(0, 0), px(255, 29, 21, 5));
    EXPECT_EQ(out.at(0, 1), px(255, 242, 222, 179));
    EXPECT_EQ(out.at(0, 2), px(255, 220, 165, 50));
    EXPECT_EQ(out.at(0, 3), px(0, 29, 21, 5));
}

TEST(Duotoner, TintPositionAndChannel)
{
    // Low (29, 22, 5) and high (243, 222, 179) make every half-way mix end in
    // .5, so each expected byte is a clean truncation.
    struct Case {
        const char* position;
        int channel;
        PF_Pixel in, want;
    };
    const Case cases[] = {
        // Position 1: all lower half, t = v. Luma 0.5: L 0.5, (tint + low) / 2.
        {"1", kLuma, kRedPx, px(255, 124, 93, 27)},
        {"1", kLuma, kWhite, px(255, 220, 165, 50)},   // v = position: the tint
        {"1", kLuma, kBlack, px(255, 29, 22, 5)},
        // Position 0: all upper half, t = v; v = 0 is the tint.
        {"0", kLuma, kRedPx, px(255, 231, 193, 114)},  // (high + tint) / 2
        {"0", kLuma, kBlack, px(255, 220, 165, 50)},
        {"0", kLuma, kWhite, px(255, 243, 222, 179)},
        // The channel picks v: green 1 is high, red 0 low.
        {"0.5", kGreen, px(255, 0, 255, 0), px(255, 243, 222, 179)},
        {"0.5", kRed, px(255, 0, 255, 0), px(255, 29, 22, 5)},
        {"0.5", kBlue, px(255, 0, 255, 0), px(255, 29, 22, 5)},
        {"0.5", kLuma, px(255, 0, 255, 0), px(255, 220, 165, 50)},
    };
    for (const Case& c : cases) {
        Duo d;
        d.set("Low Color", "255,29,22,5");
        d.set("High Color", "255,243,222,179");
        d.set("Tint Position", c.position);
        d.set("Input Channel", std::to_string(c.channel));
        EXPECT_EQ(d.render(row({c.in})).at(0, 0), c.want)
            << "position " << c.position << " channel " << c.channel;
    }
}

TEST(Duotoner, MixWeighsTheRampAgainstTheInput)
{
    const Image card = fxhost::testcard(33, 19, 2);
    Duo d;
    d.set("Mix With Original", "0");
    EXPECT_TRUE(d.render(card, 3).samePixels(card));

    // Half: black becomes half the low colour, (14.5, 10.5, 2.5).
    d.set("Mix With Original", "0.5");
    EXPECT_EQ(d.render(row({kBlack})).at(0, 0), px(255, 14, 10, 2));
}

// Pixels recoloured by a render of a black W x H layer with the ROI on.
std::vector<std::vector<bool>> roiCover(int W, int H, const std::string& c1, const std::string& c2)
{
    Image black(W, H);
    black.fill(kBlack);
    Duo d;
    d.set("Use ROI", "1");
    d.set("Corner 1", c1);
    d.set("Corner 2", c2);
    const Image& out = d.render(black);
    std::vector<std::vector<bool>> cover(H, std::vector<bool>(W));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const PF_Pixel p = out.at(y, x);
            EXPECT_TRUE(p == kBlack || p == px(255, 29, 21, 5)) << y << "," << x;
            cover[y][x] = p != kBlack;
        }
    return cover;
}

std::vector<std::vector<bool>> rect(int W, int H, int x0, int y0, int x1, int y1)
{
    std::vector<std::vector<bool>> cover(H, std::vector<bool>(W));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            cover[y][x] = x >= x0 && x < x1 && y >= y0 && y < y1;
    return cover;
}

TEST(Duotoner, RegionOfInterestCorners)
{
    // Crossed corners span the same rectangle; the high corner is excluded.
    EXPECT_EQ(roiCover(16, 48, "10,20", "5,40"), rect(16, 48, 5, 20, 10, 40));
    EXPECT_EQ(roiCover(16, 48, "5,40", "10,20"), rect(16, 48, 5, 20, 10, 40));
    // Equal corners: nothing is recoloured.
    EXPECT_EQ(roiCover(16, 12, "7,7", "7,7"), rect(16, 12, 0, 0, 0, 0));
    // Beyond the layer on every side: all of it.
    EXPECT_EQ(roiCover(16, 12, "-50,-50", "66,62"), rect(16, 12, 0, 0, 16, 12));
    // Partly beyond; a fraction below 0 counts as -1.
    EXPECT_EQ(roiCover(16, 12, "-0.5,3.9", "20,8"), rect(16, 12, 0, 3, 16, 8));
    // Wholly outside: nothing.
    EXPECT_EQ(roiCover(16, 12, "20,0", "30,12"), rect(16, 12, 0, 0, 0, 0));
}

TEST(Duotoner, DefaultCornersRecolourTheMiddleHalf)
{
    Image black(8, 12);
    black.fill(kBlack);
    Duo d;
    d.set("Use ROI", "1");
    const Image& out = d.render(black);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 9;
            EXPECT_EQ(out.at(y, x), inside ? px(255, 29, 21, 5) : kBlack) << y << "," << x;
        }
}

TEST(Duotoner, SoftenedRegionWeighsTheRamp)
{
    // Rectangle over columns 10.. of a 40 x 40 layer, softened by 3: at
    // column 10 four of the seven window columns lie inside, mask byte
    // 4 * 7 * 255 / 49 = 145. Black input, low colour weighed by 145/255.
    Image black(40, 40);
    black.fill(kBlack);
    Duo d;
    d.set("Use ROI", "1");
    d.set("Corner 1", "10,-50");
    d.set("Corner 2", "90,90");
    d.set("Soften", "3");
    const Image& out = d.render(black);
    EXPECT_EQ(out.at(20, 10), px(255, 16, 11, 2));
    EXPECT_EQ(out.at(20, 6), kBlack);                 // window wholly outside
    EXPECT_EQ(out.at(20, 13), px(255, 29, 21, 5));    // wholly inside
}

TEST(Duotoner, RowStridesAreEachLayersOwn)
{
    const Image plain = fxhost::testcard(29, 13);
    const Image padded = fxhost::testcard(29, 13, 5);
    Duo a, b;
    a.set("Use ROI", "1");
    b.set("Use ROI", "1");
    a.render(plain);
    b.render(padded, 3);
    EXPECT_TRUE(a.out.samePixels(b.out));
}

}  // namespace
