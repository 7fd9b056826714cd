// Huesieve: its parameter table and its colour keeping, checked on a few
// pixels whose results follow from the HLS arithmetic by hand.
#include "effects2d/Huesieve/hls.h"
#include "engine/image.h"
#include "tests/support/run2d.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using fxhost::Host;
using fxhost::Image;
using fxhost::px;

namespace {

using run2d::row;

struct Sieve : run2d::PluginRun {
    Sieve() : PluginRun("Huesieve") {}
};

TEST(Huesieve, RegistersItsTable)
{
    Host host;
    ASSERT_TRUE(host.loadPlugin("Huesieve"));
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    EXPECT_EQ(host.numParams(), 24);

    struct Row { int id; PF_ParamType type; const char* name; const char* text; };
    const Row rows[] = {
        {1, PF_Param_COLOR, "Color To Keep", nullptr},
        {2, PF_Param_FIX_SLIDER, "Spread", nullptr},
        {3, PF_Param_FIX_SLIDER, "Falloff", nullptr},
        {4, PF_Param_FIX_SLIDER, "Strength", nullptr},
        {5, PF_Param_POPUP, "Channel To Match", "HLS|HL|HS|LS|H|L|S|RGB|RG|RB|GB|R|G|B"},
        {6, PF_Param_CHECKBOX, "Invert", ""},
        {7, PF_Param_GROUP_START, "More Colors", nullptr},
        {8, PF_Param_CHECKBOX, "", "Use 2nd Keep Color"},
        {9, PF_Param_COLOR, "2nd Keep Color", nullptr},
        {10, PF_Param_FIX_SLIDER, "Spread", nullptr},
        {11, PF_Param_FIX_SLIDER, "Falloff", nullptr},
        {12, PF_Param_POPUP, "2nd Channel To Match", "HLS|HL|HS|LS|H|L|S|RGB|RG|RB|GB|R|G|B"},
        {13, PF_Param_CHECKBOX, "", "Use 3rd Keep Color"},
        {14, PF_Param_COLOR, "3rd Keep Color", nullptr},
        {15, PF_Param_FIX_SLIDER, "Spread", nullptr},
        {16, PF_Param_FIX_SLIDER, "Falloff", nullptr},
        {17, PF_Param_POPUP, "3rd Channel To Match", "HLS|HL|HS|LS|H|L|S|RGB|RG|RB|GB|R|G|B"},
        {18, PF_Param_CHECKBOX, "", "Use 4th Keep Color"},
        {19, PF_Param_COLOR, "4th Keep Color", nullptr},
        {20, PF_Param_FIX_SLIDER, "Spread", nullptr},
        {21, PF_Param_FIX_SLIDER, "Falloff", nullptr},
        {22, PF_Param_POPUP, "4th Channel To Match", "HLS|HL|HS|LS|H|L|S|RGB|RG|RB|GB|R|G|B"},
        {23, PF_Param_GROUP_END, "More Colors", nullptr},
    };
    const auto& reg = host.registered();
    ASSERT_EQ(reg.size(), sizeof rows / sizeof rows[0]);
    for (size_t i = 0; i < reg.size(); ++i) {
        const Row& r = rows[i];
        const PF_ParamDef& d = reg[i];
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(d.uu.id, r.id);
        EXPECT_EQ(d.param_type, r.type);
        EXPECT_STREQ(d.name, r.name);
        switch (r.type) {
        case PF_Param_COLOR:
            EXPECT_EQ(d.u.cd.dephault, px(255, 220, 165, 50));
            break;
        case PF_Param_FIX_SLIDER:
            EXPECT_EQ(d.u.fd.valid_min, 0);
            EXPECT_EQ(d.u.fd.valid_max, 0x10000);
            EXPECT_EQ(d.u.fd.slider_max, 0x10000);
            EXPECT_EQ(d.u.fd.dephault, r.id == 4 ? 0x10000 : 0x2000);
            EXPECT_EQ(d.u.fd.precision, 1);
            break;
        case PF_Param_POPUP:
            EXPECT_EQ(d.u.pd.num_choices, 14);
            EXPECT_EQ(d.u.pd.dephault, 1);
            EXPECT_STREQ(d.u.pd.u.namesptr, r.text);
            break;
        case PF_Param_CHECKBOX:
            EXPECT_EQ(d.u.bd.dephault, 0);
            EXPECT_STREQ(d.u.bd.u.nameptr, r.text);
            break;
        default:
            break;
        }
    }
}

TEST(Huesieve, DefaultsKeepTheColourAndGreyTheRest)
{
    // The keep colour itself (D = 0) and pure blue (far in hue: w = 1, s' = 0,
    // lightness 0.5 -> 127). Alpha is copied, even where it is 0.
    Sieve s;
    const Image& out = s.render(row({px(200, 220, 165, 50), px(255, 0, 0, 255), px(0, 0, 0, 255),
                                     px(9, 128, 128, 128)}));
    EXPECT_EQ(out.at(0, 0), px(200, 220, 165, 50));
    EXPECT_EQ(out.at(0, 1), px(255, 127, 127, 127));
    EXPECT_EQ(out.at(0, 2), px(0, 127, 127, 127));
    EXPECT_EQ(out.at(0, 3), px(9, 128, 128, 128));  // grey has no saturation to lose
}

TEST(Huesieve, SmoothWeightHalvesTheSaturationMidway)
{
    // "R": D = |1 - 0| = 1 for a pixel without red against a red keep colour.
    // Spread 0.5, Falloff 1: u = 0.5, w = 0.5, so pure green (h 1/3, l 0.5,
    // s 1) gets s' 0.5: m2 0.75, m1 0.25 -> (63, 191, 63).
    Sieve s;
    s.set("Color To Keep", "255,255,0,0");
    s.set(2, "0.5");
    s.set(3, "1");
    s.set("Channel To Match", "12");
    const Image& out = s.render(row({px(255, 0, 255, 0)}));
    EXPECT_EQ(out.at(0, 0), px(255, 63, 191, 63));

    // Inverted, the weight 1 - w is the same here.
    s.set("Invert", "1");
    EXPECT_EQ(s.render(row({px(255, 0, 255, 0)})).at(0, 0), px(255, 63, 191, 63));
}

TEST(Huesieve, SpreadAndFalloffZeroGreyEverythingUnlessInverted)
{
    const Image card = fxhost::testcard(37, 21, 2);
    Sieve s;
    s.set(2, "0");
    s.set(3, "0");
    const Image& grey = s.render(card, 3);
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width(); ++x) {
            const PF_Pixel p = grey.at(y, x);
            ASSERT_TRUE(p.red == p.green && p.green == p.blue) << y << "," << x;
            ASSERT_EQ(p.alpha, card.at(y, x).alpha);
        }

