// A 3D plug-in rendered twice through the test host, once with the flat
// walk renders use and once with the tree walk alone: the pixels must agree
// to the byte. The plug-in (FX_LINKED_PLUGIN) is linked into this test, one
// test a plug-in, so that the test can switch its engine's walk. The cases
// reach shadows, highlights with mirror rays, refraction, area lights, every
// anti-aliasing level, static mode (Reliefslab, Tubeshaper) and screen culling.
#include "engine/tracer.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern "C" PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                 PF_LayerDef* output, void* extra);

namespace {

struct RenderCase {
    const char* plugin;
    int width, height;
    std::vector<std::pair<std::string, std::string>> settings;
};

const RenderCase kCases[] = {
    {"Reliefslab", 160, 120, {}},
    {"Reliefslab", 160, 120, {{"Shadows", "1"}, {"Light 2 Toggle", "1"}}},
    {"Reliefslab", 200, 120,
     {{"Shadows", "1"}, {"Height Resolution", "41"}, {"Width Resolution", "29"},
      {"Specular Light", "60"}, {"Opacity", "70"}, {"Refractive Index", "1.4"}}},
    {"Reliefslab", 120, 90,
     {{"Shadows", "1"}, {"Light Supersampling Factor", "3"}, {"Anti-aliasing quality", "4"}}},
    {"Reliefslab", 160, 120,
     {{"X Rotate", "-70"}, {"Y Rotate", "20"}, {"Shadows", "1"}, {"Anti-aliasing quality", "1"}}},
    {"Primscene", 160, 120,
     {{"15", "3"}, {"28", "5"}, {"41", "7"}, {"54", "9"}, {"67", "12"},
      {"1st Specular Light", "50"}, {"Light 2 Toggle", "1"}}},
    {"Primscene", 160, 120,
     {{"2", "2"}, {"15", "4"}, {"28", "6"}, {"41", "8"}, {"1st Opacity", "60"},
      {"Refractive Index", "1.3"}, {"Anti-aliasing quality", "3"}}},
    {"Primscene", 120, 90, {{"Size", "1"}, {"Light Supersampling Factor", "4"}, {"15", "4"}}},
    {"Orbshaper", 160, 120,
     {{"Shadows", "1"}, {"Specular Light", "50"}, {"Front Opacity", "60"},
      {"Refractive Index", "1.5"}, {"Wrap", "0.6"}}},
    {"Orbshaper", 120, 90, {{"Shadows", "1"}, {"Size", "1"}, {"Light Supersampling Factor", "3"}}},
    {"Tubeshaper", 160, 120,
     {{"Shadows", "1"}, {"Light 2 Toggle", "1"}, {"Specular Light", "50"}, {"Opacity", "50"},
      {"Wrap", "0.5"}, {"Flex", "0.4"}}},
    {"Tubeshaper", 120, 90, {{"Anti-aliasing quality", "4"}, {"Shadows", "1"}, {"Wrap", "0.8"}}},
    {"Hexaface", 160, 120,
     {{"Shadows", "1"}, {"Light 2 Toggle", "1"}, {"Specular Light", "50"},
      {"Front Opacity", "60"}, {"Refractive Index", "1.5"}, {"Displacement", "0.5"}}},
    {"Hexaface", 120, 90,
     {{"Shadows", "1"}, {"Size", "1"}, {"Light Supersampling Factor", "3"}, {"Face Twist", "30"}}},
};

fxhost::Image renderCase(const RenderCase& c, bool treeWalk)
{
    fxhost::Host host;
    fxhost::Image out(c.width, c.height);
    std::string err;
    host.useEntry(EntryPointFunc);
    EXPECT_EQ(host.paramsSetup(), PF_Err_NONE);
    host.input = fxhost::testcard(c.width, c.height);
    for (const auto& kv : c.settings)
        EXPECT_TRUE(host.set(kv.first, kv.second, &err)) << kv.first << ": " << err;
    useWalkIndex(!treeWalk);
    srand(11);  // area lights draw from rand
    EXPECT_EQ(host.render(out), PF_Err_NONE);
    useWalkIndex(true);
    return out;
}

TEST(Render3dWalks, FlatWalkRendersWhatTheTreeWalkRenders)
{
    int cases = 0;
    for (const RenderCase& c : kCases) {
        if (std::strcmp(c.plugin, FX_LINKED_PLUGIN) != 0)
            continue;
        ++cases;
        SCOPED_TRACE(std::string(c.plugin) + " case " + std::to_string(&c - kCases));
        const fxhost::Image flat = renderCase(c, false);
        const fxhost::Image tree = renderCase(c, true);
        int differing = 0, covered = 0;
        for (int r = 0; r < c.height; ++r)
            for (int col = 0; col < c.width; ++col) {
                differing += !(flat.at(r, col) == tree.at(r, col));
                covered += flat.at(r, col).alpha != 0;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(covered, c.width * c.height / 40) << "the case should show something";
    }
    EXPECT_GT(cases, 0) << "no case renders " FX_LINKED_PLUGIN;
}

}  // namespace
