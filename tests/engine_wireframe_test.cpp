// The wireframe walk: projection, segments and circles, the lines of each
// object, and the bounds walk with its render region.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "engine/image.h"
#include "engine/lines.h"
#include "engine/scene.h"
#include "engine/wireframe.h"
#include "tests/support/scene_fixture.h"

namespace {

vornPoint P(float x, float y, float z) { return vornPoint{x, y, z}; }

// Side of the square view in pixels. Each map pixel takes 4 bytes, so the byte compares and
// picture copies below cover kSize * kSize * 4 bytes.
constexpr int kSize = 100;

// A 100 x 100 view looking along +z from the origin with f = 1: the point
// (x, y, 5) lands on column 50 + 10x, row 50 - 10y.
struct View {
    // translation and rotation are the view matrices every projection takes. identity is the
    // object matrix when the points are already in world space.
    float translation[16], rotation[16], identity[16];
    Camera_info camera;
    CVornImageMap map;
    // Passed as the aspect argument and used by project() to divide y, so both must change
    // together, as the projection cases do.
    float aspect = 1.0f;

    View() {
        matIdentity(translation);
        matIdentity(rotation);
        matIdentity(identity);
        // tanHalfFov 1 gives f = 1, so z = 1 is the focal distance that the clipping checks use.
        // (1, 0, 5) projects to 50 + 1 / 5 * 50 = column 60.
        camera.tanHalfFov = 1.0f;
        camera.pixelAspect = 1.0f;
        camera.width = camera.height = kSize;
        // Zeroing the fresh map means lit() reports only what a test drew.
        map.fAllocMem(kSize, kSize);
        map.fZeroOutMap();
    }

    // The projection formula, written out.
    std::pair<float, float> project(vornPoint q) const {
        const float f = 1.0f / camera.tanHalfFov;
        const float W = kSize, H = kSize;
        float x = W / 2.0f + f * q.x / q.z * (W / 2.0f) / camera.pixelAspect;
        float y = H - (H / 2.0f + f * q.y / q.z / aspect * (H / 2.0f));
        return {x, y};
    }

