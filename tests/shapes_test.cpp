// The shape catalogue: what each selector builds into the lists and the tree,
// how its records are named and where its faces end up.
#include "engine/image.h"
#include "engine/math.h"
#include "engine/scene.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/vec_testing.h"
#include "engine/shapes.h"
#include "engine/texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts the nodes of a list by following next until a null pointer, so a null head gives 0.
template <typename Node>
int countNodes(const Node* n)
{
    int k = 0;
    for (; n; n = n->next)
        ++k;
    return k;
}

// Collects the name of each node in list order, so the test compares whole sets of names, not one
// record at a time.
template <typename Node>
std::vector<std::string> namesOf(const Node* n)
{
    std::vector<std::string> names;
    for (; n; n = n->next)
        names.push_back(n->name);
    return names;
}

// Counts only the direct children of a tree node, following firstChild and then nextSibling;
// grandchildren under a shape node are not counted.
int countChildren(const SObj* node)
{
    int k = 0;
    for (const SObj* c = node->firstChild; c; c = c->nextSibling)
        ++k;
    return k;
}

using vectest::apply;
using vectest::expectNear;

// The tolerance for every vector comparison in these tests, since placements come through sines
// and cosines of degree angles.
constexpr float kTol = 1e-4f;  // the shapes' trigonometry

// A scene with the two surfaces and an open root node, freed at the end.
struct Scene : SceneFixture {
    // The node opened in the constructor; every shape built by add hangs its node under it, and
    // after each call the list's current node must be this node again.
    SObj* root = nullptr;
    // The shared numbering passed to addShape; each record is named "geom" plus the counter's
    // value, and the counter goes up by the number of records built.
    int counter = 0;

    // Adds surf0 and surf1 with the same settings before opening the root. The single-material
    // tests expect surf0 on their parts, and the second-material test expects surf1.
    Scene()
    {
        vornColor c{1, 1, 1, 1};
        CObjectList::mAddSurface(&surfaces, "surf0", 1, 0, 0, 1, 1, 0, c, 4, 1, 0, nullptr, 0,
                                 nullptr);
        CObjectList::mAddSurface(&surfaces, "surf1", 1, 0, 0, 1, 1, 0, c, 4, 1, 0, nullptr, 0,
                                 nullptr);
        root = list.mOpenNode();
    }

    // Calls addShape with the fixture's lists and sets the rest to defaults: no map, map mode 4,
    // the first material, no caller points, no letter string and the standard texture mode. px..pz
    // place the shape and rx..rz rotate it in degrees.
    void add(int selector, float W, float H, CImageMap* map = nullptr, int mapMode = 4,
             bool alt = false, float px = 0, float py = 0, float pz = 0, float rx = 0,
             float ry = 0, float rz = 0)
    {
        addShape(list, &cones, &disks, &cylinders, &boxes, &spheres, &polygons, &triangles,
                 &quads, surfaces, &objects, px, py, pz, rx, ry, rz, W, H, selector, map, mapMode,
                 alt, &counter, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, texStandard);
    }

    // The world matrix of a face: shape node, then the face wrapper's own.
    void faceMatrix(const SObj* shapeNode, const objct* face, float* out) const
    {
        matMatrixMult(out, shapeNode->localForward(), face->ownForward());
    }
    // Searches the surface list by name and gives nullptr when no surface has that name.
    const Surf_struct* surface(const char* name) const
    {
        for (const Surf_struct* s = surfaces; s; s = s->next)
            if (std::strcmp(s->name, name) == 0)
                return s;
        return nullptr;
    }
};

// The faces of the newest compound shape in build order (the tree keeps the
// newest child first).
std::vector<objct*> facesOf(const SObj* shapeNode)
{
    // Inserting each child at the front reverses the sibling order. Children C, B, A (newest
    // first) come out as A, B, C, so faces[0] is the face built first.
    std::vector<objct*> faces;
    for (const SObj* c = shapeNode->firstChild; c; c = c->nextSibling)
        faces.insert(faces.begin(), c->object);
    return faces;
}

