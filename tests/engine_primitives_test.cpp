// Ray-primitive tests and normal functions: hit distance, normal, outward
// normal and u, v, in the primitive's own frame and under placements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/image.h"
#include "engine/primitives.h"
#include "engine/scene.h"
#include "engine/texture.h"

namespace {

// Tolerance for vector components and plain distances; checks whose numbers pass through square
// roots or matrix products use 1e-4 or 1e-3 instead.
constexpr float kEps = 1e-5f;

// Shorthand so the case tables can write points inline.
vornPoint P(float x, float y, float z) { return vornPoint{x, y, z}; }

// The argument is taken by value, so the caller's point stays unnormalised and only the returned
// copy has unit length.
vornPoint unit(vornPoint v) {
    vecNormalize(&v);
    return v;
}

// Node matrix pairs for the objects of these tests; lives as long as they do.
CMatrixStore& nodePairs() {
    // A function-local static is built on first use and shared by every test, so pairs interned in
    // one test stay in the store for later ones.
    static CMatrixStore store;
    return store;
}

// An object around a record with identity own and node matrices.
objct makeObject(int type, void* geometry) {
    // Braces value-initialise the record before the fields below are set.
    objct o{};
    o.type = type;
    o.geometry = geometry;
    // Node pairs are interned as (inverse, normal), the same order placeNode uses; both are
    // identity here.
    o.nodeMatrices = nodePairs().intern(kIdentityMatrix, kIdentityMatrix);
    // Set here and cleared by placeOwn once the own matrices hold a real placement.
    o.ownIsIdentity = 1;
    // Tests that read hitU and hitV keep this default; only texNoCoords is checked to leave them
    // alone.
    o.texMode = texNone;
    return o;
}

// A placement built as the scene builders do: forward from the steps with
// post set, inverse from the inverted steps with post clear, normal from the
// rotations.
struct Placement {
    // Forward and inverse take opposite steps, and normal takes only the rotations, because
    // translation does not move directions.
    float forward[16], inverse[16], normal[16];
    // An empty Placement places nothing: all three matrices start as identity.
    Placement() {
        matIdentity(forward);
        matIdentity(inverse);
        matIdentity(normal);
    }
    // Translation goes into forward and inverse only, so the normal matrix stays a pure rotation.
    Placement& translate(float x, float y, float z) {
        matTranslate(forward, x, y, z, 1);
        matTranslate(inverse, -x, -y, -z, 0);
        return *this;
    }
    // The inverse gets the negated angle with post clear, so its steps run in reverse order, as
    // the inverse of a product needs.
    Placement& rotateX(float deg) {
        matRotateX(forward, deg, 1);
        matRotateX(normal, deg, 1);
        matRotateX(inverse, -deg, 0);
        return *this;
    }
    Placement& rotateY(float deg) {
        matRotateY(forward, deg, 1);
        matRotateY(normal, deg, 1);
        matRotateY(inverse, -deg, 0);
        return *this;
    }
    Placement& rotateZ(float deg) {
        matRotateZ(forward, deg, 1);
        matRotateZ(normal, deg, 1);
        matRotateZ(inverse, -deg, 0);
        return *this;
    }
};

// Matrices are stored as 16 floats; this copies them element by element.
void copy16(float* dst, const float* src) {
    for (int i = 0; i < 16; ++i) dst[i] = src[i];
}

// The node keeps only the inverse and the normal matrix; the forward one stays with the test that
// moves its targets by it.
void placeNode(objct& o, const Placement& p) {
    o.nodeMatrices = nodePairs().intern(p.inverse, p.normal);
}

// All three own matrices are filled, and clearing ownIsIdentity marks them as in use.
void placeOwn(objct& o, const Placement& p) {
    SPlacement& own = o.ownMatrices();
    copy16(own.forward, p.forward);
    copy16(own.inverse, p.inverse);
    copy16(own.normal, p.normal);
    o.ownIsIdentity = 0;
}

// The box -1..1 on every axis.
vornBox cube() {
    vornBox b{};
    b.xMin = b.yMin = b.zMin = -1.0f;
    b.xMax = b.yMax = b.zMax = 1.0f;
    // Mark the box as enabled.
    b.enabled = 1;
    return b;
}

// The result of one ray test and one normal call; normal and outward stay zero on a miss and for
// boxes.
struct Shot {
    bool hit = false;
    float t = 0.0f;
    // outward is the surface's outside normal and normal is the one turned toward the incoming
    // ray: a ray from the sphere's centre along +z gives outward (0, 0, 1) and normal (0, 0, -1).
    vornPoint normal{}, outward{};
};

// Sends the ray to the routine for o.type, together with the object and its node inverse; any
// other type returns 0, a miss.
int testByType(vornRay* ray, objct& o, float* t) {
    switch (o.type) {
        case objSphere: return sphere_intersect(ray, (vornSphere*)o.geometry, &o, o.nodeInverse(), t);
        case objCylinder: return cylinder_intersect(ray, (vornCylinder*)o.geometry, &o, o.nodeInverse(), t);
        case objCone: return coneIntersect(ray, (vornCone*)o.geometry, &o, o.nodeInverse(), t);
        case objBox: return box_intersect(ray, (vornBox*)o.geometry, &o, o.nodeInverse(), t);
        case objDisk: return disk_intersect(ray, (vornDisk*)o.geometry, &o, o.nodeInverse(), t);
        case objQuad: return quad_intersect(ray, (vornQuad*)o.geometry, &o, o.nodeInverse(), t);
        case objPolygon: return polygon_intersect(ray, (vornPolygon*)o.geometry, &o, o.nodeInverse(), t);
        case objTriangle: return triangle_intersect(ray, (vornTriangle*)o.geometry, &o, o.nodeInverse(), t);
    }
    return 0;
}

// The quadrics and the box take no bump arguments; the flat kinds get a bump flag that is true
// only when a map is passed.
void normalByType(vornIntersection* hit, vornRay* ray, vornPoint* point, Shot& s,
                  CImageMap* bump = nullptr, float bumpiness = 0.0f) {
    objct& o = *hit->object;
    switch (o.type) {
        case objSphere: sphere_normal(hit, ray, point, &s.normal, &s.outward); break;
        case objCylinder: cylinder_normal(hit, ray, point, &s.normal, &s.outward); break;
        case objCone: coneNormal(hit, ray, point, &s.normal, &s.outward); break;
        case objBox: box_normal(hit, ray, point, &s.normal, &s.outward); break;
        case objDisk: disk_normal(hit, ray, point, &s.normal, &s.outward); break;
        case objQuad: quad_normal(hit, ray, point, &s.normal, &s.outward, bump != nullptr, bump, bumpiness); break;
        case objPolygon: polygon_normal(hit, ray, point, &s.normal, &s.outward, bump != nullptr, bump, bumpiness); break;
        case objTriangle: triangle_normal(hit, ray, point, &s.normal, &s.outward, bump != nullptr, bump, bumpiness); break;
    }
}

// Tests the ray against the object and, on a hit, runs its normal function
// the way the shading does.
Shot shoot(objct& o, vornPoint origin, vornPoint dir, CImageMap* bump = nullptr,
           float bumpiness = 0.0f) {
    Shot s;
    vornRay ray{origin, dir};
    float t = -12345.0f;
    s.hit = testByType(&ray, o, &t) != 0;
    // The box test writes no distance, so there is no point to take a normal at; box normals are
    // tested directly at known points.
    if (!s.hit || o.type == objBox) return s;
    s.t = t;
    // The intersection record carries the distance and the object, as shading passes them.
    vornIntersection hit{t, &o};
    vornPoint point = origin;
    // point = origin + t * dir. dir is not normalised here, so t counts lengths of dir: the cone
    // generator case, dir (1, 0, 1) from (-1, 0, 0.5) with t = 0.25, lands at (-0.75, 0, 0.75).
    vecScaleAdd(&point, &dir, t);
    normalByType(&hit, &ray, &point, s, bump, bumpiness);
    return s;
}

// The do/while(0) makes the three checks one statement, safe after an if, and each component is
// reported on its own with kEps.
#define EXPECT_VEC(v, ex, ey, ez)        \
    do {                                 \
        EXPECT_NEAR((v).x, (ex), kEps);  \
        EXPECT_NEAR((v).y, (ey), kEps);  \
        EXPECT_NEAR((v).z, (ez), kEps);  \
    } while (0)

// ---------------------------------------------------------------------------
// Quadrics in their own frame

struct QuadricCase {
    // Shown through SCOPED_TRACE so a failure names its case.
    const char* what;
    int type;
    vornPoint origin, dir;
    // When hit is false, the remaining fields are ignored.
    bool hit;
    float t;
    vornPoint normal, outward;
    // Expected values of the object's hitU and hitV, where the normal functions write them.
    float u, v;
};

class QuadricTable : public ::testing::Test {
protected:
    // The records are fixture members, so objects built from them can keep pointers to them for
    // the whole test.
    vornSphere sphere{1.0f, 1.0f, 1.0f};
    vornCylinder cylinder{1.0f, 1.0f, -1.0f};
    vornCone cone{1.0f, 1.0f, 0.0f, 1.0f};

