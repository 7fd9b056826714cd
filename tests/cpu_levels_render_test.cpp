// A 2D plug-in's whole renders at the AVX2 level and at the baseline level
// must agree to the byte. The plug-in (FX_LINKED_PLUGIN) is linked into this
// test, one test a plug-in, so that the test can lower its engine's level.
// The cases reach each form a level chooses: the sieve, the ramp and the bit
// steps of Huesieve, Duotoner and Bitposter, the box filter's narrow and wide
// forms (softening and ROI softening), the selecting filters of Quietpix and
// the composite's copy and runs. Widths leave a remainder past every vector.
#include "engine/cpu.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern "C" PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                 PF_LayerDef* output, void* extra);

namespace {

struct RenderCase {
    const char* plugin;
    std::vector<std::pair<std::string, std::string>> settings;
};

const RenderCase kCases[] = {
    {"Huesieve", {}},
    {"Huesieve", {{"Invert", "1"}, {"8", "1"}, {"9", "255,40,200,90"}, {"13", "1"}, {"Strength", "0.6"}}},
    {"Huesieve", {{"Channel To Match", "5"}, {"Spread", "0.1"}, {"Falloff", "0.3"}}},
    {"Duotoner", {}},
    {"Duotoner", {{"Input Channel", "4"}, {"Tint Position", "0.3"}, {"Mix With Original", "0.6"}}},
    {"Duotoner", {{"Use ROI", "1"}, {"Soften", "3"}, {"Input Channel", "2"}}},
    {"Bitposter", {}},
    {"Bitposter", {{"Action", "2"}, {"Amount", "3"}, {"3", "0"}}},
    {"Bitposter", {{"Action", "5"}, {"Amount", "6"}, {"3", "1"}}},
    {"Bitposter", {{"Action", "8"}, {"Amount", "2"}, {"3", "7"}, {"Mix With Original", "0.4"}}},
    {"Bitposter", {{"Action", "3"}, {"Use ROI", "1"}, {"8", "4"}}},
    {"Blobfield", {{"Soften", "1"}}},
    {"Blobfield", {{"Soften", "9"}, {"Compositing", "1"}, {"Composite Mode", "2"}}},
    {"Blobfield", {{"Compositing", "1"}, {"Mix With Original", "0.5"}}},
    {"Quietpix", {}},
    {"Quietpix", {{"Smooth Style", "1"}, {"Sample Size", "1"}, {"Input Channel", "3"}}},
    {"Quietpix", {{"Smooth Style", "3"}, {"Sample Size", "4"}}},
    {"Quietpix", {{"Smooth Style", "4"}, {"Sample Size", "1"}, {"Input Channel", "2"}}},
    {"Mattemaker", {}},
    {"Edgesmear", {}},
};

constexpr int kWidth = 157, kHeight = 43;

fxhost::Image renderCase(const RenderCase& c, CpuLevel level)
{
    fxhost::Host host;
    host.useEntry(EntryPointFunc);
    EXPECT_EQ(host.paramsSetup(), PF_Err_NONE);
    host.input = fxhost::testcard(kWidth, kHeight);
    std::string err;
    for (const auto& kv : c.settings)
        EXPECT_TRUE(host.set(kv.first, kv.second, &err)) << kv.first << ": " << err;
    fxhost::Image out(kWidth, kHeight);
    setCpuLevel(level);
    EXPECT_EQ(host.render(out), PF_Err_NONE);
    setCpuLevel(cpuLevelAvailable());
    return out;
}

TEST(CpuLevelsRender, BaselineRendersWhatAvx2Renders)
{
    if (cpuLevelAvailable() < cpuAvx2)
        GTEST_SKIP() << "one level only on this CPU or build";
    int cases = 0;
    for (const RenderCase& c : kCases) {
        if (std::strcmp(c.plugin, FX_LINKED_PLUGIN) != 0)
            continue;
        ++cases;
        SCOPED_TRACE(std::string(c.plugin) + " case " + std::to_string(&c - kCases));
        const fxhost::Image wide = renderCase(c, cpuAvx2);
        const fxhost::Image base = renderCase(c, cpuBaseline);
        EXPECT_TRUE(base.samePixels(wide));
    }
    EXPECT_GT(cases, 0) << "no case renders " FX_LINKED_PLUGIN;
}

}  // namespace
