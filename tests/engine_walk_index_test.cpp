// The flat walk of a render against the tree walk: on random trees (node
// transforms, own matrices, culling boxes enabled or not with screen
// rectangles, long runs of sibling boxes, objects placed twice, static mode)
// every ray must meet the same objects at the same t in the same order and
// leave the same matrices in the objects it hits. Boxes repeat or widen the
// box above them, and rays are aimed at box corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/intersect.h"
#include "engine/scene.h"
#include "tests/support/scene_fixture.h"

namespace {

struct RandomScene : SceneFixture {
    std::mt19937 rng;
    std::vector<objct*> placed;  // objects already in the tree, to place again
    std::vector<vornBox*> around;  // the culling boxes above the node being made
    std::vector<vornPoint> corners;  // of every culling box, to aim rays at

    explicit RandomScene(unsigned seed) : rng(seed) {
        const vornColor white{1, 1, 1, 1};
        CObjectList::mAddSurface(&surfaces, "surf0", 0.2f, 0.8f, 0, 1, 1, 0, white, 4, 1, 0,
                                 nullptr, 0, nullptr);
    }

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    objct* add(void* record, int type, bool moved) {
        const float xs[2] = {uniform(-3, 3), uniform(-40, 40)};
        const float ys[2] = {uniform(-3, 3), uniform(-40, 40)};
        const float zs[2] = {uniform(-3, 3), uniform(-40, 40)};
        return list.mAddObject(record, type, "surf0", moved ? "tz" : "", xs, ys, zs, moved ? 2 : 0,
                               nullptr, surfaces, spheres, polygons, triangles, quads, cylinders,
                               &boxes, cones, disks, &objects, 0, nullptr, false);
    }

    objct* shape() {
        const bool moved = pick(2) == 0;
        switch (pick(5)) {
            case 0:
                return add(CObjectList::mAddSphere(&spheres, "s", uniform(0.2f, 1.5f), 1.0f, true),
                           objSphere, moved);
            case 1:
                return add(CObjectList::mAddQuad(&quads, "q", uniform(0.3f, 2), uniform(0.3f, 2), true),
                           objQuad, moved);
            case 2:
                return add(CObjectList::mAddDisk(&disks, "d", uniform(0.3f, 2), true), objDisk, moved);
            case 3:
                return add(CObjectList::mAddCylinder(&cylinders, "c", uniform(0.2f, 1), 1.0f, -1.0f, true),
                           objCylinder, moved);
            default: {
                const float x = uniform(-3, 3), y = uniform(-3, 3), z = uniform(-3, 3);
                const vornPoint v[4] = {{x, y, z}, {x + 1, y, z + 0.3f}, {x + 1, y + 1, z}, {x, y + 1, z}};
                return add(CObjectList::mAddPolygon(&polygons, "p", v, 4, nullptr, nullptr, true),
                           objPolygon, moved);
            }
        }
    }

    // v as it is, or moved a little outwards (away > 0) or inwards.
    float nudge(float v, float away) {
        const int how = pick(3);
        return how == 0 ? v : v + (how == 1 ? away : -away) * uniform(0, 0.5f);
    }

    // A culling box, maybe disabled, maybe with a screen rectangle; now and
    // then (always when copy) the box above it again, as it is, widened or
    // narrowed, as a relief mesh's cell boxes and faces repeat the box of
    // their grid cell.
    objct* cullingBox(bool copy = false) {
        const float x = uniform(-4, 4), y = uniform(-4, 4), z = uniform(-4, 4);
        vornBox* b = CObjectList::mAddBox(&boxes, "b", x - uniform(0, 4), x + uniform(0, 4),
                                          y - uniform(0, 4), y + uniform(0, 4), z - uniform(0, 4),
                                          z + uniform(0, 4), true);
        b->enabled = pick(5) != 0;
        b->allVisible = pick(3) != 0;
        b->noneVisible = pick(4) == 0;
        b->screenRowMin = uniform(0, 50);
        b->screenRowMax = b->screenRowMin + uniform(0, 30);
        b->screenColMin = uniform(0, 50);
        b->screenColMax = b->screenColMin + uniform(0, 30);
        if (!around.empty() && (copy || pick(2) == 0)) {
            const vornBox* a = around.back();
            b->xMin = nudge(a->xMin, -1); b->xMax = nudge(a->xMax, 1);
            b->yMin = nudge(a->yMin, -1); b->yMax = nudge(a->yMax, 1);
            b->zMin = nudge(a->zMin, -1); b->zMax = nudge(a->zMax, 1);
            b->screenRowMin = nudge(a->screenRowMin, -5);
            b->screenRowMax = nudge(a->screenRowMax, 5);
            b->screenColMin = nudge(a->screenColMin, -5);
            b->screenColMax = nudge(a->screenColMax, 5);
            if (pick(2) == 0) {
                b->enabled = a->enabled;
                b->allVisible = a->allVisible;
                b->noneVisible = a->noneVisible;
            }
        }
        for (int k = 0; k < 8; ++k)
            corners.push_back({k & 1 ? b->xMax : b->xMin, k & 2 ? b->yMax : b->yMin,
                               k & 4 ? b->zMax : b->zMin});
        objct* o = add(b, objBox, false);
        o->type = objBoundingBox;
        return o;
    }

