// Orbshaper: its table, the form its wrap chooses, the sphere, the flat
// rectangle and the latitude-longitude mesh, and its renders through the host.
#include "effects3d/Orbshaper/orb.h"
#include "tests/support/wrap_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace wraptest;
using orbshaper::OrbInputs;

namespace {

const float kPi = 3.1415927f;

TEST(Orbshaper, Table)
{
    expectRegistered("Orbshaper", {
        {1, G, "Sphere", {}, nullptr, 0},
        {2, F, "X Translate", {-1600, 1600, -16, 16, 0}, nullptr, 1},
        {3, F, "Y Translate", {-1600, 1600, -16, 16, 0}, nullptr, 1},
        {4, F, "Z Translate", {-1600, 1600, -16, 16, 0}, nullptr, 1},
        {5, A, "X Rotate", {0}, nullptr, 0},
        {6, A, "Y Rotate", {0}, nullptr, 0},
        {7, A, "Z Rotate", {0}, nullptr, 0},
        {8, F, "Radius", {0.00390625, 1000, 0.00390625, 10, 2}, nullptr, 1},
        {48, F, "Wrap", {-1, 1, -1, 1, 1}, nullptr, 1},
        {50, S, "Latitude Segments", {4, 25, 4, 20, 10}, nullptr, 0},
        {51, S, "Longitude Segments", {4, 25, 4, 20, 12}, nullptr, 0},
        {49, C, "Pivot Point", {1}, "Sphere Center", 0},
        {9, L, "Texture Map", {-1}, nullptr, 0},
        {47, C, "", {0}, "Invert Texture Horizontally", 0},
        {10, E, "Object 1", {}, nullptr, 0},
        {11, G, "Camera", {}, nullptr, 0},
        {12, C, "Camera Source", {0}, "Use Comp Camera", 0},
        {13, A, "Azimuth", {0}, nullptr, 0},
        {14, A, "Declination", {0}, nullptr, 0},
        {15, F, "Radius", {1, 1000, 1, 15, 10.125}, nullptr, 1},
        {16, F, "Field Of View Angle", {10, 170, 60, 120, 90}, nullptr, 1},
        {17, E, "Camera", {}, nullptr, 0},
        {18, G, "Lights", {}, nullptr, 0},
        {19, C, "Light Source", {0}, "Use Comp Lighting", 0},
        {43, C, "Shadows", {0}, "Cast Shadows", 0},
        {20, S, "Light Supersampling Factor", {0, 50, 0, 50, 1}, nullptr, 0},
        {21, P, "Position", {75, 25}, nullptr, 0},
        {22, F, "Depth", {-100, 100, -20, 20, -6}, nullptr, 1},
        {23, F, "Size", {0, 5, 0, 5, 0}, nullptr, 1},
        {24, C, "Light 2 Toggle", {0}, "Light On", 0},
        {25, P, "Light 2 Position", {25, 25}, nullptr, 0},
        {26, F, "Light 2 Depth", {-100, 100, -20, 20, -6}, nullptr, 1},
        {27, F, "Light 2 Size", {0, 5, 0, 5, 0}, nullptr, 1},
        {28, E, "Lights", {}, nullptr, 0},
        {29, G, "Material", {}, nullptr, 0},
        {30, K, "Color", {255, 76, 76, 204}, nullptr, 0},
        {31, F, "Refractive Index", {1, 1.875, 1, 1.875, 1}, nullptr, 1},
        {32, S, "Ambient Light", {0, 100, 0, 100, 50}, nullptr, 0},
        {33, S, "Diffuse Light", {0, 100, 0, 100, 70}, nullptr, 0},
        {34, S, "Specular Light", {0, 100, 0, 100, 0}, nullptr, 0},
        {42, C, "Specular Lighting", {1}, "Highlights Only", 0},
        {35, S, "Front Opacity", {0, 100, 0, 100, 100}, nullptr, 0},
        {45, S, "Back Opacity", {0, 100, 0, 100, 100}, nullptr, 0},
        {46, C, "", {0}, "Use Back Opacity", 0},
        {40, L, "Reflection Map", {0}, nullptr, 0},
        {41, S, "Reflectivity", {0, 100, 0, 100, 0}, nullptr, 0},
        {36, E, "Material", {}, nullptr, 0},
        {44, C, "Coordinates", {0}, "Pixel-based units", 0},
        {37, U, "Anti-aliasing quality", {2, 4}, kQualities, 0},
        {38, C, "Compositing", {0}, "Composite On Original", 0},
        {39, U, "Render Mode", {4, 4}, kModes, 0},
    });
}

TEST(Orbshaper, ExactRawWrapChoosesTheForm)
{
    using namespace orbshaper;
    struct Case { PF_Fixed wrap; OrbForm form; };
    const Case cases[] = {
        {65536, orbSphere}, {0, orbFlat},      {1, orbFlat},     {-1, orbFlat},
        {2, orbMesh},       {-2, orbMesh},     {65535, orbMesh}, {-65536, orbMesh},
        {32768, orbMesh},   {65537, orbMesh},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orbForm(c.wrap), c.form) << c.wrap;
}

OrbInputs inputs(PF_Fixed wrap, float R = 2)
{
    OrbInputs in;
    in.wrap = wrap;
    in.radius = R;
    in.latitudeSegments = 10;
    in.longitudeSegments = 12;
    in.pivot = true;
    in.invert = false;
    in.texture = nullptr;
    in.renderMode = 4;
    return in;
}

void build(WorldScene& s, const OrbInputs& in)
{
    orbshaper::buildOrb(s.list, s, in);
    s.list.mCloseNode();
}

TEST(Orbshaper, WholeSphereCentredOrMovedOntoTheOrigin)
{
    for (bool pivot : {true, false}) {
        SCOPED_TRACE(pivot);
        WorldScene s;
        OrbInputs in = inputs(65536);
        in.pivot = pivot;
        build(s, in);
        const SObj* leaf = onlyLeaf(s);
        ASSERT_NE(leaf, nullptr);
        ASSERT_EQ(WorldScene::count(s.spheres), 1);
        EXPECT_FLOAT_EQ(s.spheres->data->radius, 2.0f);
        EXPECT_EQ(s.list.staticTransforms, 0);
        EXPECT_EQ(s.world->object, nullptr);
        const vornPoint centre = apply(leaf->object->ownForward(), {0, 0, 0});
        EXPECT_FLOAT_EQ(centre.x, 0);
        EXPECT_FLOAT_EQ(centre.y, 0);
        EXPECT_FLOAT_EQ(centre.z, pivot ? 0.0f : 2.0f);
    }
}

TEST(Orbshaper, FlatRectangleTakesTheTexturesAspect)
{
    // Half-extents R pi / 2 high and, without a texture, R pi wide; a 4:3
    // texture makes it 4/3 of its height. A raw wrap of +-1 is built flat too.
    SolidLayer wide(8, 6, fxhost::px(255, 9, 9, 9));
    struct Case { PF_Fixed wrap; CImageMap* texture; float halfWidth; };
    const Case cases[] = {
        {0, nullptr, 2 * kPi},
        {0, &wide.view, 4.0f / 3.0f * kPi},
        {1, nullptr, 2 * kPi},
        {-1, nullptr, 2 * kPi},
    };
    for (const Case& c : cases) {
        WorldScene s;
        OrbInputs in = inputs(c.wrap);
        in.texture = c.texture;
        build(s, in);
        ASSERT_EQ(WorldScene::count(s.quads), 1) << c.wrap;
        EXPECT_NEAR(s.quads->data->halfWidth, c.halfWidth, 1e-5f) << c.wrap;
        EXPECT_FLOAT_EQ(s.quads->data->halfHeight, kPi);
        EXPECT_EQ(s.list.staticTransforms, 0);
    }
}

// The polygons of a mesh by group, in build order.
struct MeshView {
    std::vector<std::string> groupNames;
    std::vector<int> groupSizes;
    std::vector<const vornPolygon*> quads;
};

MeshView meshOf(const WorldScene& s)
{
    MeshView m;
    for (const SObj* g : children(s.world)) {
        EXPECT_TRUE(g->object && g->object->type == objBoundingBox && !g->object->inner);
        if (!g->object)
            continue;
        m.groupNames.push_back(s.boxName(g->object->geometry));
        const std::vector<SObj*> leaves = children(g);
        m.groupSizes.push_back(static_cast<int>(leaves.size()));
        for (const SObj* leaf : leaves) {
            const vornPolygon* p = static_cast<const vornPolygon*>(leafShape(leaf)->geometry);
            EXPECT_EQ(s.polygonName(p), "poly" + std::to_string(m.quads.size()));
            m.quads.push_back(p);
        }
    }
    return m;
}

// Vertex (i, j) of the mesh, i the latitude row and j the longitude column,
// read back from the quads (NLat quads a column).
vornPoint vertexAt(const MeshView& m, int nLat, int i, int j)
{
    // Quad (i, j) has corners (i, j+1), (i+1, j+1), (i+1, j), (i, j).
    if (i < nLat)
        return j > 0 ? m.quads[static_cast<size_t>((j - 1) * nLat + i)]->vertices[0]
                     : m.quads[static_cast<size_t>(i)]->vertices[3];
    return j > 0 ? m.quads[static_cast<size_t>((j - 1) * nLat + nLat - 1)]->vertices[1]
                 : m.quads[static_cast<size_t>(nLat - 1)]->vertices[2];
}

TEST(Orbshaper, HalfWrapIsAPatchOfASphereTwiceAsLarge)
{
    // Wrap 0.5, R 2, no texture, pivot: R1 = 4, longitude pi/2 .. 3pi/2,
    // latitude 3pi/4 .. 5pi/4, off = -2: points on the sphere of radius 4
    // around (0, 0, 2), the middle at (0, 0, -2) facing -z.
    WorldScene s({5, 6, 7}, {30, 0, -20});
    build(s, inputs(32768));
    const MeshView m = meshOf(s);
    EXPECT_EQ(m.groupNames, (std::vector<std::string>{"box20", "box21", "box22"}));
    EXPECT_EQ(m.groupSizes, (std::vector<int>{40, 40, 40}));
    const vornPoint centre{0, 0, 2};
    for (const vornPolygon* q : m.quads)
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(distance(q->vertices[k], centre), 4.0f, 1e-5f);
            vornPoint out;
            vecSub(&q->vertices[k], &centre, &out);
            vecScalar(&out, 0.25f);
            EXPECT_NEAR(distance(q->vertexNormals[k], out), 0.0f, 1e-5f);
        }
    const vornPoint middle = vertexAt(m, 10, 5, 6);
    EXPECT_NEAR(middle.x, 0, 1e-5f);
    EXPECT_NEAR(middle.y, 0, 1e-5f);
    EXPECT_NEAR(middle.z, -2, 1e-5f);
    // u across the longitudes, v down the latitudes.
    const vornPolygon& q = *m.quads[0];
    EXPECT_FLOAT_EQ(q.vertexUV[0].x, 1.0f / 12);
    EXPECT_FLOAT_EQ(q.vertexUV[0].y, 1.0f);
    EXPECT_FLOAT_EQ(q.vertexUV[2].x, 0.0f);
    EXPECT_FLOAT_EQ(q.vertexUV[2].y, 0.9f);

