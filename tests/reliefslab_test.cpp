// Reliefslab through the test host: its table, the frame settings it reads,
// the layer check-outs, the render modes, where the slab is placed and how
// the image maps, the modeling layer and the visibility switches shape it.
#include "effects3d/Reliefslab/params.h"
#include "effects3d/frame/differences3d.h"
#include "tests/support/render3d.h"
#include "tests/support/wrap_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using fxhost::Host;
using fxhost::Image;
using fxhost::px;
using render3d::silhouette;
using namespace wraptest;

namespace {

const std::vector<int> kLayers = {79, 32, 2, 8, 14, 20, 26};
const char* const kMapIs =
    "Displace + Texture Top + Bottom|Displace Top + Bottom|Texture Top + Bottom|"
    "Displace + Texture Top Layer|Displace + Texture Bottom Layer|Displace Top Layer|"
    "Displace Bottom Layer|Texture Top Layer|Texture Bottom Layer|Texture Side Layers";
const char* const kChannels = "Red|Green|Blue|Alpha";

TEST(ReliefslabSetup, Table)
{
    std::vector<Row> rows;
    const char* const groupNames[5] = {"Image Map 1", "Image Map 2", "Image Map 3", "Image Map 4",
                                       "Image Map 5"};
    const int groupIds[5][6] = {{42, 43, 44, 45, 67, 46}, {47, 48, 49, 50, 68, 51},
                                {52, 53, 54, 55, 69, 56}, {57, 58, 59, 60, 70, 61},
                                {62, 63, 64, 65, 71, 66}};
    for (int k = 0; k < 5; ++k) {
        const int* id = groupIds[k];
        rows.push_back({id[0], G, groupNames[k], {}, nullptr, 0});
        rows.push_back({id[1], L, "Map Layer", {k == 0 ? -1.0 : 0.0}, nullptr, 0});
        rows.push_back({id[2], U, "Map is", {1, 10}, kMapIs, 0});
        rows.push_back({id[3], F, "Displace Intensity", {0, 1000, 0, 40, 10}, nullptr, 1});
        rows.push_back({id[4], U, "Channel To Use", {1, 4}, kChannels, 0});
        rows.push_back({id[5], E, groupNames[k], {}, nullptr, 0});
    }
    const std::vector<Row> rest = {
        {75, G, "Modeling", {}, nullptr, 0},
        {76, L, "Modeling Layer", {0}, nullptr, 0},
        {80, U, "Channel To Use", {4, 4}, kChannels, 0},
        {81, F, "Cut-off Value", {0, 1, 0, 1, 0.5}, nullptr, 1},
        {77, E, "Modeling", {}, nullptr, 0},
        {1, G, "Geometry", {}, nullptr, 0},
        {2, P, "Position", {50, 50}, nullptr, 0},
        {3, F, "Z Translate", {-1600, 1600, -16, 16, 0}, nullptr, 1},
        {82, C, "", {0}, "Use Anchor Point", 0},
        {84, P, "Anchor Position", {50, 50}, nullptr, 0},
        {84, F, "Anchor Z Translate", {-1600, 1600, -16, 16, 0}, nullptr, 1},
        {4, A, "X Rotate", {-23}, nullptr, 0},
        {5, A, "Y Rotate", {-35}, nullptr, 0},
        {6, A, "Z Rotate", {0}, nullptr, 0},
        {7, F, "Height", {0.00390625, 2000, 0.00390625, 400, 120}, nullptr, 1},
        {8, F, "Width", {0.00390625, 2000, 0.00390625, 400, 160}, nullptr, 1},
        {78, S, "Height Resolution", {2, 300, 2, 300, 20}, nullptr, 0},
        {79, S, "Width Resolution", {2, 300, 2, 300, 20}, nullptr, 0},
        {40, F, "Slab Thickness", {0, 1000, 0, 40, 10}, nullptr, 1},
        {72, C, "", {1}, "Top Visibility", 0},
        {73, C, "", {1}, "Side Visibility", 0},
        {74, C, "", {1}, "Bottom Visibility", 0},
        {9, E, "Geometry", {}, nullptr, 0},
        {10, G, "Camera", {}, nullptr, 0},
        {11, C, "Camera Source", {0}, "Use Comp Camera", 0},
        {12, A, "Azimuth", {0}, nullptr, 0},
        {13, A, "Declination", {0}, nullptr, 0},
        {14, F, "Radius", {1, 5000, 1, 1500, 200}, nullptr, 1},
        {15, F, "Field Of View Angle", {10, 170, 60, 120, 90}, nullptr, 1},
        {16, E, "Camera", {}, nullptr, 0},
        {17, G, "Lights", {}, nullptr, 0},
        {18, C, "Light Source", {0}, "Use Comp Lighting", 0},
        {19, C, "Shadows", {0}, "Cast Shadows", 0},
        {20, S, "Light Supersampling Factor", {0, 50, 0, 50, 1}, nullptr, 0},
        {21, P, "Position", {75, 25}, nullptr, 0},
        {22, F, "Depth", {-100, 100, -20, 20, -6}, nullptr, 1},
        {23, C, "Light 2 Toggle", {0}, "Light On", 0},
        {24, P, "Light 2 Position", {25, 25}, nullptr, 0},
        {25, F, "Light 2 Depth", {-100, 100, -20, 20, -6}, nullptr, 1},
        {26, E, "Lights", {}, nullptr, 0},
        {27, G, "Material", {}, nullptr, 0},
        {41, K, "Color", {255, 76, 76, 204}, nullptr, 0},
        {28, S, "Ambient Light", {0, 100, 0, 100, 50}, nullptr, 0},
        {29, S, "Diffuse Light", {0, 100, 0, 100, 70}, nullptr, 0},
        {30, S, "Specular Light", {0, 100, 0, 100, 0}, nullptr, 0},
        {39, C, "Specular Lighting", {1}, "Highlights Only", 0},
        {31, S, "Opacity", {0, 100, 0, 100, 100}, nullptr, 0},
        {32, F, "Refractive Index", {1, 1.875, 1, 1.875, 1}, nullptr, 1},
        {33, L, "Reflection Map", {0}, nullptr, 0},
        {34, S, "Reflectivity", {0, 100, 0, 100, 0}, nullptr, 0},
        {35, E, "Material", {}, nullptr, 0},
        {36, U, "Anti-aliasing quality", {2, 4}, kQualities, 0},
        {37, C, "Compositing", {0}, "Composite On Original", 0},
        {38, U, "Render Mode", {4, 4}, kModes, 0},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    ASSERT_EQ(rows.size(), 84u);
    expectRegistered("Reliefslab", rows);
}

// The frame reads Reliefslab's rows in full-resolution pixels.
TEST(ReliefslabSetup, FrameSettingsInFullResolutionPixels)
{
    Host host;
    ASSERT_TRUE(host.loadPlugin("Reliefslab"));
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    std::vector<PF_ParamDef*> params;
    for (int i = 0; i < host.paramCount(); ++i)
        params.push_back(&host.param(i));
    // The lights' default points in pixels of a 640 x 480 layer.
    host.param(65).u.td.x_value = 480 << 16;
    host.param(65).u.td.y_value = 120 << 16;
    host.param(68).u.td.x_value = 160 << 16;
    host.param(68).u.td.y_value = 120 << 16;
    PF_InData in{};
    in.quality = PF_Quality_HI;
    in.width = 640;
    in.height = 480;
    in.downsample_x = in.downsample_y = in.pixel_aspect_ratio = PF_RationalScale{1, 1};
    PF_LayerDef output{};
    output.width = 640;
    output.height = 480;

    fx3d::FrameSettings s = fx3d::readFrameSettings(fx3d::kReliefslabFrame, &in, params.data(), &output);
    EXPECT_TRUE(s.pixelUnits);
    EXPECT_EQ(s.lights[0].position.x, 480.0f);
    EXPECT_EQ(s.lights[0].position.y, 360.0f);
    EXPECT_EQ(s.lights[0].position.z, -6.0f);
    EXPECT_EQ(s.lights[1].position.x, 160.0f);
    EXPECT_EQ(s.lights[0].radius, 0.0f);
    EXPECT_EQ(s.lights[1].radius, 0.0f);
    EXPECT_EQ(s.lightCount, 1);
    EXPECT_EQ(s.camera.eye.z, -200.0f);
    EXPECT_EQ(s.camera.windowRight, 320.0f);
    EXPECT_EQ(s.camera.windowTop, 240.0f);
    EXPECT_FLOAT_EQ(s.camera.viewVector.z, 320.0f);
    EXPECT_EQ(s.options.splitOnObjectEdges, 0);
    EXPECT_EQ(s.options.noReflectionRays, 1);
    EXPECT_EQ(s.material[0].backOpacity, s.material[0].opacity);
    EXPECT_EQ(s.bumpiness, 0.0f);
    EXPECT_EQ(s.lights[0].castsShadows, 0);

    // Light positions count full-resolution pixels from the lower left.
    in.downsample_x = in.downsample_y = PF_RationalScale{1, 2};
    output.width = 320;
    output.height = 240;
    host.param(65).u.td.x_value = 240 << 16;
    host.param(65).u.td.y_value = 60 << 16;
    ASSERT_TRUE(host.set(63, "1"));
    ASSERT_TRUE(host.set(67, "1"));
    s = fx3d::readFrameSettings(fx3d::kReliefslabFrame, &in, params.data(), &output);
    EXPECT_EQ(s.lights[0].position.x, 480.0f);
    EXPECT_EQ(s.lights[0].position.y, 360.0f);
    EXPECT_EQ(s.lightCount, 2);
    EXPECT_EQ(s.lights[0].castsShadows, 1);
    ASSERT_TRUE(host.set(84, "3"));  // Diffuse: no shadows
    s = fx3d::readFrameSettings(fx3d::kReliefslabFrame, &in, params.data(), &output);
    EXPECT_EQ(s.lights[0].castsShadows, 0);
}

// ------------------------------------------------------------ renders

class Reliefslab : public render3d::PluginRender {
protected:
    Reliefslab() : PluginRender("Reliefslab", kLayers, 320, 240, 3) {}
    using PluginRender::set;
    void set(int index, const std::string& value)
    {
        std::string err;
        ASSERT_TRUE(host.set(index, value, &err)) << err;
    }
    static Image none()
    {
        Image img(8, 8);
        img.nullData = true;
        return img;
    }
    static Image plain(PF_Pixel p, int w = 32, int h = 24)
    {
        Image img(w, h);
        img.fill(p);
        return img;
    }
    void noMaps()
    {
        for (int k = 0; k < reliefslab::kMapCount; ++k)
            host.setLayer(reliefslab::mapLayerIndex(k), none());
    }
    // Image map k (0..4): its layer and its "Map is".
    void map(int k, const Image& img, int usage)
    {
        host.setLayer(reliefslab::mapLayerIndex(k), img);
        set(reliefslab::mapLayerIndex(k) + 1, std::to_string(usage));
    }
    // Face on at 1:1: the top face towards the eye at a distance of half the
    // 320-pixel frame, layer up as screen up, without anti-aliasing.
    void faceOn()
    {
        set(reliefslab::kXRotate, "-90");
        set(reliefslab::kYRotate, "0");
        set("Radius", "170");
        host.quality = PF_Quality_LO;
    }
};

TEST_F(Reliefslab, DefaultRenderShowsTheTexturedSlabAroundTheCentre)
{
    const Image out = render();
    const render3d::Silhouette s = silhouette(out);
    EXPECT_GT(s.count, 5000);
    EXPECT_NEAR(s.col, 160, 25);
    EXPECT_NEAR(s.row, 120, 25);
    EXPECT_EQ(out.at(0, 0), px(0, 0, 0, 0));
    EXPECT_EQ(out.at(239, 319), px(0, 0, 0, 0));
    EXPECT_GT(host.abortPolls(), 0) << "the tracer polls the host";

    // Displaced and textured by the input: not the flat slab of no maps.
    noMaps();
    EXPECT_FALSE(render().samePixels(out));
}

TEST_F(Reliefslab, FailedCheckOutAtAnyLayerRendersNothingAndChecksEveryLayerIn)
{
    for (int index : kLayers) {
        SCOPED_TRACE(index);
        expectFailedCheckOut(index, PF_Err_OUT_OF_MEMORY, Image(160, 120, 3));
        EXPECT_EQ(host.abortPolls(), 0);
    }
}

TEST_F(Reliefslab, FailedCheckInIsReportedAfterTheRender)
{
    expectFailedCheckIn(14, PF_Err_INVALID_INDEX, Image(160, 120), 1000);
}

TEST_F(Reliefslab, CancelledRenderReportsTheCancelAfterCheckingEveryLayerIn)
{
    const Image finished = render();
    const int polls = host.abortPolls();
    ASSERT_GT(polls, 1);

    // Cancelled at the first poll and at the last one: the frame is not finished.
    for (int after : {0, polls - 1}) {
        SCOPED_TRACE(after);
        host.faults.abortAfterPolls = after;
        Image out(160, 120, 3);
        out.fill(px(7, 7, 7, 7));
        EXPECT_EQ(host.render(out), PF_Interrupt_CANCEL);
        EXPECT_TRUE(out.guardIntact());
        EXPECT_EQ(host.abortPolls(), after + 1) << "no poll after the cancel";
        render3d::expectCheckedOutAndIn(host, kLayers);
    }

    // A host that would cancel only after the last poll sees a finished frame.
    host.faults.abortAfterPolls = polls;
    EXPECT_TRUE(render().samePixels(finished));
}

TEST_F(Reliefslab, WireframeDrawsWhiteLinesSmoothedOnlyAtHighQuality)
{
    set(reliefslab::kRenderMode, "1");
    for (int quality : {PF_Quality_HI, PF_Quality_LO}) {
        SCOPED_TRACE(quality);
        const Image out = whiteLinesAt(quality);
        EXPECT_NEAR(silhouette(out).col, 160, 25);
        EXPECT_EQ(host.abortPolls(), 0) << "only the tracer polls";
    }
}

TEST_F(Reliefslab, AmbientAndDiffuseModesOnTheFlatSlab)
{
    faceOn();
    noMaps();
    set(reliefslab::kRenderMode, "2");
    const PF_Pixel ambient = render().at(120, 160);
    EXPECT_EQ(ambient.alpha, 255);
    EXPECT_NEAR(ambient.red, 76, 1);
    EXPECT_NEAR(ambient.green, 76, 1);
    EXPECT_NEAR(ambient.blue, 204, 1);
    // Diffuse: half the colour, plus what the light adds.
    set(reliefslab::kRenderMode, "3");
    const PF_Pixel diffuse = render().at(120, 160);
    EXPECT_GE(diffuse.red, 37);
    EXPECT_LT(diffuse.blue, ambient.blue + 1);
}

TEST_F(Reliefslab, FaceOnTheSlabCoversItsSizeInPixels)
{
    faceOn();
    noMaps();
    const render3d::Silhouette s = silhouette(render());
    EXPECT_NEAR(s.width(), 160, 1);
    EXPECT_NEAR(s.height(), 120, 1);
    EXPECT_NEAR(s.col, 159.5, 0.6);
    EXPECT_NEAR(s.row, 119.5, 0.6);
}

TEST_F(Reliefslab, PositionPlacesTheSlabInOutputPixels)
{
    faceOn();
    noMaps();
    set(reliefslab::kPosition, "100,60");
    const render3d::Silhouette moved = silhouette(render());
    EXPECT_NEAR(moved.col, 99.5, 0.6);
    EXPECT_NEAR(moved.row, 59.5, 0.6);

    // At half resolution: the same full-resolution scene at half the size.
    host.downsampleX = host.downsampleY = PF_RationalScale{1, 2};
    host.input = fxhost::testcard(160, 120);
    set(reliefslab::kPosition, "50,30");
    const render3d::Silhouette half = silhouette(render(160, 120));
    EXPECT_NEAR(half.col, 49.5, 0.6);
    EXPECT_NEAR(half.row, 29.5, 0.6);
    EXPECT_NEAR(half.width(), 80, 1);

    // "Z Translate" moves it along the view without conversion.
    host.downsampleX = host.downsampleY = PF_RationalScale{1, 1};
    host.input = fxhost::testcard(320, 240);
    set(reliefslab::kPosition, "160,120");
    set(reliefslab::kZTranslate, "80");
    EXPECT_NEAR(silhouette(render()).width(), 160.0 * 160 / 240, 1.5);
}

TEST_F(Reliefslab, AnchorPointTurnsTheSlabAboutTheAnchor)
{
    set(reliefslab::kPosition, "150,110");
    set(reliefslab::kZTranslate, "5");
    host.quality = PF_Quality_LO;
    const Image free = render();

    // The anchor on the position: the same picture.
    set(reliefslab::kUseAnchor, "1");
    set(reliefslab::kAnchorPosition, "150,110");
    set(reliefslab::kAnchorZTranslate, "5");
    EXPECT_TRUE(render().samePixels(free));

    // Face on, the offset from the anchor is taken in the slab's frame and
    // turns with it: 30 pixels below the anchor (-30 through the slab's
    // thickness) become 30 units along the view, away from the eye, and the
    // slab's centre lands on the anchor's row.
    faceOn();
    noMaps();
    set(reliefslab::kZTranslate, "0");
    set(reliefslab::kAnchorZTranslate, "0");
    set(reliefslab::kPosition, "160,150");
    set(reliefslab::kAnchorPosition, "160,120");
    const render3d::Silhouette turned = silhouette(render());
    EXPECT_NEAR(turned.row, 119.5, 0.6);
    EXPECT_NEAR(turned.width(), 160.0 * 160 / 190, 1.5);
}

TEST_F(Reliefslab, MapsDisplaceTheFacesTheirUsageNames)
{
    // Face on, the top face is what shows: moved d towards the eye it covers
    // 160 * 160 / (160 - d) pixels across.
    faceOn();
    struct Case {
        int usage;
        uint8_t value;
        const char* intensity;
        double width;
    };
    const Case cases[] = {
        {2, 255, "40", 160.0 * 160 / 140},  // both faces +20
        {6, 255, "40", 160.0 * 160 / 140},  // top +20
        {2, 0, "40", 160.0 * 160 / 180},    // black pushes back by -20
        {7, 255, "20", 160},                // bottom only
        {10, 255, "40", 160},               // sides' texture: no displacement
        {3, 255, "40", 160},                // texture only
        {2, 128, "40", 160.0 * 160 / (160 - 40 * (128 / 255.0 - 0.5))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "usage " << c.usage << " value " << int(c.value));
        noMaps();
        map(0, plain(px(255, c.value, 0, 0)), c.usage);
        set(reliefslab::mapLayerIndex(0) + 2, c.intensity);
        EXPECT_NEAR(silhouette(render()).width(), c.width, 1.5);
    }
}

TEST_F(Reliefslab, ShadowsLeaveAFlatSlabAsItIs)
{
    // A flat slab textured by a smooth gradient: no face of a convex slab
    // can shadow another, so casting shadows changes no pixel. Rays leaving
    // a face used to meet it again, a hair off its plane.
    Image gradient(320, 240);
    for (int r = 0; r < 240; ++r)
        for (int c = 0; c < 320; ++c)
            gradient.at(r, c) = px(255, static_cast<uint8_t>(c * 255 / 319),
                                   static_cast<uint8_t>(r * 255 / 239), 128);
    noMaps();
    map(0, gradient, 3);
    host.quality = PF_Quality_LO;
    const Image off = render();
    set("Shadows", "1");
    const Image on = render();
    EXPECT_GT(silhouette(on).count, 5000);
    EXPECT_TRUE(on.samePixels(off));
}

TEST_F(Reliefslab, LastMapThatTexturesAFaceWins)
{
    faceOn();
    noMaps();
    set(reliefslab::kRenderMode, "4");
    set("Ambient Light", "100");
    set("Diffuse Light", "0");
    const PF_Pixel red = px(255, 255, 0, 0), blue = px(255, 0, 0, 255);
    map(1, plain(red), 3);   // "Texture Top + Bottom"
    map(3, plain(blue), 8);  // "Texture Top Layer"
    EXPECT_EQ(render().at(120, 160), blue);
    set(reliefslab::kTopVisible, "0");  // the bottom face shows through
    EXPECT_EQ(render().at(120, 160), red);
}

TEST_F(Reliefslab, SideTextureMapTexturesOnlyTheSides)
{
    noMaps();
    host.quality = PF_Quality_LO;
    set(reliefslab::kRenderMode, "2");
    const Image flat = render();
    map(0, plain(px(255, 255, 0, 0)), 10);
    const Image sides = render();
    int red = 0, changed = 0;
    for (int r = 0; r < 240; ++r)
        for (int c = 0; c < 320; ++c) {
            const PF_Pixel p = sides.at(r, c);
            red += p.red > 200 && p.green < 50 && p.blue < 50;
            if (p != flat.at(r, c)) {
                ++changed;
                EXPECT_TRUE(p.red > 200 && p.green < 50 && p.blue < 50) << r << ", " << c;
                if (changed > 20)
                    return;
            }
        }
    EXPECT_GT(red, 100);
    EXPECT_EQ(silhouette(sides).count, silhouette(flat).count) << "nothing displaced";
}

TEST_F(Reliefslab, ModelingLayerCutsTheOutline)
{
    faceOn();
    noMaps();
    // Opaque on the left half only.
    Image half(64, 48);
    half.fill(px(0, 0, 0, 0));
    for (int r = 0; r < 48; ++r)
        for (int c = 0; c < 32; ++c)
            half.at(r, c) = px(255, 0, 0, 0);
    host.setLayer(reliefslab::kModelingLayer, half);
    const render3d::Silhouette cut = silhouette(render());
    EXPECT_NEAR(cut.left, 80, 1);
    EXPECT_NEAR(cut.right, 160, 5);
    EXPECT_NEAR(cut.height(), 120, 1);

    // Nothing inside: no faces and no sides.
    host.setLayer(reliefslab::kModelingLayer, plain(px(0, 0, 0, 0)));
    EXPECT_EQ(silhouette(render()).count, 0);
    // A modeling layer without pixels is no outline.
    host.setLayer(reliefslab::kModelingLayer, none());
    EXPECT_NEAR(silhouette(render()).width(), 160, 1);
}

TEST_F(Reliefslab, VisibilitySwitches)
{
    faceOn();
    noMaps();
    set(reliefslab::kBottomVisible, "0");
    set(reliefslab::kSideVisible, "0");
    EXPECT_NEAR(silhouette(render()).width(), 160, 1) << "top alone";
    set(reliefslab::kTopVisible, "0");
    set(reliefslab::kBottomVisible, "1");
    EXPECT_NEAR(silhouette(render()).width(), 160.0 * 160 / 180, 1.5) << "bottom alone";
    set(reliefslab::kBottomVisible, "0");
    EXPECT_EQ(silhouette(render()).count, 0) << "nothing";
    // Sides alone, seen turned.
    set(reliefslab::kSideVisible, "1");
    set(reliefslab::kXRotate, "-23");
    set(reliefslab::kYRotate, "-35");
    EXPECT_GT(silhouette(render()).count, 500);
}

TEST_F(Reliefslab, LayersWithoutPixelsTakeNoPart)
{
    faceOn();
    noMaps();
    const Image flat = render();
    // Data but no size: neither a displacement, a texture nor an outline.
    map(0, Image(0, 0), 1);
    map(1, Image(0, 3), 10);
    host.setLayer(reliefslab::kModelingLayer, Image(0, 0));
    EXPECT_TRUE(render().samePixels(flat));
}

TEST_F(Reliefslab, ChannelBeyondTheChoicesActsAsTheNearest)
{
    faceOn();
    noMaps();
    map(0, plain(px(0, 255, 0, 0)), 2);  // red only
    set(reliefslab::mapLayerIndex(0) + 2, "40");
    host.setLayer(reliefslab::kModelingLayer, plain(px(0, 255, 0, 0)));
    // Map channel 9 reads alpha, the outline's channel 0 red.
    host.param(reliefslab::mapLayerIndex(0) + 3).u.pd.value = 9;
    host.param(reliefslab::kModelChannel).u.pd.value = 0;
    const Image raw = render();
    host.param(reliefslab::mapLayerIndex(0) + 3).u.pd.value = 4;
    host.param(reliefslab::kModelChannel).u.pd.value = 1;
    const Image nearest = render();
    EXPECT_TRUE(raw.samePixels(nearest));
    // An outline only in red, read as red, keeps the whole slab.
    const render3d::Silhouette s = silhouette(nearest);
    EXPECT_NEAR(s.width(), 160.0 * 160 / 180, 1.5);
    EXPECT_NEAR(s.height(), 120.0 * 160 / 180, 1.5);
}

}  // namespace
