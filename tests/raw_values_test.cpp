// Values a damaged or scripted project can still send: raw parameter values
// anywhere in int32, and an input layer smaller than the output or without
// pixels. Each must give the result of a value the row allows, and the output
// must be written in full.
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using fxhost::Host;
using fxhost::Image;

namespace {

// Writes a raw value straight into a parameter, past the host's own checks.
void setRaw(Host& host, int index, int32_t raw)
{
    PF_ParamDef& p = host.param(index);
    switch (p.param_type) {
    case PF_Param_SLIDER: p.u.sd.value = raw; break;
    case PF_Param_FIX_SLIDER: p.u.fd.value = raw; break;
    case PF_Param_POPUP: p.u.pd.value = raw; break;
    default: FAIL() << "no raw value for parameter " << index;
    }
}

int32_t rawOf(Host& host, int index)
{
    const PF_ParamDef& p = host.param(index);
    switch (p.param_type) {
    case PF_Param_SLIDER: return p.u.sd.value;
    case PF_Param_FIX_SLIDER: return p.u.fd.value;
    default: return p.u.pd.value;
    }
}

struct RawCase {
    const char* plugin;
    const char* param;
    int32_t raw;
    const char* actsAs;  // the in-range value, in the host's units, that gives the same result
    int w, h;
};

// Renders once with the raw value and once with the value it acts as.
void expectSameAs(const RawCase& c)
{
    const std::string what = std::string(c.plugin) + " \"" + c.param + "\" raw " + std::to_string(c.raw);
    Image outs[2];
    for (int pass = 0; pass < 2; ++pass) {
        Host host;
        ASSERT_TRUE(host.loadPlugin(c.plugin)) << what;
        ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
        host.input = fxhost::testcard(c.w, c.h);
        const int index = host.findParam(c.param);
        ASSERT_GT(index, 0) << what;
        if (pass == 0)
            setRaw(host, index, c.raw);
        else
            ASSERT_TRUE(host.set(index, c.actsAs)) << what;
        outs[pass] = Image(c.w, c.h);
        EXPECT_EQ(host.render(outs[pass]), PF_Err_NONE) << what;
        EXPECT_TRUE(outs[pass].guardIntact()) << what;
        EXPECT_EQ(host.checkedOut(), 0) << what;
        if (pass == 0) {
            EXPECT_EQ(rawOf(host, index), c.raw) << what << ": the host's record was changed";
        }
    }
    EXPECT_TRUE(outs[0].samePixels(outs[1])) << what << " differs from " << c.actsAs;
}

TEST(RawValues, ActAsTheNearestValueTheRowAllows)
{
    const RawCase cases[] = {
        // Amount 11.0 read past the input; a huge negative one freed and moved a negative size.
        {"Edgesmear", "Amount", 720896, "1", 9, 7},
        {"Edgesmear", "Amount", INT_MIN, "0", 9, 7},
        {"Edgesmear", "Amount", -65536, "0", 9, 7},
        {"Edgesmear", "Amount", -1572817717, "0", 9, 7},
        {"Edgesmear", "Streak Edge", 0, "1", 9, 7},
        {"Edgesmear", "Streak Edge", INT_MAX, "4", 9, 7},
        // Channel popups: INT_MIN overflowed the channel number.
        {"Reliefslab", "Channel To Use", INT_MIN, "1", 6, 5},
        {"Reliefslab", "Channel To Use", INT_MAX, "4", 6, 5},
        {"Reliefslab", "Map is", INT_MAX - 1, "10", 6, 5},
        // A resolution near INT_MAX overflowed the cell arithmetic or asked for the whole memory.
        {"Reliefslab", "Height Resolution", 1572817717, "300", 1, 1},
        {"Reliefslab", "Width Resolution", INT_MAX, "300", 2, 2},
        {"Reliefslab", "Width Resolution", INT_MIN, "2", 6, 5},
        {"Mattemaker", "Input Channel", -7, "1", 9, 7},
        {"Quietpix", "Sample Size", 1 << 30, "15", 5, 4},
        {"Quietpix", "Smooth Style", 5, "4", 5, 4},
        {"Bitposter", "Action", 0, "1", 9, 7},
        {"Bitposter", "Soften", INT_MIN, "0", 9, 7},
        {"Duotoner", "Mix With Original", INT_MAX, "1", 9, 7},
        {"Huesieve", "Channel To Match", 15, "14", 9, 7},
        {"Blobfield", "Cutoff", INT_MIN, "0", 9, 7},
        {"Tubeshaper", "Anti-aliasing quality", 99, "4", 6, 5},
    };
    for (const RawCase& c : cases)
        expectSameAs(c);
}

TEST(RawValues, KeepTheMeaningTheEffectGivesOutsideTheChoices)
{
    const RawCase cases[] = {
        // Any mode but Wireframe, Ambient and Diffuse renders as Full.
        {"Tubeshaper", "Render Mode", 0, "4", 8, 6},
        {"Orbshaper", "Render Mode", -3, "4", 8, 6},
        {"Hexaface", "Render Mode", 5, "4", 8, 6},
        // A composite mode outside the four blends as Normal.
        {"Blobfield", "Composite Mode", 0, "1", 9, 7},
        {"Blobfield", "Composite Mode", 5, "1", 9, 7},
    };
    for (const RawCase& c : cases)
        expectSameAs(c);
}

// Anti-aliasing has a rule of its own outside the choices: 0 and below turn
// it off, which is what a low-quality render does.
TEST(RawValues, AntiAliasingAtZeroOrBelowRendersWithout)
{
    for (const char* plugin : {"Tubeshaper", "Primscene"}) {
        Host host;
        ASSERT_TRUE(host.loadPlugin(plugin)) << plugin;
        ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
        host.input = fxhost::testcard(24, 18);
        host.quality = PF_Quality_LO;
        Image low(24, 18);
        ASSERT_EQ(host.render(low), PF_Err_NONE);

        host.quality = PF_Quality_HI;
        const int index = host.findParam("Anti-aliasing quality");
        ASSERT_GT(index, 0);
        for (int32_t raw : {0, -1, INT_MIN}) {
            setRaw(host, index, raw);
            Image out(24, 18);
            ASSERT_EQ(host.render(out), PF_Err_NONE);
            EXPECT_TRUE(out.samePixels(low)) << plugin << " raw " << raw;
        }
    }
}

// Sets a popup or check box by name in the host's units, expecting success.
void set(Host& host, const char* name, const char* value)
{
    std::string err;
    EXPECT_TRUE(host.set(name, value, &err)) << err;
}

class SmallInput : public ::testing::TestWithParam<const char*> {};

// The input read as transparent black outside its own size: the same output
// as that input padded to the output's size.
TEST_P(SmallInput, ReadsAsTransparentBlackOutsideItsSize)
{
    const std::string plugin = GetParam();
    const int W = 11, H = 8;
    struct Shape { int w, h; bool null; };
    const Shape shapes[] = {{5, 3, false}, {W, 2, false}, {3, H, false}, {0, 0, false}, {W, H, true}};
    for (const Shape& s : shapes) {
        const std::string what = plugin + " input " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                                 (s.null ? " without pixels" : "");
        Image small = fxhost::testcard(s.w, s.h, 2);
        small.nullData = s.null;
        Image padded(W, H);
        padded.fill(fxhost::px(0, 0, 0, 0));
        for (int y = 0; y < s.h && !s.null; ++y)
            for (int x = 0; x < s.w; ++x)
                padded.at(y, x) = small.at(y, x);

        Image outs[2];
        for (int pass = 0; pass < 2; ++pass) {
            Host host;
            ASSERT_TRUE(host.loadPlugin(plugin));
            ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
            if (plugin == "Blobfield")
                set(host, "Compositing", "1");  // reads the input only when compositing
            if (plugin == "Mattemaker")
                host.setLayer(1, fxhost::testcard(4, 4));  // one source for both passes
            host.input = pass == 0 ? small : padded;
            outs[pass] = Image(W, H, 1);
            outs[pass].fill(fxhost::px(1, 2, 3, 4));  // what the host had in the buffer
            EXPECT_EQ(host.render(outs[pass]), PF_Err_NONE) << what;
            EXPECT_TRUE(outs[pass].guardIntact()) << what;
            EXPECT_EQ(host.checkedOut(), 0) << what;
        }
        EXPECT_TRUE(outs[0].samePixels(outs[1])) << what;
        int left = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                left += outs[0].at(y, x) == fxhost::px(1, 2, 3, 4);
        EXPECT_EQ(left, 0) << what << ": output pixels left unwritten";
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins2D, SmallInput,
                         ::testing::Values("Mattemaker", "Duotoner", "Huesieve", "Bitposter",
                                           "Quietpix", "Blobfield", "Edgesmear"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