    s.set("Invert", "1");
    EXPECT_TRUE(s.render(card, 1).samePixels(card));
}

TEST(Huesieve, StrengthZeroLeavesSaturation)
{
    // Pure colours survive the trip through HLS and back unchanged.
    Sieve s;
    s.set("Strength", "0");
    const Image in = row({px(255, 255, 0, 0), px(255, 0, 255, 0), px(255, 0, 0, 255), px(7, 255, 255, 0)});
    EXPECT_TRUE(s.render(in).samePixels(in));
}

TEST(Huesieve, HueDistanceWrapsAroundRed)
{
    // Keep (255, 0, 51): hue 1 - 1/30. Pixel (255, 51, 0): hue 1/30. Around
    // the circle they are 2 * 1/15 = 0.133 apart, inside a Spread of 0.2;
    // the straight difference (1.87) would grey the pixel.
    Sieve s;
    s.set("Color To Keep", "255,255,0,51");
    s.set(2, "0.2");
    s.set(3, "0");
    s.set("Channel To Match", "5");
    const Image& out = s.render(row({px(255, 255, 51, 0), px(255, 51, 255, 0)}));
    EXPECT_EQ(out.at(0, 0), px(255, 255, 51, 0));
    EXPECT_EQ(out.at(0, 1), px(255, 127, 127, 127));  // hue 0.3: 0.67 away, greyed
}