    void node(int depth, bool copyBox = false) {
        SObj* n = list.mOpenNode();
        const int what = pick(10);
        objct* object = nullptr;
        if (copyBox) {
            object = cullingBox(true);
        } else if (what < 4) {
            object = shape();
        } else if (what < 7) {
            object = cullingBox();
        } else if (what == 7 && !placed.empty()) {
            object = placed[static_cast<size_t>(pick(static_cast<int>(placed.size())))];
        }
        if (object) placed.push_back(object);
        list.mAddObj(object);
        const bool box = object && object->type == objBoundingBox;
        if (box) around.push_back(static_cast<vornBox*>(object->geometry));
        if (!copyBox && pick(3) == 0) {
            const float x = uniform(-2, 2), y = uniform(-2, 2), z = uniform(-2, 2);
            matTranslate(n->localMatrices().forward, x, y, z, 1);
            matTranslate(n->localMatrices().inverse, -x, -y, -z, 0);
            const float a = uniform(-40, 40);
            matRotateY(n->localMatrices().forward, a, 1);
            matRotateY(n->localMatrices().normal, a, 1);
            matRotateY(n->localMatrices().inverse, -a, 0);
            n->isIdentity = pick(6) == 0;  // the flag, not the matrices, decides
        }
        if (depth < 4) {
            // Now and then a long run of plain wrapped shapes, as a wall of
            // tiles, or of boxes made from the one above them.
            const bool run = pick(6) == 0;
            const bool copies = run && box && pick(2) == 0;
            const int kids = run ? 8 + pick(20) : pick(4);
            for (int k = 0; k < kids; ++k) node(depth + 1, copies);
        }
        if (box) around.pop_back();
        list.mCloseNode();
    }
};

struct Walked {
    int count = 0;
    vornIntersection hits[kMaxIntersections];
    std::vector<float> matrices;  // nodeInverse, nodeNormal of each hit object
};

Walked walk(CObjectList& list, vornRay ray, int depth, int row, float rowF, float colF) {
    Walked w;
    w.count = findAllIntersections(&ray, w.hits, depth, list, row, rowF, 0, colF);
    for (int i = 0; i < w.count; ++i) {
        const objct* o = w.hits[i].object;
        w.matrices.insert(w.matrices.end(), o->nodeMatrices, o->nodeMatrices + 32);
    }
    return w;
}

std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// One ray both ways; the number of hits, or -1 when the walks differ.
int expectSameWalk(CObjectList& list, const vornRay& ray, int depth, int row, float rowF,
                   float colF) {
    const Walked tree = walk(list, ray, depth, row, rowF, colF);
    const CWalkIndex index(list);
    Walked flat;
    {
        const CWalkIndexScope scope(list, &index);
        flat = walk(list, ray, depth, row, rowF, colF);
    }
    EXPECT_EQ(tree.count, flat.count);
    if (tree.count != flat.count) return -1;
    bool same = true;
    for (int h = 0; h < tree.count; ++h) {
        EXPECT_EQ(tree.hits[h].object, flat.hits[h].object) << "hit " << h;
        EXPECT_EQ(bits(tree.hits[h].t), bits(flat.hits[h].t)) << "hit " << h;
        same = same && tree.hits[h].object == flat.hits[h].object &&
               bits(tree.hits[h].t) == bits(flat.hits[h].t);
    }
    const bool sameMatrices = tree.matrices.size() == flat.matrices.size() &&
                              (tree.matrices.empty() ||
                               std::memcmp(tree.matrices.data(), flat.matrices.data(),
                                           tree.matrices.size() * sizeof(float)) == 0);
    EXPECT_TRUE(sameMatrices);
    return same && sameMatrices ? tree.count : -1;
}

// Returns the number of hits seen, so that a caller can tell the rays met
// something.
int expectSameWalks(RandomScene& s, int rays) {
    int hitsSeen = 0;
    for (int i = 0; i < rays; ++i) {
        // Aimed into the scene, from outside it or from within.
        vornRay ray{{s.uniform(-8, 8), s.uniform(-8, 8), s.uniform(-30, -10)}, {}};
        if (s.pick(4) == 0) ray.origin.z = s.uniform(-4, 4);
        // Now and then at a box's corner, where a box and a larger one
        // around it meet the ray alike only if the test is exact.
        vornPoint target{s.uniform(-3, 3), s.uniform(-3, 3), s.uniform(-3, 3)};
        if (!s.corners.empty() && s.pick(3) == 0)
            target = s.corners[static_cast<size_t>(s.pick(static_cast<int>(s.corners.size())))];
        vecSub(&target, &ray.origin, &ray.dir);
        vecNormalize(&ray.dir);
        const int depths[] = {0, 0, 1, 2, -1, 3};
        const int depth = depths[s.pick(6)];
        const int row = s.pick(3) == 0 ? -1 : 5;
        const float rowF = s.uniform(-5, 85), colF = s.uniform(-5, 85);

        SCOPED_TRACE(testing::Message() << "ray " << i);
        const int hits = expectSameWalk(s.list, ray, depth, row, rowF, colF);
        if (hits < 0) return hitsSeen;
        hitsSeen += hits;
    }
    return hitsSeen;
}

// Random trees from seeds first..last, in static mode or not; every ray of
// each must walk alike both ways.
void expectSameWalksOnRandomTrees(unsigned first, unsigned last, bool staticMode) {
    int hits = 0;
    for (unsigned seed = first; seed <= last; ++seed) {
        SCOPED_TRACE(seed);
        RandomScene s(seed);
        s.list.mOpenNode();
        for (int k = 0; k < 6; ++k) s.node(1);
        s.list.mCloseNode();
        if (staticMode) {
            matTranslate(s.list.staticInverse, 0.5f, -0.25f, 1.0f, 0);
            matRotateX(s.list.staticInverse, 12.0f, 0);
            matRotateX(s.list.staticNormal, -12.0f, 1);
            s.list.staticTransforms = 1;
        }
        hits += expectSameWalks(s, 60);
    }
    EXPECT_GT(hits, static_cast<int>(last - first + 1) * 10) << "the rays should meet something";
}

TEST(WalkIndex, MeetsWhatTheTreeWalkMeetsOnRandomTrees) {
    expectSameWalksOnRandomTrees(1, 40, false);
}

TEST(WalkIndex, MeetsWhatTheTreeWalkMeetsInStaticMode) {
    expectSameWalksOnRandomTrees(100, 120, true);
}

// Boxes that repeat the box above them (a grid cell's box, its cell box,
// its faces' boxes) still cull primary rays by their own screen
// rectangles: narrower ones under a box with a rectangle, any under a box
// without one, and a run of them under the group box laid over the run; a
// disabled one culls them all.
TEST(WalkIndex, RepeatedBoxesCullByTheirOwnRectangles) {
    RandomScene s(3);
    enum { kNoRectangle, kRectangle, kDisabled };
    auto box = [&](float rowMin, float rowMax, float colMin, float colMax, int how) {
        vornBox* b = CObjectList::mAddBox(&s.boxes, "b", -1, 1, -1, 1, -1, 1, true);
        b->enabled = how != kDisabled;
        b->allVisible = how != kNoRectangle;
        b->screenRowMin = rowMin;
        b->screenRowMax = rowMax;
        b->screenColMin = colMin;
        b->screenColMax = colMax;
        objct* o = s.add(b, objBox, false);
        o->type = objBoundingBox;
        s.list.mOpenNode();
        s.list.mAddObj(o);
    };
    auto sphere = [&] {
        addSimpleNode(s.list, s.add(CObjectList::mAddSphere(&s.spheres, "s", 0.5f, 1.0f, true),
                                    objSphere, false));
    };
    s.list.mOpenNode();
    box(10, 20, 10, 20, kRectangle);
    const float rects[][5] = {{12, 18, 10, 20, kRectangle}, {10, 20, 12, 18, kRectangle},
                              {8, 22, 8, 22, kRectangle}, {10, 20, 10, 20, kRectangle},
                              {10, 20, 10, 20, kDisabled}};
    for (const auto& r : rects) {
        box(r[0], r[1], r[2], r[3], static_cast<int>(r[4]));
        sphere();
        s.list.mCloseNode();
    }
    s.list.mCloseNode();
    box(10, 20, 10, 20, kNoRectangle);
    for (float at : {15.0f, 0.0f}) {
        box(at - 3, at + 3, at - 3, at + 3, kRectangle);
        sphere();
        s.list.mCloseNode();
    }
    s.list.mCloseNode();
    box(10, 20, 10, 20, kNoRectangle);
    for (int k = 0; k < 9; ++k) {
        box(k % 2 ? 12.0f : 8.0f, k % 2 ? 18.0f : 22.0f, 10, 20, kRectangle);
        sphere();
        s.list.mCloseNode();
    }
    s.list.mCloseNode();
    s.list.mCloseNode();

    // Rectangles are widened by 2 pixels: the rows and columns run past
    // the widest of them.
    const vornRay ray{{0.1f, 0.2f, -10}, {0, 0, 1}};
    std::vector<int> counts;
    for (float rowF = 3; rowF <= 27; rowF += 0.5f)
        for (float colF = 3; colF <= 27; colF += 0.5f) {
            SCOPED_TRACE(testing::Message() << "at " << rowF << ", " << colF);
            counts.push_back(expectSameWalk(s.list, ray, 0, 5, rowF, colF));
        }
    std::sort(counts.begin(), counts.end());
    EXPECT_GT(std::unique(counts.begin(), counts.end()) - counts.begin(), 3)
        << "the rectangles should leave different numbers of spheres";
}

// A full hit list keeps the nearest hits in walk order in both walks.
TEST(WalkIndex, FullHitListsAgree) {
    RandomScene s(7);
    s.list.mOpenNode();
    for (int k = 0; k < 130; ++k) {
        vornQuad* q = CObjectList::mAddQuad(&s.quads, "q", 5, 5, true);
        const float xs[1] = {0}, ys[1] = {0}, zs[1] = {static_cast<float>((k * 37) % 130)};
        addSimpleNode(s.list, s.list.mAddObject(q, objQuad, "surf0", "t", xs, ys, zs, 1, nullptr,
                                                s.surfaces, nullptr, nullptr, nullptr, s.quads,
                                                nullptr, &s.boxes, nullptr, nullptr, &s.objects, 0,
                                                nullptr, false));
    }
    s.list.mCloseNode();
    const vornRay ray{{0.1f, 0.2f, -1}, {0, 0, 1}};
    const Walked tree = walk(s.list, ray, 1, -1, 0, 0);
    const CWalkIndex index(s.list);
    const CWalkIndexScope scope(s.list, &index);
    const Walked flat = walk(s.list, ray, 1, -1, 0, 0);
    ASSERT_EQ(tree.count, kMaxIntersections);
    ASSERT_EQ(flat.count, kMaxIntersections);
    for (int h = 0; h < kMaxIntersections; ++h) {
        EXPECT_EQ(tree.hits[h].object, flat.hits[h].object);
        EXPECT_EQ(tree.hits[h].t, flat.hits[h].t);
    }
}

#if defined(FX_DEBUG_CHECKS)
// A box whose shared room still holds a mesh tree's cells is never read as
// a screen rectangle: the bounds pass must have run first.
TEST(WalkIndexDeathTest, CellsAreNotReadAsAScreenRectangle) {
    RandomScene s(5);
    vornBox* b = CObjectList::mAddBox(&s.boxes, "b", -1, 1, -1, 1, -1, 1, true);
    b->allVisible = 1;
    b->cellCountX = b->cellCountY = 4;
    b->holds = vornBox::kHoldsCells;
    objct* o = s.add(b, objBox, false);
    o->type = objBoundingBox;
    s.list.mOpenNode();
    s.list.mAddObj(o);
    s.list.mCloseNode();
    EXPECT_DEATH(CWalkIndex index(s.list), "mesh cells read as its screen rectangle");
}
#endif

TEST(WalkIndex, EmptyTreeMeetsNothing) {
    SceneFixture s;
    const CWalkIndex index(s.list);
    vornRay ray{{0, 0, 0}, {0, 0, 1}};
    vornIntersection hits[kMaxIntersections];
    EXPECT_EQ(index.findAll(&ray, hits, 0, -1, 0, 0), 0);
}

}  // namespace
