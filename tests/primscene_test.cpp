// Primscene rendered through the test host: the catalogue's shapes by their
// silhouettes, the two materials, the render modes, textures and the layer
// check-outs.
#include "tests/support/render3d.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using fxhost::Host;
using fxhost::Image;
using render3d::silhouette;

namespace {

// Each entry is a layer parameter that the fixture checks out and that the check-out test fails in
// turn; the last, 122, is also the one failed at check-in.
const std::vector<int> kLayers = {11, 24, 37, 50, 63, 76, 113, 120, 115, 122};

// params index of position p in object group k (1..6).
int groupParam(int k, int p) { return 13 * (k - 1) + 1 + p; }
// Positions within one group, passed as p to groupParam; kSecond switches an object to the second
// material set, as TwoMaterials uses it.
const int kGeometry = 1, kX = 2, kY = 3, kXRotate = 5, kWidth = 8, kHeight = 9, kTexture = 10,
          kSecond = 11;

class Primscene : public render3d::PluginRender {
protected:
    // Output is 160 x 120, so the image centre sits at column 79.5 and row 59.5, the values the
    // silhouette checks expect.
    Primscene() : PluginRender("Primscene", kLayers, 160, 120, 2) {}
    using PluginRender::set;
    void set(int k, int p, const std::string& value) { set(std::to_string(groupParam(k, p)), value); }
    void noTexture(int k)
    {
        // A layer whose data is null gives the object no texture pixels, so the surface colour
        // shows.
        Image none(8, 8);
        none.nullData = true;
        host.setLayer(groupParam(k, kTexture), none);
    }
};

TEST_F(Primscene, DefaultSphereIsRoundAndCentred)
{
    const Image out = render();
    const render3d::Silhouette s = silhouette(out);
    EXPECT_NEAR(s.col, 79.5, 1.0);
    EXPECT_NEAR(s.row, 59.5, 1.0);
    EXPECT_NEAR(s.width(), s.height(), 2);
    // A disc fills pi/4 of its bounding square.
    EXPECT_NEAR(double(s.count) / (s.width() * s.height()), 3.14159 / 4, 0.04);
    EXPECT_EQ(out.at(0, 0), fxhost::px(0, 0, 0, 0));
}

TEST_F(Primscene, EmptySceneIsTransparentBlack)
{
    set(1, kGeometry, "1");
    for (const char* mode : {"4", "2", "1"})
        for (int quality : {PF_Quality_HI, PF_Quality_LO}) {
            SCOPED_TRACE(std::string(mode) + " " + std::to_string(quality));
            set("Render Mode", mode);
            host.quality = quality;
            EXPECT_TRUE(render3d::allPixels(render(), fxhost::px(0, 0, 0, 0)));
        }
}

TEST_F(Primscene, FailedCheckOutAtAnyLayerRendersNothingAndChecksEveryLayerIn)
{
    for (int index : kLayers) {
        SCOPED_TRACE(index);
        expectFailedCheckOut(index, PF_Err_INTERNAL_STRUCT_DAMAGED, Image(64, 48));
    }
    // Clears the check-out faults left by the loop, so only the check-in fault below applies.
    host.faults = fxhost::Faults();
    expectFailedCheckIn(122, PF_Err_BAD_CALLBACK_PARAM, Image(64, 48), 0);
}

TEST_F(Primscene, AmbientModeGivesTheSurfaceColour)
{
    set("Render Mode", "2");
    const Image out = render();
    // The texture of object 1 is attached in Full mode only.
    const PF_Pixel p = out.at(60, 80);
    EXPECT_EQ(p.alpha, 255);
    EXPECT_NEAR(p.red, 76, 1);
    EXPECT_NEAR(p.green, 76, 1);
    EXPECT_NEAR(p.blue, 204, 1);
    set("Color", "255,10,200,30");
    const PF_Pixel q = render().at(60, 80);
    EXPECT_NEAR(q.red, 10, 1);
    EXPECT_NEAR(q.green, 200, 1);
    EXPECT_NEAR(q.blue, 30, 1);
}

TEST_F(Primscene, TexturesOnlyInFullMode)
{
    Image green(32, 32);
    green.fill(fxhost::px(255, 0, 255, 0));
    host.setLayer(groupParam(1, kTexture), green);
    // Ambient 100 with diffuse 0 lights the texel at full strength, so pure green comes back with
    // red and blue at 0.
    host.quality = PF_Quality_LO;
    set("1st Ambient Light", "100");
    set("1st Diffuse Light", "0");
    const PF_Pixel full = render().at(60, 80);
    EXPECT_EQ(full.red, 0);
    EXPECT_GT(full.green, 250);
    EXPECT_EQ(full.blue, 0);
    for (const char* mode : {"2", "3"}) {
        set("Render Mode", mode);
        const PF_Pixel p = render().at(60, 80);
        EXPECT_GT(p.blue, p.green) << "mode " << mode << " shows the surface colour";
    }
}

TEST_F(Primscene, WireframeDrawsWhiteLinesSmoothedOnlyAtHighQuality)
{
    set("Render Mode", "1");
    for (int quality : {PF_Quality_HI, PF_Quality_LO}) {
        SCOPED_TRACE(quality);
        whiteLinesAt(quality);
    }
}

TEST_F(Primscene, CubeIgnoresItsHeight)
{
    set("Render Mode", "3");
    set(1, kGeometry, "4");
    set(1, kWidth, "3");
    set(1, kHeight, "3");
    set(1, kXRotate, "30");
    const Image cube = render();
    set(1, kHeight, "7");
    EXPECT_TRUE(cube.samePixels(render()));
    // A bar of the same sizes does take its height.
    set(1, kGeometry, "2");
    EXPECT_GT(silhouette(render()).height(), silhouette(cube).height());
}

TEST_F(Primscene, PyramidPointsUpDiamondBothWays)
{
    set("Render Mode", "3");
    set(1, kGeometry, "8");
    const Image pyramid = render();
    const render3d::Silhouette s = silhouette(pyramid);
    ASSERT_GT(s.height(), 10);
    // The coverage a fifth of the way down from the top is less than half the coverage a fifth of
    // the way up from the bottom, so the shape narrows upward.
    const int nearTop = render3d::rowCoverage(pyramid, s.top + s.height() / 5);
    const int nearBottom = render3d::rowCoverage(pyramid, s.bottom - s.height() / 5);
    EXPECT_LT(nearTop * 2, nearBottom);

    set(1, kGeometry, "6");
    const Image diamond = render();
    const render3d::Silhouette d = silhouette(diamond);
    const int middle = render3d::rowCoverage(diamond, (d.top + d.bottom) / 2);
    // A diamond narrows at both ends, so each row an eighth in from either end covers less than
    // half of the middle row.
    EXPECT_LT(render3d::rowCoverage(diamond, d.top + d.height() / 8) * 2, middle);
    EXPECT_LT(render3d::rowCoverage(diamond, d.bottom - d.height() / 8) * 2, middle);
}

TEST_F(Primscene, VideoLayerTakesTheProportionsOfItsTexture)
{
    set("Render Mode", "3");
    set(1, kGeometry, "13");
    set(1, kHeight, "0.1");
    struct Case {
        int w, h;
        bool wide;
    };
    for (const Case c : {Case{64, 32, true}, Case{32, 64, false}}) {
        host.setLayer(groupParam(1, kTexture), fxhost::testcard(c.w, c.h));
        const render3d::Silhouette s = silhouette(render());
        EXPECT_EQ(s.width() > s.height(), c.wide);
        // The tolerance is 15% of the texture's aspect: for 64 x 32 the ratio must fall within 2
        // +- 0.3.
        EXPECT_NEAR(double(s.width()) / s.height(), double(c.w) / c.h,
                    0.15 * double(c.w) / c.h);
    }
}

TEST_F(Primscene, TwoMaterials)
{
    // Two untextured spheres: the left with the first material, the right
    // with the second; they share the colour.
    host.quality = PF_Quality_LO;
    set(1, kX, "-3");
    set(1, kWidth, "1.5");
    set(2, kGeometry, "11");
    set(2, kX, "3");
    set(2, kWidth, "1.5");
    set(2, kSecond, "1");
    noTexture(1);
    set("1st Ambient Light", "100");
    set("1st Diffuse Light", "0");
    set("2nd Ambient Light", "30");
    set("2nd Diffuse Light", "0");
    const Image out = render();
    const render3d::Silhouette s = silhouette(out);
    const int row = static_cast<int>(s.row);
    // The spheres sit at X -3 and +3, so columns 24 pixels either side of centre land inside each
    // one on the silhouette's middle row.
    const PF_Pixel first = out.at(row, 80 - 24);
    const PF_Pixel second = out.at(row, 80 + 24);
    EXPECT_EQ(first.alpha, 255);
    EXPECT_EQ(second.alpha, 255);
    EXPECT_NEAR(first.blue, 204, 1);
    // Ambient 30 scales the shared colour: 204 * 0.3 = 61.2 and 76 * 0.3 = 22.8.
    EXPECT_NEAR(second.blue, 204 * 0.3, 1.5);
    EXPECT_NEAR(second.red, 76 * 0.3, 1.5);
    // The second set's opacity: a ray crosses both walls at opacity 0.5.
    set("2nd Opacity", "50");
    const PF_Pixel half = render().at(row, 80 + 24);
    // Two walls each at 0.5 leave 0.5 * 0.5 = 0.25 transmitted, so alpha is 255 * 0.75 = 191.
    EXPECT_NEAR(half.alpha, 191, 2);
    EXPECT_EQ(render().at(row, 80 - 24).alpha, 255);
}

TEST_F(Primscene, WorldGroupMovesTheWholeScene)
{
    set("Render Mode", "2");
    const render3d::Silhouette centred = silhouette(render());
    set("80", "3");   // World X Translate
    set("81", "-2");  // World Y Translate
    const render3d::Silhouette moved = silhouette(render());
    // A positive X moves the silhouette right and a negative Y moves it down the rows; the pixel
    // count stays within 10%, so the scene moves without changing size.
    EXPECT_GT(moved.col, centred.col + 10);
    EXPECT_GT(moved.row, centred.row + 5);
    EXPECT_NEAR(moved.count, centred.count, centred.count / 10);
}

}  // namespace