    // Any type other than sphere or cylinder gets the cone record.
    objct objectFor(int type) {
        switch (type) {
            case objSphere: return makeObject(type, &sphere);
            case objCylinder: return makeObject(type, &cylinder);
            default: return makeObject(type, &cone);
        }
    }
};

TEST_F(QuadricTable, HitsNormalsAndCoordinates) {
    // 1/sqrt(2): the components of a normal on the 45-degree cone and of the diagonal ray
    // direction.
    const float r2 = 0.70710677f;
    // Worked case "through the open end": the point is (-3 + s, 0, -4 + s) with s = t * r2. The
    // near wall x = -1 comes at s = 2, where z = -2 is outside the walls, so the far wall x = 1 at
    // s = 4, z = 0, is hit, giving t = 4 / r2, about 5.657. Seen from inside, outward is +x and
    // normal is -x.
    const QuadricCase cases[] = {
        {"sphere from outside", objSphere, P(0, 0, -5), P(0, 0, 1), true, 4.0f,
         P(0, 0, -1), P(0, 0, -1), 0.5f, 0.5f},
        {"sphere from its centre: far side, turned", objSphere, P(0, 0, 0), P(0, 0, 1), true,
         1.0f, P(0, 0, -1), P(0, 0, 1), 1.0f, 0.5f},
        {"sphere behind the origin", objSphere, P(0, 0, 5), P(0, 0, 1), false, 0, {}, {}, 0, 0},
        {"sphere, discriminant 0.001 grazes past", objSphere, P(sqrtf(0.999f), 0, -5),
         P(0, 0, 1), false, 0, {}, {}, 0, 0},
        {"sphere -x side", objSphere, P(-5, 0, 0), P(1, 0, 0), true, 4.0f, P(-1, 0, 0),
         P(-1, 0, 0), 0.25f, 0.5f},
        {"cylinder side", objCylinder, P(-5, 0, 0), P(1, 0, 0), true, 4.0f, P(-1, 0, 0),
         P(-1, 0, 0), 0.5f, 0.5f},
        {"cylinder on its axis", objCylinder, P(0, 0, -5), P(0, 0, 1), false, 0, {}, {}, 0, 0},
        {"cylinder parallel inside the wall", objCylinder, P(0.5f, 0, -5), P(0, 0, 1), false, 0, {}, {}, 0, 0},
        {"cylinder: far root beyond zMax", objCylinder, P(0, 0, 0), unit(P(1, 0, 2)), false, 0, {}, {}, 0, 0},
        {"cylinder through the open end onto the far wall", objCylinder, P(-3, 0, -4),
         unit(P(1, 0, 1)), true, 4.0f / r2, P(-1, 0, 0), P(1, 0, 0), 0.0f, 0.5f},
        {"cone upper nappe", objCone, P(-5, 0, 0.5f), P(1, 0, 0), true, 4.5f, P(-r2, 0, -r2),
         P(-r2, 0, -r2), 0.5f, 0.5f},
        {"cone lower nappe is cut off", objCone, P(-5, 0, -0.5f), P(1, 0, 0), false, 0, {}, {}, 0, 0},
        {"cone, ray along a generator (linear case)", objCone, P(-1, 0, 0.5f),
         P(1, 0, 1), true, 0.25f, P(-r2, 0, -r2), P(-r2, 0, -r2), 0.5f, 0.75f},
    };
    // A fresh object for each case, so u and v from the previous case cannot carry over.
    for (const QuadricCase& c : cases) {
        SCOPED_TRACE(c.what);
        objct o = objectFor(c.type);
        Shot s = shoot(o, c.origin, c.dir);
        // ASSERT ends the whole test on a mismatch, since later checks would read a Shot with no
        // normal or distance.
        ASSERT_EQ(s.hit, c.hit);
        if (!c.hit) continue;
        EXPECT_NEAR(s.t, c.t, 1e-4f);
        EXPECT_VEC(s.normal, c.normal.x, c.normal.y, c.normal.z);
        EXPECT_VEC(s.outward, c.outward.x, c.outward.y, c.outward.z);
        EXPECT_NEAR(o.hitU, c.u, 1e-5f);
        EXPECT_NEAR(o.hitV, c.v, 1e-5f);
    }
}

// A ray crossing the sphere along y shows where the latitude cut falls and that points exactly on
// it are rejected.
TEST(Sphere, LatitudeCutIsStrict) {
    vornSphere cut{1.0f, 1.0f, 0.5f};
    objct o = makeObject(objSphere, &cut);
    // Both roots lie where |y| of the unit direction is about 0.954.
    EXPECT_FALSE(shoot(o, P(0, -5, 0.3f), P(0, 1, 0)).hit);
    Shot s = shoot(o, P(0, -5, 0.95f), P(0, 1, 0));
    ASSERT_TRUE(s.hit);
    // The entry point is at y = -sqrt(1 - 0.9025), about -0.312, so t is about 5 - 0.312 = 4.688.
    EXPECT_NEAR(s.t, 5.0f - sqrtf(1.0f - 0.95f * 0.95f), 1e-4f);

    vornSphere whole{1.0f, 1.0f, 1.0f};
    objct w = makeObject(objSphere, &whole);
    // With the third field at 1, a ray along y through both poles misses.
    EXPECT_FALSE(shoot(w, P(0, -5, 0), P(0, 1, 0)).hit) << "poles sit exactly on the cut";
}

TEST(Cylinder, UComesFromTheNormalNormalisedOnce) {
    // u = acosf(n.x) (turned past pi where n.y > 0) / 2pi with n the
    // normalised (p.x, p.y, 0), exactly; near u = 0 and u = 0.5 a second
    // normalisation moves about one hit in five.
    vornCylinder cylinder{1.0f, 1.0f, -1.0f};
    objct o = makeObject(objCylinder, &cylinder);
    o.texMode = texStandard;
    int checked = 0;
    // Two centres, 0 and pi, where the comment above says a second normalisation would move u.
    for (float centre : {0.0f, 3.1415927f}) {
        for (int k = -100; k <= 100; ++k) {
            // 201 steps of 0.0003 radians on each centre, spanning plus or minus 0.03 radians.
            const float a = centre + 0.0003f * static_cast<float>(k);
            // A radius of 1.0001 keeps the point just off the unit wall, so the normalisation
            // changes n.
            vornPoint p = P(1.0001f * cosf(a), 1.0001f * sinf(a), 0.25f);
            vornPoint n = P(p.x, p.y, 0.0f);
            vecNormalize(&n);
            float alpha = acosf(n.x);
            // The half with n.y > 0 is mirrored to 2pi - alpha, so u runs once from 0 to 1 around
            // the axis.
            if (n.y > 0.0f) alpha = 6.2831855f - alpha;
            // Multiplies by 1/(2pi), as the comment above gives.
            const float expected = alpha * 0.15915494f;

            // The normal function is called directly at the chosen point, skipping the
            // intersection test.
            vornIntersection hit{1.0f, &o};
            vornRay ray{P(0, 0, 0.25f), unit(P(p.x, p.y, 0))};
            vornPoint normal, outward;
            cylinder_normal(&hit, &ray, &p, &normal, &outward);
            // Exact float equality: computing u by any other sequence of float operations would
            // fail here.
            ASSERT_EQ(o.hitU, expected) << "angle " << a;
            ++checked;
        }
    }
    // 2 centres times 201 angles, so no iteration was skipped.
    EXPECT_EQ(checked, 402);
}

TEST(Box, SlabTestAnswersHitOrMiss) {
    vornBox box = cube();
    objct o = makeObject(objBox, &box);
    // The corner case runs (-5 + s, -2.5 + s): x lies inside for s in 4..6 and y for s in
    // 1.5..3.5, and the ranges do not overlap, so it misses. The -0.0 entry checks that a negative
    // zero component answers the same as a positive one.
    struct {
        vornPoint origin, dir;
        bool hit;
    } cases[] = {
        {P(-5, 0, 0), P(1, 0, 0), true},
        {P(0, 0, 0), P(1, 0, 0), true},    // starts inside
        {P(5, 0, 0), P(1, 0, 0), false},   // box behind
        {P(-5, 2, 0), P(1, 0, 0), false},  // parallel outside the y slab
        {P(0.5f, 0.5f, -5), P(0, 0, 1), true},  // two zero components
        {P(0.5f, 0.5f, -5), P(-0.0f, 0.0f, 1), true},
        {P(-5, -5, 0), unit(P(1, 1, 0)), true},
        {P(-5, -2.5f, 0), unit(P(1, 1, 0)), false},  // passes the corner
    };
    for (auto& c : cases) {
        vornRay ray{c.origin, c.dir};
        // Preset to a value the test can recognise, to show box_intersect leaves the distance
        // untouched.
        float t = 7.0f;
        EXPECT_EQ(box_intersect(&ray, &box, &o, o.nodeInverse(), &t) != 0, c.hit)
            << c.origin.x << "," << c.origin.y << "," << c.origin.z;
        EXPECT_EQ(t, 7.0f) << "the box test writes no distance";
    }
}

TEST(Box, NormalIsTheNearestFaceTurnedToTheRay) {
    vornBox box = cube();
    objct o = makeObject(objBox, &box);
    struct {
        vornPoint point, dir, normal, outward;
    } cases[] = {
        {P(-1, 0.2f, 0.3f), P(1, 0, 0), P(-1, 0, 0), P(-1, 0, 0)},
        {P(0.1f, 1, 0.3f), P(0, -1, 0), P(0, 1, 0), P(0, 1, 0)},
        {P(0.1f, 0.2f, 1), P(0, 0, 1), P(0, 0, -1), P(0, 0, 1)},  // from inside
    };
    for (auto& c : cases) {
        vornRay ray{c.point, c.dir};
        // The point is given directly, since the box test has no distance to supply.
        vornIntersection hit{0.0f, &o};
        Shot s;
        normalByType(&hit, &ray, &c.point, s);
        EXPECT_VEC(s.normal, c.normal.x, c.normal.y, c.normal.z);
        EXPECT_VEC(s.outward, c.outward.x, c.outward.y, c.outward.z);
    }
}

// ---------------------------------------------------------------------------
// Flat primitives in their own frame

TEST(Quad, HitsBoundsAndTolerance) {
    // Made with a null list and owned by the test, which deletes it at the end. The corner hit at
    // (2, 1) and the u, v checks imply corners at plus or minus 2 and plus or minus 1.
    vornQuad* q = CObjectList::mAddQuad(nullptr, "q", 2.0f, 1.0f, false);
    objct o = makeObject(objQuad, q);
    Shot s = shoot(o, P(1, 0.5f, -5), P(0, 0, 1));
    ASSERT_TRUE(s.hit);
    EXPECT_NEAR(s.t, 5.0f, kEps);
    EXPECT_VEC(s.outward, 0, 0, 1);
    EXPECT_VEC(s.normal, 0, 0, -1);
    // u = (1 + 2) / 4 = 0.75 and v = (0.5 + 1) / 2 = 0.75.
    EXPECT_NEAR(o.hitU, 0.75f, kEps);
    EXPECT_NEAR(o.hitV, 0.75f, kEps);

    EXPECT_TRUE(shoot(o, P(2, 1, -5), P(0, 0, 1)).hit) << "corner, bounds inclusive";
    EXPECT_FALSE(shoot(o, P(2.001f, 0, -5), P(0, 0, 1)).hit);
    EXPECT_FALSE(shoot(o, P(0, 0, 0), P(0, 0, 1)).hit) << "starts on the plane";
    // A hit only 0.001 away is rejected, so the minimum hit distance is above 0.001.
    EXPECT_FALSE(shoot(o, P(0, 0, -0.001f), P(0, 0, 1)).hit) << "below the tolerance";
    EXPECT_FALSE(shoot(o, P(0, 0, -5), P(1, 0, 0)).hit) << "parallel";
    delete q;
}

TEST(Disk, HitsAnnulusAndCoordinates) {
    // Unit-radius disk, owned and deleted by the test.
    vornDisk* d = CObjectList::mAddDisk(nullptr, "d", 1.0f, false);
    objct o = makeObject(objDisk, d);
    Shot s = shoot(o, P(0.5f, 0, 5), P(0, 0, -1));
    ASSERT_TRUE(s.hit);
    EXPECT_NEAR(s.t, 5.0f, kEps);
    EXPECT_VEC(s.outward, 0, 0, -1);
    EXPECT_VEC(s.normal, 0, 0, 1);
    // At (0.5, 0): u = (0.5 + 1) / 2 = 0.75 and v = (0 + 1) / 2 = 0.5.
    EXPECT_NEAR(o.hitU, 0.75f, kEps);
    EXPECT_NEAR(o.hitV, 0.5f, kEps);

    EXPECT_TRUE(shoot(o, P(1, 0, 5), P(0, 0, -1)).hit) << "rim inclusive";
    // |(0.8, 0.8)| is about 1.131, past the rim.
    EXPECT_FALSE(shoot(o, P(0.8f, 0.8f, 5), P(0, 0, -1)).hit);
    // Changed on the record itself; the object points to it, so the next shot sees the hole.
    d->rInner = 0.25f;
    EXPECT_FALSE(shoot(o, P(0.1f, 0, 5), P(0, 0, -1)).hit) << "inside the hole";
    delete d;
}

TEST(Polygon, SquareWithoutVertexData) {
    const vornPoint sq[4] = {P(-1, -1, 0), P(-1, 1, 0), P(1, 1, 0), P(1, -1, 0)};
    // No vertex normals or coordinates: the expected u, v follow the point's place in the -1..1
    // square, (0.5 + 1) / 2 = 0.75 and (0.25 + 1) / 2 = 0.625.
    vornPolygon* poly = CObjectList::mAddPolygon(nullptr, "p", sq, 4, nullptr, nullptr, false);
    objct o = makeObject(objPolygon, poly);
    Shot s = shoot(o, P(0.5f, 0.25f, -5), P(0, 0, 1));
    ASSERT_TRUE(s.hit);
    EXPECT_NEAR(s.t, 5.0f, kEps);
    EXPECT_NEAR(o.hitU, 0.75f, kEps);
    EXPECT_NEAR(o.hitV, 0.625f, kEps);
    // This winding faces -z: the ray from -z sees the front.
    EXPECT_VEC(s.outward, 0, 0, -1);
    EXPECT_VEC(s.normal, 0, 0, -1);
    EXPECT_FALSE(shoot(o, P(1.5f, 0, -5), P(0, 0, 1)).hit);
    // Just past the edge x = 1, so the polygon test must not round it inside.
    EXPECT_FALSE(shoot(o, P(1.001f, 0, -5), P(0, 0, 1)).hit) << "within the margin, outside";
    delete poly;
}

TEST(Polygon, PointsLevelWithAVertexAreDefined) {
    // Diamond whose middle vertex (-1, 0) and first vertex (1, 0) share the
    // row of the tested points.
    const vornPoint diamond[4] = {P(1, 0, 0), P(0, 1, 0), P(-1, 0, 0), P(0, -1, 0)};
    // Each vertex's u, v is its position mapped from -1..1 to 0..1, so a point (x, 0) should get u
    // = (x + 1) / 2 and v = 0.5.
    const vornPoint uv[4] = {P(1, 0.5f, 0), P(0.5f, 1, 0), P(0, 0.5f, 0), P(0.5f, 0, 0)};
    vornPolygon* poly = CObjectList::mAddPolygon(nullptr, "p", diamond, 4, nullptr, uv, false);
    objct o = makeObject(objPolygon, poly);
    for (float x : {-0.5f, 0.0f, 0.5f}) {
        SCOPED_TRACE(x);
        Shot s = shoot(o, P(x, 0, 5), P(0, 0, -1));
        ASSERT_TRUE(s.hit);
        EXPECT_NEAR(o.hitU, (x + 1.0f) / 2.0f, kEps);
        EXPECT_NEAR(o.hitV, 0.5f, kEps);
    }
    // |x| + |y| = 1.8 > 1, outside the diamond.
    EXPECT_FALSE(shoot(o, P(0.9f, 0.9f, 5), P(0, 0, -1)).hit);

    // A square whose closing edge is level: a point on that edge's row gets
    // finite interpolated coordinates.
    const vornPoint sq[4] = {P(-1, -1, 0), P(-1, 1, 0), P(1, 1, 0), P(1, -1, 0)};
    const vornPoint squv[4] = {P(0, 0, 0), P(0, 1, 0), P(1, 1, 0), P(1, 0, 0)};
    vornPolygon* square = CObjectList::mAddPolygon(nullptr, "s", sq, 4, nullptr, squv, false);
    objct so = makeObject(objPolygon, square);
    // (0.5, -1) lies on the row of the closing edge from (1, -1) back to (-1, -1); expected u =
    // (0.5 + 1) / 2 = 0.75 and v = 0 from the square's corner coordinates.
    Shot s = shoot(so, P(0.5f, -1, 5), P(0, 0, -1));
    ASSERT_TRUE(s.hit);
    EXPECT_NEAR(so.hitU, 0.75f, kEps);
    EXPECT_NEAR(so.hitV, 0.0f, kEps);
    delete poly;
    delete square;
}

TEST(Polygon, VertexNormalsInterpolateAndTheFlatFaceDecidesTheSide) {
    const vornPoint sq[4] = {P(-1, -1, 0), P(1, -1, 0), P(1, 1, 0), P(-1, 1, 0)};  // faces +z
    vornPoint tilted[4];
    // Each vertex normal leans outward by half the vertex position, then is normalised.
    for (int i = 0; i < 4; ++i) tilted[i] = unit(P(sq[i].x * 0.5f, sq[i].y * 0.5f, 1));
    vornPolygon* poly = CObjectList::mAddPolygon(nullptr, "p", sq, 4, tilted, nullptr, false);
    // The face normal computed by mAddPolygon follows the winding, here +z.
    ASSERT_NEAR(poly->normal.z, 1.0f, kEps);
    objct o = makeObject(objPolygon, poly);

    Shot front = shoot(o, P(0, 0, 5), P(0, 0, -1));
    ASSERT_TRUE(front.hit);
    // At the centre the tilts of opposite corners cancel.
    EXPECT_VEC(poly->hitNormal, 0, 0, 1);  // the average of mirrored crossings
    EXPECT_VEC(front.normal, 0, 0, 1);

    Shot side = shoot(o, P(0.5f, 0, 5), P(0, 0, -1));
    ASSERT_TRUE(side.hit);
    EXPECT_GT(poly->hitNormal.x, 0.05f) << "tilted toward +x on the right half";
    EXPECT_NEAR(vecLength(&poly->hitNormal), 1.0f, kEps);
    EXPECT_GT(side.normal.z, 0.0f);

    // From behind, the interpolated normal is negated because the flat face
    // points away, even where the tilt alone would not flip it.
    Shot back = shoot(o, P(0.5f, 0, -5), P(0, 0, 1));
    ASSERT_TRUE(back.hit);
    // From behind, outward is the interpolated normal itself and normal is its negation.
    EXPECT_VEC(back.outward, poly->hitNormal.x, poly->hitNormal.y, poly->hitNormal.z);
    EXPECT_VEC(back.normal, -poly->hitNormal.x, -poly->hitNormal.y, -poly->hitNormal.z);
    delete poly;
}

TEST(Polygon, FirstVertexOnAnAxisGivesFiniteCoordinates) {
    // The first vertex sits on both axes at the origin; only finiteness is checked.
    const vornPoint tri[3] = {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)};
    vornPolygon* poly = CObjectList::mAddPolygon(nullptr, "p", tri, 3, nullptr, nullptr, false);
    objct o = makeObject(objPolygon, poly);
    Shot s = shoot(o, P(0.25f, 0.25f, 5), P(0, 0, -1));
    ASSERT_TRUE(s.hit);
    EXPECT_TRUE(std::isfinite(o.hitU));
    EXPECT_TRUE(std::isfinite(o.hitV));
    delete poly;
}

