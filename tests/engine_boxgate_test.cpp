// The box gate of the intersection walk: the slab test answers as the
// axis-by-axis test with its early exits would, on awkward rays too, and
// the walk's ray kept between sibling boxes never stands in for a ray made
// by another matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/intersect.h"
#include "engine/math.h"
#include "engine/primitives.h"
#include "engine/scene.h"
#include "tests/support/scene_fixture.h"

namespace {

// The slab test as first written: an axis at a time, leaving at the first
// sign of a miss.
bool referenceMeets(const vornRay& r, const float lo[3], const float hi[3]) {
    const float o[3] = {r.origin.x, r.origin.y, r.origin.z};
    const float d[3] = {r.dir.x, r.dir.y, r.dir.z};
    float tNear = -INFINITY;
    float tFar = INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] == 0.0f) {
            if (!(lo[axis] <= o[axis] && o[axis] <= hi[axis])) return false;
        } else {
            float t1 = (lo[axis] - o[axis]) / d[axis];
            float t2 = (hi[axis] - o[axis]) / d[axis];
            if (t1 > t2) {
                float s = t1;
                t1 = t2;
                t2 = s;
            }
            if (t1 > tNear) tNear = t1;
            if (t2 < tFar) tFar = t2;
        }
        if (tNear > tFar) return false;
        if (tFar < 0.0f) return false;
    }
    return true;
}

bool meets(const vornRay& r, const float lo[3], const float hi[3]) {
    return rayMeetsBox(&r, lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
}

// The flat walk's form: the ray made ready once, the box's six bounds in a row.
bool slabMeets(const vornRay& r, const float lo[3], const float hi[3]) {
    SlabRay slab;
    slab.set(r);
    const float box[6] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
    return slab.meets(box);
}

TEST(BoxGate, SlabTestCases) {
    const float inf = INFINITY;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    struct Case {
        vornRay ray;
        bool hit;
    } cases[] = {
        {{{0, 0, -5}, {0, 0, 1}}, true},           // straight in
        {{{0, 0, 5}, {0, 0, 1}}, false},           // box behind
        {{{0, 0, 0}, {1, 2, 3}}, true},            // origin inside
        {{{1, 1, -5}, {0, 0, 1}}, true},           // along an edge
        {{{1.0001f, 0, -5}, {0, 0, 1}}, false},    // parallel, just outside
        {{{-3, -3, -3}, {1, 1, 1}}, true},         // through two corners
        {{{-3, -1, -3}, {1, 0, 1}}, true},         // grazing a face
        {{{-2, 0, 0}, {1, 1, 0}}, true},           // touching an edge at one point
        {{{-2.01f, 0, 0}, {1, 1, 0}}, false},      // passing it
        {{{0, 0, 1}, {0, 0, 1}}, true},            // leaving from the face
        {{{0, 0, -5}, {0, 0, inf}}, true},         // infinite direction
        {{{0, 0, -5}, {nan, 0, 1}}, true},         // a NaN axis sets no limit
        {{{nan, 0, -5}, {0, 0, 1}}, false},        // NaN origin on a parallel axis
        {{{0, 0, -5}, {0, 0, 0}}, false},          // no direction, outside
        {{{0, 0, 0}, {0, 0, 0}}, true},            // no direction, inside
        {{{-0.0f, 0, -5}, {-0.0f, 0, 1}}, true},   // negative zeros
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ray.origin.x << " " << c.ray.origin.y << " "
                                        << c.ray.origin.z << " / " << c.ray.dir.x << " "
                                        << c.ray.dir.y << " " << c.ray.dir.z);
        EXPECT_EQ(referenceMeets(c.ray, lo, hi), c.hit);
        EXPECT_EQ(meets(c.ray, lo, hi), c.hit);
        EXPECT_EQ(slabMeets(c.ray, lo, hi), c.hit);
    }
}