TEST(ShapeCatalogue, EachSelectorBuildsItsRecordsNodesAndNames)
{
    // One selector's expected result: how many records land in each list, how far the counter
    // moves, and the shape of the tree it builds.
    struct Case {
        int selector;
        int spheres, polygons, quads, cylinders, cones, disks;
        int counterAdvance;
        int leaves;     // faces under a shape node, or 1 for a single shape's leaf
        bool compound;  // a shape node with its own bounding box
    };
    // Selectors 0, 15 and -3 build nothing but still use up one number, while shapeNone uses none.
    // The compound shapes build several faces each: 6 polygons for the bar and the video layer, 6
    // quads for the cube, 8 polygons for the diamond, 5 for the pyramid, and one cylinder plus two
    // disks for the rod.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 1, 0, false},
        {shapeNone, 0, 0, 0, 0, 0, 0, 0, 0, false},
        {shapeBar, 0, 6, 0, 0, 0, 0, 6, 6, true},
        {shapeCone, 0, 0, 0, 0, 1, 0, 1, 1, false},
        {shapeCube, 0, 0, 6, 0, 0, 0, 6, 6, true},
        {shapeCylinder, 0, 0, 0, 1, 0, 0, 1, 1, false},
        {shapeDiamond, 0, 8, 0, 0, 0, 0, 8, 8, true},
        {shapeDisk, 0, 0, 0, 0, 0, 1, 1, 1, false},
        {shapePyramid, 0, 5, 0, 0, 0, 0, 5, 5, true},
        {shapeQuad, 0, 0, 1, 0, 0, 0, 1, 1, false},
        {shapeRod, 0, 0, 0, 1, 0, 2, 3, 3, true},
        {shapeSphere, 1, 0, 0, 0, 0, 0, 1, 1, false},
        {shapeTriangle, 0, 1, 0, 0, 0, 0, 1, 1, false},
        {shapeVideoLayer, 0, 6, 0, 0, 0, 0, 6, 6, true},
        {15, 0, 0, 0, 0, 0, 0, 1, 0, false},
        {-3, 0, 0, 0, 0, 0, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("selector " + std::to_string(c.selector));
        Scene s;
        // Starting at 5 rather than 0 shows that the names follow the counter's current value and
        // not a fresh count.
        s.counter = 5;
        s.add(c.selector, 1.5f, 1.0f);
        EXPECT_EQ(s.counter, 5 + c.counterAdvance);
        EXPECT_EQ(countNodes(s.spheres), c.spheres);
        EXPECT_EQ(countNodes(s.polygons), c.polygons);
        EXPECT_EQ(countNodes(s.quads), c.quads);
        EXPECT_EQ(countNodes(s.cylinders), c.cylinders);
        EXPECT_EQ(countNodes(s.cones), c.cones);
        EXPECT_EQ(countNodes(s.disks), c.disks);
        // No selector here fills the triangle list; shapeTriangle is expected to build one polygon
        // instead.
        EXPECT_EQ(countNodes(s.triangles), 0);
        EXPECT_EQ(s.list.mGetCurrentNode(), s.root) << "the current node is restored";

        // Records are named geom5, geom6, ... in build order (newest first in a list).
        std::vector<std::string> names;
        for (const auto& n : namesOf(s.spheres)) names.push_back(n);
        for (const auto& n : namesOf(s.polygons)) names.push_back(n);
        for (const auto& n : namesOf(s.quads)) names.push_back(n);
        for (const auto& n : namesOf(s.cylinders)) names.push_back(n);
        for (const auto& n : namesOf(s.cones)) names.push_back(n);
        for (const auto& n : namesOf(s.disks)) names.push_back(n);
        // Both sides are sorted, so the check ignores which list each name sits in and its order
        // within that list. Only the set of numbers matters: a rod must give exactly geom5, geom6
        // and geom7.
        std::sort(names.begin(), names.end());
        std::vector<std::string> want;
        const int built = c.spheres + c.polygons + c.quads + c.cylinders + c.cones + c.disks;
        for (int k = 0; k < built; ++k)
            want.push_back("geom" + std::to_string(5 + k));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want);

        // A selector that builds nothing attaches no node to the root and adds no object.
        if (c.leaves == 0) {
            EXPECT_EQ(countChildren(s.root), 0);
            EXPECT_EQ(s.objects, nullptr);
            continue;
        }
        ASSERT_EQ(countChildren(s.root), 1);
        const SObj* node = s.root->firstChild;
        if (c.compound) {
            // A compound shape's node holds one child per face, and its own object is an empty
            // bounding box used only to cull the whole shape.
            EXPECT_EQ(countChildren(node), c.leaves);
            ASSERT_NE(node->object, nullptr);
            EXPECT_EQ(node->object->type, objBoundingBox);
            EXPECT_EQ(node->object->inner, nullptr) << "a plain culling box";
            // The compound node keeps a transform flag of 0 even though the shape is placed at the
            // origin with no rotation.
            EXPECT_EQ(node->isIdentity, 0);
            // The object list: every face's wrapper, then the shape's box object.
            EXPECT_EQ(s.objects, node->object);
            // Every face is wrapped in a box object, so the object list and the box list each hold
            // the faces plus the shape's own box. The cube gives 7 of each.
            EXPECT_EQ(countNodes(s.objects), c.leaves + 1);
            EXPECT_EQ(countNodes(s.boxes), c.leaves + 1);
            // The newest box heads the list, so the shape's own box comes after every face
            // wrapper's box: for the cube it is bboxname6.
            EXPECT_EQ(std::string(s.boxes->name), "bboxname" + std::to_string(c.leaves))
                << "the shape's own box is named last";
        } else {
            // A single shape is a leaf: one box wrapper with the real shape as its inner object,
            // and nothing below its node.
            EXPECT_EQ(countChildren(node), 0);
            ASSERT_NE(node->object, nullptr);
            EXPECT_EQ(node->object->type, objBoundingBox);
            EXPECT_NE(node->object->inner, nullptr);
            EXPECT_EQ(countNodes(s.objects), 1);
        }
    }
}

