// Robustness sweep over every module the build produced: parameters at the
// ends of their ranges and at random, odd layer sizes and strides, layers of
// other sizes or without pixels, failed callbacks. Every render must return 0
// or a host error code, leave the guard pixels around the output alone, and
// check in every layer it checked out.
#include "tools/fxhost/suite.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <random>

using fxhost::Host;
using fxhost::Image;

namespace {

// Instantiated once for each plug-in name. Each test gets a new fixture that loads the plug-in,
// registers its parameters and sets a 19 x 13 test card as input.
class Sweep : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.loadPlugin(GetParam()));
        ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
        host.input = fxhost::testcard(kW, kH);
    }

    // Renders at the input's size (output padded as asked) and checks the contract.
    void renderChecked(const std::string& what, int outPad = 0)
    {
        // The output matches the input's size, and outPad adds pixels per row to exercise stride
        // handling.
        Image out(host.input.width(), host.input.height(), outPad);
        const PF_Err e = host.render(out);
        // Any host error code passes, so injected faults may surface as the render's result.
        EXPECT_TRUE(fxhost::isHostResult(e)) << what << ": result " << e;
        EXPECT_TRUE(out.guardIntact()) << what << ": wrote outside the output";
        EXPECT_EQ(host.checkedOut(), 0) << what << ": layer left checked out";
        EXPECT_EQ(host.badCheckins(), 0) << what << ": checked in a record it never had";
    }

    // Collects the indices, from 1 up, of every parameter of layer type. The layer tests use these
    // to replace or fault each layer.
    std::vector<int> layerParams()
    {
        std::vector<int> v;
        for (int i = 1; i < host.paramCount(); ++i)
            if (host.param(i).param_type == PF_Param_LAYER)
                v.push_back(i);
        return v;
    }

    // Sets parameter i to its low (0), high (1) or a random (2) in-range value.
    void setExtreme(int i, int which, std::mt19937& rng)
    {
        PF_ParamDef& p = host.param(i);
        // which 0 or 1 returns the range end as given. Otherwise a uniform draw is made over the
        // inclusive range in int64_t, so the width of a full int32_t range cannot overflow.
        auto pick = [&](int32_t lo, int32_t hi) {
            if (which == 0) return lo;
            if (which == 1) return hi;
            return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(lo, hi)(rng));
        };
        switch (p.param_type) {
        case PF_Param_SLIDER: p.u.sd.value = pick(p.u.sd.valid_min, p.u.sd.valid_max); break;
        case PF_Param_FIX_SLIDER: p.u.fd.value = pick(p.u.fd.valid_min, p.u.fd.valid_max); break;
        // Angles are 16.16 fixed point, so this spans -720 to 720 degrees (720 * 65536 =
        // 47185920), which fits int32_t.
        case PF_Param_ANGLE: p.u.ad.value = pick(-720 * 65536, 720 * 65536); break;
        case PF_Param_CHECKBOX: p.u.bd.value = pick(0, 1); break;
        // Popup values are one-based, from 1 to num_choices.
        case PF_Param_POPUP: p.u.pd.value = pick(1, p.u.pd.num_choices); break;
        case PF_Param_COLOR: {
            // Each component is picked on its own: all 0 at the low end, all 255 at the high end,
            // and four separate draws when random.
            const uint8_t c[4] = {static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255)),
                                  static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255))};
            p.u.cd.value = PF_Pixel{c[0], c[1], c[2], c[3]};
            break;
        }
        case PF_Param_POINT: {
            // Points are set as text through the host. The ends lie far outside the frame. Random
            // points range from -kW to 2*kW, which is -19 to 38 for x.
            const std::string v = which == 0 ? "-5000,-5000" : which == 1 ? "5000,5000"
                : std::to_string(pick(-kW, 2 * kW)) + "," + std::to_string(pick(-kH, 2 * kH));
            // A failure here returns from setExtreme only, and the calling test carries on.
            ASSERT_TRUE(host.set(i, v));
            break;
        }
        // Layers and every other type are left as registered.
        default:
            break;
        }
    }

    // Odd, small sizes, which also set the range of random points.
    static const int kW = 19, kH = 13;
    Host host;
};

TEST_P(Sweep, Defaults)
{
    renderChecked("defaults");
}

