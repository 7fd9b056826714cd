// Hexaface rendered through the test host: the box and its faces, the render
// modes, pixel units and downsampling, compositing and the layer check-outs.
#include "tests/support/render3d.h"
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using fxhost::Host;
using fxhost::Image;
using render3d::silhouette;

namespace {

const std::vector<int> kLayers = {14, 15, 16, 17, 18, 19, 51, 53};
const int kFaceLayers[6] = {14, 15, 16, 17, 18, 19};  // Front, Back, Left, Right, Top, Bottom

class Hexaface : public render3d::PluginRender {
protected:
    Hexaface() : PluginRender("Hexaface", kLayers, 160, 120, 3) {}
    // Only the named faces get a layer (a test card); the others none.
    void onlyFaces(std::initializer_list<int> keep)
    {
        Image none(8, 8);
        none.nullData = true;
        for (int f : kFaceLayers) {
            bool kept = false;
            for (int k : keep)
                kept = kept || k == f;
            host.setLayer(f, kept ? fxhost::testcard(32, 24) : none);
        }
    }
};

TEST_F(Hexaface, DefaultRenderShowsTheBoxInTheMiddle)
{
    const Image out = render();
    const render3d::Silhouette s = silhouette(out);
    EXPECT_GT(s.count, 1000);
    EXPECT_NEAR(s.col, 80, 12);
    EXPECT_NEAR(s.row, 60, 12);
    EXPECT_EQ(out.at(0, 0), fxhost::px(0, 0, 0, 0));
    EXPECT_EQ(out.at(119, 159), fxhost::px(0, 0, 0, 0));
    EXPECT_LT(s.width(), 160);
}

TEST_F(Hexaface, FailedCheckOutAtAnyLayerRendersNothingAndChecksEveryLayerIn)
{
    for (int index : kLayers) {
        SCOPED_TRACE(index);
        expectFailedCheckOut(index, PF_Err_OUT_OF_MEMORY, Image(160, 120, 3));
    }
}

TEST_F(Hexaface, FailedCheckInIsReportedAfterTheRender)
{
    expectFailedCheckIn(51, PF_Err_INVALID_INDEX, Image(160, 120), 1000);
}

TEST_F(Hexaface, AmbientModeShowsTheWhiteSurfaceWithoutTexture)
{
    set("Render Mode", "2");
    const Image out = render();
    EXPECT_EQ(out.at(60, 80), fxhost::px(255, 255, 255, 255));
    for (int r = 0; r < out.height(); ++r)
        for (int c = 0; c < out.width(); ++c) {
            const PF_Pixel p = out.at(r, c);
            if (p.alpha) {
                ASSERT_GE(p.red, 254) << r << ", " << c;
            }
        }
}

TEST_F(Hexaface, WireframeDrawsWhiteLinesSmoothedOnlyAtHighQuality)
{
    set("Render Mode", "1");
    for (int quality : {PF_Quality_HI, PF_Quality_LO}) {
        SCOPED_TRACE(quality);
        const Image out = whiteLinesAt(quality);
        EXPECT_NEAR(silhouette(out).col, 80, 12);
    }
}

TEST_F(Hexaface, NoFaceLayersLeaveAnEmptyMap)
{
    onlyFaces({});
    for (const char* mode : {"4", "1"}) {
        SCOPED_TRACE(mode);
        set("Render Mode", mode);
        const Image out = render();
        EXPECT_TRUE(render3d::allPixels(out, fxhost::px(0, 0, 0, 0)));
    }
}

TEST_F(Hexaface, SingleFacesLieWhereTheirLettersPutThem)
{
    set("Render Mode", "2");
    set("X Rotate", "0");
    set("Y Rotate", "0");
    // Front is nearer the eye than Back, so it looks bigger; both centred.
    onlyFaces({14});
    const render3d::Silhouette front = silhouette(render());
    onlyFaces({15});
    const render3d::Silhouette back = silhouette(render());
    EXPECT_NEAR(front.col, 80, 1.5);
    EXPECT_NEAR(front.row, 60, 1.5);
    EXPECT_NEAR(back.col, 80, 1.5);
    EXPECT_GT(front.width(), back.width());
    EXPECT_GT(front.height(), back.height());

    // Displacement pushes the front face towards the eye.
    onlyFaces({14});
    set("Displacement", "1");
    const render3d::Silhouette pushed = silhouette(render());
    EXPECT_GT(pushed.width(), front.width());

    // Face Twist turns it within its plane: a square face grows its outline.
    set("Displacement", "0");
    set("Width", "2");
    set("Height", "2");
    const render3d::Silhouette square = silhouette(render());
    set("Face Twist", "45");
    const render3d::Silhouette twisted = silhouette(render());
    EXPECT_GT(twisted.width(), square.width() * 5 / 4);
    EXPECT_NEAR(twisted.count, square.count, square.count / 20);
}

TEST_F(Hexaface, TurnedBoxShowsTopAndLeftFaces)
{
    set("Render Mode", "2");
    // Default turn: the Top face shows above the centre, the Left face to the left.
    onlyFaces({18});
    const render3d::Silhouette top = silhouette(render());
    EXPECT_LT(top.row, 60);
    EXPECT_GT(top.count, 100);
    onlyFaces({16});
    const render3d::Silhouette left = silhouette(render());
    EXPECT_LT(left.col, 80);
    EXPECT_GT(left.count, 100);
}

TEST_F(Hexaface, InvertTextureHorizontallyMirrorsTheFace)
{
    // Front alone, facing the eye, showing a layer red on the left, blue on the right.
    Image face(32, 32);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c)
            face.at(r, c) = c < 16 ? fxhost::px(255, 255, 0, 0) : fxhost::px(255, 0, 0, 255);
    onlyFaces({14});
    host.setLayer(14, face);
    set("X Rotate", "0");
    set("Y Rotate", "0");
    host.quality = PF_Quality_LO;
    set("Ambient Light", "100");
    set("Diffuse Light", "0");
    const Image plain = render();
    EXPECT_GT(plain.at(60, 60).red, 200);
    EXPECT_EQ(plain.at(60, 60).blue, 0);
    EXPECT_GT(plain.at(60, 100).blue, 200);
    set("20", "1");  // "Invert Texture Horizontally" has no name of its own
    const Image inverted = render();
    EXPECT_GT(inverted.at(60, 60).blue, 200);
    EXPECT_GT(inverted.at(60, 100).red, 200);
}