TEST(ShapeCatalogue, CubeFacesCloseABoxAroundTheShapeNode)
{
    Scene s;
    // Height is ignored by the cube's placement: every face is pushed out by W.
    s.add(shapeCube, 1.0f, 1.0f, nullptr, 4, false, 1.0f, 2.0f, 3.0f, 0.0f, 90.0f, 0.0f);
    const SObj* node = s.root->firstChild;
    const vornBox* box = static_cast<const vornBox*>(node->object->geometry);
    // The bounds are the half size W grown by a factor of 1.01, so every face lies inside the
    // culling box.
    EXPECT_FLOAT_EQ(box->xMin, -1.01f);
    EXPECT_FLOAT_EQ(box->yMax, 1.01f);
    EXPECT_FLOAT_EQ(box->zMax, 1.01f);
    // The culling box is enabled and carries no surface or id. Its own matrix is the identity,
    // because the placement is held by the tree node.
    EXPECT_EQ(box->enabled, 1);
    EXPECT_EQ(node->object->surface, nullptr);
    EXPECT_EQ(node->object->id, 0);
    EXPECT_EQ(node->object->ownIsIdentity, 1);

    // Shape node: T(1, 2, 3) * Ry(90) and its exact inverse.
    expectNear(apply(node->localForward(), {0, 0, 1}), 2, 2, 3, kTol);
    // Sending a point through the forward matrix and then the inverse must give the point back
    // within kTol.
    expectNear(apply(node->localInverse(), apply(node->localForward(), {0.3f, -0.7f, 0.2f})), 0.3f,
               -0.7f, 0.2f, kTol);
    // The normal matrix keeps the rotation and drops the translation, so +z becomes +x.
    expectNear(apply(node->localNormal(), {0, 0, 1}), 1, 0, 0, kTol);

    // In the shape's own frame the six face centres are the six unit directions.
    const std::vector<objct*> faces = facesOf(node);
    ASSERT_EQ(faces.size(), 6u);
    // The face centres in build order: back, left, front, right, top, bottom.
    const vornPoint centres[6] = {{0, 0, -1}, {-1, 0, 0}, {0, 0, 1},
                                  {1, 0, 0},  {0, 1, 0},  {0, -1, 0}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(faces[i]->type, objBoundingBox);
        ASSERT_NE(faces[i]->inner, nullptr);
        EXPECT_EQ(faces[i]->inner->type, objQuad);
        const vornPoint c = apply(faces[i]->ownForward(), {0, 0, 0});
        expectNear(c, centres[i].x, centres[i].y, centres[i].z, kTol);
        // Every quad faces +z in its own frame, so outwards once placed.
        const vornPoint n = apply(faces[i]->ownNormal(), {0, 0, 1});
        // The quad's +z normal, placed by its own matrix, must point against the direction of its
        // centre. A dot product below -0.99 allows only rounding error.
        EXPECT_LT(vecDot(&n, &centres[i]), -0.99f) << "quads face the inside of the cube";
    }
}