    const vornBox& b = *static_cast<const vornBox*>(s.world->object->geometry);
    EXPECT_EQ(s.boxName(&b), "box1");
    expectBox(b, -4, 4, -2.8284271f, 2.8284271f, -2, 2);
    expectStaticWorld(s);
}

TEST(Orbshaper, NegativeFullWrapIsAWholeSphereSeenFromInside)
{
    // Wrap -1: a sphere of radius R, normals inward, centred on the origin
    // with pivot, at (0, 0, -R) without. Its poles collapse the first and last
    // latitude rows to points; every polygon still gets the plane through its
    // corners.
    for (bool pivot : {true, false}) {
        SCOPED_TRACE(pivot);
        WorldScene s;
        OrbInputs in = inputs(-65536);
        in.pivot = pivot;
        build(s, in);
        const MeshView m = meshOf(s);
        ASSERT_EQ(m.quads.size(), 120u);
        const vornPoint centre{0, 0, pivot ? 0.0f : -2.0f};
        for (const vornPolygon* q : m.quads) {
            EXPECT_NEAR(vecLength(&q->normal), 1.0f, 1e-5f);
            for (int k = 0; k < 4; ++k) {
                const vornPoint v = q->vertices[k];
                EXPECT_NEAR(distance(v, centre), 2.0f, 1e-5f);
                EXPECT_NEAR(vecDot(&q->normal, &v) + q->d, 0.0f, 1e-4f);
                vornPoint inward;
                vecSub(&centre, &v, &inward);
                vecScalar(&inward, 0.5f);
                EXPECT_NEAR(distance(q->vertexNormals[k], inward), 0.0f, 1e-5f);
            }
        }
    }
}