TEST_F(Hexaface, PixelUnitsPlaceTheCubeInFullResolutionPixels)
{
    set("Render Mode", "2");
    set("X Rotate", "0");
    set("Y Rotate", "0");
    set("Coordinates", "1");
    set("Radius", "100");
    for (const char* size : {"Width", "Height", "Depth"})
        set(size, "10");

    // A 320 x 240 frame: the cube at its centre pixel lands in the middle.
    set("X Translate", "160");
    set("Y Translate", "120");
    const render3d::Silhouette full = silhouette(render(320, 240));
    EXPECT_NEAR(full.col, 160, 1.5);
    EXPECT_NEAR(full.row, 120, 1.5);
    EXPECT_GT(full.count, 400);

    // 40 full-resolution pixels right and 20 up move it right and up.
    set("X Translate", "200");
    set("Y Translate", "100");
    const render3d::Silhouette moved = silhouette(render(320, 240));
    EXPECT_GT(moved.col, full.col + 20);
    EXPECT_LT(moved.row, full.row - 10);

    // At half resolution the same full-resolution position, and the same
    // picture at half the size.
    host.downsampleX = host.downsampleY = PF_RationalScale{1, 2};
    host.input = fxhost::testcard(80, 60);
    const render3d::Silhouette half = silhouette(render(160, 120));
    EXPECT_NEAR(half.col, moved.col / 2, 1.5);
    EXPECT_NEAR(half.row, moved.row / 2, 1.5);
    EXPECT_NEAR(half.width(), moved.width() / 2, 2);

    // "Z Translate" is not converted: it moves the cube along the view.
    set("X Translate", "160");
    set("Y Translate", "120");
    set("Z Translate", "-50");
    const render3d::Silhouette nearer = silhouette(render(160, 120));
    EXPECT_NEAR(nearer.col, 80, 1.5);
    EXPECT_GT(nearer.width(), half.width());
}

TEST_F(Hexaface, CompositingShowsTheInputAroundTheBox)
{
    set("Compositing", "1");
    const Image out = render();
    // Around the box the opaque input shows through unchanged (to rounding).
    const PF_Pixel in = host.input.at(2, 2);
    const PF_Pixel p = out.at(2, 2);
    EXPECT_EQ(p.alpha, 255);
    EXPECT_NEAR(p.red, in.red, 1);
    EXPECT_NEAR(p.green, in.green, 1);
    EXPECT_NEAR(p.blue, in.blue, 1);
    // The box covers the middle.
    set("Compositing", "0");
    const Image plain = render();
    EXPECT_EQ(plain.at(60, 80).alpha, 255);
    EXPECT_EQ(out.at(60, 80), plain.at(60, 80));
}

}  // namespace