TEST(ShapeCatalogue, SingleShapesTakeTheDefaultOrTheCallersLetters)
{
    {
        Scene s;
        // The sphere's own box wrapper holds the translation, and the inner sphere stays at the
        // identity.
        s.add(shapeSphere, 1.0f, 0.0f, nullptr, 4, false, 1.0f, 2.0f, 3.0f);
        const objct* wrapper = s.root->firstChild->object;
        expectNear(apply(wrapper->ownForward(), {0, 0, 0}), 1, 2, 3, kTol);
        EXPECT_EQ(wrapper->inner->type, objSphere);
        EXPECT_EQ(wrapper->inner->ownIsIdentity, 1);
        const vornBox* box = static_cast<const vornBox*>(wrapper->geometry);
        EXPECT_FLOAT_EQ(box->xMax, 1.01f);
    }
    {
        // Rotations act first, z then y then x, then the translation.
        Scene s;
        // With rz = 90 and rx = 90, (1, 0, 0) goes first to (0, 1, 0) and then to (0, 0, 1).
        // Adding the translation (0, 0, 5) gives (0, 0, 6).
        s.add(shapeQuad, 1.0f, 1.0f, nullptr, 4, false, 0, 0, 5, 90, 0, 90);
        const objct* wrapper = s.root->firstChild->object;
        expectNear(apply(wrapper->ownForward(), {1, 0, 0}), 0, 0, 6, kTol);
    }
    {
        // Caller letters: t (0, 0, 5) after z 30; px..rz are not used.
        Scene s;
        // The letters "tz" read slot 0 as the translation (0, 0, 5) and slot 1 as a z turn of 30
        // degrees. The 9s and 45s passed as px..rz must have no effect.
        const float xs[2] = {0, 7}, ys[2] = {0, 7}, zs[2] = {5, 30};
        addShape(s.list, &s.cones, &s.disks, &s.cylinders, &s.boxes, &s.spheres, &s.polygons,
                 &s.triangles, &s.quads, s.surfaces, &s.objects, 9, 9, 9, 45, 45, 45, 1, 1,
                 shapeDisk, nullptr, 4, false, &s.counter, nullptr, 0, "tz", xs, ys, zs, 2,
                 texStandard);
        const objct* wrapper = s.root->firstChild->object;
        // A 30-degree z turn takes (1, 0, 0) to (cos 30, sin 30, 0); the translation then adds 5
        // to z. 0.017453292 converts degrees to radians.
        expectNear(apply(wrapper->ownForward(), {1, 0, 0}), std::cos(30 * 0.017453292f),
                   std::sin(30 * 0.017453292f), 5, kTol);
    }
}