TEST(Orbshaper, OnlyPolesWithoutAPlaneTurnTheirCorners)
{
    // A polygon keeps the corner order P(i, j+1), P(i+1, j+1), P(i+1, j),
    // P(i, j), so its first u, v lies above and right of its third, unless
    // its first three corners fix no plane: at the poles of Wrap -1, where a
    // latitude row is one point up to rounding. Raw wraps just short of a
    // whole turn leave small but real rings there and keep the order.
    struct Case { PF_Fixed wrap; bool polesTurn; };
    const Case cases[] = {{-65536, true}, {65535, false}, {65534, false},
                          {-65535, false}, {-65534, false}, {32768, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrap);
        WorldScene s;
        build(s, inputs(c.wrap));
        const MeshView m = meshOf(s);
        int turned = 0;
        for (const vornPolygon* q : m.quads) {
            const bool inOrder = q->vertexUV[0].x > q->vertexUV[2].x &&
                                 q->vertexUV[0].y > q->vertexUV[2].y;
            turned += !inOrder;
            EXPECT_NEAR(vecLength(&q->normal), 1.0f, 1e-5f);
        }
        if (c.polesTurn) {
            EXPECT_GT(turned, 0);
        } else {
            EXPECT_EQ(turned, 0);
        }
    }
}