TEST(Triangle, BothWindingsAndNoHitsBehindTheOrigin) {
    // The normal is the plane's, turned to face the ray: vertex normals are
    // not interpolated and no u, v is written.
    const vornPoint v[3] = {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)};
    const vornPoint tilted[3] = {unit(P(-1, -1, 1)), unit(P(1, 0, 1)), unit(P(0, 1, 1))};
    const vornPoint uvs[3] = {P(0.1f, 0.2f, 0), P(0.9f, 0.2f, 0), P(0.1f, 0.8f, 0)};
    // Both triangles share the vertices; the smooth one also has tilted normals and coordinates,
    // which the expectations below ignore.
    vornTriangle* plain = CObjectList::mAddTriangle(nullptr, "t", v, 3, nullptr, nullptr, false);
    vornTriangle* smooth = CObjectList::mAddTriangle(nullptr, "s", v, 3, tilted, uvs, false);
    for (vornTriangle* tri : {plain, smooth}) {
        objct o = makeObject(objTriangle, tri);
        // texStandard, yet the object's u, v must still stay untouched.
        o.texMode = texStandard;
        struct {
            vornPoint origin, dir;
            bool hit;
            vornPoint normal;
        } cases[] = {
            {P(0.25f, 0.25f, 1), P(0, 0, -1), true, P(0, 0, 1)},
            {P(0.25f, 0.25f, -1), P(0, 0, 1), true, P(0, 0, -1)},
            {P(0.25f, 0.25f, 1), P(0, 0, 1), false, {}},  // the plane lies behind
            {P(0.75f, 0.75f, 1), P(0, 0, -1), false, {}},
            {P(0.25f, 0.25f, 1), P(1, 0, 0), false, {}},  // parallel
        };
        for (auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << (tri == plain ? "plain " : "smooth ") << c.origin.z);
            // Preset so any write to the object's u, v shows.
            o.hitU = o.hitV = -7.0f;
            Shot s = shoot(o, c.origin, c.dir);
            ASSERT_EQ(s.hit, c.hit);
            if (!c.hit) continue;
            // Both origins are one unit from the plane z = 0 along the ray.
            EXPECT_NEAR(s.t, 1.0f, kEps);
            // Stored on the triangle record, not the object: (0.25, 0.25) measured along the edges
            // (1, 0, 0) and (0, 1, 0) from the first vertex, the same for both triangles.
            EXPECT_NEAR(tri->hitU, 0.25f, kEps);
            EXPECT_NEAR(tri->hitV, 0.25f, kEps);
            // This winding's outside is +z whichever side the ray comes from; normal is turned
            // toward the ray.
            EXPECT_VEC(s.outward, 0, 0, 1);
            EXPECT_VEC(s.normal, c.normal.x, c.normal.y, c.normal.z);
            EXPECT_EQ(o.hitU, -7.0f);
            EXPECT_EQ(o.hitV, -7.0f);
        }
    }
    delete plain;
    delete smooth;
}

