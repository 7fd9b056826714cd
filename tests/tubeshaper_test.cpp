// Tubeshaper: its table, the branch its two bends choose, the catalogue
// shapes and the three quad meshes it builds, and its renders through the host.
#include "effects3d/Tubeshaper/tube.h"
#include "tests/support/wrap_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace wraptest;
using tubeshaper::TubeInputs;

namespace {

const float kPi = 3.1415927f;

// Checks the registered parameters row by row against the host's list; the check is by position,
// so the rows must stay in the order the plug-in registers them, not in id order (52, 45, 53 and
// 44 sit between 10 and 11).
TEST(Tubeshaper, Table)
{
    expectRegistered("Tubeshaper", {
        {1, G, "Cylinder", {}, nullptr, 0},
        {2, F, "X Translate", {-1600, 1600, -16, 16, 0}, nullptr, 1},
        {3, F, "Y Translate", {-1600, 1600, -16, 16, 0}, nullptr, 1},
        {4, F, "Z Translate", {-1600, 1600, -16, 16, 0}, nullptr, 1},
        {5, A, "X Rotate", {-40}, nullptr, 0},
        {6, A, "Y Rotate", {30}, nullptr, 0},
        {7, A, "Z Rotate", {-90}, nullptr, 0},
        {8, F, "Height", {1.0 / 256, 100, 1.0 / 256, 15, 4}, nullptr, 1},
        {9, F, "Width", {1.0 / 256, 50, 1.0 / 256, 10, 1}, nullptr, 1},
        {10, F, "Wrap", {-1, 1, -1, 1, 1}, nullptr, 1},
        {52, S, "Wrap Segments", {2, 25, 4, 20, 10}, nullptr, 0},
        {45, F, "Flex", {-1, 1, -1, 1, 0}, nullptr, 1},
        {53, S, "Flex Segments", {2, 25, 4, 20, 12}, nullptr, 0},
        {44, C, "Pivot Point", {1}, "Cylinder Center", 0},
        {11, L, "Texture", {-1}, nullptr, 0},
        {51, C, "", {0}, "Invert Texture Horizontally", 0},
        {12, E, "Cylinder", {}, nullptr, 0},
        {13, G, "Camera", {}, nullptr, 0},
        {14, C, "Camera Source", {0}, "Use Comp Camera", 0},
        {15, A, "Azimuth", {0}, nullptr, 0},
        {16, A, "Declination", {0}, nullptr, 0},
        {17, F, "Radius", {1, 1000, 1, 15, 10.125}, nullptr, 1},
        {18, F, "Field Of View Angle", {10, 170, 60, 120, 90}, nullptr, 1},
        {19, E, "Camera", {}, nullptr, 0},
        {20, G, "Lights", {}, nullptr, 0},
        {21, C, "Light Source", {0}, "Use Comp Lighting", 0},
        {22, C, "Shadows", {0}, "Cast Shadows", 0},
        {23, S, "Light Supersampling Factor", {0, 50, 0, 50, 1}, nullptr, 0},
        {24, P, "Position", {75, 25}, nullptr, 0},
        {25, F, "Depth", {-100, 100, -20, 20, -6}, nullptr, 1},
        {26, F, "Size", {0, 5, 0, 5, 0}, nullptr, 1},
        {27, C, "Light 2 Toggle", {0}, "Light On", 0},
        {28, P, "Light 2 Position", {25, 25}, nullptr, 0},
        {29, F, "Light 2 Depth", {-100, 100, -20, 20, -6}, nullptr, 1},
        {30, F, "Light 2 Size", {0, 5, 0, 5, 0}, nullptr, 1},
        {31, E, "Lights", {}, nullptr, 0},
        {32, G, "Material", {}, nullptr, 0},
        {46, K, "Color", {255, 76, 76, 204}, nullptr, 0},
        {33, S, "Ambient Light", {0, 100, 0, 100, 50}, nullptr, 0},
        {34, S, "Diffuse Light", {0, 100, 0, 100, 70}, nullptr, 0},
        {35, S, "Specular Light", {0, 100, 0, 100, 0}, nullptr, 0},
        {47, C, "Specular Lighting", {1}, "Highlights Only", 0},
        {36, S, "Opacity", {0, 100, 0, 100, 100}, nullptr, 0},
        {49, S, "Back Opacity", {0, 100, 0, 100, 100}, nullptr, 0},
        {50, C, "", {0}, "Use Back Opacity", 0},
        {37, F, "Refractive Index", {1, 1.875, 1, 1.875, 1}, nullptr, 1},
        {38, L, "Reflection Map", {0}, nullptr, 0},
        {39, S, "Reflectivity", {0, 100, 0, 100, 0}, nullptr, 0},
        {40, E, "Material", {}, nullptr, 0},
        {48, C, "Coordinates", {0}, "Pixel-based units", 0},
        {41, U, "Anti-aliasing quality", {2, 4}, kQualities, 0},
        {42, C, "Compositing", {0}, "Composite On Original", 0},
        {43, U, "Render Mode", {4, 4}, kModes, 0},
    });
}

TEST(Tubeshaper, PivotPointIsRegisteredWithTheValueFlexSegmentsLeft)
{
    fxhost::Host host;
    ASSERT_TRUE(host.loadPlugin("Tubeshaper"));
    ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
    // registered()[13] is the fourteenth row, "Pivot Point". The table check above compares only a
    // checkbox's default and label, so this test separately pins its value, 12, which is the same
    // number as the default of "Flex Segments" just before it.
    EXPECT_EQ(host.registered()[13].u.bd.value, 12);
}

TEST(Tubeshaper, ExactRawValuesChooseTheBranch)
{
    using namespace tubeshaper;
    struct Case { PF_Fixed wrap, flex; TubeBranch branch; };
    // Wrap and flex are 16.16 fixed, so 65536 is 1.0 and 32768 is 0.5. Only exactly +1.0 with the
    // other bend at 0 picks a catalogue cylinder: -65536, 65535 and 65537 all fall to a mesh. Flat
    // needs both at 0, and two nonzero bends are always the both mesh, even when both are 1.0.
    const Case cases[] = {
        {0, 0, tubeFlat},
        {65536, 0, tubeWrapFull},      {65535, 0, tubeWrapMesh},
        {-65536, 0, tubeWrapMesh},     {32768, 0, tubeWrapMesh},
        {1, 0, tubeWrapMesh},
        {0, 65536, tubeFlexFull},      {0, -65536, tubeFlexMesh},
        {0, -1, tubeFlexMesh},         {0, 65537, tubeFlexMesh},
        {32768, 65536, tubeBothMesh},  {65536, 65536, tubeBothMesh},
        {65536, -1, tubeBothMesh},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tubeBranch(c.wrap, c.flex), c.branch) << c.wrap << ", " << c.flex;
}

// A tube with the table's default segment counts (10 wrap, 12 flex), pivot on, no texture and
// render mode 4, which is "Full" in kModes; width 1 and height 4 unless given.
TubeInputs inputs(PF_Fixed wrap, PF_Fixed flex, float W = 1, float H = 4)
{
    TubeInputs in;
    in.wrap = wrap;
    in.flex = flex;
    in.width = W;
    in.height = H;
    in.wrapSegments = 10;
    in.flexSegments = 12;
    in.pivot = true;
    in.invert = false;
    in.texture = nullptr;
    in.renderMode = 4;
    return in;
}

void build(WorldScene& s, const TubeInputs& in)
{
    // Builds into the world node that the WorldScene constructor left open.
    tubeshaper::buildTube(s.list, s, in);
    // Closes that node so that the built objects hang under s.world, where children() and
    // onlyLeaf() look for them.
    s.list.mCloseNode();
}

TEST(Tubeshaper, CatalogueShapes)
{
    // Each: a single leaf under the world node, the list in its walked mode
    // and the world node without an object. `at` maps the shape's own frame
    // to the node's: probe points and where they must land.
    struct Probe { vornPoint from, to; };
    struct Case {
        const char* what;
        PF_Fixed wrap, flex;
        bool pivot;
        Probe probes[2];
    };
    const float W = 1.5f, H = 4.0f;
    // With W = 1.5 and H = 4: r = 4 / pi ≈ 1.273, whose circumference 2 pi r = 8 is the full
    // height 2H, and half = pi * 1.5 ≈ 4.712, half of the width 2 pi W that exactly goes round a
    // circle of radius W.
    const float r = H / kPi, half = kPi * W;
    // Each probe is a point in the shape's own frame and where `at` must put it in the node's
    // frame.
    const Case cases[] = {
        // Stood in the plane x = 0: width along y, height along z.
        {"flat", 0, 0, true, {{{half, 0, 0}, {0, half, 0}}, {{0, H, 0}, {0, 0, H}}}},
        {"wrap, pivot", 65536, 0, true, {{{0, 0, 0}, {0, 0, 0}}, {{W, 0, H}, {W, 0, H}}}},
        {"wrap, no pivot", 65536, 0, false, {{{0, 0, 0}, {W, 0, 0}}, {{-W, 0, 0}, {0, 0, 0}}}},
        // Axis along y, the node's origin on the surface; pivot does nothing.
        {"flex", 0, 65536, true, {{{0, 0, 0}, {r, 0, 0}}, {{-r, 0, half}, {0, half, 0}}}},
        {"flex, no pivot", 0, 65536, false, {{{0, 0, 0}, {r, 0, 0}}, {{-r, 0, half}, {0, half, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorldScene s;
        TubeInputs in = inputs(c.wrap, c.flex, W, H);
        in.pivot = c.pivot;
        build(s, in);
        const SObj* leaf = onlyLeaf(s);
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(s.list.staticTransforms, 0);
        EXPECT_EQ(s.world->object, nullptr);
        const objct* wrapper = leaf->object;
        for (const Probe& p : c.probes) {
            // An identity transform is skipped rather than applied.
            const vornPoint got = wrapper->ownIsIdentity ? p.from : apply(wrapper->ownForward(), p.from);
            EXPECT_NEAR(got.x, p.to.x, 1e-5f);
            EXPECT_NEAR(got.y, p.to.y, 1e-5f);
            EXPECT_NEAR(got.z, p.to.z, 1e-5f);
        }
        // Only both bends at zero give the flat quad; every other case here is a catalogue
        // cylinder.
        if (c.wrap == 0 && c.flex == 0) {
            ASSERT_EQ(WorldScene::count(s.quads), 1);
            EXPECT_FLOAT_EQ(s.quads->data->halfWidth, half);
            EXPECT_FLOAT_EQ(s.quads->data->halfHeight, H);
        } else {
            ASSERT_EQ(WorldScene::count(s.cylinders), 1);
            const vornCylinder& cyl = *s.cylinders->data;
            // The flex cylinder has radius H / pi and z limits of ±pi W; the wrap cylinder has
            // radius W and z limits of ±H.
            EXPECT_FLOAT_EQ(cyl.radius, c.flex ? r : W);
            EXPECT_FLOAT_EQ(cyl.zMax, c.flex ? half : H);
            EXPECT_FLOAT_EQ(cyl.zMin, c.flex ? -half : -H);
        }
    }
}

TEST(Tubeshaper, TextureModesAndTheModesThatCarryTheTexture)
{
    // The catalogue shapes are textured in Full only, the meshes in every
    // mode; the flex cylinder's texture is turned; boxes keep texStandard.
    SolidLayer tex(8, 6, fxhost::px(255, 255, 0, 0));
    // mode is the texMode expected without "Invert Texture Horizontally", modeInverted the one
    // expected with it; mesh marks the cases that build quads inside culling boxes.
    struct Case { PF_Fixed wrap, flex; bool mesh; int mode, modeInverted; };
    const Case cases[] = {
        {0, 0, false, texStandard, texFlipped},
        {65536, 0, false, texStandard, texFlipped},
        {0, 65536, false, texSwapped, texSwappedFlipped},
        {32768, 0, true, texStandard, texFlipped},
        {0, -32768, true, texStandard, texFlipped},
        {32768, 65536, true, texStandard, texFlipped},
    };
    for (const Case& c : cases)
        for (int renderMode = 1; renderMode <= 4; ++renderMode)
            for (bool invert : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "wrap " << c.wrap << " flex " << c.flex
                                                  << " mode " << renderMode << " invert " << invert);
                WorldScene s;
                TubeInputs in = inputs(c.wrap, c.flex);
                in.texture = &tex.view;
                in.renderMode = renderMode;
                in.invert = invert;
                build(s, in);
                // A shape carries the texture when it is a mesh, in any of the modes 1 to 4, or
                // when it is a catalogue shape in mode 4.
                const bool textured = c.mesh || renderMode == 4;
                int shapes = 0;
                for (const objct* o = s.objects; o; o = o->next) {
                    // Wrapped shapes are checked on their inner object; plain objects are checked
                    // on themselves.
                    const objct* shape = o->inner ? o->inner : o;
                    // A bounding box with no inner object is a mesh's group box, not a shape. It
                    // is not counted, and for meshes it must keep texStandard.
                    if (o->type == objBoundingBox && !o->inner) {
                        if (c.mesh) {  // the mesh's culling boxes
                            EXPECT_EQ(o->texMode, texStandard);
                        }
                        continue;
                    }
                    ++shapes;
                    EXPECT_EQ(shape->texture, textured ? &tex.view : nullptr);
                    // An untextured shape must have texMode 0, not merely a null texture.
                    EXPECT_EQ(shape->texMode, textured ? (invert ? c.modeInverted : c.mode) : 0);
                }
                // Guards against a build that left only boxes, which would make the loop's checks
                // pass vacuously.
                EXPECT_GT(shapes, 0);
            }
}

// Every quad of a mesh with its group: the leaves of each group node in order.
struct MeshView {
    // Names of the group boxes under the world node, in build order.
    std::vector<std::string> groupNames;
    // Number of quads under each group, parallel to groupNames.
    std::vector<int> groupSizes;
    std::vector<const vornPolygon*> quads;  // in build order
    // Polygon list name of each entry in quads, at the same index.
    std::vector<std::string> quadNames;
};

// Walks the world node's children as groups. Each must hold a plain bounding box and polygon
// leaves. The quads are collected in build order, and every vertex is checked to lie inside its
// group's box.
MeshView meshOf(const WorldScene& s)
{
    MeshView m;
    for (const SObj* g : children(s.world)) {
        EXPECT_NE(g->object, nullptr);
        if (!g->object)
            continue;
        EXPECT_EQ(g->object->type, objBoundingBox);
        EXPECT_EQ(g->object->inner, nullptr);
        // The box is found by looking its geometry record up in the scene's box list.
        m.groupNames.push_back(s.boxName(g->object->geometry));
        const std::vector<SObj*> leaves = children(g);
        m.groupSizes.push_back(static_cast<int>(leaves.size()));
        for (const SObj* leaf : leaves) {
            const objct* shape = leafShape(leaf);
            EXPECT_EQ(shape->type, objPolygon);
            const vornPolygon* p = static_cast<const vornPolygon*>(shape->geometry);
            m.quads.push_back(p);
            m.quadNames.push_back(s.polygonName(p));
            // The group's box holds its quads.
            const vornBox& b = *static_cast<const vornBox*>(g->object->geometry);
            for (int k = 0; k < p->vertexCount; ++k) {
                const vornPoint& v = p->vertices[k];
                EXPECT_TRUE(v.x >= b.xMin && v.x <= b.xMax && v.y >= b.yMin && v.y <= b.yMax &&
                            v.z >= b.zMin && v.z <= b.zMax);
            }
        }
    }
    return m;
}

const vornBox& rootBox(const WorldScene& s)
{
    // The world node itself carries the mesh's overall bounding box, named "box1".
    EXPECT_EQ(s.boxName(s.world->object->geometry), "box1");
    EXPECT_EQ(s.world->object->type, objBoundingBox);
    return *static_cast<const vornBox*>(s.world->object->geometry);
}

TEST(Tubeshaper, HalfWrapIsAnArcOfTwiceTheWidthInGroupsOfFour)
{
    // W = 1, H = 4, wrap 0.5 over 10 segments, pivot: R = 2, the arc from pi/2
    // to 3pi/2 around (R - o, 0) with o = 0.5 * W, normals outward.
    WorldScene s({1, 2, 3}, {10, 20, 30});
    build(s, inputs(32768, 0));
    const MeshView m = meshOf(s);
    EXPECT_EQ(m.groupNames, (std::vector<std::string>{"box30", "box31", "box32"}));
    // 10 wrap segments in groups of four: 4 + 4 + 2.
    EXPECT_EQ(m.groupSizes, (std::vector<int>{4, 4, 2}));
    ASSERT_EQ(m.quads.size(), 10u);
    const vornPoint centre{1.5f, 0, 0};
    for (size_t i = 0; i < m.quads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.quadNames[i], "poly" + std::to_string(i));
        const vornPolygon& q = *m.quads[i];
        ASSERT_EQ(q.vertexCount, 4);
        EXPECT_TRUE(q.hasVertexNormals && q.hasVertexUV);
        const float z[4] = {-4, -4, 4, 4};
        // u falls along the build order: quad 0 spans u 1.0 to 0.9 and quad 9 spans 0.1 to 0.
        // Corners 0 and 3 share one u and corners 1 and 2 the other.
        const float u[4] = {(10.0f - i) / 10, (9.0f - i) / 10, (9.0f - i) / 10, (10.0f - i) / 10};
        for (int k = 0; k < 4; ++k) {
            const vornPoint v = q.vertices[k];
            EXPECT_FLOAT_EQ(v.z, z[k]);
            EXPECT_NEAR(distance({v.x, v.y, 0}, centre), 2.0f, 1e-5f);
            const vornPoint out{(v.x - centre.x) / 2, v.y / 2, 0};
            EXPECT_NEAR(distance(q.vertexNormals[k], out), 0.0f, 1e-5f);
            EXPECT_FLOAT_EQ(q.vertexUV[k].x, u[k]);
            // v is 0 on the two corners at z = -4 and 1 on the two at z = +4.
            EXPECT_FLOAT_EQ(q.vertexUV[k].y, k < 2 ? 0.0f : 1.0f);
        }
    }
    // The arc's first point lies at angle pi/2, its middle at pi.
    EXPECT_NEAR(m.quads[0]->vertices[0].x, 1.5f, 1e-5f);
    // Angle pi/2 around the centre (1.5, 0) with radius 2 gives (1.5, 2).
    EXPECT_NEAR(m.quads[0]->vertices[0].y, 2.0f, 1e-5f);
    // Corner 2 of quad 4 ends the fifth of ten steps of pi/10 from pi/2, which is pi: x = 1.5 - 2
    // = -0.5.
    EXPECT_NEAR(m.quads[4]->vertices[2].x, -0.5f, 1e-5f);
    // The half circle spans x from -0.5 to 1.5; the y and z limits are the extents ±2 and ±4 times
    // 1.05.
    expectBox(rootBox(s), -0.5f, 1.5f, -2.1f, 2.1f, -4.2f, 4.2f);

    expectStaticWorld(s);
}

TEST(Tubeshaper, NegativeFullWrapIsAMeshAroundTheAxisFacingIt)
{
    // Wrap -1: R = W, the angles from pi down to -pi, centred on the axis by
    // the pivot; without pivot the circle's far side passes the origin.
    for (bool pivot : {true, false}) {
        SCOPED_TRACE(pivot);
        WorldScene s;
        // W = 2 and H = 1, so the radius is 2 and the layer's width 4 pi goes once round.
        TubeInputs in = inputs(-65536, 0, 2, 1);
        in.pivot = pivot;
        build(s, in);
        const MeshView m = meshOf(s);
        ASSERT_EQ(m.quads.size(), 10u);
        // With pivot the circle is centred on the origin; without it the centre is at x = -2, so
        // the far side at angle 0 lies on the origin.
        const vornPoint centre{pivot ? 0.0f : -2.0f, 0, 0};
        EXPECT_NEAR(m.quads[0]->vertices[0].x, centre.x - 2, 1e-5f);
        EXPECT_NEAR(m.quads[0]->vertices[0].y, 0, 1e-5f);
        // 2 sin(0.8 pi) ≈ 1.18, so the second corner has turned away from y = 0.
        EXPECT_GT(m.quads[0]->vertices[1].y, 0.5f);  // angle pi - 2pi/10
        for (const vornPolygon* q : m.quads)
            for (int k = 0; k < 4; ++k) {
                const vornPoint v = q->vertices[k];
                EXPECT_NEAR(distance({v.x, v.y, 0}, centre), 2.0f, 1e-5f);
                const vornPoint inward{(centre.x - v.x) / 2, -v.y / 2, 0};
                // The normals point inward, toward the centre, unlike the outward normals of the
                // positive wrap above.
                EXPECT_NEAR(distance(q->vertexNormals[k], inward), 0.0f, 1e-5f);
            }
        const float o = pivot ? 2.0f : 0.0f;
        // x runs from -4 + o to o, -2 to 2 with pivot and -4 to 0 without; z is ±1 times 1.05.
        expectBox(rootBox(s), -4 + o, o, pivot ? -2.1f : -3.0f, pivot ? 2.1f : 3.0f, -1.05f, 1.05f);
    }
}

TEST(Tubeshaper, FlexMeshBendsTheHeightAroundAnAxisAlongY)
{
    // Flex 0.5 and -0.5, H = 4, W = 1: R = (H / pi) / 0.5, the quads 2 pi W
    // wide along y, on a circle in the x-z plane through the node's origin.
    for (PF_Fixed flex : {32768, -32768}) {
        SCOPED_TRACE(flex);
        WorldScene s;
        build(s, inputs(0, flex));
        const MeshView m = meshOf(s);
        EXPECT_EQ(m.groupNames, (std::vector<std::string>{"box40", "box41", "box42"}));
        EXPECT_EQ(m.groupSizes, (std::vector<int>{4, 4, 4}));
        // R = (4 / pi) / 0.5 ≈ 2.546. Half its circumference, pi R = 8, is the full height, so a
        // flex of 0.5 bends the height into a half circle.
        const float R = 4 / kPi / 0.5f;
        // The axis sits on the side of the bend's sign, +R or -R in x.
        const vornPoint centre{flex > 0 ? R : -R, 0, 0};
        for (size_t i = 0; i < m.quads.size(); ++i) {
            const vornPolygon& q = *m.quads[i];
            for (int k = 0; k < 4; ++k) {
                const vornPoint v = q.vertices[k];
                EXPECT_FLOAT_EQ(std::fabs(v.y), kPi);
                EXPECT_NEAR(distance({v.x, 0, v.z}, centre), R, 1e-5f);
                // Here u is 0 on corners 0 and 1 and 1 on corners 2 and 3, the other way round
                // from the wrap mesh.
                EXPECT_FLOAT_EQ(q.vertexUV[k].x, k == 0 || k == 1 ? 0.0f : 1.0f);
                // Quad i spans v from (11 - i)/12 to (12 - i)/12, so quad 0 is the top twelfth,
                // from 11/12 to 1.
                const float v0 = (11.0f - i) / 12, v1 = (12.0f - i) / 12;
                EXPECT_FLOAT_EQ(q.vertexUV[k].y, k == 0 || k == 3 ? v0 : v1);
            }
        }
        // The middle of the layer's height sits on the node's origin.
        EXPECT_NEAR(m.quads[5]->vertices[0].x, 0, 1e-5f);
        EXPECT_NEAR(m.quads[5]->vertices[0].z, 0, 1e-5f);
        // The half circle lies between x = 0 and ±R. The y and z limits are pi and R times 1.05.
        expectBox(rootBox(s), flex > 0 ? 0 : -R, flex > 0 ? R : 0, -1.05f * kPi,
                  1.05f * kPi, -1.05f * R, 1.05f * R);
    }
}

TEST(Tubeshaper, BothMeshBendsTheWrappedProfileAroundTheFlexAxis)
{
    // Wrap 0.5 with a full flex: a both mesh (the full flex is no cylinder
    // here). Groups of four flex segments, each with every wrap segment.
    for (PF_Fixed wrap : {32768, -32768}) {
        SCOPED_TRACE(wrap);
        WorldScene s;
        build(s, inputs(wrap, 65536));
        const MeshView m = meshOf(s);
        EXPECT_EQ(m.groupNames, (std::vector<std::string>{"box20", "box21", "box22"}));
        // 12 flex rows in groups of four, each row carrying all 10 wrap columns: 3 groups of 40.
        EXPECT_EQ(m.groupSizes, (std::vector<int>{40, 40, 40}));
        ASSERT_EQ(m.quads.size(), 120u);
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (size_t q = 0; q < m.quads.size(); ++q) {
            // Quad index is row * 10 + column, named in that order.
            EXPECT_EQ(m.quadNames[q], "poly" + std::to_string(q));
            for (int k = 0; k < 4; ++k) {
                const vornPoint v = m.quads[q]->vertices[k];
                // Normals must stay unit length after both bends.
                EXPECT_NEAR(vecLength(&m.quads[q]->vertexNormals[k]), 1.0f, 1e-5f);
                const float c[3] = {v.x, v.y, v.z};
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], c[a]);
                    hi[a] = std::max(hi[a], c[a]);
                }
            }
        }
        // The profile's y does not change along the flex: quad (j, k) and
        // (j, k + 1) share an edge.
        for (int j = 0; j < 10; ++j) {
            const vornPolygon& a = *m.quads[static_cast<size_t>(j)];
            // Quad j of row 0 and quad j of row 1: the first's corner 0 must equal the second's
            // corner 3.
            const vornPolygon& b = *m.quads[static_cast<size_t>(10 + j)];
            EXPECT_FLOAT_EQ(a.vertices[0].x, b.vertices[3].x);
            EXPECT_FLOAT_EQ(a.vertices[0].y, b.vertices[3].y);
            EXPECT_FLOAT_EQ(a.vertices[0].z, b.vertices[3].z);
        }
        // Flexed once around: the last row meets the first.
        EXPECT_NEAR(m.quads[0]->vertices[3].x, m.quads[110]->vertices[0].x, 1e-4f);
        EXPECT_NEAR(m.quads[0]->vertices[3].z, m.quads[110]->vertices[0].z, 1e-4f);
        // The root box is compared, through expectBox, with the extents gathered from every vertex
        // above.
        expectBox(rootBox(s), lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
    }
}

TEST(Tubeshaper, BothMeshQuadsNearTheFlexAxisKeepTheirCornerOrder)
{
    // Widths that bring a column of the wrapped profile close to the flex
    // axis (at H / (pi |Flex|)) make thin quads there; their first three
    // corners still fix a plane, so every quad keeps the order (j, k+1),
    // (j+1, k+1), (j+1, k), (j, k): its first u lies right of its third and
    // its first v below it.
    struct Case { PF_Fixed wrap, flex; float width; bool pivot; };
    // Widths chosen so that a profile column comes close to the flex axis at radius H / (pi
    // |flex|), with H = 4 from inputs().
    const Case cases[] = {
        {13107, 32768, 4.870141f, true},  {13107, 65536, 2.435071f, true},
        {65536, 32768, 3.686028f, false}, {-65536, -32768, 3.686028f, false},
        {65536, 45875, 2.632889f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.wrap << " " << c.flex << " " << c.width);
        WorldScene s;
        TubeInputs in = inputs(c.wrap, c.flex, c.width);
        in.pivot = c.pivot;
        build(s, in);
        const MeshView m = meshOf(s);
        ASSERT_EQ(m.quads.size(), 120u);
        int turned = 0;
        for (const vornPolygon* q : m.quads)
            turned += !(q->vertexUV[0].x > q->vertexUV[2].x && q->vertexUV[0].y < q->vertexUV[2].y);
        EXPECT_EQ(turned, 0);
    }
}

TEST(Tubeshaper, SegmentCountsOutsideTheSlidersAreHeldToThem)
{
    struct Case { int wrapSegments, flexSegments; size_t quads; };
    // Counts are held to 2 to 25: 1000 × -7 becomes 25 × 2 = 50 quads and 0 × 99 becomes 2 × 25 =
    // 50.
    const Case cases[] = {{2, 2, 4}, {25, 25, 625}, {1000, -7, 50}, {0, 99, 50}};
    for (const Case& c : cases) {
        WorldScene s;
        // Both bends at 0.5 give the both mesh, whose quad count is wrap segments times flex
        // segments.
        TubeInputs in = inputs(32768, 32768);
        in.wrapSegments = c.wrapSegments;
        in.flexSegments = c.flexSegments;
        build(s, in);
        EXPECT_EQ(meshOf(s).quads.size(), c.quads) << c.wrapSegments << " x " << c.flexSegments;
    }
}

// ---------------------------------------------------------------- renders

TEST(Tubeshaper, DefaultRenderDrawsTheTextureWrappedCylinder)
{
    // The plug-in at its defaults on a 96 × 72 test card at low quality.
    HostRender r("Tubeshaper");
    ASSERT_EQ(r.render(), PF_Err_NONE);
    EXPECT_TRUE(r.out.guardIntact());
    // Every layer checked out during the render must have been checked back in.
    EXPECT_EQ(r.host.checkedOut(), 0);
    // More than 300 of the 6912 pixels must have nonzero alpha, so the default tube is actually
    // drawn.
    EXPECT_GT(r.covered(), 300);
    // Outside the shape the output is transparent black.
    EXPECT_EQ(r.out.at(0, 0), fxhost::px(0, 0, 0, 0));
}

TEST(Tubeshaper, CheckOutsAndTheResultRule)
{
    // Every layer is checked in, also after a failed check-out; the check-in
    // of "Reflection Map" (47) is not looked at.
    struct Case { int failOut, failIn; PF_Err result; };
    // 15 and 47 are the positions of "Texture" and "Reflection Map" in the table's order.
    const PF_Err err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    // A failed check-out of either layer fails the render, and so does a failed check-in of the
    // texture; a failed check-in of the reflection map still returns PF_Err_NONE.
    const Case cases[] = {{-1, -1, PF_Err_NONE}, {15, -1, err}, {47, -1, err},
                          {-1, 15, err},         {-1, 47, PF_Err_NONE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "out " << c.failOut << " in " << c.failIn);
        HostRender r("Tubeshaper", 32, 24);
        ASSERT_NO_FATAL_FAILURE(renderWithFault(r, c.failOut, c.failIn, c.result, 15, 47));
        // After a failed check-out nothing is drawn, so the corner still holds 1, 2, 3, 4.
        if (c.failOut >= 0) {  // nothing drawn
            EXPECT_EQ(r.out.at(0, 0), fxhost::px(1, 2, 3, 4));
        }
    }
}

TEST(Tubeshaper, MeshesCarryTheTextureInEveryModeTheCylinderOnlyInFull)
{
    // Turned so that the centre ray meets the front of the shape (the tube's
    // axis across the view, the flat quad facing the camera). In Ambient the
    // pixel is the texel or the surface colour as it is.
    struct Case { const char* wrap; const char* mode; bool texture; bool expectTexel; };
    // The texel is expected for the half-wrap mesh in modes 2 and 3, and for the cylinder and the
    // flat quad only in mode 4. With nullData there is no texel even on a mesh.
    const Case cases[] = {
        {"0.5", "2", true, true},   {"0.5", "3", true, true},
        {"1", "2", true, false},    {"1", "4", true, true},
        {"0.5", "2", false, false}, {"0", "2", true, false},
        {"0", "4", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "wrap " << c.wrap << " mode " << c.mode << " texture "
                                          << c.texture);
        HostRender r("Tubeshaper");
        // The flat quad is turned 90 degrees about y to face the camera; the tubes are turned 90
        // degrees about x to lay their axis across the view.
        const bool flat = std::string(c.wrap) == "0";
        r.set("X Rotate", flat ? "0" : "90");
        r.set("Y Rotate", flat ? "90" : "0");
        r.set("Z Rotate", "0");
        r.set("Wrap", c.wrap);
        r.set("Render Mode", c.mode);
        fxhost::Image tex(16, 16);
        tex.fill(fxhost::px(255, 250, 10, 10));
        // The layer is set but has no pixel data, which must count as no texture.
        tex.nullData = !c.texture;
        r.host.setLayer(15, tex);
        ASSERT_EQ(r.render(), PF_Err_NONE);
        const PF_Pixel p = r.centre();
        EXPECT_EQ(p.alpha, 255);
        if (c.expectTexel) {
            EXPECT_GT(p.red, 2 * p.blue) << p;
        } else if (std::string(c.mode) == "2") {
            // The default colour is A 255, R 76, G 76, B 204, and Ambient shows it unchanged.
            EXPECT_NEAR(p.red, 76, 1) << p;
            EXPECT_NEAR(p.blue, 204, 1) << p;
        } else {
            // In the other modes the lit surface colour keeps blue above red, while the texel is
            // strongly red.
            EXPECT_GT(p.blue, p.red) << p;
        }
    }
}

TEST(Tubeshaper, WireframeIsWhiteLinesOnTransparentBlack)
{
    // One run each for the wrap cylinder, the half-wrap mesh and the flat quad.
    for (const char* wrap : {"1", "0.5", "0"}) {
        SCOPED_TRACE(wrap);
        HostRender r("Tubeshaper");
        r.set("Wrap", wrap);
        r.set("Render Mode", "1");
        ASSERT_EQ(r.render(), PF_Err_NONE);
        int lit = 0;
        for (int y = 0; y < r.out.height(); ++y)
            for (int x = 0; x < r.out.width(); ++x) {
                const PF_Pixel p = r.out.at(y, x);
                if (p == fxhost::px(0, 0, 0, 0))
                    continue;
                ++lit;
                // Every pixel not left transparent black must be opaque white, with no shading or
                // blending.
                ASSERT_EQ(p, fxhost::px(255, 255, 255, 255)) << y << "," << x;
            }
        // Guards against an empty wireframe passing the colour check vacuously.
        EXPECT_GT(lit, 50);
    }
}

}  // namespace