// Components drawn from values that sit on the box, just beside it, at the
// ends of the float range and beyond it, so that ties, zeros of both signs,
// infinities and NaN meet in every combination; both forms of the test.
TEST(BoxGate, SlabTestAgreesWithTheReference) {
    const float inf = INFINITY;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -3.0f, 0.5f, 1.0000001f,
                            0.99999994f, 1e-30f, -1e-30f, 1e-45f, 3e38f, -3e38f, inf, -inf,
                            nan, 0.1f, -0.7f, 7.0f};
    const int n = sizeof values / sizeof values[0];
    std::srand(7);
    auto pick = [&] { return values[std::rand() % n]; };
    int hits = 0;
    for (int i = 0; i < 400000; ++i) {
        const vornRay r = {{pick(), pick(), pick()}, {pick(), pick(), pick()}};
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = pick();
            hi[a] = pick();
        }
        const bool want = referenceMeets(r, lo, hi);
        hits += want;
        const auto where = [&] {
            return testing::Message()
                   << "ray " << r.origin.x << " " << r.origin.y << " " << r.origin.z << " / "
                   << r.dir.x << " " << r.dir.y << " " << r.dir.z << " box " << lo[0] << ".."
                   << hi[0] << " " << lo[1] << ".." << hi[1] << " " << lo[2] << ".." << hi[2];
        };
        ASSERT_EQ(meets(r, lo, hi), want) << where();
        ASSERT_EQ(slabMeets(r, lo, hi), want) << where();
    }
    EXPECT_GT(hits, 1000);  // both answers were exercised
}

// Sibling nodes moved sideways, each with a wrapped quad; the ray along +z
// at x = 3 meets only the quads whose nodes sit at x = 3. Neighbours share
// or do not share their node matrix in every order, in both kinds of
// wrapper (with own matrices and without), so a ray kept from one box and
// used for a box of another matrix would be seen.
TEST(BoxGate, SiblingBoxesUseTheirOwnNodeMatrices) {
    SceneFixture sc;
    CObjectList& list = sc.list;
    const vornColor white{1, 1, 1, 1};
    CObjectList::mAddSurface(&sc.surfaces, "s", 0.2f, 0.8f, 0, 1, 1, 0, white, 4, 1, 0, nullptr,
                             0, nullptr);
    list.mOpenNode();
    const float xs[] = {3, 3, 0, 3, -3, 3, 3, 0, 0};
    std::vector<float> expected;
    for (int i = 0; i < 9; ++i) {
        SObj* node = list.mOpenNode();
        matTranslate(node->localMatrices().forward, xs[i], 0, 0, 1);
        matTranslate(node->localMatrices().inverse, -xs[i], 0, 0, 0);
        node->isIdentity = 0;
        // Odd ones place the quad by their own matrices, even ones do not.
        const float z = 1.0f + static_cast<float>(i);
        vornQuad* q = CObjectList::mAddQuad(&sc.quads, "q", 0.5f, 0.5f, true);
        const float tx[1] = {0}, ty[1] = {0}, tz[1] = {z};
        objct* o = list.mAddObject(q, objQuad, "s", (i & 1) ? "t" : "", tx, ty, tz,
                                   (i & 1) ? 1 : 0, nullptr, sc.surfaces, nullptr, nullptr,
                                   nullptr, sc.quads, nullptr, &sc.boxes, nullptr, nullptr,
                                   &sc.objects, 0, nullptr, false);
        if (!(i & 1)) {
            // Without own matrices the quad sits at z = 0 of its node: move
            // the node instead.
            matTranslate(node->localMatrices().forward, 0, 0, z, 1);
            matTranslate(node->localMatrices().inverse, 0, 0, -z, 0);
        }
        list.mAddObj(o);
        list.mCloseNode();
        if (xs[i] == 3) expected.insert(expected.begin(), z + 5.0f);  // newest first
    }
    list.mCloseNode();

    for (int pass = 0; pass < 2; ++pass) {  // computing the caches, then reading them
        vornRay ray{{3, 0, -5}, {0, 0, 1}};
        vornIntersection hits[kMaxIntersections];
        const int count = findAllIntersections(&ray, hits, 1, list, -1, 0, 0, 0);
        std::vector<float> got;
        for (int i = 0; i < count; ++i) got.push_back(hits[i].t);
        EXPECT_EQ(got, expected) << "pass " << pass;
    }
}

TEST(BoxGate, PointerPopReturnsEntriesInReverse) {
    CStack stack;
    EXPECT_EQ(stack.mPopPointer(), nullptr);
    std::vector<int> items(450);
    for (int& i : items) stack.mPush(&i);  // grows at 200, 300 and 400
    EXPECT_EQ(stack.capacity, 500);
    for (int k = 449; k >= 0; --k) ASSERT_EQ(stack.mPopPointer(), &items[k]);
    EXPECT_FALSE(stack.mHasData());
    EXPECT_EQ(stack.mPopPointer(), nullptr);
}

}  // namespace
