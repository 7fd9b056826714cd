/*
 * Checks the scene-building layer end to end. Static CObjectList builders make shape and surface
 * records and, when asked, prepend them to named lists. mAddObject turns a record into an object
 * with its own forward, inverse and normal matrices built from transform letters, and wraps every
 * non-box shape in a bounding-box object. mOpenNode, mCloseNode and addSimpleNode grow a node tree
 * that CStack walks and mTraverse frees. CSceneArena serves all scene memory while a
 * CSceneArenaScope is open, and CMatrixStore shares byte-equal matrix pairs. Tests add "surf0"
 * first because objects look up their surface by name.
 */
#include "engine/scene.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/vec_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using vectest::apply;
using vectest::expectNear;
using vectest::kEps;

// Compares bytes against a fresh matIdentity result, so a -0.0f entry or a value off by one ulp
// counts as not identity.
bool isIdentity(const float* m)
{
    float id[16];
    matIdentity(id);
    return std::memcmp(m, id, sizeof id) == 0;
}

// A scene with the object builders these tests use, freed at the end of each test.
struct Scene : SceneFixture {
    // Argument order follows the field test below: ambient 0.1, diffuse 0.7, specular 0.3, opacity
    // 1, backOpacity 1, useBackOpacity 0, the colour, specularPower 4, refractiveIndex 1,
    // reflectivity 0, and bumpiness 0. Each call prepends a new record, so a repeated name shadows
    // the older one.
    void addSurface(const char* name)
    {
        vornColor c{1, 0.5f, 0.25f, 1};
        CObjectList::mAddSurface(&surfaces, name, 0.1f, 0.7f, 0.3f, 1, 1, 0, c, 4, 1, 0,
                                 nullptr, 0, nullptr);
    }

    // Forwards every fixture list head, so any wrapper box lands on boxes and the object lands on
    // objects. The final false keeps that listing; the owned-objects test passes true and nothing
    // is listed. With count 0 no letter is read.
    objct* add(void* geometry, int type, const char* letters = "", const float* xs = nullptr,
               const float* ys = nullptr, const float* zs = nullptr, int count = 0,
               int* id = nullptr, CImageMap* texture = nullptr, int texMode = 0,
               const char* surface = "surf0")
    {
        return list.mAddObject(geometry, type, surface, letters, xs, ys, zs, count, texture,
                               surfaces, spheres, polygons, triangles, quads, cylinders,
                               &boxes, cones, disks, &objects, texMode, id, false);
    }

    // Resolves the geometry by record name across the lists. It returns nullptr when no list holds
    // the name. A non-box match comes back wrapped, and its record is reached through inner.
    objct* addByName(const char* name)
    {
        return list.mAddObject(name, "surf0", "", nullptr, nullptr, nullptr, 0, nullptr,
                               surfaces, spheres, polygons, triangles, quads, cylinders,
                               &boxes, cones, disks, &objects, 0, nullptr, false);
    }
};

// ---------------------------------------------------------------------------
// Records and named lists

TEST(SceneRecords, UnnamedRecordLeavesListUnchanged)
{
    // The trailing false builds a record without linking it, so the heads stay null and the caller
    // deletes each record itself.
    Sphere_struct* spheres = nullptr;
    Polygon_struct* polygons = nullptr;
    Box_struct* boxes = nullptr;
    // radiusSq is derived from the radius: 2 gives 4. yLimit is stored as given.
    vornSphere* s = CObjectList::mAddSphere(&spheres, "s", 2.0f, 0.5f, false);
    EXPECT_EQ(s->radius, 2.0f);
    EXPECT_EQ(s->radiusSq, 4.0f);
    EXPECT_EQ(s->yLimit, 0.5f);
    vornPoint v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    vornPolygon* p = CObjectList::mAddPolygon(&polygons, "p", v, 3, nullptr, nullptr, false);
    EXPECT_EQ(p->vertexCount, 3);
    vornBox* b = CObjectList::mAddBox(&boxes, "b", -1, 1, -2, 2, -3, 3, false);
    EXPECT_EQ(b->enabled, 1);
    EXPECT_EQ(spheres, nullptr);
    EXPECT_EQ(polygons, nullptr);
    EXPECT_EQ(boxes, nullptr);
    delete s;
    delete p;
    delete b;
}

TEST(SceneRecords, NamedListIsNewestFirstAndLookupTakesNewest)
{
    Scene sc;
    sc.addSurface("surf0");
    // A duplicate name is kept, not replaced; the list ends up A(3), B, A(1), newest first.
    vornSphere* a1 = CObjectList::mAddSphere(&sc.spheres, "A", 1, 1, true);
    vornSphere* b = CObjectList::mAddSphere(&sc.spheres, "B", 2, 1, true);
    vornSphere* a2 = CObjectList::mAddSphere(&sc.spheres, "A", 3, 1, true);
    ASSERT_NE(sc.spheres, nullptr);
    EXPECT_STREQ(sc.spheres->name, "A");
    EXPECT_EQ(sc.spheres->data, a2);
    EXPECT_STREQ(sc.spheres->next->name, "B");
    EXPECT_EQ(sc.spheres->next->data, b);
    EXPECT_EQ(sc.spheres->next->next->data, a1);
    EXPECT_EQ(sc.spheres->next->next->next, nullptr);

    // The lookup stops at the first match from the head, so it finds the radius-3 sphere.
    objct* w = sc.addByName("A");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->inner->geometry, a2);
}