TEST(Huesieve, ExtraSlotsCountOnlyWhenSwitchedOnAndTiesGoToTheLowerSlot)
{
    const Image in = row({px(255, 0, 0, 255), px(255, 220, 165, 50)});

    // A 2nd colour equal to the pixel keeps it only with its check box on.
    Sieve s;
    s.set("2nd Keep Color", "255,0,0,255");
    EXPECT_EQ(s.render(in).at(0, 0), px(255, 127, 127, 127));
    s.set(8, "1");
    EXPECT_EQ(s.render(in).at(0, 0), px(255, 0, 0, 255));

    // Same colour in slots 0 and 3: slot 0's Spread/Falloff 0 decide on the
    // tie (D = 0 >= 0 greys), not slot 3's wide spread.
    Sieve t;
    t.set(2, "0");
    t.set(3, "0");
    t.set(18, "1");
    t.set(20, "1");
    EXPECT_EQ(t.render(in).at(0, 1), px(255, 135, 135, 135));
    // A strictly nearer slot 3 does decide.
    t.set("4th Keep Color", "255,0,0,255");
    EXPECT_EQ(t.render(in).at(0, 0), px(255, 0, 0, 255));
}

TEST(Huesieve, EmptyOutputsAreLeftAlone)
{
    for (const auto& size : {std::make_pair(0, 3), std::make_pair(3, 0), std::make_pair(0, 0)}) {
        Sieve s;
        s.render(Image(size.first, size.second));  // expects success and the guards intact
    }
}

TEST(Huesieve, RowStridesAreEachLayersOwn)
{
    const Image plain = fxhost::testcard(29, 13);
    const Image padded = fxhost::testcard(29, 13, 5);
    Sieve a, b;
    a.render(plain);
    b.render(padded, 3);
    EXPECT_TRUE(a.out.samePixels(b.out));
}

// ---- The literal rule ---------------------------------------------------------
//
// Every pixel on its own, from the parameters as the render sees them: its
// colour to HLS, the distance to each keep colour in use (the largest of the
// components its channel choice names), the smooth weight of the nearest,
// the saturation scaled and back to RGB.

enum Part { kHue = 1, kLight = 2, kSat = 4, kRed = 8, kGreen = 16, kBlue = 32 };
// Parts compared, per "Channel To Match" choice 1..14.
const int kParts[15] = {0, kHue | kLight | kSat, kHue | kLight, kHue | kSat, kLight | kSat, kHue, kLight,
                        kSat, kRed | kGreen | kBlue, kRed | kGreen, kRed | kBlue, kGreen | kBlue,
                        kRed, kGreen, kBlue};

struct Colour {
    float v[6];  // hue, lightness, saturation, red, green, blue
};

Colour colourOf(uint8_t r, uint8_t g, uint8_t b, float scale)
{
    Colour c;
    c.v[3] = IntToFloatArray[r] * scale;
    c.v[4] = IntToFloatArray[g] * scale;
    c.v[5] = IntToFloatArray[b] * scale;
    huesieve::convertRGBtoHLS(c.v[3], c.v[4], c.v[5], &c.v[0], &c.v[1], &c.v[2]);
    return c;
}