TEST(Orbshaper, LatitudeTakesTheRawWrapHalved)
{
    // Raw 2^15 + 1: the latitude's t is 2^14 / 65536 = 0.25 exactly, so its
    // radius is R / 0.5 and its top row lies at sin(3pi/4) of it.
    WorldScene s;
    build(s, inputs(32769));
    const MeshView m = meshOf(s);
    const float R2 = 4.0f;
    for (int j = 0; j <= 12; ++j)
        EXPECT_FLOAT_EQ(vertexAt(m, 10, 0, j).y, sinf(kPi - kPi * 0.25f) * R2) << j;
}

TEST(Orbshaper, LongitudeSpanFollowsTheTexturesAspect)
{
    // The middle latitude row lies on a circle of radius R1 around the
    // patch's centre and spans 2 pi a kk, kk = k + (1 - k) a with k the
    // texture's width over twice its height.
    SolidLayer twoToOne(16, 8, fxhost::px(255, 9, 9, 9));
    SolidLayer fourToThree(8, 6, fxhost::px(255, 9, 9, 9));
    struct Case { CImageMap* texture; float kk; };
    const Case cases[] = {
        {nullptr, 1.0f},
        {&twoToOne.view, 1.0f},
        {&fourToThree.view, 2.0f / 3.0f + (1.0f / 3.0f) * 0.5f},
    };
    for (const Case& c : cases) {
        WorldScene s;
        OrbInputs in = inputs(32768);
        in.texture = c.texture;
        build(s, in);
        const MeshView m = meshOf(s);
        const float R1 = 4.0f;
        const float off = -0.5f * (1.0f + std::cos(kPi - kPi * 0.5f * c.kk)) * R1;
        const vornPoint centre{0, 0, R1 + off};
        const vornPoint first = vertexAt(m, 10, 5, 0), last = vertexAt(m, 10, 5, 12);
        EXPECT_NEAR(distance(first, centre), R1, 1e-4f);
        const float span = 2 * std::atan2(std::fabs(first.x), centre.z - first.z);
        EXPECT_NEAR(span, 2 * kPi * 0.5f * c.kk, 1e-4f) << c.kk;
        EXPECT_NEAR(first.x, -last.x, 1e-4f);
    }
}

TEST(Orbshaper, GroupsOfFourLongitudeColumns)
{
    struct Case { int lon, lat; std::vector<int> sizes; };
    const Case cases[] = {
        {13, 10, {40, 40, 40, 10}},
        {4, 4, {16}},
        {25, 25, {100, 100, 100, 100, 100, 100, 25}},
        {200, -3, {16, 16, 16, 16, 16, 16, 4}},  // held to 25 x 4
    };
    for (const Case& c : cases) {
        WorldScene s;
        OrbInputs in = inputs(49152);
        in.longitudeSegments = c.lon;
        in.latitudeSegments = c.lat;
        build(s, in);
        const MeshView m = meshOf(s);
        EXPECT_EQ(m.groupSizes, c.sizes) << c.lon << " x " << c.lat;
        for (size_t g = 0; g < m.groupNames.size(); ++g)
            EXPECT_EQ(m.groupNames[g], "box2" + std::to_string(g));
    }
}

TEST(Orbshaper, TextureModesAndTheModesThatCarryTheTexture)
{
    // Sphere and rectangle are textured in Full only, the mesh in every mode;
    // the check box flips every textured shape, never the mesh's boxes.
    SolidLayer tex(8, 6, fxhost::px(255, 255, 0, 0));
    for (PF_Fixed wrap : {65536, 0, 32768, -16384})
        for (int renderMode = 1; renderMode <= 4; ++renderMode)
            for (bool invert : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "wrap " << wrap << " mode " << renderMode
                                                  << " invert " << invert);
                WorldScene s;
                OrbInputs in = inputs(wrap);
                in.texture = &tex.view;
                in.renderMode = renderMode;
                in.invert = invert;
                build(s, in);
                const bool mesh = orbshaper::orbForm(wrap) == orbshaper::orbMesh;
                const bool textured = mesh || renderMode == 4;
                int shapes = 0;
                for (const objct* o = s.objects; o; o = o->next) {
                    if (o->type == objBoundingBox && !o->inner) {
                        EXPECT_EQ(o->texMode, texStandard);
                        continue;
                    }
                    const objct* shape = o->inner ? o->inner : o;
                    ++shapes;
                    EXPECT_EQ(shape->texture, textured ? &tex.view : nullptr);
                    EXPECT_EQ(shape->texMode, textured ? (invert ? texFlipped : texStandard) : 0);
                }
                EXPECT_GT(shapes, 0);
            }
}