TEST(SceneRecords, LongNameIsCutToThirtyOneCharacters)
{
    Quad_struct* quads = nullptr;
    // Forty characters come back as 31 plus a terminator, since strlen reads 31.
    std::string longName(40, 'q');
    CObjectList::mAddQuad(&quads, longName.c_str(), 1, 1, true);
    EXPECT_EQ(std::strlen(quads->name), 31u);
    EXPECT_EQ(std::string(quads->name), longName.substr(0, 31));
    // mDeleteLists takes ten heads: surfaces, spheres, polygons, triangles, quads, cylinders,
    // boxes, cones, disks, objects. Only the fifth, quads, is set here.
    CObjectList::mDeleteLists(nullptr, nullptr, nullptr, nullptr, quads, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
}

TEST(SceneRecords, SimpleRecordsStoreTheirFields)
{
    Scene sc;
    // Arguments are radius, slope, zMax, zMin. The wrapper-bounds test confirms this, where 2, 1,
    // 3, 0 give x within ±2.02 and z from 0 to 3.03.
    vornCone* cone = CObjectList::mAddCone(&sc.cones, "c", 1.0f, 2.0f, 2.0f, 0.0f, true);
    EXPECT_EQ(cone->slope, 2.0f);
    EXPECT_EQ(cone->radius, 1.0f);
    EXPECT_EQ(cone->zMin, 0.0f);
    EXPECT_EQ(cone->zMax, 2.0f);

    // Arguments are radius, zMax, zMin.
    vornCylinder* cyl = CObjectList::mAddCylinder(&sc.cylinders, "y", 0.5f, 3.0f, -1.0f, true);
    EXPECT_EQ(cyl->radius, 0.5f);
    EXPECT_EQ(cyl->zMax, 3.0f);
    EXPECT_EQ(cyl->zMin, -1.0f);

    // A disk faces -z while a quad faces +z. Each keeps a copy of the normal and the flipped back
    // normal. The single size argument becomes rOuter, with rInner 0.
    vornDisk* d = CObjectList::mAddDisk(&sc.disks, "d", 1.5f, true);
    expectNear(d->normal, 0, 0, -1);
    expectNear(d->normalCopy, 0, 0, -1);
    expectNear(d->backNormal, 0, 0, 1);
    EXPECT_EQ(d->d, 0.0f);
    EXPECT_EQ(d->rInner, 0.0f);
    EXPECT_EQ(d->rOuter, 1.5f);

    vornQuad* q = CObjectList::mAddQuad(&sc.quads, "q", 2.0f, 3.0f, true);
    expectNear(q->normal, 0, 0, 1);
    expectNear(q->backNormal, 0, 0, -1);
    expectNear(q->normalCopy, 0, 0, 1);
    EXPECT_EQ(q->halfWidth, 2.0f);
    EXPECT_EQ(q->halfHeight, 3.0f);
    EXPECT_EQ(q->marked, 0);

    // Bounds are taken in xMin, xMax, yMin, yMax, zMin, zMax order.
    vornBox* b = CObjectList::mAddBox(&sc.boxes, "b", -1, 1, -2, 2, -3, 3, true);
    EXPECT_EQ(b->xMin, -1.0f);
    EXPECT_EQ(b->xMax, 1.0f);
    EXPECT_EQ(b->yMin, -2.0f);
    EXPECT_EQ(b->yMax, 2.0f);
    EXPECT_EQ(b->zMin, -3.0f);
    EXPECT_EQ(b->zMax, 3.0f);
    EXPECT_EQ(b->enabled, 1);

    vornColor c{0.1f, 0.2f, 0.3f, 0.4f};
    CObjectList::mAddSurface(&sc.surfaces, "s", 1, 2, 3, 4, 5, 6, c, 7, 8, 9, nullptr, 10,
                             nullptr);
    const Surface_info* s = sc.surfaces->data;
    // Lists the fields in argument order, so want[i] is simply i+1. useBackOpacity is an int and
    // is cast so it fits the array.
    const float got[] = {s->ambient, s->diffuse, s->specular, s->opacity, s->backOpacity,
                         static_cast<float>(s->useBackOpacity), s->specularPower,
                         s->refractiveIndex, s->reflectivity, s->bumpiness};
    const float want[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(got[i], want[i]) << "field " << i;
    EXPECT_EQ(s->color.b, 0.3f);
}

// A unit square in z = 0 gives normal +z and d 0. Every bound, the flat z axis included, is
// widened by 0.002 on both sides.
TEST(SceneRecords, PolygonPlaneBoundsAndProjection)
{
    Polygon_struct* polygons = nullptr;
    vornPoint sq[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    vornPolygon* p = CObjectList::mAddPolygon(&polygons, "sq", sq, 4, nullptr, nullptr, true);
    expectNear(p->normal, 0, 0, 1);
    EXPECT_EQ(p->d, 0.0f);
    EXPECT_EQ(p->xMin, 0.0f - 0.002f);
    EXPECT_EQ(p->xMax, 1.0f + 0.002f);
    EXPECT_EQ(p->yMin, 0.0f - 0.002f);
    EXPECT_EQ(p->yMax, 1.0f + 0.002f);
    EXPECT_EQ(p->zMin, -0.002f);
    EXPECT_EQ(p->zMax, 0.002f);
    // Axis 1 drops z, so each projected pair is the vertex's (x, y).
    EXPECT_EQ(p->projectionAxis, 1);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(p->projected[i][0], sq[i].x);
        EXPECT_EQ(p->projected[i][1], sq[i].y);
    }
    EXPECT_EQ(p->hasVertexNormals, 0);
    EXPECT_EQ(p->hasVertexUV, 0);
    CObjectList::mDeleteLists(nullptr, nullptr, polygons, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
}

// The axis goes to the largest normal component, ties to x before y before z.
TEST(SceneRecords, PolygonProjectionAxisTable)
{
    struct Case {
        const char* what;
        vornPoint v[3];
        int axis;
        float d;
    };
    // Each case lists three vertices, the expected axis and d. A NaN d means d goes unchecked.
    // Axis codes decode as in the loop below: 1 keeps (x,y), 2 keeps (y,z), 3 keeps (x,z).
    const Case cases[] = {
        {"plane x = 2", {{2, 0, 0}, {2, 1, 0}, {2, 1, 1}}, 2, -2.0f},
        {"|nx| = |ny|", {{0, 0, 0}, {1, -1, 0}, {1, -1, 1}}, 2, 0.0f},
        {"|ny| = |nz| > |nx|", {{0, 0, 0}, {0, 1, -1}, {1, 0, 0}}, 3, 0.0f},
        {"all equal", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 2, std::nanf("")},
        {"y largest", {{0, 3, 0}, {0, 3, 1}, {1, 3, 0}}, 3, -3.0f},
        {"z largest", {{0, 0, 5}, {0.1f, 1, 5}, {1, 0, 5}}, 1, std::nanf("")},
    };
    for (const Case& c : cases) {
        Polygon_struct* polygons = nullptr;
        vornPolygon* p =
            CObjectList::mAddPolygon(&polygons, "p", c.v, 3, nullptr, nullptr, false);
        EXPECT_EQ(p->projectionAxis, c.axis) << c.what;
        EXPECT_NEAR(vecLength(&p->normal), 1.0f, kEps) << c.what;
        // The plane equation is normal·v + d = 0. For x = 2 the expected d is -2, which pins the
        // normal to +x: 1·2 - 2 = 0.
        if (!std::isnan(c.d)) {
            EXPECT_NEAR(p->d, c.d, kEps) << c.what;
        }
        // Every vertex lies on the plane.
        for (const vornPoint& v : c.v)
            EXPECT_NEAR(vecDot(&p->normal, &v) + p->d, 0.0f, kEps) << c.what;
        // Reconstructs the kept pair from the axis code and expects exact copies of the vertex
        // coordinates.
        for (int i = 0; i < 3; i++) {
            float a = c.axis == 2 ? c.v[i].y : c.v[i].x;
            float b = c.axis == 1 ? c.v[i].y : c.v[i].z;
            EXPECT_EQ(p->projected[i][0], a) << c.what;
            EXPECT_EQ(p->projected[i][1], b) << c.what;
        }
        delete p;
    }
    // The tie case's normal components are exactly equal in size.
    Polygon_struct* none = nullptr;
    // Builds the tie case again to prove |nx| and |ny| really are equal bit for bit. Without that,
    // the x-before-y tie rule would not be exercised.
    vornPolygon* p = CObjectList::mAddPolygon(&none, "p", cases[1].v, 3, nullptr, nullptr, false);
    EXPECT_EQ(std::fabs(p->normal.x), std::fabs(p->normal.y));
    delete p;
}

TEST(SceneRecords, PolygonCopiesVertexNormalsAndUVs)
{
    // The five vertices are not coplanar. Bounds still take the per-axis extremes over all of
    // them, x from -1 to 3 and z from -1 to 4, each widened by 0.002.
    vornPoint v[5] = {{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 3, -1}, {-1, 1, 4}};
    vornPoint n[5] = {{0, 0, 1}, {0, 0.6f, 0.8f}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    vornPoint uv[5] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 0}};
    Polygon_struct* polygons = nullptr;
    vornPolygon* p = CObjectList::mAddPolygon(&polygons, "p", v, 5, n, uv, false);
    EXPECT_EQ(p->hasVertexNormals, 1);
    EXPECT_EQ(p->hasVertexUV, 1);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(std::memcmp(&p->vertices[i], &v[i], sizeof v[i]), 0);
        EXPECT_EQ(std::memcmp(&p->vertexNormals[i], &n[i], sizeof n[i]), 0);
        // Only x and y of each UV are checked, since the UV's z carries nothing.
        EXPECT_EQ(p->vertexUV[i].x, uv[i].x);
        EXPECT_EQ(p->vertexUV[i].y, uv[i].y);
    }
    EXPECT_EQ(p->xMin, -1.0f - 0.002f);
    EXPECT_EQ(p->xMax, 3.0f + 0.002f);
    EXPECT_EQ(p->yMax, 3.0f + 0.002f);
    EXPECT_EQ(p->zMin, -1.0f - 0.002f);
    EXPECT_EQ(p->zMax, 4.0f + 0.002f);
    delete p;
}

TEST(SceneRecords, PolygonWithTooManyVerticesKeepsEight)
{
    // Ten points on the unit circle; only the first eight are kept, in order.
    vornPoint v[10];
    for (int i = 0; i < 10; i++)
        v[i] = vornPoint{std::cos(0.6f * i), std::sin(0.6f * i), 0};
    Polygon_struct* polygons = nullptr;
    vornPolygon* p = CObjectList::mAddPolygon(&polygons, "p", v, 10, v, v, false);
    EXPECT_EQ(p->vertexCount, 8);
    EXPECT_EQ(p->vertices[7].x, v[7].x);
    delete p;
}

TEST(SceneRecords, TrianglePlane)
{
    Triangle_struct* triangles = nullptr;
    // The triangle lies in z = 1 with normal +z, so d = -(0·0 + 0·0 + 1·1) = -1. UVs are given but
    // normals are not, so only hasVertexUV is set.
    vornPoint v[3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    vornPoint uv[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    vornTriangle* t = CObjectList::mAddTriangle(&triangles, "t", v, 3, nullptr, uv, true);
    expectNear(t->normal, 0, 0, 1);
    expectNear(t->normalCopy, 0, 0, 1);
    expectNear(t->backNormal, 0, 0, -1);
    EXPECT_EQ(t->d, -1.0f);
    EXPECT_EQ(t->hasVertexNormals, 0);
    EXPECT_EQ(t->hasVertexUV, 1);
    EXPECT_EQ(t->vertexUV[1].x, 1.0f);
    CObjectList::mDeleteLists(nullptr, nullptr, nullptr, triangles, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
}

// With all heads null the call does nothing.
TEST(SceneRecords, DeleteListsFreesEveryList)
{
    // Null heads: nothing to do.
    CObjectList::mDeleteLists(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
    // One node in each list, plus a wrapped object; the leak checker of the
    // sanitizer build fails the test if anything is left.
    Scene sc;
    sc.addSurface("surf0");
    CObjectList::mAddSphere(&sc.spheres, "s", 1, 1, true);
    vornPoint v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    CObjectList::mAddPolygon(&sc.polygons, "p", v, 3, nullptr, nullptr, true);
    CObjectList::mAddTriangle(&sc.triangles, "t", v, 3, nullptr, nullptr, true);
    CObjectList::mAddQuad(&sc.quads, "q", 1, 1, true);
    CObjectList::mAddCylinder(&sc.cylinders, "y", 1, 1, 0, true);
    CObjectList::mAddBox(&sc.boxes, "b", 0, 1, 0, 1, 0, 1, true);
    CObjectList::mAddCone(&sc.cones, "c", 1, 1, 1, 0, true);
    CObjectList::mAddDisk(&sc.disks, "d", 1, true);
    // Looking up the sphere by name creates a wrapper box listed in boxes, while the box comes
    // back unwrapped. Teardown must free both kinds.
    sc.addByName("s");
    sc.addByName("b");
}

// ---------------------------------------------------------------------------
// Objects

TEST(SceneObjects, NoLettersGivesIdentityWhateverThePointerHolds)
{
    // Count 0 means no letter is read, even one whose value pointers hold NaN. The object stays
    // flagged identity with all three matrices exact identity.
    Scene sc;
    sc.addSurface("surf0");
    vornBox* b = CObjectList::mAddBox(&sc.boxes, "b", 0, 1, 0, 1, 0, 1, true);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float xs[] = {nan};
    objct* o = sc.add(b, objBox, "q", xs, xs, xs, 0);
    EXPECT_EQ(o->ownIsIdentity, 1);
    EXPECT_TRUE(isIdentity(o->ownForward()));
    EXPECT_TRUE(isIdentity(o->ownInverse()));
    EXPECT_TRUE(isIdentity(o->ownNormal()));
}

TEST(SceneObjects, EachLetterReadsOnlyItsOwnValues)
{
    Scene sc;
    sc.addSurface("surf0");
    vornBox* b = CObjectList::mAddBox(&sc.boxes, "b", 0, 1, 0, 1, 0, 1, true);
    // The unread slots hold NaN: reading one would spoil the matrices.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Letter i reads slot i: "t" takes (1,0,0) from slot 0 and "z" takes zs[1] = 90 degrees. The
    // NaN in xs[1] and ys[1] proves z reads only its own axis array.
    const float xs[] = {1, nan}, ys[] = {0, nan}, zs[] = {0, 90};
    objct* o = sc.add(b, objBox, "tz", xs, ys, zs, 2);
    EXPECT_EQ(o->ownIsIdentity, 0);
    // The rotation acts first and the translation second: (1,0,0) turns to (0,1,0) and then moves
    // to (1,1,0). The normal matrix carries only the rotation.
    expectNear(apply(o->ownForward(), {0, 0, 0}), 1, 0, 0);
    expectNear(apply(o->ownForward(), {1, 0, 0}), 1, 1, 0);
    expectNear(apply(o->ownInverse(), {1, 1, 0}), 1, 0, 0);
    expectNear(apply(o->ownNormal(), {1, 0, 0}), 0, 1, 0);
    for (int i = 0; i < 16; i++)
        EXPECT_FALSE(std::isnan(o->ownForward()[i]) || std::isnan(o->ownInverse()[i]));
}

TEST(SceneObjects, ScaleLetterInvertsAndLeavesNormalMatrix)
{
    Scene sc;
    sc.addSurface("surf0");
    vornBox* b = CObjectList::mAddBox(&sc.boxes, "b", 0, 1, 0, 1, 0, 1, true);
    // Scale puts 2, 4 and 0.5 on the forward diagonal and their reciprocals on the inverse. It
    // leaves the normal matrix at identity.
    const float xs[] = {2}, ys[] = {4}, zs[] = {0.5f};
    objct* o = sc.add(b, objBox, "s", xs, ys, zs, 1);
    EXPECT_EQ(o->ownForward()[0], 2.0f);
    EXPECT_EQ(o->ownForward()[5], 4.0f);
    EXPECT_EQ(o->ownForward()[10], 0.5f);
    EXPECT_EQ(o->ownInverse()[0], 0.5f);
    EXPECT_EQ(o->ownInverse()[5], 0.25f);
    EXPECT_EQ(o->ownInverse()[10], 2.0f);
    EXPECT_TRUE(isIdentity(o->ownNormal()));
}

TEST(SceneObjects, LettersTxyzBuildExactInversePair)
{
    Scene sc;
    sc.addSurface("surf0");
    vornBox* b = CObjectList::mAddBox(&sc.boxes, "b", 0, 1, 0, 1, 0, 1, true);
    // Column i feeds letter i: t(1,2,3), x 30 from xs[1], y -50 from ys[2], z 70 from zs[3].
    const float xs[] = {1, 30, 0, 0}, ys[] = {2, 0, -50, 0}, zs[] = {3, 0, 0, 70};
    objct* o = sc.add(b, objBox, "txyz", xs, ys, zs, 4);

    // Repeats the mat calls in letter order with the same final 1. The byte compare then demands
    // the builder composes in exactly this order.
    float expected[16];
    matIdentity(expected);
    matTranslate(expected, 1, 2, 3, 1);
    matRotateX(expected, 30, 1);
    matRotateY(expected, -50, 1);
    matRotateZ(expected, 70, 1);
    EXPECT_EQ(std::memcmp(o->ownForward(), expected, sizeof expected), 0);

    float prod[16];
    // Forward times inverse must be identity within 1e-5; i % 5 == 0 picks the diagonal indices 0,
    // 5, 10 and 15.
    matMatrixMult(prod, o->ownForward(), o->ownInverse());
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(prod[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f);
    // The normal matrix is the rotation part alone.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(o->ownNormal()[4 * r + c], o->ownForward()[4 * r + c]);
    // Index 3 is where the forward matrix holds its x translation; the normal matrix must not
    // carry it.
    EXPECT_EQ(o->ownNormal()[3], 0.0f);
}

TEST(SceneObjects, Diagnostics)
{
    Scene sc;
    sc.addSurface("surf0");
    vornBox* b = CObjectList::mAddBox(&sc.boxes, "b", 0, 1, 0, 1, 0, 1, true);
    const float v[] = {5, 5};

    // The unknown letter q prints one line and is skipped, while t still applies. With both slots
    // 5, the origin lands at (5,5,5).
    testing::internal::CaptureStdout();
    objct* o = sc.add(b, objBox, "qt", v, v, v, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown transformation: q\n");
    ASSERT_NE(o, nullptr);
    expectNear(apply(o->ownForward(), {0, 0, 0}), 5, 5, 5);
    EXPECT_EQ(o->surface, sc.surfaces->data);

    testing::internal::CaptureStdout();
    // A missing surface prints a message with no newline. The object is still made, with a null
    // surface.
    objct* lost = sc.add(b, objBox, "", nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                         "surf9");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot locate surface surf9");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->surface, nullptr);
}

TEST(SceneObjects, SurfaceLookupTakesNewestOfName)
{
    Scene sc;
    // Three surfaces are stacked as surf0, surf1, surf0. The default name resolves to the head,
    // the newest surf0, and surf1 resolves to the record under it.
    sc.addSurface("surf0");
    sc.addSurface("surf1");
    Surface_info* surf1 = sc.surfaces->data;
    sc.addSurface("surf0");
    vornBox* b = CObjectList::mAddBox(&sc.boxes, "b", 0, 1, 0, 1, 0, 1, true);
    EXPECT_EQ(sc.add(b, objBox)->surface, sc.surfaces->data);
    objct* o1 = sc.add(b, objBox, "", nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, "surf1");
    EXPECT_EQ(o1->surface, surf1);
}

// A sphere is never returned bare. The bounding-box wrapper takes the translation, while the inner
// sphere keeps identity own matrices and the surface.
TEST(SceneObjects, SphereGetsWrapperThatTakesOverOwnMatrices)
{
    Scene sc;
    sc.addSurface("surf0");
    vornSphere* s = CObjectList::mAddSphere(&sc.spheres, "s", 1.0f, 0.2f, true);
    const float xs[] = {4}, ys[] = {5}, zs[] = {6};
    objct* w = sc.add(s, objSphere, "t", xs, ys, zs, 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->type, objBoundingBox);
    ASSERT_NE(w->inner, nullptr);
    objct* o = w->inner;
    EXPECT_EQ(o->type, objSphere);
    EXPECT_EQ(o->geometry, s);
    EXPECT_EQ(o->ownIsIdentity, 1);
    EXPECT_TRUE(isIdentity(o->ownForward()));
    EXPECT_TRUE(isIdentity(o->ownInverse()));
    EXPECT_EQ(w->ownIsIdentity, 0);
    expectNear(apply(w->ownForward(), {0, 0, 0}), 4, 5, 6);
    expectNear(apply(w->ownInverse(), {4, 5, 6}), 0, 0, 0);

    const vornBox* box = static_cast<const vornBox*>(w->geometry);
    const float bounds[] = {box->xMin, box->xMax, box->yMin, box->yMax, box->zMin, box->zMax};
    // Bounds are ±1.01 times the radius on all three axes, ignoring yLimit 0.2.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(bounds[i], (i % 2 ? 1.01f : -1.01f)) << i;  // whatever the yLimit
    EXPECT_EQ(box->enabled, 1);

    // Only the wrapper joins objects. The inner object is reached through it, and the wrapper has
    // no surface or texture of its own.
    EXPECT_EQ(sc.objects, w);
    EXPECT_EQ(w->next, nullptr);
    EXPECT_EQ(w->surface, nullptr);
    EXPECT_EQ(w->texture, nullptr);
    EXPECT_EQ(o->surface, sc.surfaces->data);
    ASSERT_NE(sc.boxes, nullptr);
    // Wrapper box records are named "bboxname" plus bboxCounter, which counts up by one per
    // wrapper: 0, then 1.
    EXPECT_STREQ(sc.boxes->name, "bboxname0");
    EXPECT_EQ(sc.boxes->data, box);

    objct* w2 = sc.add(s, objSphere);
    EXPECT_STREQ(sc.boxes->name, "bboxname1");
    EXPECT_EQ(sc.objects, w2);
    EXPECT_EQ(w2->next, w);
    EXPECT_EQ(sc.list.bboxCounter, 2);
}

TEST(SceneObjects, WrapperBoundsPerShape)
{
    Scene sc;
    sc.addSurface("surf0");
    vornPoint poly[4] = {{-1, 0, 2}, {3, -2, 2}, {4, 5, 2}, {0, 6, 2}};
    vornPoint tri[3] = {{1, 2, 3}, {-1, 5, 0}, {2, -3, 1}};
    struct Case {
        const char* what;
        void* geometry;
        int type;
        float b[6];
    };
    // Round shapes, quads and disks get extents times 1.01, and flat ones get z within ±0.01.
    // Polygons and triangles take their exact vertex extents, without the 0.002 widening their own
    // records carry.
    const Case cases[] = {
        {"cylinder", CObjectList::mAddCylinder(&sc.cylinders, "y", 2, 3, -1, true), objCylinder,
         {-1.01f * 2, 1.01f * 2, -1.01f * 2, 1.01f * 2, 1.01f * -1, 1.01f * 3}},
        {"cone", CObjectList::mAddCone(&sc.cones, "c", 2, 1, 3, 0, true), objCone,
         {-1.01f * 2, 1.01f * 2, -1.01f * 2, 1.01f * 2, 0, 1.01f * 3}},
        {"disk", CObjectList::mAddDisk(&sc.disks, "d", 2, true), objDisk,
         {-1.01f * 2, 1.01f * 2, -1.01f * 2, 1.01f * 2, -0.01f, 0.01f}},
        {"quad", CObjectList::mAddQuad(&sc.quads, "q", 2, 3, true), objQuad,
         {-1.01f * 2, 1.01f * 2, -1.01f * 3, 1.01f * 3, -0.01f, 0.01f}},
        {"polygon in z = 2",
         CObjectList::mAddPolygon(&sc.polygons, "p", poly, 4, nullptr, nullptr, true), objPolygon,
         {-1, 4, -2, 6, 2, 2}},
        {"triangle", CObjectList::mAddTriangle(&sc.triangles, "t", tri, 3, nullptr, nullptr, true),
         objTriangle, {-1, 2, -3, 5, 0, 3}},
    };
    int n = 0;
    for (const Case& c : cases) {
        objct* w = sc.add(c.geometry, c.type);
        ASSERT_EQ(w->type, objBoundingBox) << c.what;
        EXPECT_EQ(w->inner->geometry, c.geometry) << c.what;
        const vornBox* box = static_cast<const vornBox*>(w->geometry);
        const float got[] = {box->xMin, box->xMax, box->yMin, box->yMax, box->zMin, box->zMax};
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(got[i], c.b[i]) << c.what << " bound " << i;
        n++;
    }
    // One wrapper per case, so the counter equals the case count, six.
    EXPECT_EQ(sc.list.bboxCounter, n);
}

// A box object points straight at its record. No wrapper is made, so the counter and the boxes
// head stay unchanged.
TEST(SceneObjects, BoxIsReturnedUnwrapped)
{
    Scene sc;
    sc.addSurface("surf0");
    vornBox* b = CObjectList::mAddBox(&sc.boxes, "b", 0, 1, 0, 1, 0, 1, true);
    Box_struct* before = sc.boxes;
    objct* o = sc.add(b, objBox);
    EXPECT_EQ(o->type, objBox);
    EXPECT_EQ(o->geometry, b);
    EXPECT_EQ(o->inner, nullptr);
    EXPECT_EQ(sc.list.bboxCounter, 0);
    EXPECT_EQ(sc.boxes, before);
    EXPECT_EQ(sc.objects, o);
}

TEST(SceneObjects, IdsAndTextureMode)
{
    Scene sc;
    sc.addSurface("surf0");
    vornBox* b = CObjectList::mAddBox(&sc.boxes, "b", 0, 1, 0, 1, 0, 1, true);
    // Ids come from nextObjectId starting at 0. An explicit id is used as given and does not
    // advance the counter, so the next automatic id is 2.
    EXPECT_EQ(sc.add(b, objBox)->id, 0);
    EXPECT_EQ(sc.add(b, objBox)->id, 1);
    int explicitId = 42;
    EXPECT_EQ(sc.add(b, objBox, "", nullptr, nullptr, nullptr, 0, &explicitId)->id, 42);
    EXPECT_EQ(sc.list.nextObjectId, 2);
    EXPECT_EQ(sc.add(b, objBox)->id, 2);

    // Only compared as a pointer, so any address serves as a texture here.
    CImageMap* fakeMap = reinterpret_cast<CImageMap*>(&explicitId);  // never dereferenced
    // Without a texture the mode is stored as 0, whatever was asked.
    objct* none = sc.add(b, objBox, "", nullptr, nullptr, nullptr, 0, nullptr, nullptr, 21);
    EXPECT_EQ(none->texMode, 0);
    objct* textured = sc.add(b, objBox, "", nullptr, nullptr, nullptr, 0, nullptr, fakeMap, 21);
    EXPECT_EQ(textured->texMode, 21);
    EXPECT_EQ(textured->texture, fakeMap);
}

TEST(SceneObjects, ByNameSearchOrder)
{
    Scene sc;
    sc.addSurface("surf0");
    vornPoint v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    vornPolygon* p = CObjectList::mAddPolygon(&sc.polygons, "x", v, 3, nullptr, nullptr, true);
    vornSphere* s = CObjectList::mAddSphere(&sc.spheres, "x", 1, 1, true);
    vornQuad* q = CObjectList::mAddQuad(&sc.quads, "onlyquad", 1, 1, true);
    vornBox* b = CObjectList::mAddBox(&sc.boxes, "onlybox", 0, 1, 0, 1, 0, 1, true);

    // Both a polygon and a sphere are named "x", and the sphere wins though it was added later in
    // another list. Name lookup therefore tries spheres before polygons.
    objct* w = sc.addByName("x");
    EXPECT_EQ(w->inner->type, objSphere);
    EXPECT_EQ(w->inner->geometry, s);
    EXPECT_EQ(sc.addByName("onlyquad")->inner->geometry, q);
    objct* box = sc.addByName("onlybox");
    EXPECT_EQ(box->type, objBox);
    EXPECT_EQ(box->geometry, b);
    EXPECT_EQ(sc.addByName("nothing"), nullptr);
    (void)p;
}

TEST(SceneObjects, OwnedObjectsStayOutOfTheListsAndGoWithTheTree)
{
    CObjectList list;
    Surf_struct* surfaces = nullptr;
    Box_struct* boxes = nullptr;
    objct* objects = nullptr;
    vornColor c{1, 1, 1, 1};
    CObjectList::mAddSurface(&surfaces, "surf0", 0, 1, 0, 1, 1, 0, c, 4, 1, 0, nullptr, 0,
                             nullptr);
    // With a null list head the record is built unlinked, as with the false flag.
    vornSphere* s = CObjectList::mAddSphere(nullptr, "s", 1, 1, false);
    vornPoint v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    vornPolygon* p = CObjectList::mAddPolygon(nullptr, "p", v, 3, nullptr, nullptr, false);
    vornBox* b = CObjectList::mAddBox(nullptr, "b", 0, 1, 0, 1, 0, 1, false);
    // Passes null record heads and a final true. The objects and any wrapper boxes stay off
    // objects and boxes, and each object is marked as owning its geometry.
    auto add = [&](void* g, int type) {
        return list.mAddObject(g, type, "surf0", "", nullptr, nullptr, nullptr, 0, nullptr,
                               surfaces, nullptr, nullptr, nullptr, nullptr, nullptr, &boxes,
                               nullptr, nullptr, &objects, 0, nullptr, true);
    };
    // addSimpleNode hangs a leaf holding the object under the current node and leaves current
    // unchanged.
    list.mOpenNode();
    addSimpleNode(list, add(s, objSphere));
    addSimpleNode(list, add(p, objPolygon));
    addSimpleNode(list, add(b, objBox));
    list.mCloseNode();
    EXPECT_EQ(objects, nullptr);
    EXPECT_EQ(boxes, nullptr);
    EXPECT_EQ(list.bboxCounter, 0);
    EXPECT_EQ(list.root->firstChild->object->ownsGeometry, 1);
    // Nodes, objects, wrappers, inner objects and records all go here; the
    // leak checker of the sanitizer build sees anything left.
    list.mTraverse(true, true);
    EXPECT_EQ(list.root, nullptr);
    CObjectList::mDeleteLists(surfaces, nullptr, nullptr, nullptr, nullptr, nullptr, boxes,
                              nullptr, nullptr, objects);
}

// ---------------------------------------------------------------------------
// Tree and stack

TEST(SceneTree, OpenAndCloseBuildNewestChildFirst)
{
    CObjectList list;
    EXPECT_EQ(list.root, nullptr);
    // The first open becomes the root with identity local matrices and an invalid cache.
    SObj* n1 = list.mOpenNode();
    EXPECT_EQ(list.root, n1);
    EXPECT_EQ(n1->isIdentity, 1);
    EXPECT_EQ(n1->cacheValid, 0);
    EXPECT_TRUE(isIdentity(n1->localForward()));
    EXPECT_TRUE(isIdentity(n1->localInverse()));
    EXPECT_TRUE(isIdentity(n1->localNormal()));
    // Opening while a node is current makes a child, and closing moves current back to the parent.
    // Later children are prepended, so firstChild is the newest: n3, then n2.
    SObj* n2 = list.mOpenNode();
    list.mCloseNode();
    SObj* n3 = list.mOpenNode();
    EXPECT_EQ(n1->firstChild, n3);
    EXPECT_EQ(n3->nextSibling, n2);
    EXPECT_EQ(n2->nextSibling, nullptr);
    EXPECT_EQ(n2->parent, n1);
    EXPECT_EQ(n3->parent, n1);
    EXPECT_EQ(n1->parent, nullptr);
    EXPECT_EQ(list.mGetCurrentNode(), n3);

    addSimpleNode(list, nullptr);
    EXPECT_EQ(list.mGetCurrentNode(), n3);
    ASSERT_NE(n3->firstChild, nullptr);
    EXPECT_EQ(n3->firstChild->object, nullptr);

    // mSetCurrentNode jumps anywhere. Closing n2 then returns to its parent n1, and closing the
    // root leaves no current node.
    list.mSetCurrentNode(n2);
    EXPECT_EQ(list.mGetCurrentNode(), n2);
    list.mCloseNode();
    EXPECT_EQ(list.mGetCurrentNode(), n1);
    list.mCloseNode();
    EXPECT_EQ(list.mGetCurrentNode(), nullptr);
    list.mTraverse(true, false);
}

TEST(SceneTree, StackWalkVisitsDepthFirstNewestChildFirst)
{
    CObjectList list;
    SObj* n1 = list.mOpenNode();
    SObj* n2 = list.mOpenNode();
    list.mCloseNode();
    SObj* n3 = list.mOpenNode();
    SObj* n4 = list.mOpenNode();
    list.mCloseNode();
    list.mCloseNode();
    list.mCloseNode();

    // The sibling is pushed before the child, so the child pops first. The walk is depth first
    // with the newest child first: n1, n3, n4, n2.
    std::vector<SObj*> order;
    CStack stack;
    float f[16], pf[16];
    stack.mPush(list.root);
    while (stack.mHasData()) {
        SObj* n = static_cast<SObj*>(stack.mPopObjToWorld(f, pf));
        order.push_back(n);
        if (n->nextSibling)
            stack.mPush(n->nextSibling);
        if (n->firstChild)
            stack.mPush(n->firstChild);
    }
    EXPECT_EQ(order, (std::vector<SObj*>{n1, n3, n4, n2}));
    list.mTraverse(true, false);
}

TEST(SceneTree, PopOnEmptyStackCopiesNothing)
{
    CStack stack;
    EXPECT_FALSE(stack.mHasData());
    // Fills every output with 7 to show an empty pop returns nullptr without writing any matrix.
    float a[16], b[16], c[16], d[16];
    for (float* m : {a, b, c, d})
        for (int i = 0; i < 16; i++)
            m[i] = 7.0f;
    EXPECT_EQ(stack.mPop(a, b, c, d), nullptr);
    EXPECT_EQ(stack.mPopObjToWorld(a, b), nullptr);
    for (float* m : {a, b, c, d})
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(m[i], 7.0f);
}

// The first 199 pushes stay in the inline room of 200. When top reaches capacity, the stack grows
// by 100 and moves to separate storage: 200 pushes give 300, 300 give 400, 450 give 500.
TEST(SceneTree, StackGrowsPast199And299EntriesAndKeepsMatrices)
{
    CStack stack;
    std::vector<int> items(450);
    // Entry i of each matrix is v + 0.001·i, so element 5 of localInverse reads v + 0.105 and
    // element 3 of localForward reads v + 0.003.
    auto fill = [](float* m, float v) {
        for (int i = 0; i < 16; i++)
            m[i] = v + static_cast<float>(i) * 0.001f;
    };
    struct Growth {
        int pushes, capacity;
        bool inline_;
    };
    const Growth growth[] = {{199, 200, true}, {200, 300, false}, {299, 300, false},
                             {300, 400, false}, {450, 500, false}};
    int pushed = 0;
    for (const Growth& g : growth) {
        for (; pushed < g.pushes; pushed++) {
            SFrame* e = stack.mPush(&items[pushed]);
            float v = static_cast<float>(pushed);
            fill(e->localForward, v);
            fill(e->localInverse, v + 0.1f);
            fill(e->localNormal, v + 0.2f);
            fill(e->parentForward, v + 0.3f);
            fill(e->parentInverse, v + 0.4f);
            fill(e->parentNormal, v + 0.5f);
        }
        EXPECT_EQ(stack.capacity, g.capacity) << g.pushes << " pushes";
        EXPECT_EQ(stack.entries == stack.room, g.inline_) << g.pushes << " pushes";
        EXPECT_EQ(stack.top, g.pushes);
    }
    // Pops in reverse, alternating the two pop forms. mPop hands back the local and parent
    // inverses and normals, and mPopObjToWorld the forwards; each must return its own pushed item.
    for (int k = pushed - 1; k >= 0; k--) {
        float inv[16], pinv[16], nrm[16], pnrm[16], fwd[16], pfwd[16];
        float v = static_cast<float>(k);
        void* got;
        if (k % 2) {
            got = stack.mPop(inv, pinv, nrm, pnrm);
            EXPECT_EQ(inv[5], v + 0.1f + 0.005f);
            EXPECT_EQ(pinv[5], v + 0.4f + 0.005f);
            EXPECT_EQ(nrm[15], v + 0.2f + 0.015f);
            EXPECT_EQ(pnrm[0], v + 0.5f);
        } else {
            got = stack.mPopObjToWorld(fwd, pfwd);
            EXPECT_EQ(fwd[3], v + 0.003f);
            EXPECT_EQ(pfwd[3], v + 0.3f + 0.003f);
        }
        ASSERT_EQ(got, &items[k]);
    }
    EXPECT_FALSE(stack.mHasData());
}

TEST(SceneTree, TraverseWithoutDeletingChangesNothing)
{
    CObjectList empty;
    empty.mTraverse(true, true);  // null root: nothing to do
    EXPECT_EQ(empty.root, nullptr);

    Scene sc;
    sc.addSurface("surf0");
    vornSphere* s = CObjectList::mAddSphere(&sc.spheres, "s", 1, 1, true);
    // Builds a node tree whose leaf holds the wrapped sphere object, so the non-deleting walk
    // below has something it could free.
    SObj* root = sc.list.mOpenNode();
    addSimpleNode(sc.list, sc.add(s, objSphere));
    sc.list.mCloseNode();
    // With false for the first flag the walk frees nothing. The root, leaf, wrapper and sphere
    // must all stay reachable.
    sc.list.mTraverse(false, true);
    // Still alive: the sanitizer build would report a use after free.
    EXPECT_EQ(sc.list.root, root);
    EXPECT_EQ(root->firstChild->object->inner->geometry, s);
}

// A deep tree with a pending sibling on every level pushes the stack far past
// its inline room; the deleting walk must free every node without recursion.
TEST(SceneTree, DeletingWalkOfDeepTree)
{
    CObjectList list;
    list.mOpenNode();
    const int depth = 1000;
    // Each level adds a leaf and then opens a child, giving 1001 nested nodes each with a pending
    // sibling. The walk's stack grows far past 200.
    for (int i = 0; i < depth; i++) {
        addSimpleNode(list, nullptr);  // the sibling left pending
        list.mOpenNode();
    }
    // One close per open, the root included, leaves no current node.
    for (int i = 0; i <= depth; i++)
        list.mCloseNode();
    EXPECT_EQ(list.mGetCurrentNode(), nullptr);
    list.mTraverse(true, false);
    EXPECT_EQ(list.root, nullptr);
    EXPECT_EQ(list.current, nullptr);
}

TEST(SceneTree, OpeningAfterRootClosedHangsUnderRoot)
{
    CObjectList list;
    SObj* root = list.mOpenNode();
    list.mCloseNode();
    // After the root is closed, an open still attaches beneath the root as its newest child
    // instead of starting a second root.
    SObj* late = list.mOpenNode();
    EXPECT_EQ(late->parent, root);
    EXPECT_EQ(root->firstChild, late);
    list.mTraverse(true, false);
}

// ---------------------------------------------------------------------------
// Scene arena

// Everything a scene keeps comes from the arena while a scope is open; a
// record built unnamed stays its caller's, to delete. Freeing the lists and
// the tree under the scope must neither delete arena memory nor leave the
// heap parts of arena records (own matrices) behind: the sanitizer build
// sees either.
TEST(SceneArena, SceneRecordsComeFromTheArenaAndFreeCleanly)
{
    CSceneArena arena;
    {
        // The scope makes this arena current until it closes.
        const CSceneArenaScope scope(arena);
        EXPECT_EQ(CSceneArena::current(), &arena);
        Scene sc;  // freed before the scope closes
        sc.addSurface("surf0");
        vornPoint v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        vornPoint n[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        // A named record and its vertex array come from the arena with ownsRoom 0. An unnamed one
        // comes from the heap and is deleted by the caller.
        vornPolygon* named = CObjectList::mAddPolygon(&sc.polygons, "p", v, 3, n, v, true);
        vornPolygon* unnamed = CObjectList::mAddPolygon(nullptr, "q", v, 3, n, v, false);
        EXPECT_TRUE(arena.holds(named));
        EXPECT_TRUE(arena.holds(named->vertices));
        EXPECT_EQ(named->ownsRoom, 0);
        EXPECT_FALSE(arena.holds(unnamed));
        EXPECT_FALSE(arena.holds(unnamed->vertices));
        delete unnamed;

        const float xs[1] = {1}, ys[1] = {2}, zs[1] = {3};
        sc.list.mOpenNode();
        objct* wrapper = sc.add(named, objPolygon, "t", xs, ys, zs, 1);
        addSimpleNode(sc.list, wrapper);
        sc.list.mCloseNode();
        // Wrapper, inner object, wrapper box, tree node and list heads all live in the arena.
        for (const void* p :
             {static_cast<const void*>(wrapper), static_cast<const void*>(wrapper->inner),
              static_cast<const void*>(wrapper->geometry), static_cast<const void*>(sc.list.root),
              static_cast<const void*>(sc.boxes), static_cast<const void*>(sc.polygons),
              static_cast<const void*>(sc.surfaces)}) {
            EXPECT_TRUE(arena.holds(p));
        }
        ASSERT_NE(wrapper->own, nullptr);
        // The wrapper's own matrices are the heap part of an arena object, and freeing the scene
        // must still release them.
        EXPECT_FALSE(arena.holds(wrapper->own.get()));
    }
    EXPECT_EQ(CSceneArena::current(), nullptr);
    // Once the scope has closed, new nodes come from the heap again.
    CObjectList outside;
    SObj* node = outside.mOpenNode();
    EXPECT_FALSE(arena.holds(node));
    outside.mTraverse(true, false);
}

// Once built, a scene's record lists may go while its records, objects and
// tree stay for the render; a list the arena does not hold stays whole.
TEST(SceneArena, DroppingListNodesKeepsRecordsAndObjects)
{
    // dropListNodes returns false with no arena current, and also for lists the arena does not
    // hold. Either way it leaves them whole.
    vornPoint v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Scene before;  // lists built outside any arena
    before.addSurface("surf0");
    CObjectList::mAddPolygon(&before.polygons, "p", v, 3, nullptr, nullptr, true);
    EXPECT_FALSE(dropListNodes(before)) << "no arena";

    CSceneArena arena;
    const CSceneArenaScope scope(arena);
    EXPECT_FALSE(dropListNodes(before));
    EXPECT_NE(before.polygons, nullptr);
    EXPECT_NE(before.surfaces, nullptr);

    Scene sc;
    sc.addSurface("surf0");
    vornPolygon* polygon = CObjectList::mAddPolygon(&sc.polygons, "p", v, 3, nullptr, nullptr,
                                                    true);
    vornSphere* sphere = CObjectList::mAddSphere(&sc.spheres, "s", 2, 1, true);
    sc.list.mOpenNode();
    objct* wrapper = sc.add(polygon, objPolygon);
    addSimpleNode(sc.list, wrapper);
    addSimpleNode(sc.list, sc.add(sphere, objSphere));
    sc.list.mCloseNode();
    const Surface_info* surface = sc.surfaces->data;
    // Returns true and clears the record list heads. Records, objects and surfaces stay valid for
    // rendering.
    ASSERT_TRUE(dropListNodes(sc));
    for (const void* head : {static_cast<const void*>(sc.polygons),
                             static_cast<const void*>(sc.spheres),
                             static_cast<const void*>(sc.boxes)})
        EXPECT_EQ(head, nullptr);
    ASSERT_NE(sc.objects, nullptr) << "objects are the render's";
    // The surfaces stay listed: what is built after the drop finds its own.
    ASSERT_NE(sc.surfaces, nullptr);
    EXPECT_STREQ(sc.surfaces->name, "surf0");
    // A record added after the drop still resolves the kept surface list. A second drop clears the
    // new names while the surface record is unchanged.
    vornSphere* later = CObjectList::mAddSphere(&sc.spheres, "s", 1, 1, true);
    EXPECT_EQ(sc.add(later, objSphere)->inner->surface, surface);
    EXPECT_TRUE(dropListNodes(sc)) << "again, with the new names";
    EXPECT_EQ(sc.spheres, nullptr);
    EXPECT_EQ(sc.surfaces->data, surface);
    EXPECT_EQ(wrapper->inner->geometry, polygon);
    EXPECT_EQ(wrapper->inner->surface, surface);
    EXPECT_FLOAT_EQ(surface->diffuse, 0.7f);
    EXPECT_FLOAT_EQ(sphere->radius, 2.0f);
    EXPECT_FLOAT_EQ(polygon->vertices[1].x, 1.0f);
    EXPECT_TRUE(arena.holds(polygon));
}

// Requests of any size and alignment, past the first blocks, come back
// aligned, held, and apart from each other.
TEST(SceneArena, TakesAlignedSeparateRoomOfAnySize)
{
    CSceneArena arena;
    struct Taken {
        const char* at;
        size_t bytes;
    };
    std::vector<Taken> taken;
    const struct {
        size_t bytes, align;
    } kCases[] = {{1, 1}, {3, 4}, {68, 4}, {216, 8}, {1, 16}, {200000, 16}, {5, 8},
                  {70000, 8}, {64 << 10, 64}, {(8 << 20) + 3, 8}, {48, 8}};
    for (int round = 0; round < 40; ++round) {
        for (const auto& c : kCases) {
            // Each block must be aligned and held at both ends, and writable over its full length.
            const char* p = static_cast<const char*>(arena.take(c.bytes, c.align));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.align, 0u) << c.bytes;
            EXPECT_TRUE(arena.holds(p));
            EXPECT_TRUE(arena.holds(p + c.bytes - 1));
            std::memset(const_cast<char*>(p), round, c.bytes);
            taken.push_back(Taken{p, c.bytes});
        }
    }
    // Sorted by address, each block must end at or before the next begins, so no two requests
    // overlap.
    std::sort(taken.begin(), taken.end(),
              [](const Taken& a, const Taken& b) { return a.at < b.at; });
    for (size_t i = 1; i < taken.size(); ++i)
        ASSERT_LE(taken[i - 1].at + taken[i - 1].bytes, taken[i].at);
    int local = 0;
    // A stack variable must not count as arena memory.
    EXPECT_FALSE(arena.holds(&local));
}

}  // namespace

// Objects share a node matrix pair only when both matrices are the same to
// the byte; a slot keeps its pair while later ones are made.
TEST(SceneMatrixStore, EqualPairsShareASlotAndSlotsStayPut)
{
    float a[16], b[16], negativeZero[16];
    matIdentity(a);
    matIdentity(b);
    matTranslate(b, 1, 2, 3, 1);
    matIdentity(negativeZero);
    negativeZero[3] = -0.0f;

    CMatrixStore store;
    // intern returns 32 floats, the first matrix then the second. An equal pair in the same order
    // gets the same slot back.
    const float* ab = store.intern(a, b);
    EXPECT_EQ(std::memcmp(ab, a, sizeof a), 0);
    EXPECT_EQ(std::memcmp(ab + 16, b, sizeof b), 0);
    EXPECT_EQ(store.intern(a, b), ab) << "at once";
    EXPECT_NE(store.intern(b, a), ab) << "the halves are not interchangeable";
    EXPECT_NE(store.intern(a, a), ab);
    // Matching is by bytes, so -0.0f in place of 0 makes a different pair.
    EXPECT_NE(store.intern(negativeZero, b), ab) << "-0 differs from 0 in its bytes";
    // Past the first block of slots, the first pair is still found and holds.
    std::vector<float> many(16);
    matIdentity(many.data());
    for (int k = 0; k < 200; ++k) {
        // Changing element 7 makes each of the 200 pairs distinct, forcing new slots past the
        // first block.
        many[7] = static_cast<float>(k) + 0.5f;
        store.intern(many.data(), a);
    }
    // The first slot is still found with its contents intact. size() counts the four distinct
    // earlier pairs plus 200.
    EXPECT_EQ(store.intern(a, b), ab);
    EXPECT_EQ(std::memcmp(ab + 16, b, sizeof b), 0);
    EXPECT_EQ(store.size(), 4 + 200);
}
