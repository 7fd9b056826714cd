// Small scenes shaded ray by ray (trace) and rendered into image maps
// (rayTrace): the terms of the shading, shadows, the corner logic of the
// anti-aliasing, render regions and the abort poll.
#include "engine/tracer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "engine/image.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "tests/support/scene_fixture.h"

namespace {

// Default colour of a Material; tests build expected values from its channels, so a change here
// moves every expectation based on kBlue.
const vornColor kBlue = {0.2f, 0.4f, 0.6f, 1.0f};
const vornColor kOrange = {0.8f, 0.5f, 0.1f, 1.0f};
const vornColor kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

// Holds the arguments that place passes to mAddSurface. With the defaults (ambient 1, no diffuse
// or specular, opaque), the tests expect a hit with no lights to show the colour unchanged, as
// EqualDistancesGoToTheObjectFoundFirst does with kOrange.
struct Material {
    float ambient = 1.0f;
    float diffuse = 0.0f;
    float specular = 0.0f;
    float opacity = 1.0f;
    vornColor color = kBlue;
    float specularPower = 4.0f;
    float refractiveIndex = 1.0f;
    float reflectivity = 0.0f;
    CImageMap* reflectionMap = nullptr;
};

// A scene under one root node with identity matrices; objects are placed by
// their own letters. Frees everything at the end.
class Scene : public SceneFixture {
public:
    // Set by place for every shape; CullingPositionOfPrimaryRays reaches the wrapper's vornBox
    // through it to set screen bounds by hand before close.
    objct* lastWrapper = nullptr;  // bounding box of the newest shape

    // Every shape added afterwards becomes a child of this root until close runs mCloseNode.
    Scene() { list.mOpenNode(); }
    // Closing in the destructor balances the open of the constructor even when a test never
    // shoots.
    ~Scene() { close(); }

    // Returns the shape object (not its bounding wrapper).
    objct* sphere(const Material& m, float radius, vornPoint at)
    {
        // The record goes into the fixture's sphere list; place then adds the surface and the
        // scene object that refers to it.
        vornSphere* s = CObjectList::mAddSphere(&spheres, "ball", radius, 1.0f, true);
        return place(s, objSphere, m, at, 0.0f, nullptr, 0);
    }
    // A quad of half extents hw, hh in the plane z = at.z, or, turned by
    // rotX degrees about x, in another plane through at.
    objct* quad(const Material& m, float hw, float hh, vornPoint at, float rotX = 0.0f,
                CImageMap* texture = nullptr, int texMode = 0)
    {
        vornQuad* q = CObjectList::mAddQuad(&quads, "face", hw, hh, true);
        return place(q, objQuad, m, at, rotX, texture, texMode);
    }
    // A polygon of n corners given in the root's frame.
    objct* polygon(const Material& m, const vornPoint* corners, int n)
    {
        vornPolygon* p = CObjectList::mAddPolygon(&polygons, "cell", corners, n, nullptr,
                                                  nullptr, true);
        // Polygon corners are already in the root's frame, so the object is placed at the origin
        // with no turn.
        return place(p, objPolygon, m, {0, 0, 0}, 0.0f, nullptr, 0);
    }
    // Closes the root; the walks need a finished tree.
    void close()
    {
        // close is reached from tests, from shoot and from the destructor; the flag makes
        // mCloseNode run only once per scene.
        if (!closed_) {
            list.mCloseNode();
            closed_ = true;
        }
    }

private:
    // Adds a fresh surface per shape, named "surf0", "surf1" and so on from surfaceCount_, so no
    // two shapes share a material. It then adds the object under that surface name, hangs the
    // wrapper under the root and returns the inner shape.
    objct* place(void* record, int type, const Material& m, vornPoint at, float rotX,
                 CImageMap* texture, int texMode)
    {
        const std::string name = "surf" + std::to_string(surfaceCount_++);
        CObjectList::mAddSurface(&surfaces, name.c_str(), m.ambient, m.diffuse, m.specular,
                                 m.opacity, m.opacity, 0, m.color, m.specularPower,
                                 m.refractiveIndex, m.reflectivity, m.reflectionMap, 0.0f,
                                 nullptr);
        // Two entries per axis: the first is the position at, the second carries rotX in its x
        // slot with zeros elsewhere, which quad's comment describes as a turn about x.
        const float xs[2] = {at.x, rotX};
        const float ys[2] = {at.y, 0.0f};
        const float zs[2] = {at.z, 0.0f};
        objct* wrapper = list.mAddObject(record, type, name.c_str(), "tx", xs, ys, zs, 2, texture,
                                         surfaces, spheres, polygons, triangles, quads,
                                         cylinders, &boxes, cones, disks, &objects, texMode,
                                         nullptr, false);
        addSimpleNode(list, wrapper);
        lastWrapper = wrapper;
        // Tests compare trace's returned id with the shape's id, so the inner shape is returned
        // whenever the wrapper has one.
        return wrapper->inner ? wrapper->inner : wrapper;
    }