    // fGetPixel takes (row, col), while the set stores (col, row). Any pixel with non-zero alpha
    // counts, whatever its colour.
    std::set<std::pair<int, int>> lit() {  // (col, row) of full white pixels
        std::set<std::pair<int, int>> out;
        for (int r = 0; r < kSize; ++r) {
            for (int c = 0; c < kSize; ++c) {
                int red, g, b, a;
                map.fGetPixel(r, c, red, g, b, a);
                if (a != 0) out.insert({c, r});
            }
        }
        return out;
    }
};

struct Scene : SceneFixture {
    Scene() {
        vornColor white{1, 1, 1, 1};
        CObjectList::mAddSurface(&surfaces, "surf0", 0, 1, 0, 1, 1, 0, white, 4, 1, 0, nullptr,
                                 0, nullptr);
    }
    objct* add(void* record, int type, const char* letters, vornPoint step) {
        // A box passes empty letters, so it gets no transform step. Any other call places the
        // record by the single step.
        int count = letters[0] ? 1 : 0;
        return list.mAddObject(record, type, "surf0", letters, &step.x, &step.y, &step.z, count,
                               nullptr, surfaces, spheres, polygons, nullptr, quads, nullptr,
                               &boxes, nullptr, nullptr, &objects, 0, nullptr, false);
    }
    objct* quad(vornPoint at) {
        return add(CObjectList::mAddQuad(&quads, "q", 1, 1, true), objQuad, "t", at);
    }
    objct* box(float x0, float x1, float y0, float y1, float z0, float z1) {
        objct* o = add(CObjectList::mAddBox(&boxes, "b", x0, x1, y0, y1, z0, z1, true), objBox,
                       "", P(0, 0, 0));
        // The record is added as a plain box, then retyped so the bounds walk treats it as a
        // bounding box.
        o->type = objBoundingBox;
        return o;
    }
};

// The forward matrix gets +t and the inverse gets -t. Clearing isIdentity makes the walk use these
// local matrices.
void translateNode(SObj* n, float x, float y, float z) {
    matTranslate(n->localMatrices().forward, x, y, z, 1);
    matTranslate(n->localMatrices().inverse, -x, -y, -z, 0);
    n->isIdentity = 0;
}

// fn picks the pass: traverseDrawLines draws into the map, and traverseFindBounds fills box
// rectangles and the camera region.
void draw(Scene& s, View& v, traverseFunction fn = traverseDrawLines) {
    drawObjectLines(s.list, v.translation, v.rotation, v.aspect, &v.camera, v.map, fn, 0);
}

TEST(Projection, FormulaAndNearPlane) {
    View v;
    // Starting out at -7 shows whether a clipped call left it untouched.
    vornPoint out{-7, -7, -7};
    bool clipped = true;
    vornPoint centre{0, 0, 5};
    convert3dTo2d(&centre, v.identity, v.translation, v.rotation, 1.0f,
                  &v.camera, v.map, &out, clipped);
    EXPECT_FALSE(clipped);
    EXPECT_EQ(out.x, 50.0f);
    EXPECT_EQ(out.y, 50.0f);

    struct {
        vornPoint p;
        float pixelAspect, aspect;
    } cases[] = {
        {P(1, 1, 5), 1, 1}, {P(-2, 0.5f, 4), 1, 1}, {P(1, 1, 5), 2, 1}, {P(1, 1, 5), 1, 0.5f},
        {P(3, -7, 2.5f), 0.9f, 0.75f},
    };
    // Exact equality holds only if convert3dTo2d does the same float operations as project(). For
    // example, (1, 1, 5) with pixelAspect 2 gives x = 50 + 0.2 * 50 / 2 = 55.
    for (auto& c : cases) {
        v.camera.pixelAspect = c.pixelAspect;
        v.aspect = c.aspect;
        convert3dTo2d(&c.p, v.identity, v.translation, v.rotation, c.aspect, &v.camera, v.map,
                      &out, clipped);
        ASSERT_FALSE(clipped);
        auto want = v.project(c.p);
        EXPECT_EQ(out.x, want.first);
        EXPECT_EQ(out.y, want.second);
    }
    // Larger y goes up the image.
    v.camera.pixelAspect = 1;
    vornPoint low{0, 0, 5}, high{0, 1, 5}, a, b;
    convert3dTo2d(&low, v.identity, v.translation, v.rotation, 1, &v.camera, v.map, &a, clipped);
    convert3dTo2d(&high, v.identity, v.translation, v.rotation, 1, &v.camera, v.map, &b, clipped);
    EXPECT_LT(b.y, a.y);

    // At the focal distance and in front of it: clipped, out untouched.
    for (float z : {1.0f, 0.5f, -3.0f}) {
        vornPoint p{0, 0, z};
        out = {-7, -7, -7};
        convert3dTo2d(&p, v.identity, v.translation, v.rotation, 1, &v.camera, v.map, &out,
                      clipped);
        EXPECT_TRUE(clipped) << z;
        EXPECT_EQ(out.x, -7.0f);
    }
    // No finite position (a zero pixel aspect) counts as clipped.
    v.camera.pixelAspect = 0;
    vornPoint side{0, 1, 5};
    convert3dTo2d(&side, v.identity, v.translation, v.rotation, 1, &v.camera, v.map, &out,
                  clipped);
    EXPECT_TRUE(clipped);
}

// The object matrix applies first, then the view translation, then the view rotation. (0, 0, 5)
// moves to (1, 0, 5), then to (1, 0, -5), and the 180 degree turn gives (-1, 0, 5), which is
// column 40.
TEST(Projection, ObjectThenViewTranslationThenViewRotation) {
    View v;
    // Eye at (0, 0, 10) looking back along -z: translate by -eye, then turn
    // 180 degrees about y.
    matTranslate(v.translation, 0, 0, -10, 1);
    matRotateY(v.rotation, 180, 1);
    float object[16];
    matIdentity(object);
    matTranslate(object, 1, 0, 0, 1);
    vornPoint p{0, 0, 5}, out;
    bool clipped = true;
    convert3dTo2d(&p, object, v.translation, v.rotation, 1, &v.camera, v.map, &out, clipped);
    ASSERT_FALSE(clipped);
    EXPECT_NEAR(out.x, 40.0f, 1e-4f);  // (1, 0, 5) seen from behind: x = -1
    EXPECT_NEAR(out.y, 50.0f, 1e-4f);
}

TEST(Segments, ClippedEndDropsTheWholeSegment) {
    View v;
    vornPoint a{0, 0, 5}, b{0, 0, 0.5f};
    // The end at z 0.5 lies inside the focal distance, so nothing is drawn. The next segment
    // lights columns 50 to 60 of row 50, both ends included.
    draw3dLine(&a, &b, v.identity, v.translation, v.rotation, 1, &v.camera, v.map, 0);
    EXPECT_TRUE(v.lit().empty());
    vornPoint c{1, 0, 5};
    draw3dLine(&a, &c, v.identity, v.translation, v.rotation, 1, &v.camera, v.map, 0);
    std::set<std::pair<int, int>> want;
    for (int col = 50; col <= 60; ++col) want.insert({col, 50});
    EXPECT_EQ(v.lit(), want);
}

TEST(Segments, FarEndsKeepTheLinesDirection) {
    // Just beyond the near plane and far to the side: the projected end lies
    // ~1e21 pixels away on the line of slope 0.37 from the centre. The part
    // inside the map is the one a near end on that line draws.
    View far;
    // b projects to about x = 50 + 0.5e20 * 50 and y = 50 + 0.185e20 * 50. Its offset from the
    // centre has ratio 0.37, the same as (1050, 420) has from (50, 50): 370 / 1000.
    vornPoint a{0, 0, 5}, b{1e20f, -0.37e20f, 2};
    draw3dLine(&a, &b, far.identity, far.translation, far.rotation, 1, &far.camera, far.map, 0);
    View near;
    draw2dLine(50, 50, 1050, 420, near.map, 0);
    EXPECT_FALSE(near.lit().empty());
    EXPECT_EQ(far.lit(), near.lit());
}

TEST(Circles, VerticesLieOnTheProjection) {
    View v;
    // A radius of 2 at z 5 projects to 2 / 5 * 50 = 20 pixels. The band of 17 to 22 allows for the
    // straight chords between the 16 table vertices and for rounding to pixels.
    drawZCircle(0, 0, 5, 2, v.identity, v.translation, v.rotation, 1, &v.camera, v.map, 0);
    auto lit = v.lit();
    for (int k = 0; k < 16; ++k) {
        auto p = v.project(P(2 * cosineVals[k], 2 * sineVals[k], 5));
        EXPECT_TRUE(lit.count({static_cast<int>(p.first), static_cast<int>(p.second)})) << k;
    }
    for (auto& px : lit) {
        float dx = px.first - 50.0f, dy = px.second - 50.0f;
        float r = std::sqrt(dx * dx + dy * dy);
        EXPECT_TRUE(r > 17.0f && r < 22.0f) << px.first << "," << px.second;
    }
    // The x and y circles of the same radius seen edge-on are lines through
    // the centre.
    View vx;
    drawXCircle(0, 0, 5, 2, vx.identity, vx.translation, vx.rotation, 1, &vx.camera, vx.map, 0);
    for (auto& px : vx.lit()) EXPECT_EQ(px.first, 50);
    View vy;
    drawYCircle(0, 0, 5, 2, vy.identity, vy.translation, vy.rotation, 1, &vy.camera, vy.map, 0);
    for (auto& px : vy.lit()) EXPECT_EQ(px.second, 50);
}

// A quad of half size 1 at z 5 spans 40 to 60 in both directions. Only its four edges are lit.
TEST(Walk, QuadIsItsOutline) {
    Scene s;
    s.list.mOpenNode();
    addSimpleNode(s.list, s.quad(P(0, 0, 5)));
    s.list.mCloseNode();
    View v;
    draw(s, v);
    std::set<std::pair<int, int>> want;
    for (int i = 40; i <= 60; ++i) {
        want.insert({i, 40});
        want.insert({i, 60});
        want.insert({40, i});
        want.insert({60, i});
    }
    EXPECT_EQ(v.lit(), want);
}

TEST(Walk, SphereIsItsThreeGreatCircles) {
    Scene s;
    s.list.mOpenNode();
    vornSphere* sp = CObjectList::mAddSphere(&s.spheres, "s", 2, 0.5f, true);
    addSimpleNode(s.list, s.add(sp, objSphere, "t", P(0, 0, 5)));
    s.list.mCloseNode();
    View v;
    draw(s, v);

    // The expected picture uses the same three circle calls. The object matrix carries the
    // sphere's placement, and the map bytes must match exactly.
    View want;
    float m[16];
    matIdentity(m);
    matTranslate(m, 0, 0, 5, 1);
    drawXCircle(0, 0, 0, 2, m, want.translation, want.rotation, 1, &want.camera, want.map, 0);
    drawYCircle(0, 0, 0, 2, m, want.translation, want.rotation, 1, &want.camera, want.map, 0);
    drawZCircle(0, 0, 0, 2, m, want.translation, want.rotation, 1, &want.camera, want.map, 0);
    EXPECT_FALSE(want.lit().empty());
    EXPECT_EQ(std::memcmp(v.map.data, want.map.data, kSize * kSize * 4), 0);
}

// The same quad placed by the root node, by the static matrices, or with an
// identity-marked node in between, draws the same picture.
TEST(Walk, NodeStaticAndIdentityPlacementsDrawAlike) {
    std::vector<std::vector<unsigned char>> pictures;
    for (int mode = 0; mode < 3; ++mode) {
        Scene s;
        SObj* root = s.list.mOpenNode();
        SObj* mid = s.list.mOpenNode();
        // This 30-unit translation must have no effect in any mode: mode 0 marks the node
        // identity, mode 1 ignores node matrices, and mode 2 replaces the matrix.
        translateNode(mid, 30, 30, 30);
        objct* wrapper = s.quad(P(0, 0, 5));
        addSimpleNode(s.list, wrapper);
        s.list.mCloseNode();
        s.list.mCloseNode();
        if (mode == 0) {
            translateNode(root, 1, 0, 0);
            mid->isIdentity = 1;
        } else if (mode == 1) {
            matIdentity(s.list.staticForward);
            matTranslate(s.list.staticForward, 1, 0, 0, 1);
            s.list.staticTransforms = 1;
            // Zeroing the wrapper's node matrix before the walk lets the later check confirm that
            // static mode never writes it.
            std::memset(s.list.writableNodeForward(wrapper), 0, 16 * sizeof(float));
        } else {
            // Mode 2 splits the offset: 0.5 at the root plus 0.5 at mid gives the same x = 1 as
            // modes 0 and 1.
            translateNode(root, 0.5f, 0, 0);
            mid->isIdentity = 0;
            matIdentity(mid->localMatrices().forward);
            matTranslate(mid->localMatrices().forward, 0.5f, 0, 0, 1);
        }
        View v;
        draw(s, v);
        pictures.emplace_back(v.map.data, v.map.data + kSize * kSize * 4);
        if (mode == 0) {
            // The wrapper's node matrix, and its inner object's with the
            // wrapper's own placement on top.
            EXPECT_FLOAT_EQ(s.list.nodeForward(wrapper)[3], 1.0f);
            EXPECT_FLOAT_EQ(s.list.nodeForward(wrapper->inner)[11], 5.0f);
        }
        if (mode == 1) {
            EXPECT_EQ(s.list.nodeForward(wrapper)[0], 0.0f) << "static mode writes no node matrix";
        }
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(pictures[0], pictures[2]);
}

TEST(Walk, EveryKindDrawsSomethingInFront) {
    Scene s;
    s.list.mOpenNode();
    vornCylinder cyl{1, 1, -1};
    vornCone cone{1, 1, 0, 1};
    // Disk and triangle are made with no list and are deleted at the end of the test. The polygon
    // goes into the fixture's list.
    vornDisk* disk = CObjectList::mAddDisk(nullptr, "d", 1, false);
    const vornPoint tri[3] = {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)};
    vornTriangle* triangle = CObjectList::mAddTriangle(nullptr, "t", tri, 3, nullptr, nullptr,
                                                       false);
    vornPolygon* poly = CObjectList::mAddPolygon(&s.polygons, "p", tri, 3, nullptr, nullptr, true);
    struct {
        int type;
        void* record;
    } kinds[] = {{objCylinder, &cyl}, {objCone, &cone}, {objDisk, disk},
                 {objTriangle, triangle}, {objPolygon, poly}};
    for (auto& k : kinds) {
        // o lives on the stack and is placed at z 5 by its own matrix. It is hung straight on a
        // fresh node, and the node's pointer is cleared before close so nothing keeps it after
        // this pass.
        objct o{};
        o.type = k.type;
        o.geometry = k.record;
        o.ownIsIdentity = 0;
        matTranslate(o.ownMatrices().forward, 0, 0, 5, 1);
        SObj* n = s.list.mOpenNode();
        n->object = &o;
        View v;
        draw(s, v);
        // More than 10 lit pixels only shows that each kind draws in front of the camera; the
        // shapes are not checked.
        EXPECT_GT(v.lit().size(), 10u) << k.type;
        n->object = nullptr;
        s.list.mCloseNode();
    }
    s.list.mCloseNode();
    delete disk;
    delete triangle;
}

// ---------------------------------------------------------------------------
// Bounds walk

TEST(Bounds, VisibleBoxesGiveRectanglesAndTheirUnion) {
    Scene s;
    s.list.mOpenNode();
    // The near box's face at z 5 projects to columns and rows 40 to 60. The side box, x 2 to 3 and
    // y 0 to 1 at z 5, gives columns 70 to 80 and rows 40 to 50. Their union is columns 40 to 80
    // and rows 40 to 60.
    objct* near = s.box(-1, 1, -1, 1, 5, 10);
    objct* side = s.box(2, 3, 0, 1, 5, 5);
    addSimpleNode(s.list, near);
    addSimpleNode(s.list, side);
    s.list.mCloseNode();
    View v;
    draw(s, v, traverseFindBounds);
    EXPECT_TRUE(v.lit().empty()) << "the bounds walk draws nothing";

    vornBox* b = static_cast<vornBox*>(near->geometry);
    EXPECT_EQ(b->allVisible, 1);
    EXPECT_EQ(b->noneVisible, 0);
    EXPECT_FLOAT_EQ(b->screenColMin, 40);
    EXPECT_FLOAT_EQ(b->screenColMax, 60);
    EXPECT_FLOAT_EQ(b->screenRowMin, 40);
    EXPECT_FLOAT_EQ(b->screenRowMax, 60);
    EXPECT_EQ(v.camera.regionValid, 1);
    EXPECT_EQ(v.camera.regionDisabled, 0);
    EXPECT_FLOAT_EQ(v.camera.regionColMin, 40);
    EXPECT_FLOAT_EQ(v.camera.regionColMax, 80);  // the side box reaches column 80
    EXPECT_FLOAT_EQ(v.camera.regionRowMin, 40);
    EXPECT_FLOAT_EQ(v.camera.regionRowMax, 60);
}

TEST(Bounds, BoxesAtOrBehindTheCameraDisableTheRegion) {
    struct Case {
        const char* what;
        float z0, z1;
        int allVisible, noneVisible;
    } cases[] = {
        {"partly behind", -1, 5, 0, 0},
        {"wholly behind", -9, -2, 0, 1},
        {"near side on the focal plane", 1, 5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        s.list.mOpenNode();
        objct* visible = s.box(-1, 1, -1, 1, 5, 10);
        objct* cut = s.box(-1, 1, -1, 1, c.z0, c.z1);
        vornBox* b = static_cast<vornBox*>(cut->geometry);
        // Presetting NaN shows the walk writes the rectangle even for a cut box. Otherwise the NaN
        // would reach the camera region through the merge.
        b->screenColMin = b->screenColMax = b->screenRowMin = b->screenRowMax = NAN;
        addSimpleNode(s.list, visible);
        addSimpleNode(s.list, cut);
        s.list.mCloseNode();
        View v;
        draw(s, v, traverseFindBounds);
        EXPECT_EQ(b->allVisible, c.allVisible);
        EXPECT_EQ(b->noneVisible, c.noneVisible);
        EXPECT_FALSE(std::isnan(b->screenColMin) || std::isnan(b->screenRowMax))
            << "rectangle defined before the merge reads it";
        EXPECT_FALSE(std::isnan(v.camera.regionColMin) || std::isnan(v.camera.regionRowMax));
        EXPECT_EQ(v.camera.regionDisabled, 1);
        EXPECT_EQ(v.camera.regionValid, 0);
    }
}

TEST(Bounds, DrawingAndEmptyScenesLeaveTheRegionAlone) {
    // These distinct values reveal any write to the region by the walk under test.
    auto sentinel = [](Camera_info& c) {
        c.regionValid = 1;
        c.regionRowMin = 1;
        c.regionRowMax = 2;
        c.regionColMin = 3;
        c.regionColMax = 4;
    };
    {
        Scene s;
        s.list.mOpenNode();
        objct* box = s.box(-1, 1, -1, 1, 5, 10);
        vornBox* b = static_cast<vornBox*>(box->geometry);
        // The drawing pass must leave box fields alone: the odd values 77 and 5 survive it.
        b->screenColMin = 77;
        b->allVisible = 5;
        addSimpleNode(s.list, box);
        s.list.mCloseNode();
        View v;
        sentinel(v.camera);
        draw(s, v, traverseDrawLines);
        EXPECT_EQ(v.camera.regionValid, 1);
        EXPECT_EQ(v.camera.regionColMax, 4.0f);
        EXPECT_EQ(b->screenColMin, 77.0f);
        EXPECT_EQ(b->allVisible, 5);
    }
    {
        Scene s;  // nodes but no bounding box
        s.list.mOpenNode();
        s.list.mOpenNode();
        s.list.mCloseNode();
        s.list.mCloseNode();
        View v;
        sentinel(v.camera);
        draw(s, v, traverseFindBounds);
        EXPECT_EQ(v.camera.regionValid, 1);
        EXPECT_EQ(v.camera.regionRowMin, 1.0f);
    }
    // With no root node, both passes clear regionValid but keep the region's coordinates, and do
    // this even with regionDisabled already set.
    for (traverseFunction fn : {traverseDrawLines, traverseFindBounds}) {
        Scene s;  // no root at all
        View v;
        sentinel(v.camera);
        v.camera.regionDisabled = 1;
        draw(s, v, fn);
        EXPECT_EQ(v.camera.regionValid, 0);
        EXPECT_EQ(v.camera.regionColMin, 3.0f);
    }
}

}  // namespace
