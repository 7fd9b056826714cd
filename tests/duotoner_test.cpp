// Duotoner: its parameter table (three colours under one id), the low - tint
// - high ramp on pixels worked out by hand, the mix with the original, the
// region of interest, and every byte against the rule applied pixel by pixel.
#include "engine/image.h"
#include "tests/support/filters_reference.h"
#include "tests/support/run2d.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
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

// ---- The literal rule ---------------------------------------------------------
//
// Every pixel on its own, from the parameters as the render sees them: the
// channel value, the ramp colour of its half, the weight of the effect (the
// ROI mask built as a rectangle and box-filtered sample by sample) and the
// mix with the pixel's own colour.

Image literalDuo(Host& host, const Image& in)
{
    auto fixed = [&](int i) { return static_cast<float>(host.param(i).u.fd.value) * 1.52587890625e-05f; };
    auto colour = [&](int i, float c[3]) {
        const PF_Pixel p = host.param(i).u.cd.value;
        c[0] = p.red / 255.0f;
        c[1] = p.green / 255.0f;
        c[2] = p.blue / 255.0f;
    };
    float tint[3], high[3], low[3];
    colour(1, tint);
    colour(3, high);
    colour(4, low);
    const float position = fixed(5), mix = fixed(14);
    const int channel = host.param(6).u.pd.value;
    const bool roi = host.param(9).u.bd.value != 0;

    const int W = in.width(), H = in.height();
    CVornImageMap mask, softened;
    if (roi) {
        mask.fAllocMem(W, H);
        mask.fZeroOutMap();
        softened.fAllocMem(W, H);
        softened.fZeroOutMap();
        auto whole = [](PF_Fixed v) { return static_cast<int>(std::floor(v / 65536.0)); };
        const PF_PointDef c1 = host.param(10).u.td, c2 = host.param(11).u.td;
        const int x0 = std::max(std::min(whole(c1.x_value), whole(c2.x_value)), 0);
        const int x1 = std::min(std::max(whole(c1.x_value), whole(c2.x_value)), W);
        const int y0 = std::max(std::min(whole(c1.y_value), whole(c2.y_value)), 0);
        const int y1 = std::min(std::max(whole(c1.y_value), whole(c2.y_value)), H);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 4; ++c)
                    filters_reference::put(mask, y, x, c, false, 255);
        filters_reference::refBox(mask, softened, host.param(12).u.sd.value, false);
    }

    Image out(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const PF_Pixel p = in.at(y, x);
            const float rgb[3] = {IntToFloatArray[p.red] * (1.0f / 255.0f), IntToFloatArray[p.green] * (1.0f / 255.0f),
                                  IntToFloatArray[p.blue] * (1.0f / 255.0f)};
            float v = 0.5f * (std::min({rgb[0], rgb[1], rgb[2]}) + std::max({rgb[0], rgb[1], rgb[2]}));
            if (channel >= 2 && channel <= 4)
                v = rgb[channel - 2];
            const float *a, *b;
            float weight;
            if (v <= position) {
                weight = 0.0f;
                if (v >= 0.0f) {
                    const float t = v == position ? 1.0f : v / position;
                    weight = t * t * (3.0f - 2.0f * t);
                }
                a = tint;
                b = low;
            } else {
                weight = 1.0f;
                if (v <= 1.0f) {
                    const float t = (v - position) / (1.0f - position);
                    weight = t * t * (3.0f - 2.0f * t);
                }
                a = high;
                b = tint;
            }
            const float X = roi ? mix * (filters_reference::chan(softened, y, x, 0, false) / 255.0f) : mix;
            uint8_t o[3];
            for (int c = 0; c < 3; ++c) {
                const float ramp = a[c] * weight + b[c] * (1.0f - weight);
                o[c] = static_cast<uint8_t>(imageTrunc((ramp * X + rgb[c] * (1.0f - X)) * 255.0f) & 0xFF);
            }
            out.at(y, x) = px(p.alpha, o[0], o[1], o[2]);
        }
    return out;
}

TEST(Duotoner, SameBytesAsTheLiteralRule)
{
    using Settings = std::vector<std::pair<std::string, std::string>>;
    std::vector<Settings> all = {
        {},
        {{"14", "0"}},
        {{"14", "0.37"}},
        {{"5", "0"}},
        {{"5", "1"}},
        {{"5", "0.3"}, {"1", "255,0,255,7"}, {"3", "255,255,255,255"}, {"4", "255,0,0,0"}},
        // The region: inside, partly outside, empty, softened near and across the edges.
        {{"9", "1"}},
        {{"9", "1"}, {"10", "-3,5"}, {"11", "9,80"}, {"12", "3"}, {"14", "0.8"}},
        {{"9", "1"}, {"10", "4,4"}, {"11", "4,4"}, {"12", "2"}},
        {{"9", "1"}, {"10", "2,1"}, {"11", "30,12"}, {"12", "10"}, {"6", "3"}},
    };
    for (int c = 2; c <= 4; ++c)
        all.push_back({{"6", std::to_string(c)}, {"5", "0.6"}});

    const std::vector<std::pair<std::string, Image>> inputs = run2d::compareInputs();
    for (const Settings& settings : all) {
        Duo d;
        std::string name;
        for (const auto& kv : settings) {
            d.set(kv.first, kv.second);
            name += kv.first + "=" + kv.second + " ";
        }
        for (const auto& input : inputs) {
            SCOPED_TRACE(name + "on " + input.first);
            // Rendered first: the host places the default corners on the layer it renders.
            const Image& got = d.render(input.second, 2);
            const Image want = literalDuo(d.host, input.second);
            ASSERT_TRUE(got.samePixels(want));

            // In place: the output is the input's own memory.
            d.host.input = input.second;
            ASSERT_EQ(d.host.render(d.host.input), PF_Err_NONE);
            ASSERT_TRUE(d.host.input.samePixels(want));
        }
    }
}

}  // namespace