Image literalSieve(Host& host, const Image& in)
{
    auto fixed = [&](int i) { return static_cast<float>(host.param(i).u.fd.value) * 1.52587890625e-05f; };
    struct Slot {
        bool on;
        Colour keep;
        float spread, falloff;
        int parts;
    };
    std::vector<Slot> slots;
    const int use[4] = {0, 8, 13, 18}, first[4] = {1, 9, 14, 19}, channel[4] = {5, 12, 17, 22};
    for (int i = 0; i < 4; ++i) {
        const PF_Pixel c = host.param(first[i]).u.cd.value;
        Slot k;
        k.on = i == 0 || host.param(use[i]).u.bd.value;
        // The keep colours are divided by 255, the pixels multiplied by 1 / 255.
        k.keep.v[3] = c.red / 255.0f;
        k.keep.v[4] = c.green / 255.0f;
        k.keep.v[5] = c.blue / 255.0f;
        huesieve::convertRGBtoHLS(k.keep.v[3], k.keep.v[4], k.keep.v[5], &k.keep.v[0], &k.keep.v[1],
                                  &k.keep.v[2]);
        k.spread = fixed(first[i] + 1);
        k.falloff = fixed(first[i] + 2);
        k.parts = kParts[host.param(channel[i]).u.pd.value];
        slots.push_back(k);
    }
    const float strength = fixed(4);
    const bool invert = host.param(6).u.bd.value != 0;

    Image out(in.width(), in.height());
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x) {
            const PF_Pixel p = in.at(y, x);
            const Colour c = colourOf(p.red, p.green, p.blue, 1.0f / 255.0f);
            float bestD = 0.0f;
            const Slot* best = nullptr;
            for (const Slot& k : slots) {
                if (!k.on)
                    continue;
                float D = 0.0f;
                for (int part = 0; part < 6; ++part)
                    if (k.parts & (1 << part))
                        D = std::max(D, part == 0 ? huesieve::hueDiff(k.keep.v[0], c.v[0])
                                                  : std::fabs(k.keep.v[part] - c.v[part]));
                if (!best || D < bestD) {
                    bestD = D;
                    best = &k;
                }
            }
            float w = 1.0f;
            if (bestD < best->spread) {
                w = 0.0f;
            } else if (bestD < best->spread + best->falloff) {
                const float u = (bestD - best->spread) / ((best->spread + best->falloff) - best->spread);
                w = u * u * (3.0f - 2.0f * u);
            }
            PF_Pixel o = p;
            if (!(invert ? w == 1.0f : w == 0.0f)) {
                const float s2 = invert ? c.v[2] * (1.0f - strength * (1.0f - w)) : c.v[2] * (1.0f - strength * w);
                float r, g, b;
                huesieve::convertHLStoRGB(c.v[0], c.v[1], s2, &r, &g, &b);
                o.red = static_cast<uint8_t>(imageTrunc(255.0f * r) & 0xFF);
                o.green = static_cast<uint8_t>(imageTrunc(255.0f * g) & 0xFF);
                o.blue = static_cast<uint8_t>(imageTrunc(255.0f * b) & 0xFF);
            }
            out.at(y, x) = o;
        }
    return out;
}

using Settings = std::vector<std::pair<std::string, std::string>>;

// Settings that reach every channel choice, both tie breaks between slots,
// inversion, partial strength and the spread and falloff extremes.
std::vector<Settings> settingsToCompare()
{
    std::vector<Settings> all = {
        {},
        {{"4", "0.5"}},
        {{"6", "1"}, {"4", "0.6"}},
        {{"2", "0"}, {"3", "0"}},
        {{"2", "0"}, {"3", "0"}, {"6", "1"}},
        {{"2", "1"}, {"3", "1"}, {"4", "0.3"}},
        {{"1", "255,255,0,0"}, {"8", "1"}, {"9", "255,0,255,0"}, {"12", "9"}, {"13", "1"},
         {"14", "255,128,128,128"}, {"17", "6"}, {"18", "1"}, {"19", "255,255,0,0"}, {"20", "0.5"},
         {"22", "1"}, {"4", "0.8"}},
        {{"8", "1"}, {"9", "255,40,90,200"}, {"13", "1"}, {"14", "255,200,40,40"}, {"18", "1"},
         {"19", "255,60,200,80"}, {"6", "1"}},
    };
    for (int c = 1; c <= 14; ++c)
        all.push_back({{"5", std::to_string(c)}, {"2", "0.2"}, {"3", "0.3"}, {"1", "255,220,50,254"}});
    return all;
}

TEST(Huesieve, SameBytesAsTheLiteralRule)
{
    std::vector<std::pair<std::string, Image>> inputs = run2d::compareInputs();
    for (const Settings& settings : settingsToCompare()) {
        Sieve s;
        std::string name;
        for (const auto& kv : settings) {
            s.set(kv.first, kv.second);
            name += kv.first + "=" + kv.second + " ";
        }
        // A column whose every pixel is what the rule makes of the one
        // above: in place, a pixel must not be taken for its own result.
        Image chain(1, 4);
        chain.at(0, 0) = px(255, 255, 0, 0);
        for (int y = 1; y < chain.height(); ++y)
            chain.at(y, 0) = literalSieve(s.host, row({chain.at(y - 1, 0)})).at(0, 0);
        inputs.emplace_back("chain", chain);
        for (const auto& input : inputs) {
            SCOPED_TRACE(name + "on " + input.first);
            const Image want = literalSieve(s.host, input.second);
            ASSERT_TRUE(s.render(input.second, 2).samePixels(want));

            // In place: the output is the input's own memory.
            s.host.input = input.second;
            ASSERT_EQ(s.host.render(s.host.input), PF_Err_NONE);
            ASSERT_TRUE(s.host.input.samePixels(want));
        }
        inputs.pop_back();
    }
}

}  // namespace