TEST_P(Sweep, EachParameterAtBothEnds)
{
    // rng is drawn only when which is 2, so both passes here set a fixed end.
    std::mt19937 rng(1);
    for (int i = 1; i < host.paramCount(); ++i) {
        for (int which = 0; which < 2; ++which) {
            ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
            setExtreme(i, which, rng);
            renderChecked("parameter " + std::to_string(i) + " \"" + host.param(i).name + "\" at " +
                          (which ? "max" : "min"));
        }
    }
}

TEST_P(Sweep, AllParametersAtRandom)
{
    // Twelve fixed seeds keep the random settings reproducible. Every parameter is drawn at once
    // in each pass.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
        for (int i = 1; i < host.paramCount(); ++i)
            setExtreme(i, 2, rng);
        renderChecked("random values, seed " + std::to_string(seed));
    }
}

TEST_P(Sweep, OddLayerSizesAndStrides)
{
    struct Shape { int w, h, inPad, outPad; };
    // Covers single rows and columns, zero width, zero height or both, and padded strides on the
    // input and the output.
    const Shape shapes[] = {{1, 1, 0, 0}, {1, 9, 0, 0}, {9, 1, 0, 0}, {0, 0, 0, 0},
                            {0, 7, 0, 0}, {7, 0, 0, 0}, {2, 2, 0, 0}, {17, 11, 3, 5}, {5, 3, 1, 0}};
    for (const Shape& s : shapes) {
        host.input = fxhost::testcard(s.w, s.h, s.inPad);
        renderChecked(std::to_string(s.w) + "x" + std::to_string(s.h) + " strides +" +
                      std::to_string(s.inPad) + "/+" + std::to_string(s.outPad), s.outPad);
    }
}

TEST_P(Sweep, ExtraLayersOfOtherSizesOrWithoutPixels)
{
    const auto layers = layerParams();
    if (layers.empty())
        GTEST_SKIP() << "no layer parameters";
    struct Shape { int w, h, pad; bool null; };
    // Each shape is given to every layer parameter at once. The shapes are smaller, wider or
    // taller than the input, empty, or the input's size with no pixel data.
    const Shape shapes[] = {{1, 1, 0, false}, {40, 3, 2, false}, {3, 40, 0, false},
                            {0, 0, 0, false}, {kW, kH, 0, true}, {1, 30, 1, false}};
    for (const Shape& s : shapes) {
        for (int i : layers) {
            Image img = fxhost::testcard(s.w, s.h, s.pad);
            img.nullData = s.null;
            host.setLayer(i, img);
        }
        renderChecked("layers " + std::to_string(s.w) + "x" + std::to_string(s.h) + (s.null ? " null" : ""));
    }
}

TEST_P(Sweep, FailedCheckoutOrCheckin)
{
    const auto layers = layerParams();
    if (layers.empty())
        GTEST_SKIP() << "no layer parameters";
    for (int i : layers) {
        for (int checkin = 0; checkin < 2; ++checkin) {
            // Faults are reset on each pass, so only one check-out or check-in fails at a time.
            host.faults = fxhost::Faults();
            (checkin ? host.faults.failCheckinIndex : host.faults.failCheckoutIndex) = i;
            host.faults.error = PF_Err_INTERNAL_STRUCT_DAMAGED;
            renderChecked(std::string(checkin ? "failed check-in" : "failed check-out") + " of " +
                          std::to_string(i));
        }
    }
}

TEST_P(Sweep, AbortAtOnceAndLater)
{
    // Zero polls aborts at the first poll; 1 and 3 let the render run a little first.
    for (int polls : {0, 1, 3}) {
        host.faults = fxhost::Faults();
        host.faults.abortAfterPolls = polls;
        renderChecked("abort after " + std::to_string(polls) + " polls");
    }
}

TEST_P(Sweep, LowQualityDownsampleAndPixelAspect)
{
    host.quality = PF_Quality_LO;
    renderChecked("quality low");
    host.quality = PF_Quality_HI;
    // Quality stays high for this render, with both axes downsampled by 1/3 and pixels 3/2 wide.
    host.downsampleX = host.downsampleY = PF_RationalScale{1, 3};
    host.pixelAspect = PF_RationalScale{3, 2};
    renderChecked("downsample 1/3, pixel aspect 3/2");
}

// Each instance is named by the plug-in string itself, so that string must be a valid test name
// (letters, digits and underscores).
INSTANTIATE_TEST_SUITE_P(Modules, Sweep, ::testing::ValuesIn(fxhost::builtPlugins()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