TEST(ShapeCatalogue, SlantedFacesMeetAtTheTips)
{
    struct Case {
        int selector;
        int faces;      // slanted faces with the apex vertex (0, top, 0)
        float baseY;    // where their base edges land
        float tilt;     // degrees
    };
    // W = H = 1: diamond a = -45 with tips at y = +-1 and base on the equator;
    // pyramid a = -atan2(1, 2) with apex y = 1 and base at y = -1.
    const Case cases[] = {{shapeDiamond, 4, 0.0f, -45.0f}, {shapePyramid, 4, -1.0f, -26.565051f}};
    // The first four faces of each shape are the upper slanted faces, whose vertex 1 is the apex.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        Scene s;
        s.add(c.selector, 1.0f, 1.0f);
        const SObj* node = s.root->firstChild;
        const std::vector<objct*> faces = facesOf(node);
        for (int i = 0; i < c.faces; ++i) {
            const objct* face = faces[i];
            const vornPolygon* poly = static_cast<const vornPolygon*>(face->inner->geometry);
            // Each upper face, placed by its own matrix, puts its apex vertex at (0, 1, 0).
            expectNear(apply(face->ownForward(), poly->vertices[1]), 0, 1, 0, kTol);
            const vornPoint b0 = apply(face->ownForward(), poly->vertices[0]);
            const vornPoint b2 = apply(face->ownForward(), poly->vertices[2]);
            EXPECT_NEAR(b0.y, c.baseY, 1e-4f);
            EXPECT_NEAR(b2.y, c.baseY, 1e-4f);
            // Both base corners lie on the square |x| + |z| = 2 at the base height: y = 0 for the
            // diamond and y = -1 for the pyramid.
            EXPECT_NEAR(std::fabs(b0.x) + std::fabs(b0.z), 2.0f, 1e-4f) << "a base corner";
        }
        // The tilt a is the face's rotation about x (its last letter).
        const objct* first = faces[0];
        // The face's normal matrix turns +y by the tilt about x, so atan2(z, y) converted to
        // degrees gives it back. For the pyramid that is -atan2(1, 2), about -26.565.
        const vornPoint up = apply(first->ownNormal(), {0, 1, 0});
        EXPECT_NEAR(std::atan2(up.z, up.y) * 57.29578f, c.tilt, 1e-3f);
        const vornBox* box = static_cast<const vornBox*>(node->object->geometry);
        // Both shapes reach y = 1, which the culling box covers with its 1.01 margin.
        EXPECT_FLOAT_EQ(box->yMax, 1.01f);
    }
    {
        // The lower diamond tip and the pyramid base.
        Scene s;
        s.add(shapeDiamond, 1.0f, 1.0f);
        // Faces 4 to 7 of the diamond form the lower half, so faces[4] has its apex at the lower
        // tip (0, -1, 0).
        const objct* lower = facesOf(s.root->firstChild)[4];
        const vornPolygon* poly = static_cast<const vornPolygon*>(lower->inner->geometry);
        expectNear(apply(lower->ownForward(), poly->vertices[1]), 0, -1, 0, kTol);
    }
}

TEST(ShapeCatalogue, RodCapsFaceAwayFromEachOther)
{
    Scene s;
    // W = 1 is the radius and H = 2 the half length, so the caps sit at z = -2 and z = 2.
    s.add(shapeRod, 1.0f, 2.0f);
    const SObj* node = s.root->firstChild;
    const std::vector<objct*> faces = facesOf(node);
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(faces[0]->inner->type, objCylinder);
    const vornDisk* d1 = static_cast<const vornDisk*>(faces[1]->inner->geometry);
    const vornDisk* d2 = static_cast<const vornDisk*>(faces[2]->inner->geometry);
    vornPoint n1, n2;
    // Each disk's stored normal is turned by its face's normal matrix, giving the cap's facing
    // once placed.
    vecMatrixMult(&n1, faces[1]->ownNormal(), &d1->normal);
    vecMatrixMult(&n2, faces[2]->ownNormal(), &d2->normal);
    expectNear(apply(faces[1]->ownForward(), {0, 0, 0}), 0, 0, -2, kTol);
    expectNear(n1, 0, 0, -1, kTol);
    expectNear(apply(faces[2]->ownForward(), {0, 0, 0}), 0, 0, 2, kTol);
    expectNear(n2, 0, 0, 1, kTol);
    const vornBox* box = static_cast<const vornBox*>(node->object->geometry);
    EXPECT_FLOAT_EQ(box->xMax, 1.01f);
    // The box is 1.01 times the radius in x and 1.01 times the half length in z: 1.01 * 2 = 2.02.
    EXPECT_FLOAT_EQ(box->zMax, 2.02f);
}