// ---------------------------------------------------------------------------
// Placements: node and own matrices

TEST(Placement, NodeMatricesCarryTheRayAndTheNormal) {
    // The node turns the sphere by 90 degrees about x and moves it to z = 10:
    // the ray along +z meets the sphere's own bottom pole.
    vornSphere sphere{1.0f, 1.0f, 1.01f};
    objct o = makeObject(objSphere, &sphere);
    Placement node;
    node.translate(0, 0, 10).rotateX(90);
    placeNode(o, node);
    Shot s = shoot(o, P(0, 0, 0), P(0, 0, 1));
    ASSERT_TRUE(s.hit);
    // The centre is at z = 10 and the radius is 1, so the first hit is at t = 9.
    EXPECT_NEAR(s.t, 9.0f, 1e-4f);
    EXPECT_VEC(s.outward, 0, 0, -1);
    EXPECT_VEC(s.normal, 0, 0, -1);
    // Looser tolerance, as v near a pole is computed through the placed point.
    EXPECT_NEAR(o.hitV, 0.0f, 1e-3f) << "the sphere's own bottom pole";
}

// Own matrices act first, then the node's: the quad's +z turns to -y by its
// own 90 degrees about x, then to +x by the node's 90 degrees about z.
TEST(Placement, OwnThenNodeMatricesComposeInOrder) {
    vornQuad* quad = CObjectList::mAddQuad(nullptr, "q", 1.0f, 1.0f, false);
    objct o = makeObject(objQuad, quad);
    Placement own, node;
    own.rotateX(90);
    node.rotateZ(90);
    placeOwn(o, own);
    placeNode(o, node);
    Shot s = shoot(o, P(-5, 0.2f, 0.3f), P(1, 0, 0));
    ASSERT_TRUE(s.hit);
    EXPECT_NEAR(s.t, 5.0f, 1e-5f);
    EXPECT_VEC(s.outward, 1, 0, 0);
    EXPECT_VEC(s.normal, -1, 0, 0);
    // (0.2 + 1) / 2 = 0.6 and (0.3 + 1) / 2 = 0.65: the hit lands at quad-local (0.2, 0.3).
    EXPECT_NEAR(o.hitU, 0.6f, 1e-5f);
    EXPECT_NEAR(o.hitV, 0.65f, 1e-5f);
    delete quad;
}