    bool closed_ = false;
    // Only grows, so surface names stay unique within one Scene.
    int surfaceCount_ = 0;
};

// Shadows are off unless asked for, so only tests that pass castsShadows = 1 (or set it) see
// occluders; callers change lightType, radius and target afterwards as needed.
vornLight pointLight(vornPoint position, vornColor color = kWhite, int castsShadows = 0)
{
    vornLight l;
    l.position = position;
    l.color = color;
    l.lightType = lightPoint;
    l.castsShadows = castsShadows;
    return l;
}

vornPoint unit(float x, float y, float z)
{
    vornPoint p = {x, y, z};
    vecNormalize(&p);
    return p;
}

// Works on the by-value copy of from, so the caller's point is untouched; tests use it with a unit
// dir, e.g. along({0,0,0}, unit(1,0,-1), 7.0710678) lands at about (5, 0, -5).
vornPoint along(vornPoint from, vornPoint dir, float t)
{
    vecScaleAdd(&from, &dir, t);
    return from;
}

// id is trace's return, -1 on a miss as MissIsTransparentBlack checks; record is the Trace_info
// the last ray wrote.
struct Shot {
    vornColor color;
    Trace_info record;
    int id;
};

// One primary ray, shaded without culling or corner neighbours.
Shot shoot(Scene& scene, vornPoint origin, vornPoint dir, std::vector<vornLight> lights,
           const Options_info& options = Options_info(), int lightSamples = 1)
{
    // trace walks the object tree, which must be finished, so the scene is closed first even if
    // the test did not.
    scene.close();
    vornRay ray = {origin, dir};
    Shot s;
    Trace_info blank;
    s.id = trace(&ray, &s.color, 0, lights.data(), static_cast<int>(lights.size()), lightSamples,
                 scene.list, 1, 0.0f, 1, 0.0f, options, blank, blank, blank, s.record);
    return s;
}

// Tolerance 1e-5 on each channel; what names the case in the failure message.
void expectColor(const vornColor& got, float r, float g, float b, float a, const std::string& what)
{
    EXPECT_NEAR(got.r, r, 1e-5f) << what;
    EXPECT_NEAR(got.g, g, 1e-5f) << what;
    EXPECT_NEAR(got.b, b, 1e-5f) << what;
    EXPECT_NEAR(got.a, a, 1e-5f) << what;
}

// Parallel rays along +z; the window is the world's x (left..right) and y
// (top..bottom) at the eye.
Camera_info orthoCamera(int width, int height, float left, float right, float top, float bottom)
{
    // The eye sits at z = -10 looking along +z. Without anti-aliasing, pixel centres reach the
    // window edges: a 9-wide window over -4..4 puts column c at x = c - 4, and a 5 x 4 one over
    // -2..2 puts row r at y = 2 - 4r/3.
    Camera_info c;
    c.eye = {0.0f, 0.0f, -10.0f};
    c.viewVector = {0.0f, 0.0f, 1.0f};
    c.forward = {0.0f, 0.0f, 1.0f};
    c.up = {0.0f, 1.0f, 0.0f};
    c.width = width;
    c.height = height;
    c.windowLeft = left;
    c.windowRight = right;
    c.windowTop = top;
    c.windowBottom = bottom;
    c.orthographic = 1;
    return c;
}

// Byte channels as fGetPixel returns them, 0..255.
struct Pixel {
    int r, g, b, a;
};

// Row first, then column.
Pixel pixelAt(CVornImageMap& map, int row, int col)
{
    Pixel p;
    map.fGetPixel(row, col, p.r, p.g, p.b, p.a);
    return p;
}

// Truncates rather than rounds, which is why most byte comparisons below allow a difference of 1.
int toByte(float v) { return static_cast<int>(v * 255.0f); }

// Seeds every position with a known byte so a test can tell pixels rayTrace wrote or cleared (read
// back as 0 or the rendered colour) from ones it left alone.
void fillMap(CVornImageMap& map, unsigned char v)
{
    for (int r = 0; r < map.height; ++r)
        for (int c = 0; c < map.width; ++c)
            map.fSetPixel(c, r, v);
}

// traceCounters is shared across tests, so each test that checks ray counts zeroes it right before
// rendering.
void resetCounters() { traceCounters() = TraceCounters{0, 0, 0}; }

// ---------------------------------------------------------------------------
// Lighting terms

TEST(Trace, DiffuseOfOneLightAtTheSphereCentre)
{
    // The ray meets the unit sphere at P = (0, 0, -1) with N = (0, 0, -1).
    const vornPoint P = {0.0f, 0.0f, -1.0f};
    // d is the factor the light's colour gets before diffuse 0.7 and the surface colour; litCount
    // is what the record must report.
    struct Case {
        const char* name;
        int type;
        float radius;
        vornPoint position, target;
        float spotLow, spotHigh;
        vornColor color;
        float d;       // N.L times the spot factor
        int litCount;
    };
    // At 60 degrees the light lies along (sin 60, 0, -cos 60) from P, so N.L = cos 60 = 0.5. The
    // spot rows fit a factor rising linearly from 0 at spotLow to 1 at spotHigh for a value of 10
    // in this setup: (5, 15) gives 0.5, (11, 20) gives 0, (2, 8) and the hard edge (10, 10) give
    // 1.
    const Case cases[] = {
        {"point ahead", lightPoint, 0, {0, 0, -11}, {}, 0, 0, kWhite, 1.0f, 1},
        {"point at 60 degrees", lightPoint, 0, along(P, unit(0.8660254f, 0, -0.5f), 10), {}, 0, 0,
         kWhite, 0.5f, 1},
        {"point behind the surface", lightPoint, 0, {0, 0, 10}, {}, 0, 0, kWhite, 0.0f, 0},
        {"coloured point", lightPoint, 0, {0, 0, -11}, {}, 0, 0, {1.0f, 0.5f, 0.25f, 1}, 1.0f, 1},
        {"directional with a radius", lightDirectional, 2, {0, 0, -1}, {0, 0, 0}, 0, 0, kWhite,
         1.0f, 1},
        {"spot half way up its edge", lightSpot, 0, {0, 0, -11}, {0, 0, -1}, 5, 15, kWhite, 0.5f, 1},
        {"spot outside, still counted", lightSpot, 0, {0, 0, -11}, {0, 0, -1}, 11, 20, kWhite, 0.0f,
         1},
        {"spot inside", lightSpot, 0, {0, 0, -11}, {0, 0, -1}, 2, 8, kWhite, 1.0f, 1},
        {"spot with a hard edge", lightSpot, 0, {0, 0, -11}, {0, 0, -1}, 10, 10, kWhite, 1.0f, 1},
    };
    for (const Case& c : cases) {
        Scene scene;
        Material m;
        m.ambient = 0.1f;
        m.diffuse = 0.7f;
        scene.sphere(m, 1.0f, {0, 0, 0});
        vornLight light = pointLight(c.position, c.color);
        light.lightType = c.type;
        light.radius = c.radius;
        light.target = c.target;
        light.spotLow = c.spotLow;
        light.spotHigh = c.spotHigh;
        // Records the value rand would return next, then reseeds so trace starts from the same
        // state; afterwards rand() equals nextRand only if trace drew nothing.
        srand(1);
        const int nextRand = rand();
        srand(1);
        const Shot s = shoot(scene, {0, 0, -10}, {0, 0, 1}, {light});
        const vornColor& S = kBlue;
        // Ambient 0.1 of the surface colour plus d times diffuse 0.7 times surface colour times
        // light colour, channel by channel, with alpha 1.
        expectColor(s.color, S.r * 0.1f + c.d * 0.7f * S.r * c.color.r,
                    S.g * 0.1f + c.d * 0.7f * S.g * c.color.g,
                    S.b * 0.1f + c.d * 0.7f * S.b * c.color.b, 1.0f, c.name);
        EXPECT_EQ(s.record.litCount, c.litCount) << c.name;
        EXPECT_EQ(s.record.areaLightSampled, 0) << c.name;
        EXPECT_EQ(rand(), nextRand) << c.name << ": only area lights draw samples";
    }
}

TEST(Trace, MissIsTransparentBlack)
{
    Scene scene;
    scene.sphere(Material(), 1.0f, {0, 0, 0});
    // At y = 5 the ray passes well above the unit sphere.
    const Shot s = shoot(scene, {0, 5, -10}, {0, 0, 1}, {pointLight({0, 0, -10})});
    EXPECT_EQ(s.id, -1);
    EXPECT_EQ(s.record.objectId, -1);
    expectColor(s.color, 0, 0, 0, 0, "miss");
}

TEST(Trace, EqualDistancesGoToTheObjectFoundFirst)
{
    // Two quads in one place: the newest child of the root is walked first.
    Scene scene;
    Material first, second;
    first.color = kBlue;
    second.color = kOrange;
    // Same size and place as the next quad, so both are hit at the same distance.
    scene.quad(first, 1, 1, {0, 0, 0});
    const objct* newer = scene.quad(second, 1, 1, {0, 0, 0});
    const Shot s = shoot(scene, {0, 0, -10}, {0, 0, 1}, {});
    EXPECT_EQ(s.id, newer->id);
    expectColor(s.color, kOrange.r, kOrange.g, kOrange.b, 1, "newer quad");
}

// A floor quad at z = 0 seen head on at P = (0, 0, 0), N = (0, 0, -1), lit
// along L = normalize(1, 0, -1); half-transparent occluders on the light's path.
TEST(Trace, ShadowTransmissionThroughOccluders)
{
    // transmission is the fraction of the diffuse term that survives the occluders on the way to
    // the light.
    struct Case {
        const char* name;
        std::vector<float> occluders;  // distance along L of each occluder
        float lightDistance;           // 0: a directional light
        int castsShadows;
        float transmission;
    };
    // 5 times the square root of 2, so the point light sits at (5, 0, -5).
    const float far = 7.0710678f;
    // Each half-transparent occluder halves the light: one gives 0.5, two 0.25. An occluder at 3.5
    // past a point light at 2.8 does not count, while a directional light is blocked at any
    // distance; with shadows off nothing counts.
    const Case cases[] = {
        {"nothing in the way", {}, far, 1, 1.0f},
        {"one half-transparent occluder", {3.5f}, far, 1, 0.5f},
        {"two half-transparent occluders", {2.0f, 5.0f}, far, 1, 0.25f},
        {"occluder beyond the light", {3.5f}, 2.8f, 1, 1.0f},
        {"occluder beyond a directional light's position", {3.5f}, 0.0f, 1, 0.5f},
        {"shadows off", {2.0f, 5.0f}, far, 0, 1.0f},
    };
    const vornPoint L = unit(1, 0, -1);
    for (const Case& c : cases) {
        Scene scene;
        Material floor;
        floor.ambient = 0.1f;
        floor.diffuse = 0.7f;
        scene.quad(floor, 5, 5, {0, 0, 0});
        Material glass;
        glass.opacity = 0.5f;
        for (float d : c.occluders)
            scene.quad(glass, 0.5f, 0.5f, along({0, 0, 0}, L, d));
        vornLight light = pointLight(along({0, 0, 0}, L, c.lightDistance), kWhite, c.castsShadows);
        // For the directional case the position holds L itself and the target is the origin.
        if (c.lightDistance == 0.0f) {
            light.lightType = lightDirectional;
            light.position = L;
            light.target = {0, 0, 0};
        }
        const Shot s = shoot(scene, {0, 0, -10}, {0, 0, 1}, {light});
        // N.L = cos 45 = 0.70710678 times diffuse 0.7, scaled by what the occluders let through.
        const float d = 0.70710678f * 0.7f * c.transmission;
        expectColor(s.color, kBlue.r * 0.1f + d * kBlue.r, kBlue.g * 0.1f + d * kBlue.g,
                    kBlue.b * 0.1f + d * kBlue.b, 1, c.name);
        EXPECT_EQ(s.record.litCount, 1) << c.name;
    }
}

TEST(Trace, RaysLeavingAFlatSurfaceDoNotMeetIt)
{
    // Two coplanar cells A (x -2..0) and B (x 0..2) in z = 0, and in some
    // scenes a parallel cell C in z = -0.3. A ray starts on A as rounding
    // leaves it, a little behind the plane, and rises at a grazing angle
    // toward a light at (10, 0, -1): it crosses z = 0 on A itself or on B.
    // Leaving A it meets neither; the parallel C still casts its shadow.
    struct Case {
        const char* name;
        float behind;  // the origin's distance behind z = 0
        bool withC, leavingA;
        float transmission;
    };
    // The light line from (-0.5, 0, 0.01) falls about 0.096 per unit of x and crosses z = 0 near x
    // = -0.40, on A; from depth 0.06 it falls about 0.101 and crosses near x = 0.09, on B, then
    // reaches z = -0.3 near x = 3.07, inside C.
    const Case cases[] = {
        {"crosses A, not known to leave it", 0.01f, false, false, 0.0f},
        {"crosses A, leaving A", 0.01f, false, true, 1.0f},
        {"crosses B, not known to leave A", 0.06f, false, false, 0.0f},
        {"crosses B, a cell of A's plane", 0.06f, false, true, 1.0f},
        {"parallel cell C in the way", 0.06f, true, true, 0.0f},
    };
    const vornPoint a[4] = {{-2, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-2, 1, 0}};
    const vornPoint b[4] = {{0, -1, 0}, {2, -1, 0}, {2, 1, 0}, {0, 1, 0}};
    const vornPoint c[4] = {{2, -1, -0.3f}, {5, -1, -0.3f}, {5, 1, -0.3f}, {2, 1, -0.3f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Scene scene;
        const objct* cellA = scene.polygon(Material(), a, 4);
        scene.polygon(Material(), b, 4);
        if (k.withC)
            scene.polygon(Material(), c, 4);
        scene.close();
        vornPoint light = {10, 0, -1};
        vornPoint origin = {-0.5f, 0, k.behind};
        vornPoint L;
        vecSub(&light, &origin, &L);
        vecNormalize(&L);
        std::vector<vornIntersection> hits(kMaxIntersections);
        // The walk that found A leaves its matrices in it, as in a render.
        vornRay primary = {{-0.5f, 0, -5}, {0, 0, 1}};
        // Asserted so the matrices are in place before the shadow and secondary walks below.
        ASSERT_GT(findAllIntersections(&primary, hits.data(), 0, scene.list, -1, 0, 0, 0), 0);
        // The last argument names the object the ray leaves; with cellA the coplanar cells no
        // longer block, but C still does.
        EXPECT_EQ(calculateShadow(&light, &L, &origin, hits.data(), scene.list, false,
                                  k.leavingA ? cellA : nullptr),
                  k.transmission);

        // A mirror or refracted ray along the same line sees what blocks it.
        vornRay secondary = {origin, L};
        vornColor seen;
        Trace_info blank, record;
        // Depth 1 with cellA as the object being left: the ray reports a hit exactly when the
        // shadow walk above saw a blocker.
        const int id = trace(&secondary, &seen, 1, nullptr, 0, 0, scene.list, -1, 0.0f, -1,
                             0.0f, Options_info(), blank, blank, blank, record,
                             k.leavingA ? cellA : nullptr);
        EXPECT_EQ(id != -1, k.transmission == 0.0f) << id;
    }
}

// Light 0 at (5, 0, -5) passes the occluder at (2, 0, -2) and is halved; light 1 straight ahead at
// (0, 0, -10) passes clear of it. Had the shadow walk replaced the shaded hit, the orange colour
// or diffuse 0.2 would change the sum.
TEST(Trace, ShadowWalksKeepTheShadedHit)
{
    // The first light's shadow ray meets an occluder of another material;
    // the second light must still light the floor with the floor's own.
    Scene scene;
    Material floor;
    floor.ambient = 0.1f;
    floor.diffuse = 0.7f;
    const objct* lit = scene.quad(floor, 5, 5, {0, 0, 0});
    Material glass;
    glass.opacity = 0.5f;
    glass.diffuse = 0.2f;
    glass.color = kOrange;
    scene.quad(glass, 0.5f, 0.5f, {2, 0, -2});
    const vornLight lights[] = {pointLight({5, 0, -5}, kWhite, 1), pointLight({0, 0, -10}, kWhite, 1)};
    const Shot s = shoot(scene, {0, 0, -10}, {0, 0, 1}, {lights[0], lights[1]});
    EXPECT_EQ(s.id, lit->id);
    EXPECT_EQ(s.record.objectId, lit->id);
    // Ambient 0.1, plus 0.5 transmission times N.L 0.7071 times diffuse 0.7 for light 0, plus N.L
    // 1 times 0.7 for light 1.
    const float d = 0.1f + 0.5f * 0.70710678f * 0.7f + 0.7f;
    expectColor(s.color, kBlue.r * d, kBlue.g * d, kBlue.b * d, 1, "two lights");
    EXPECT_EQ(s.record.litCount, 2);
}

TEST(Trace, OpaqueOccluderLeavesAmbientOnly)
{
    Scene scene;
    Material floor;
    floor.ambient = 0.1f;
    floor.diffuse = 0.7f;
    const objct* lit = scene.quad(floor, 5, 5, {0, 0, 0});
    // The default material is fully opaque, so no light passes and the light is not counted in
    // litCount.
    scene.quad(Material(), 0.5f, 0.5f, {2, 0, -2});
    const Shot s = shoot(scene, {0, 0, -10}, {0, 0, 1}, {pointLight({5, 0, -5}, kWhite, 1)});
    EXPECT_EQ(s.id, lit->id);
    expectColor(s.color, kBlue.r * 0.1f, kBlue.g * 0.1f, kBlue.b * 0.1f, 1, "in shadow");
    EXPECT_EQ(s.record.litCount, 0);
}

TEST(Trace, HighlightExponentFromRoundedSpecularPower)
{
    // Head on at a quad: R = (0, 0, -1); the light lies where L.R = 0.9.
    const vornPoint L = unit(0.43588989f, 0, -0.9f);
    struct Case {
        float specularPower;
        float factor;  // what the highlight adds per unit of specular
    };
    // The rows fit k squared round(power) - 1 times, powers of 1 or below leaving k as it is:
    // power 4 gives 0.9, 0.81, 0.6561, 0.4305, which is 0.9 to the 8th.
    const float k = 0.9f;
    const Case cases[] = {
        {4.0f, std::pow(k, 8.0f)},
        {3.5f, std::pow(k, 8.0f)},  // rounds to 4
        {2.5f, k * k},              // rounds to 2 (ties to even)
        {1.0f, k},
        {0.4f, k},
        {1e9f, 0.0f},               // squares down to nothing, in a few steps
    };
    for (const Case& c : cases) {
        Scene scene;
        Material m;
        m.ambient = 0.0f;
        m.specular = 0.5f;
        m.specularPower = c.specularPower;
        scene.quad(m, 5, 5, {0, 0, 0});
        Options_info options;
        // Turns the mirror ray off so the highlight is the only term; ambient is 0 and there is no
        // diffuse.
        options.noReflectionRays = 1;
        const Shot s = shoot(scene, {0, 0, -10}, {0, 0, 1}, {pointLight(along({}, L, 10))}, options);
        const float v = c.factor * 0.5f;
        expectColor(s.color, v, v, v, 1, "power " + std::to_string(c.specularPower));
        // Set on any specular surface, even with the mirror ray off.
        EXPECT_EQ(s.record.reflective, 1);
    }
}

TEST(Trace, MirrorRayAndItsRecord)
{
    // A mirror at z = 0 sees a blue quad at z = -5 behind the ray's origin.
    for (int noReflectionRays : {0, 1}) {
        Scene scene;
        Material mirror;
        mirror.ambient = 0.0f;
        mirror.specular = 0.5f;
        mirror.color = kOrange;
        const objct* front = scene.quad(mirror, 5, 5, {0, 0, 0});
        const objct* behind = scene.quad(Material(), 5, 5, {0, 0, -5});
        Options_info options;
        options.noReflectionRays = noReflectionRays;
        // The ray starts at z = -3, between the two quads, and its mirror ray travels back along
        // -z to the quad at -5.
        const Shot s = shoot(scene, {0, 0, -3}, {0, 0, 1}, {}, options);
        EXPECT_EQ(s.id, front->id);
        if (noReflectionRays) {
            // No lights and no mirror ray leave nothing but black, at full alpha.
            expectColor(s.color, 0, 0, 0, 1, "highlights only");
            EXPECT_EQ(s.record.objectId, front->id);
            EXPECT_EQ(s.record.depth, 0);
        } else {
            // Half of the blue seen in the mirror, from specular 0.5.
            expectColor(s.color, 0.5f * kBlue.r, 0.5f * kBlue.g, 0.5f * kBlue.b, 1, "mirrored");
            // The mirror ray wrote the record last.
            EXPECT_EQ(s.record.objectId, behind->id);
            EXPECT_EQ(s.record.depth, 1);
            expectColor(s.record.shaderColor, kBlue.r, kBlue.g, kBlue.b, 1, "secondary shader");
        }
    }
}

TEST(Trace, RefractionThroughAHalfTransparentQuad)
{
    // A quad at z = 0 (opacity 0.5, colour orange) in front of a small blue
    // quad at z = 5 centred at x = backX. A 45-degree ray aims at the origin.
    const float bentX = 5.0f * 0.47140452f / 0.88191710f;  // index 1.5 at 45 degrees
    struct Case {
        const char* name;
        float index;
        bool oblique;
        bool back;
        float backX;
        bool seesBack;
    };
    // A straight 45-degree ray reaches x = 5 at z = 5, outside the back quad at bentX (x
    // 2.17..3.17), so index 1 misses it. The index 0.5 and index 0 rows make no refracted ray at
    // all, even with a quad at x = 5 to find.
    const Case cases[] = {
        {"index 1 head on", 1.0f, false, true, 0.0f, true},
        {"index 1.5 head on goes straight", 1.5f, false, true, 0.0f, true},
        {"in front of nothing", 1.0f, false, false, 0.0f, false},
        {"index 1.5 bends towards the normal", 1.5f, true, true, bentX, true},
        {"index 1 at 45 degrees goes straight by", 1.0f, true, true, bentX, false},
        {"total internal reflection", 0.5f, true, true, 5.0f, false},
        {"index 0", 0.0f, false, true, 0.0f, false},
    };
    for (const Case& c : cases) {
        Scene scene;
        Material glass;
        glass.opacity = 0.5f;
        glass.color = kOrange;
        glass.refractiveIndex = c.index;
        scene.quad(glass, 10, 10, {0, 0, 0});
        if (c.back)
            scene.quad(Material(), 0.5f, 0.5f, {c.backX, 0, 5});
        const vornPoint dir = c.oblique ? unit(1, 0, 1) : vornPoint{0, 0, 1};
        const Shot s = shoot(scene, along({0, 0, 0}, dir, -10), dir, {});
        // Half of what the refracted ray sees plus half of the glass's own colour, at alpha 1.
        if (c.seesBack)
            expectColor(s.color, 0.5f * kBlue.r + 0.5f * kOrange.r, 0.5f * kBlue.g + 0.5f * kOrange.g,
                        0.5f * kBlue.b + 0.5f * kOrange.b, 1.0f, c.name);
        else if (c.index == 0.5f || c.index == 0.0f)
            // No refracted ray: the local colour and its alpha stay.
            expectColor(s.color, kOrange.r, kOrange.g, kOrange.b, 0.5f, c.name);
        else
            expectColor(s.color, 0.5f * kOrange.r, 0.5f * kOrange.g, 0.5f * kOrange.b, 0.5f,
                        c.name);
        // Set before the refracted ray, which resets it.
        const bool refracted = c.index != 0.5f && c.index != 0.0f;
        EXPECT_EQ(s.record.transparent, refracted ? 0 : 1) << c.name;
    }
}

TEST(Trace, SphericalReflectionMapTexel)
{
    // A 5 x 3 map of distinct texels.
    CVornImageMap map;
    map.fAllocMem(5, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            map.fSetPixelFromFloats(r, c, c / 5.0f, r / 3.0f, 0.5f, 1.0f);
    struct Case {
        const char* name;
        vornPoint dir;
        float rotX;  // 90: a floor in the plane y = 0
        int row, col;
    };
    // Head on, R = -z picks the centre texel (1, 2); reflecting off a floor down to the right or
    // left picks row 0, column 3 or 1.
    const Case cases[] = {
        {"head on: R = -z", {0, 0, 1}, 0.0f, 1, 2},
        {"down to the right onto a floor", unit(1, -1, 0), 90.0f, 0, 3},
        {"down to the left onto a floor", unit(-1, -1, 0), 90.0f, 0, 1},
    };
    for (const Case& c : cases) {
        Scene scene;
        Material m;
        m.ambient = 0.0f;
        m.reflectivity = 0.5f;
        m.reflectionMap = &map;
        scene.quad(m, 5, 5, {0, 0, 0}, c.rotX);
        const Shot s = shoot(scene, along({0, 0, 0}, c.dir, -5), c.dir, {});
        float r, g, b, a;
        map.fGetPixelAsFloats(c.row, c.col, r, g, b, a);
        // Reflectivity 0.5 of the texel, with no ambient, at alpha 1.
        expectColor(s.color, 0.5f * r, 0.5f * g, 0.5f * b, 1.0f, c.name);
        EXPECT_EQ(s.record.reflectionMapped, 1) << c.name;
    }
}

TEST(Trace, AreaLightSamplesDrawThreeRandsEach)
{
    Scene scene;
    Material m;
    m.ambient = 0.1f;
    m.diffuse = 0.7f;
    scene.quad(m, 5, 5, {0, 0, 0});
    vornLight light = pointLight({0, 0, -10});
    // A non-zero radius makes the light sampled by area instead of as a point.
    light.radius = 0.5f;

    srand(11);
    std::vector<int> sequence;
    for (int i = 0; i < 13; ++i)
        sequence.push_back(rand());

    srand(11);
    const Shot s = shoot(scene, {0, 0, -10}, {0, 0, 1}, {light}, Options_info(), 4);
    // Four samples take three rand values each, so the next value is the 13th of the reference
    // sequence.
    EXPECT_EQ(rand(), sequence[12]) << "4 samples draw 12 values";
    EXPECT_EQ(s.record.areaLightSampled, 1);
    // Area lights add light but leave litCount at 0.
    EXPECT_EQ(s.record.litCount, 0) << "area lights are not counted";

    srand(11);
    // With zero samples no value is drawn and only the ambient term remains, yet the record still
    // marks the light as sampled.
    const Shot none = shoot(scene, {0, 0, -10}, {0, 0, 1}, {light}, Options_info(), 0);
    EXPECT_EQ(rand(), sequence[0]) << "no samples, no draws";
    EXPECT_EQ(none.record.areaLightSampled, 1);
    expectColor(none.color, kBlue.r * 0.1f, kBlue.g * 0.1f, kBlue.b * 0.1f, 1, "no samples");
}

TEST(Trace, SmallFarAreaLightApproachesThePointLight)
{
    Scene scene;
    Material m;
    m.ambient = 0.1f;
    m.diffuse = 0.7f;
    scene.quad(m, 5, 5, {0, 0, 0});
    vornLight light = pointLight({0, 0, -10}, kWhite, 1);
    light.radius = 0.5f;
    srand(3);
    const Shot s = shoot(scene, {0, 0, -10}, {0, 0, 1}, {light}, Options_info(), 256);
    // Every sample direction lies within 3 degrees of the normal.
    const float full = 0.1f + 0.7f;
    EXPECT_NEAR(s.color.r, kBlue.r * full, 0.002f);
    EXPECT_NEAR(s.color.b, kBlue.b * full, 0.002f);
    // Samples off the normal only lose light, so the result never exceeds the point-light value.
    EXPECT_LE(s.color.b, kBlue.b * full + 1e-6f);
}

TEST(Trace, MinifiedLookupAveragesTheCoveredTexels)
{
    // A 4 x 4 texture on a quad seen head on through its centre (u = v = 0.5).
    CVornImageMap texture;
    texture.fAllocMem(4, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            texture.fSetPixelFromFloats(r, c, r / 4.0f, c / 4.0f, (r * 4 + c) / 16.0f, 1.0f);
    Scene scene;
    objct* q = scene.quad(Material(), 1, 1, {0, 0, 0}, 0.0f, &texture, texStandard);
    scene.close();

    // The other three corners saw u, v within 0.25 of the traced one.
    auto corner = [&](float u, float v) {
        Trace_info t;
        t.objectId = q->id;
        t.minifiable = 1;
        t.hitU = u;
        t.hitV = v;
        return t;
    };
    // u runs 0.3..0.5 and v 0.5..0.7, within the 0.25 spread the minifying check allows.
    Trace_info topLeft = corner(0.3f, 0.7f), topRight = corner(0.5f, 0.7f),
               bottomLeft = corner(0.3f, 0.5f);
    Options_info options;
    // The box mean applies only with anti-aliasing on; split on object edges requires the corners
    // to share the object, which they do.
    options.aaLevels = 1;
    options.splitOnObjectEdges = 1;
    vornRay ray = {{0, 0, -5}, {0, 0, 1}};
    vornColor color;
    Trace_info record;
    trace(&ray, &color, 0, nullptr, 0, 0, scene.list, 1, 0.0f, 1, 0.0f, options, topLeft,
          topRight, bottomLeft, record);

    // Columns trunc(4u) 1..2, rows trunc(4(1 - v)) 1..2.
    float sum[4] = {0, 0, 0, 0};
    for (int c = 1; c <= 2; ++c)
        for (int r = 1; r <= 2; ++r) {
            float p[4];
            texture.fGetPixelAsFloats(r, c, p[0], p[1], p[2], p[3]);
            for (int i = 0; i < 4; ++i)
                sum[i] += p[i];
        }
    expectColor(color, sum[0] / 4, sum[1] / 4, sum[2] / 4, sum[3] / 4, "box mean");
    EXPECT_EQ(record.minified, 1);
    // The minified lookup must leave the object's texMode as it found it.
    EXPECT_EQ(q->texMode, texStandard) << "the mode is restored";
    float t[4];
    // Centre u = v = 0.5 maps to texel (2, 2), which the record keeps as shaderColor.
    texture.fGetPixelAsFloats(2, 2, t[0], t[1], t[2], t[3]);
    expectColor(record.shaderColor, t[0], t[1], t[2], t[3], "first lookup kept");

    // Without anti-aliasing the plain lookup stands.
    options.aaLevels = 0;
    trace(&ray, &color, 0, nullptr, 0, 0, scene.list, 1, 0.0f, 1, 0.0f, options, topLeft,
          topRight, bottomLeft, record);
    expectColor(color, t[0], t[1], t[2], t[3], "plain lookup");
    EXPECT_EQ(record.minified, 0);
}

// ---------------------------------------------------------------------------
// Frame loop

TEST(RayTrace, ShadowOfASphereOnAQuad)
{
    // Light along normalize(1, 0, -1): the sphere at z = -2 shadows the
    // floor around x = -2.
    Scene scene;
    Material m;
    m.ambient = 0.1f;
    m.diffuse = 0.7f;
    scene.quad(m, 10, 10, {0, 0, 0});
    // Seen along the light direction from the floor point (-2, 0, 0), the path passes the sphere's
    // centre at (0, 0, -2), so that point is shadowed; (2, 0, 0) is not.
    scene.sphere(m, 1.0f, {0, 0, -2});
    scene.close();
    vornLight light = pointLight(unit(1, 0, -1), kWhite, 1);
    light.lightType = lightDirectional;
    Camera_info camera = orthoCamera(9, 9, -4, 4, 4, -4);  // pixel (r, c) at (c - 4, 4 - r)
    CVornImageMap map;
    map.fAllocMem(9, 9);
    // rayTrace returns 0 when it finishes without an abort.
    EXPECT_EQ(rayTrace(&camera, &light, 1, 1, map, scene.list, Options_info()), 0);

    // Ambient 0.1 plus N.L 0.7071 times diffuse 0.7 for the sunny pixel.
    const float lit = 0.1f + 0.70710678f * 0.7f;
    const Pixel shadowed = pixelAt(map, 4, 2);
    const Pixel sunny = pixelAt(map, 4, 6);
    EXPECT_NEAR(shadowed.b, toByte(kBlue.b * 0.1f), 1);
    EXPECT_NEAR(sunny.b, toByte(kBlue.b * lit), 1);
    EXPECT_EQ(shadowed.a, 255);
    EXPECT_EQ(sunny.a, 255);
}

TEST(RayTrace, WithoutAntiAliasingPixelCentresSpanTheWindow)
{
    // Small spheres at the window's top-left and bottom-right corners.
    Scene scene;
    // With this window only the pixels at (0, 0) and (3, 4) are centred on a sphere of radius 0.1;
    // every other pixel misses.
    scene.sphere(Material(), 0.1f, {-2, 2, 0});
    scene.sphere(Material(), 0.1f, {2, -2, 0});
    scene.close();
    Camera_info camera = orthoCamera(5, 4, -2, 2, 2, -2);
    CVornImageMap map;
    map.fAllocMem(5, 4);
    rayTrace(&camera, nullptr, 0, 0, map, scene.list, Options_info());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            const bool corner = (r == 0 && c == 0) || (r == 3 && c == 4);
            const Pixel p = pixelAt(map, r, c);
            EXPECT_EQ(p.a, corner ? 255 : 0) << r << "," << c;
            EXPECT_EQ(p.b, corner ? toByte(kBlue.b) : 0) << r << "," << c;
        }
}

TEST(RayTrace, OnePixelWideOrHighLooksThroughTheMiddle)
{
    struct Case {
        int width, height, row, col;  // the pixel on the window's centre
    };
    // A single pixel, a single column or a single row: each must look through the window's centre,
    // where the sphere is.
    const Case cases[] = {{1, 1, 0, 0}, {1, 5, 2, 0}, {5, 1, 0, 2}};
    for (const Case& c : cases) {
        Scene scene;
        scene.sphere(Material(), 0.5f, {0, 0, 0});
        scene.close();
        Camera_info camera = orthoCamera(c.width, c.height, -2, 2, 2, -2);
        CVornImageMap map;
        map.fAllocMem(c.width, c.height);
        rayTrace(&camera, nullptr, 0, 0, map, scene.list, Options_info());
        for (int r = 0; r < c.height; ++r)
            for (int col = 0; col < c.width; ++col) {
                const bool centre = r == c.row && col == c.col;
                const Pixel p = pixelAt(map, r, col);
                EXPECT_EQ(p.a, centre ? 255 : 0) << c.width << "x" << c.height << " " << r << "," << col;
                EXPECT_EQ(p.g, centre ? toByte(kBlue.g) : 0);
            }
    }
}

TEST(RayTrace, AntiAliasingOverBackgroundTracesTheGridOnly)
{
    Scene scene;
    scene.sphere(Material(), 1.0f, {10, 0, 0});
    scene.close();
    Camera_info camera = orthoCamera(6, 4, -1, 1, 1, -1);  // the sphere lies outside
    CVornImageMap map;
    map.fAllocMem(6, 4);
    // Filled with 99 so the check below shows every pixel was cleared to zero, not left alone.
    fillMap(map, 99);
    Options_info options;
    options.aaLevels = 1;
    resetCounters();
    rayTrace(&camera, nullptr, 0, 0, map, scene.list, options);
    // Anti-aliasing traces the (width + 1) x (height + 1) corner grid, 7 x 5 here; corners that
    // all miss never split the pixel, so nothing more is traced.
    EXPECT_EQ(traceCounters().primaryRays, 7 * 5);
    EXPECT_EQ(traceCounters().secondaryRays, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) {
            const Pixel p = pixelAt(map, r, c);
            EXPECT_EQ(p.r + p.g + p.b + p.a, 0) << r << "," << c;
        }
}

TEST(RayTrace, CornerCoverageOfASplitPixel)
{
    // One row of four pixels over x 0..4, y 0..1: grid corners at integer x,
    // sub-corners of a split at half-integers. A quad covers the corner
    // columns inside [x0, x1].
    struct Case {
        const char* name;
        float x0, x1;
        float opacity;
        int col;
        float rgbScale;  // of the quad's colour
        int alpha;
    };
    // The rows fit a pixel counting its middle and right corner columns: the right alone gives
    // alpha 127, both give 255, and a quad on x = 2 counts for pixel 1 but not for pixel 2, whose
    // left column it is.
    const Case cases[] = {
        {"right column only", 1.9f, 2.1f, 1.0f, 1, 1.0f, 127},
        {"left column counts for the neighbour", 1.9f, 2.1f, 1.0f, 2, 0.0f, 0},
        {"middle and right columns", 1.4f, 2.1f, 1.0f, 1, 1.0f, 255},
        {"whole pixel", -1.0f, 5.0f, 1.0f, 1, 1.0f, 255},
        {"whole pixel, half transparent", -1.0f, 5.0f, 0.5f, 1, 0.25f, 127},
        {"background", 1.9f, 2.1f, 1.0f, 0, 0.0f, 0},
    };
    for (const Case& c : cases) {
        Scene scene;
        Material m;
        m.opacity = c.opacity;
        // Half extents and centre chosen so the quad spans x0..x1 and covers the whole row in y.
        scene.quad(m, 0.5f * (c.x1 - c.x0), 5.0f, {0.5f * (c.x0 + c.x1), 0.5f, 0});
        scene.close();
        Camera_info camera = orthoCamera(4, 1, 0, 4, 1, 0);
        CVornImageMap map;
        map.fAllocMem(4, 1);
        Options_info options;
        options.aaLevels = 1;
        options.colorThreshold = 0.1f;
        rayTrace(&camera, nullptr, 0, 0, map, scene.list, options);
        const Pixel p = pixelAt(map, 0, c.col);
        EXPECT_EQ(p.a, c.alpha) << c.name;
        EXPECT_NEAR(p.r, toByte(kBlue.r * c.rgbScale), 1) << c.name;
        EXPECT_NEAR(p.b, toByte(kBlue.b * c.rgbScale), 1) << c.name;
    }
}

TEST(RayTrace, SplitOnObjectEdges)
{
    // Two quads of one material meet at x = 1.5, inside pixel 1.
    for (int split : {0, 1}) {
        Scene scene;
        // The first quad spans x -1..1.5 and the second 1.5..5, so both have the same colour and
        // only splitting on object edges sees the boundary.
        scene.quad(Material(), 1.25f, 5.0f, {0.25f, 0.5f, 0});
        scene.quad(Material(), 1.75f, 5.0f, {3.25f, 0.5f, 0});
        scene.close();
        Camera_info camera = orthoCamera(4, 1, 0, 4, 1, 0);
        CVornImageMap map;
        map.fAllocMem(4, 1);
        Options_info options;
        options.aaLevels = 2;
        options.colorThreshold = 0.1f;
        options.splitOnObjectEdges = split;
        resetCounters();
        rayTrace(&camera, nullptr, 0, 0, map, scene.list, options);
        // Grid 5 x 2; a split at the edge adds 5 corners and a second level 5
        // in each of the two quadrants that still straddle it.
        EXPECT_EQ(traceCounters().primaryRays, split ? 10 + 5 + 10 : 10) << split;
        // Both quads are opaque and cover pixel 1, so it is fully covered whether or not it was
        // split.
        EXPECT_EQ(pixelAt(map, 0, 1).a, 255);
    }
}

TEST(RayTrace, CullingPositionOfPrimaryRays)
{
    // A box on screen above row 3 (2 pixels of slack): rays whose culling
    // row is 5 or more skip it. Grid corners are culled one row and column
    // up and left of where they look; sub-corners where they look.
    for (int aa : {0, 1}) {
        Scene scene;
        scene.quad(Material(), 100, 100, {0, 0, 0});
        // The wrapper of a quad holds a vornBox, whose visibility flags and screen bounds are set
        // by hand here.
        vornBox* box = static_cast<vornBox*>(scene.lastWrapper->geometry);
        box->allVisible = 1;
        box->noneVisible = 0;
        box->screenRowMin = -100.0f;
        box->screenRowMax = 3.0f;
        box->screenColMin = -100.0f;
        box->screenColMax = 100.0f;
        scene.close();
        Camera_info camera = orthoCamera(4, 8, -1, 1, 1, -1);
        CVornImageMap map;
        map.fAllocMem(4, 8);
        Options_info options;
        options.aaLevels = aa;
        options.colorThreshold = 0.1f;
        rayTrace(&camera, nullptr, 0, 0, map, scene.list, options);
        // Rows at or above 4 still find the quad; row 5 and below are culled, with or without
        // anti-aliasing.
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(pixelAt(map, r, 2).a, r <= 4 ? 255 : 0) << "aa " << aa << " row " << r;
    }
}

// A full-window opaque quad, rendered over a region into a 16 x 16 map that
// held 7s.
struct RegionRender {
    CVornImageMap map;
    // What rayTrace returned: 0 unless the abort callback stopped it.
    int result;
    RegionRender(int aaLevels, float rowMin, float rowMax, float colMin, float colMax,
                 int (*abortCallback)() = nullptr)
    {
        Scene scene;
        scene.quad(Material(), 100, 100, {0, 0, 0});
        scene.close();
        Camera_info camera = orthoCamera(16, 16, -1, 1, 1, -1);
        // Without regionValid the region bounds below are not used.
        camera.regionValid = 1;
        camera.regionRowMin = rowMin;
        camera.regionRowMax = rowMax;
        camera.regionColMin = colMin;
        camera.regionColMax = colMax;
        map.fAllocMem(16, 16);
        fillMap(map, 7);
        Options_info options;
        options.aaLevels = aaLevels;
        options.colorThreshold = 0.1f;
        options.abortCallback = abortCallback;
        result = rayTrace(&camera, nullptr, 0, 0, map, scene.list, options);
    }
};

TEST(RayTrace, RenderRegionAndItsBounds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int aaLevels;
        float rowMin, rowMax, colMin, colMax;
        int row0, row1, col0, col1;  // pixels written, inclusive; row0 > row1: none
    };
    // Bounds are truncated to whole pixels: rows 10.7..12.2 write rows 10..12 and columns 3..6.5
    // write 3..6. Anti-aliasing writes one row and column earlier too. NaN, an end before the
    // start, or a start at infinity write nothing.
    const Case cases[] = {
        {"inside", 0, 10.7f, 12.2f, 3.0f, 6.5f, 10, 12, 3, 6},
        {"inside, anti-aliased: one more row and column before", 1, 10.7f, 12.2f, 3.0f, 6.5f, 9,
         12, 2, 6},
        {"beyond every edge", 0, -5.0f, 1e30f, -inf, inf, 0, 15, 0, 15},
        {"beyond every edge, anti-aliased", 2, -5.0f, 1e30f, -1e30f, 40.0f, 0, 15, 0, 15},
        {"not a number", 0, nan, nan, nan, nan, 1, 0, 1, 0},
        {"end before start", 1, 8.0f, 2.0f, 0.0f, 15.0f, 1, 0, 1, 0},
        {"start past the image", 0, inf, inf, 0.0f, 15.0f, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        RegionRender render(c.aaLevels, c.rowMin, c.rowMax, c.colMin, c.colMax);
        EXPECT_EQ(render.result, 0) << c.name;
        int wrong = 0;
        for (int r = 0; r < 16; ++r)
            for (int col = 0; col < 16; ++col) {
                const bool inside = r >= c.row0 && r <= c.row1 && col >= c.col0 && col <= c.col1;
                const Pixel p = pixelAt(render.map, r, col);
                const Pixel want = inside ? Pixel{toByte(kBlue.r), toByte(kBlue.g), toByte(kBlue.b), 255}
                                          : Pixel{0, 0, 0, 0};
                // Pixels outside the region read as zero, not as the 7s fillMap put there.
                if (p.r != want.r || p.g != want.g || p.b != want.b || p.a != want.a)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

int gPolls = 0;
int gAllowedPolls = 0;
// Answers 0 (go on) for the first gAllowedPolls polls and 1 (abort) after that, so 0 allowed
// aborts at the first poll.
int abortAfterAllowed()
{
    ++gPolls;
    return gPolls > gAllowedPolls ? 1 : 0;
}
int gRegionPolls = 0;
// Aborts at the first poll, so any poll at all would show up in gRegionPolls and in the result.
int countPollsAndAbort()
{
    ++gRegionPolls;
    return 1;
}

TEST(RayTrace, RegionOutsideTheImageTracesAndPollsNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Region {
        const char* name;
        float rowMin, rowMax, colMin, colMax;
    };
    // Image rows and columns run 0..15, so "just below" at 16..16.5 misses the image as well.
    const Region regions[] = {
        {"above", -50.0f, -10.0f, 0.0f, 15.0f},
        {"below", 20.0f, 30.0f, 0.0f, 15.0f},
        {"just below", 16.0f, 16.5f, 0.0f, 15.0f},
        {"left", 0.0f, 15.0f, -50.0f, -10.0f},
        {"right", 0.0f, 15.0f, 20.0f, 30.0f},
        {"not a number", nan, nan, nan, nan},
    };
    for (int aa = 0; aa <= 4; ++aa) {
        for (const Region& c : regions) {
            SCOPED_TRACE(::testing::Message() << c.name << ", aa " << aa);
            gRegionPolls = 0;
            resetCounters();
            RegionRender render(aa, c.rowMin, c.rowMax, c.colMin, c.colMax,
                                      countPollsAndAbort);
            // No poll means no abort, so the result stays 0.
            EXPECT_EQ(render.result, 0);
            EXPECT_EQ(gRegionPolls, 0);
            EXPECT_EQ(traceCounters().primaryRays, 0);
            int written = 0;
            for (int r = 0; r < 16; ++r)
                for (int col = 0; col < 16; ++col) {
                    const Pixel p = pixelAt(render.map, r, col);
                    written += p.r || p.g || p.b || p.a;
                }
            EXPECT_EQ(written, 0) << "the map is cleared and stays so";
        }
    }
}


TEST(RayTrace, AbortStopsBeforeTheRowItIsPolledAt)
{
    // 30 rows: the poll comes before rows 0, 10 and 20 (corner rows with
    // anti-aliasing; corner row 10 would close pixel row 9); 12 rows: every
    // 5 rows.
    struct Case {
        const char* name;
        int height;
        int aaLevels;
        int allowedPolls;
        int result;
        int rowsWritten;
        int polls;
    };
    // With one allowed poll the second poll aborts: at pixel row 10 without anti-aliasing (10 rows
    // written), or at corner row 10 with it, which stops pixel row 9 from being closed (9 rows).
    // The anti-aliased full run polls once more, before corner row 30.
    const Case cases[] = {
        {"at once", 30, 0, 0, 1, 0, 1},
        {"at once, anti-aliased", 30, 1, 0, 1, 0, 1},
        {"at row 10", 30, 0, 1, 1, 10, 2},
        {"at corner row 10", 30, 1, 1, 1, 9, 2},
        {"never", 30, 0, 100, 0, 30, 3},
        {"never, anti-aliased", 30, 1, 100, 0, 30, 4},  // corner rows 0, 10, 20, 30
        {"at row 5 of 12", 12, 0, 1, 1, 5, 2},
        {"never, 12 rows", 12, 0, 100, 0, 12, 3},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.quad(Material(), 100, 100, {0, 0, 0});
        scene.close();
        Camera_info camera = orthoCamera(4, c.height, -1, 1, 1, -1);
        CVornImageMap map;
        map.fAllocMem(4, c.height);
        fillMap(map, 7);
        Options_info options;
        options.aaLevels = c.aaLevels;
        options.abortCallback = abortAfterAllowed;
        gPolls = 0;
        gAllowedPolls = c.allowedPolls;
        resetCounters();
        // 1 on an abort, 0 after a full render.
        EXPECT_EQ(rayTrace(&camera, nullptr, 0, 0, map, scene.list, options), c.result) << c.name;
        EXPECT_EQ(gPolls, c.polls) << c.name;
        // An abort at the first poll comes before any ray.
        if (c.allowedPolls == 0) {
            EXPECT_EQ(traceCounters().primaryRays, 0) << c.name;
        }
        for (int r = 0; r < c.height; ++r) {
            const Pixel p = pixelAt(map, r, 1);
            // Rows after an abort keep the 7s from fillMap.
            EXPECT_EQ(p.a, r < c.rowsWritten ? 255 : 7) << c.name << " row " << r;
        }
    }
}

TEST(RayTrace, EmptyImageTracesNothing)
{
    Scene scene;
    scene.quad(Material(), 100, 100, {0, 0, 0});
    scene.close();
    for (int aa : {0, 1}) {
        for (int w : {0, 3}) {
            // One dimension is 0 in each case, and the map is never allocated.
            Camera_info camera = orthoCamera(w, w == 0 ? 3 : 0, -1, 1, 1, -1);
            CVornImageMap map;
            Options_info options;
            options.aaLevels = aa;
            resetCounters();
            EXPECT_EQ(rayTrace(&camera, nullptr, 0, 0, map, scene.list, options), 0);
            EXPECT_EQ(traceCounters().primaryRays, 0);
        }
    }
}

TEST(RayTrace, NormalisesTheCameraUpInPlace)
{
    Scene scene;
    scene.close();
    Camera_info camera = orthoCamera(2, 2, -1, 1, 1, -1);
    // Length 3 along y; after rayTrace the camera's own up is unit length.
    camera.up = {0, 3, 0};
    CVornImageMap map;
    map.fAllocMem(2, 2);
    rayTrace(&camera, nullptr, 0, 0, map, scene.list, Options_info());
    EXPECT_FLOAT_EQ(camera.up.y, 1.0f);
}

}  // namespace