TEST(ShapeCatalogue, TexturesOnlyInFullModeAndOnTheVideoLayersFrontAndBack)
{
    // An all-zero 8-bit map of 200 by 100 pixels, four bytes per pixel in each row.
    PF_Pixel pixels[200 * 100] = {};
    PF_LayerDef layer{pixels, 200 * 4, 200, 100, 0};
    CAEImageMap map(layer);
    map.fSetBitsPerChannel(8);

    struct Case {
        int selector, mapMode;
        int textured;  // faces carrying the map
    };
    // Only map mode 4 puts the map on faces: all six cube faces, the sphere, and just two of the
    // video layer's six polygons. Modes 3, 1 and 2 leave everything untextured.
    const Case cases[] = {{shapeCube, 4, 6}, {shapeCube, 3, 0}, {shapeSphere, 4, 1},
                          {shapeSphere, 1, 0}, {shapeVideoLayer, 4, 2}, {shapeVideoLayer, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.selector) + " mode " + std::to_string(c.mapMode));
        Scene s;
        s.add(c.selector, 2.0f, 0.5f, &map, c.mapMode);
        int textured = 0;
        for (const objct* o = s.objects; o; o = o->next) {
            // A wrapper's map, if any, sits on its inner shape. The compound box object has no
            // inner shape and must read as untextured with texNone.
            const objct* shape = o->inner ? o->inner : o;
            if (shape->texture) {
                EXPECT_EQ(shape->texture, &map);
                EXPECT_EQ(shape->texMode, texStandard);
                ++textured;
            } else {
                EXPECT_EQ(shape->texMode, texNone);
            }
        }
        EXPECT_EQ(textured, c.textured);
    }
}