// One unit record of each primitive kind the walks place; the built ones
// are freed at the end.
struct UnitPrimitives {
    vornSphere sphere{1.0f, 1.0f, 1.0f};
    vornCylinder cylinder{1.0f, 1.0f, -1.0f};
    vornCone cone{1.0f, 1.0f, 0.0f, 1.0f};
    vornDisk* disk = CObjectList::mAddDisk(nullptr, "d", 1.0f, false);
    vornQuad* quad = CObjectList::mAddQuad(nullptr, "q", 1.0f, 1.0f, false);
    // The default member initialisers run in declaration order, so disk, quad and poly exist
    // before the body of any constructor.
    vornPolygon* poly = square();

    UnitPrimitives() = default;
    ~UnitPrimitives()
    {
        delete disk;
        delete quad;
        delete poly;
    }
    // Copying is deleted because the destructor deletes the three pointers, and a copy would
    // delete the same records twice.
    UnitPrimitives(const UnitPrimitives&) = delete;
    UnitPrimitives& operator=(const UnitPrimitives&) = delete;

    // Same winding as the +z-facing square of the vertex-normal test.
    static vornPolygon* square()
    {
        const vornPoint sq[4] = {P(-1, -1, 0), P(1, -1, 0), P(1, 1, 0), P(-1, 1, 0)};
        return CObjectList::mAddPolygon(nullptr, "p", sq, 4, nullptr, nullptr, false);
    }
};