// ---------------------------------------------------------------- renders

TEST(Orbshaper, CheckOutsAndTheResultRule)
{
    // Every check-out and check-in counts, in that order.
    struct Case { int failOut, failIn; PF_Err result; };
    const PF_Err err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    const Case cases[] = {{-1, -1, PF_Err_NONE}, {13, -1, err}, {45, -1, err},
                          {-1, 13, err},         {-1, 45, err}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "out " << c.failOut << " in " << c.failIn);
        HostRender r("Orbshaper", 32, 24);
        ASSERT_NO_FATAL_FAILURE(renderWithFault(r, c.failOut, c.failIn, c.result, 13, 45));
        if (c.failOut >= 0) {
            EXPECT_EQ(r.out.at(0, 0), fxhost::px(1, 2, 3, 4));
        } else {
            EXPECT_EQ(r.centre().alpha, 255);
        }
    }
}

TEST(Orbshaper, AmbientShowsTheTexelOnTheMeshAndTheColourElsewhere)
{
    // At the defaults every form covers the centre pixel, facing the camera.
    struct Case { const char* wrap; const char* mode; int texture; bool expectTexel; };
    enum { red, none, noPixels };
    const Case cases[] = {
        {"1", "2", red, false},      {"1", "4", red, true},
        {"0.5", "2", red, true},     {"-0.5", "3", red, true},
        {"0.5", "2", none, false},   {"0", "2", red, false},
        {"0", "4", red, true},       {"0", "4", noPixels, false},
        {"0.5", "4", noPixels, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "wrap " << c.wrap << " mode " << c.mode << " texture "
                                          << c.texture);
        HostRender r("Orbshaper");
        r.set("Wrap", c.wrap);
        r.set("Render Mode", c.mode);
        fxhost::Image tex(c.texture == noPixels ? 0 : 16, c.texture == noPixels ? 0 : 12);
        tex.fill(fxhost::px(255, 250, 10, 10));
        tex.nullData = c.texture == none;
        r.host.setLayer(13, tex);
        ASSERT_EQ(r.render(), PF_Err_NONE);
        EXPECT_TRUE(r.out.guardIntact());
        const PF_Pixel p = r.centre();
        EXPECT_EQ(p.alpha, 255);
        if (c.expectTexel) {
            EXPECT_GT(p.red, 2 * p.blue) << p;
        } else {
            EXPECT_GT(p.blue, p.red) << p;
        }
        if (!c.expectTexel && std::string(c.mode) == "2") {
            EXPECT_NEAR(p.red, 76, 1) << p;
            EXPECT_NEAR(p.blue, 204, 1) << p;
        }
    }
}

TEST(Orbshaper, WorldPlacementMovesTheMeshAsItMovesTheSphere)
{
    // The mesh is walked with the world node's fixed matrices, the sphere
    // through the tree: "X Translate" and "Y Translate" move both alike.
    auto centroid = [](const fxhost::Image& img, float& cx, float& cy) {
        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.at(y, x).alpha) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        cx = static_cast<float>(sx / n);
        cy = static_cast<float>(sy / n);
        return n > 0;
    };
    for (const char* wrap : {"1", "0.5", "-0.75"}) {
        SCOPED_TRACE(wrap);
        float x0, y0, x1, y1;
        HostRender still("Orbshaper");
        still.set("Wrap", wrap);
        ASSERT_EQ(still.render(), PF_Err_NONE);
        ASSERT_TRUE(centroid(still.out, x0, y0));
        HostRender moved("Orbshaper");
        moved.set("Wrap", wrap);
        moved.set("X Translate", "3");
        moved.set("Y Translate", "2");
        ASSERT_EQ(moved.render(), PF_Err_NONE);
        ASSERT_TRUE(centroid(moved.out, x1, y1));
        EXPECT_GT(x1 - x0, 5.0f);  // right
        EXPECT_LT(y1 - y0, -3.0f); // and up
    }
}

}  // namespace