TEST(ShapeCatalogue, VideoLayerTakesTheMapsAspectWhateverTheMode)
{
    PF_Pixel pixels[200 * 100] = {};
    struct Case {
        int width, height;
        float D;  // the slab's half height for W = 2
    };
    // A map without pixels in one direction has no aspect: D stays W.
    const Case cases[] = {{200, 100, 1.0f}, {100, 200, 4.0f}, {0, 100, 2.0f}, {200, 0, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        PF_LayerDef layer{pixels, 200 * 4, c.width, c.height, 0};
        CAEImageMap map(layer);
        map.fSetBitsPerChannel(8);
        Scene s;
        s.add(shapeVideoLayer, 2.0f, 0.25f, &map, 3);
        const SObj* node = s.root->firstChild;
        const vornBox* box = static_cast<const vornBox*>(node->object->geometry);
        // The slab's box covers 1.01 times D in y, W in x and H in z, with H as the depth of 0.25.
        EXPECT_FLOAT_EQ(box->yMax, 1.01f * c.D);
        EXPECT_FLOAT_EQ(box->xMax, 1.01f * 2.0f);
        EXPECT_FLOAT_EQ(box->zMax, 1.01f * 0.25f);
        const vornPolygon* front =
            static_cast<const vornPolygon*>(facesOf(node)[0]->inner->geometry);
        EXPECT_FLOAT_EQ(front->vertices[1].y, c.D);
        // With a zero-sized map the front polygon's normal must still be a finite number.
        EXPECT_TRUE(std::isfinite(front->normal.z));
    }
}

TEST(ShapeCatalogue, SecondMaterialGoesToEveryPartButTheBox)
{
    Scene s;
    // Passing true for the second material moves every face onto surf1, while the culling box
    // stays without a surface.
    s.add(shapeBar, 1.0f, 2.0f, nullptr, 4, true);
    const Surface_info* surf1 = s.surface("surf1")->data;
    const SObj* node = s.root->firstChild;
    EXPECT_EQ(node->object->surface, nullptr);
    for (const objct* face : facesOf(node))
        EXPECT_EQ(face->inner->surface, surf1);

    Scene t;
    t.add(shapeSphere, 1.0f, 1.0f, nullptr, 4, false);
    EXPECT_EQ(t.root->firstChild->object->inner->surface, t.surface("surf0")->data);
}

// The counter runs across calls: shapeNone uses no number, the sphere uses 0, the cube 1 to 6,
// selector 0 uses 7 and the quad 8, which leaves 9.
TEST(ShapeCatalogue, CallsShareOneCounter)
{
    Scene s;
    s.add(shapeNone, 1, 1);
    s.add(shapeSphere, 1, 1);
    s.add(shapeCube, 1, 1);
    s.add(0, 1, 1);
    s.add(shapeQuad, 1, 1);
    EXPECT_EQ(s.counter, 9);
    EXPECT_EQ(namesOf(s.spheres), std::vector<std::string>{"geom0"});
    EXPECT_EQ(std::string(s.quads->name), "geom8") << "number 7 was used up by selector 0";
    // Only the sphere, the cube and the quad attach a node to the root.
    EXPECT_EQ(countChildren(s.root), 3);
}

TEST(ShapeCatalogue, PolygonFromTheCallersPointsAndTooFewPoints)
{
    // Four points in the plane z = 2.
    const vornPoint square[4] = {{0, 0, 2}, {0, 1, 2}, {1, 1, 2}, {1, 0, 2}};
    {
        Scene s;
        addShape(s.list, &s.cones, &s.disks, &s.cylinders, &s.boxes, &s.spheres, &s.polygons,
                 &s.triangles, &s.quads, s.surfaces, &s.objects, 0, 0, 0, 0, 0, 0, 1, 1,
                 shapePolygon, nullptr, 4, false, &s.counter, square, 4, nullptr, nullptr,
                 nullptr, nullptr, 0, texStandard);
        ASSERT_EQ(countNodes(s.polygons), 1);
        EXPECT_EQ(s.polygons->data->vertexCount, 4);
        const vornBox* box = static_cast<const vornBox*>(s.root->firstChild->object->geometry);
        // A flat polygon's box gets no margin in its flat direction: both z bounds are exactly 2.
        EXPECT_FLOAT_EQ(box->zMin, 2.0f);
        EXPECT_FLOAT_EQ(box->zMax, 2.0f);
    }
    {
        // Two points make no plane: the number is used, nothing is built.
        Scene s;
        // Two points, and then a null point array with a count of 5: each call uses up a number
        // but builds no polygon and attaches no node.
        addShape(s.list, &s.cones, &s.disks, &s.cylinders, &s.boxes, &s.spheres, &s.polygons,
                 &s.triangles, &s.quads, s.surfaces, &s.objects, 0, 0, 0, 0, 0, 0, 1, 1,
                 shapePolygon, nullptr, 4, false, &s.counter, square, 2, nullptr, nullptr,
                 nullptr, nullptr, 0, texStandard);
        addShape(s.list, &s.cones, &s.disks, &s.cylinders, &s.boxes, &s.spheres, &s.polygons,
                 &s.triangles, &s.quads, s.surfaces, &s.objects, 0, 0, 0, 0, 0, 0, 1, 1,
                 shapePolygon, nullptr, 4, false, &s.counter, nullptr, 5, nullptr, nullptr,
                 nullptr, nullptr, 0, texStandard);
        EXPECT_EQ(s.counter, 2);
        EXPECT_EQ(s.polygons, nullptr);
        EXPECT_EQ(countChildren(s.root), 0);
    }
}

}  // namespace