// The same placement given as the node's matrices or as the object's own
// gives the same hit, normal and u, v for every primitive kind.
TEST(Placement, OwnAndNodeMatricesAgreeForEveryKind) {
    UnitPrimitives prim;
    struct {
        int type;
        // The box is left out because its test writes no distance, so shoot returns before any
        // normal.
        void* record;
    } kinds[] = {{objSphere, &prim.sphere}, {objCylinder, &prim.cylinder},
                 {objCone, &prim.cone},     {objDisk, prim.disk},
                 {objQuad, prim.quad},      {objPolygon, prim.poly}};

    Placement place;
    // Translate, then rotate about y, then about x; the same Placement goes to the node of one
    // object and the own matrices of the other.
    place.translate(0.3f, -0.2f, 6).rotateY(30).rotateX(-20);
    // Rays from the origin toward points near the placed object's centre.
    const vornPoint targets[] = {P(0.3f, -0.2f, 6), P(0.5f, -0.1f, 6), P(0.1f, -0.4f, 6.2f)};
    for (auto& k : kinds) {
        for (const vornPoint& target : targets) {
            SCOPED_TRACE(k.type);
            // Both objects point at the same record, so only the path of the matrices differs.
            objct byNode = makeObject(k.type, k.record);
            placeNode(byNode, place);
            objct byOwn = makeObject(k.type, k.record);
            placeOwn(byOwn, place);
            vornPoint dir = unit(target);
            Shot a = shoot(byNode, P(0, 0, 0), dir);
            float uA = byNode.hitU, vA = byNode.hitV;
            Shot b = shoot(byOwn, P(0, 0, 0), dir);
            // A hit must agree both ways; shared misses are skipped, and a disagreement ends the
            // test.
            ASSERT_EQ(a.hit, b.hit);
            if (!a.hit) continue;
            EXPECT_NEAR(a.t, b.t, 1e-4f);
            EXPECT_VEC(a.normal, b.normal.x, b.normal.y, b.normal.z);
            EXPECT_VEC(a.outward, b.outward.x, b.outward.y, b.outward.z);
            EXPECT_NEAR(uA, byOwn.hitU, 1e-4f);
            EXPECT_NEAR(vA, byOwn.hitV, 1e-4f);
        }
    }
}

// Random rays at rotated quadrics: every hit has a unit normal facing the
// ray and finite coordinates in 0..1, also where rounding pushes an arc
// cosine argument past 1.
TEST(Placement, QuadricHitsAlwaysGiveUnitNormalsAndFiniteCoordinates) {
    vornSphere sphere{1.0f, 1.0f, 1.5f};
    vornCylinder cylinder{1.0f, 1.0f, -1.0f};
    vornCone cone{1.0f, 1.0f, 0.0f, 1.0f};
    struct {
        int type;
        void* record;
    } kinds[] = {{objSphere, &sphere}, {objCylinder, &cylinder}, {objCone, &cone}};
    // A fixed seed makes the random rays the same on every run.
    std::srand(7);
    // Uniform in -1..1.
    auto rnd = [] { return static_cast<float>(std::rand()) / RAND_MAX * 2.0f - 1.0f; };
    int hits = 0;
    for (auto& k : kinds) {
        for (int i = 0; i < 2000; ++i) {
            // A fresh object and rotation for every ray, so u, v from one ray cannot satisfy the
            // next.
            objct o = makeObject(k.type, k.record);
            Placement place;
            place.rotateX(rnd() * 180.0f).rotateY(rnd() * 180.0f);
            placeNode(o, place);
            // Aim at the poles and axis often: that is where acos meets +-1.
            vornPoint target = (i % 3 == 0) ? P(0, rnd() > 0 ? 1.0f : -1.0f, 0)
                                            : P(rnd(), rnd(), rnd());
            vornPoint target2;
            // The node keeps only inverse and normal, so the test moves the object-space target to
            // world space itself with forward.
            vecMatrixMult(&target2, place.forward, &target);
            // Origins on the plane z = 5, x and y in -5..5.
            vornPoint origin = P(rnd() * 5, rnd() * 5, 5);
            vornPoint dir;
            vecSub(&target2, &origin, &dir);
            vecNormalize(&dir);
            Shot s = shoot(o, origin, dir);
            if (!s.hit) continue;
            ++hits;
            EXPECT_NEAR(vecLength(&s.normal), 1.0f, 1e-4f);
            vornPoint back = P(-dir.x, -dir.y, -dir.z);
            // A normal facing the ray has a non-negative dot product with the reversed direction.
            EXPECT_GE(vecDot(&s.normal, &back), 0.0f);
            // v comes from the object-space point, which rounding may put
            // a hair beyond the cut.
            ASSERT_TRUE(o.hitU >= 0.0f && o.hitU <= 1.0f) << o.hitU;
            // v is allowed 1e-5 past each end, u none.
            ASSERT_TRUE(o.hitV >= -1e-5f && o.hitV <= 1.0f + 1e-5f) << o.hitV;
        }
    }
    // At least 1000 of the 6000 rays must hit, so the checks above are not vacuous.
    EXPECT_GT(hits, 1000);
}

// ---------------------------------------------------------------------------
// Texture coordinates suppressed

TEST(NoCoords, NormalFunctionsLeaveUAndVAloneUnlessABumpMapNeedsThem) {
    UnitPrimitives prim;
    // The box is included here because its normal is taken at a given point, with no distance
    // needed.
    vornBox box = cube();
    struct {
        int type;
        void* record;
        vornPoint origin, dir;
    } kinds[] = {
        {objSphere, &prim.sphere, P(-5, 0.1f, 0.2f), P(1, 0, 0)},
        {objCylinder, &prim.cylinder, P(-5, 0.1f, 0.2f), P(1, 0, 0)},
        {objCone, &prim.cone, P(-5, 0.1f, 0.5f), P(1, 0, 0)},
        {objDisk, prim.disk, P(0.2f, 0.1f, 5), P(0, 0, -1)},
        {objQuad, prim.quad, P(0.2f, 0.1f, 5), P(0, 0, -1)},
        {objPolygon, prim.poly, P(0.2f, 0.1f, 5), P(0, 0, -1)},
        {objBox, &box, P(-1, 0.1f, 0.2f), P(1, 0, 0)},
    };
    for (auto& k : kinds) {
        SCOPED_TRACE(k.type);
        objct o = makeObject(k.type, k.record);
        o.texMode = texNoCoords;
        // Preset so any write shows.
        o.hitU = 7.0f;
        o.hitV = 8.0f;
        vornRay ray{k.origin, k.dir};
        vornIntersection hit{0.0f, &o};
        float t = 0.0f;
        // For the box, t stays 0, so the point is the origin (-1, 0.1, 0.2) on the -x face.
        if (k.type != objBox) {
            ASSERT_TRUE(testByType(&ray, o, &t));
        }
        vornPoint point = k.origin;
        vecScaleAdd(&point, &k.dir, t);
        Shot s;
        normalByType(&hit, &ray, &point, s);
        EXPECT_EQ(o.hitU, 7.0f);
        EXPECT_EQ(o.hitV, 8.0f);
    }

    CVornImageMap flat;
    // A 4 by 4 map, at least the 3 by 3 neighbourhood bumpNormal reads, all zero so the normal
    // does not tilt.
    flat.fAllocMem(4, 4);
    flat.fZeroOutMap();
    for (int type : {objQuad, objPolygon}) {
        objct o = makeObject(type, type == objQuad ? (void*)prim.quad : (void*)prim.poly);
        o.texMode = texNoCoords;
        o.hitU = 7.0f;
        Shot s = shoot(o, P(0.5f, 0, 5), P(0, 0, -1), &flat, 10.0f);
        ASSERT_TRUE(s.hit);
        // (0.5 + 1) / 2 = 0.75: with a map given, u is written despite texNoCoords.
        EXPECT_NEAR(o.hitU, 0.75f, kEps) << "a bump map needs u, v";
    }
}

// ---------------------------------------------------------------------------
// Bump mapping

// A map whose red channel is given by a function, recording every read.
class FnMap final : public CImageMap {
public:
    // A captureless lambda converts to this function pointer.
    float (*red)(int row, int col);
    // (row, col) of every call to the integer overload of fGetPixelAsFloats, in call order.
    std::vector<std::pair<int, int>> reads;
    // Sets the inherited size fields directly; no pixel memory is allocated.
    FnMap(int w, int h, float (*fn)(int, int)) : red(fn) {
        width = w;
        height = h;
        widthF = static_cast<float>(w);
        heightF = static_cast<float>(h);
    }
    void fSetPixel(int, int, unsigned char) override {}
    void fSetPixelFromFloats(int, int, float, float, float, float) override {}
    void fGetPixel(int, int, int& r, int& g, int& b, int& a) override { r = g = b = a = 0; }
    void fGetPixelAsFloats(int row, int col, float& r, float& g, float& b, float& a) override {
        // Any read outside the map fails the test.
        EXPECT_TRUE(row >= 0 && row < height && col >= 0 && col < width) << row << "," << col;
        reads.emplace_back(row, col);
        r = red(row, col);
        g = b = a = 0.0f;
    }
    // The other overloads return zeros and are not recorded.
    void fGetPixelAsFloats(int, float& r, float& g, float& b, float& a) override {
        r = g = b = a = 0.0f;
    }
    void fAddAlphaAsFloats(int, int, float, float, float, float) override {}
    void fGetPixelAsFloats(float, float, float& r, float& g, float& b, float& a) override {
        r = g = b = a = 0.0f;
    }
    void fZeroOutMap() override {}
};

TEST(Bump, NeighbourhoodReadsAndTilt) {
    FnMap uniform(10, 10, [](int, int) { return 0.4f; });
    // Preset to a non-unit value to show bumpNormal overwrites it: a uniform map gives (0, 0, 1)
    // whatever came in.
    vornPoint n = P(9, 9, 9);
    bumpNormal(&uniform, 0.5f, 0.5f, 300.0f, &n);
    EXPECT_VEC(n, 0, 0, 1);

    // Each u, v should read a 3 by 3 block: v = 0 gives the block starting at row 7 and v = 1 the
    // one at row 0. Values outside 0..1, NaN and the infinities included, give blocks inside the
    // map.
    struct {
        float u, v;
        int row, col;  // top-left of the 3 x 3 block
    } blocks[] = {
        {0.0f, 0.0f, 7, 0}, {1.0f, 1.0f, 0, 7}, {0.5f, 0.5f, 3, 3},
        {-3.0f, 4.0f, 0, 0}, {5.0f, -2.0f, 7, 7}, {NAN, NAN, 0, 0}, {INFINITY, -INFINITY, 7, 7},
    };
    for (auto& b : blocks) {
        SCOPED_TRACE(b.u);
        FnMap m(10, 10, [](int, int) { return 0.0f; });
        vornPoint out;
        bumpNormal(&m, b.u, b.v, 1.0f, &out);
        // up, down, left, right
        const std::vector<std::pair<int, int>> want = {{b.row, b.col + 1},
                                                       {b.row + 2, b.col + 1},
                                                       {b.row + 1, b.col},
                                                       {b.row + 1, b.col + 2}};
        EXPECT_EQ(m.reads, want);
    }

    // Red rising by 0.1 a column with bumpiness 300: alpha = -60 degrees.
    FnMap ramp(10, 10, [](int, int col) { return 0.1f * col; });
    // (left - right) * bumpiness = (-0.2) * 300 = -60 degrees, tilting the normal to (0, sin 60,
    // cos 60).
    bumpNormal(&ramp, 0.5f, 0.5f, 300.0f, &n);
    EXPECT_VEC(n, 0, sinf(60.0f * kDegToRad), cosf(60.0f * kDegToRad));
    // Red falling by 0.1 a row downwards: beta = (up - down) * 100 = 20 degrees.
    FnMap rows(10, 10, [](int row, int) { return 1.0f - 0.1f * row; });
    // (up - down) = 0.2 over the two rows between them, times 100 gives 20 degrees.
    bumpNormal(&rows, 0.5f, 0.5f, 100.0f, &n);
    EXPECT_VEC(n, sinf(20.0f * kDegToRad), 0, cosf(20.0f * kDegToRad));
}

TEST(Bump, MapSmallerThanTheNeighbourhoodLeavesTheNormal) {
    // 2 columns wide, narrower than the 3 by 3 neighbourhood.
    FnMap tiny(2, 5, [](int, int col) { return 0.5f * col; });
    vornPoint n = P(0, 0, 1);
    bumpNormal(&tiny, 0.5f, 0.5f, 300.0f, &n);
    EXPECT_VEC(n, 0, 0, 1);
    // The map is not read at all, not only left without effect.
    EXPECT_TRUE(tiny.reads.empty());
}

TEST(Bump, QuadNormalTiltsInItsFrame) {
    vornQuad* quad = CObjectList::mAddQuad(nullptr, "q", 1.0f, 1.0f, false);
    objct o = makeObject(objQuad, quad);
    FnMap ramp(10, 10, [](int, int col) { return 0.1f * col; });
    // The ray from +z meets the quad's front at its centre, u = v = 0.5.
    Shot s = shoot(o, P(0, 0, 5), P(0, 0, -1), &ramp, 300.0f);
    ASSERT_TRUE(s.hit);
    // The quad's frame is the identity, so both normals equal bumpNormal's tilt of (0, 0, 1) by
    // -60 degrees about its alpha axis.
    EXPECT_VEC(s.outward, 0, sinf(60.0f * kDegToRad), cosf(60.0f * kDegToRad));
    EXPECT_VEC(s.normal, 0, sinf(60.0f * kDegToRad), cosf(60.0f * kDegToRad));
    delete quad;
}

}  // namespace
