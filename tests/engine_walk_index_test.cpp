// The flat walk of a render against the tree walk: on random trees (node
// transforms, own matrices, culling boxes enabled or not with screen
// rectangles, long runs of sibling boxes, objects placed twice, static mode)
// every ray must meet the same objects at the same t in the same order and
// leave the same matrices in the objects it hits.
#include <gtest/gtest.h>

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

    // A culling box, maybe disabled, maybe with a screen rectangle.
    objct* cullingBox() {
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
        objct* o = add(b, objBox, false);
        o->type = objBoundingBox;
        return o;
    }

    void node(int depth) {
        SObj* n = list.mOpenNode();
        const int what = pick(10);
        objct* object = nullptr;
        if (what < 4) {
            object = shape();
        } else if (what < 7) {
            object = cullingBox();
        } else if (what == 7 && !placed.empty()) {
            object = placed[static_cast<size_t>(pick(static_cast<int>(placed.size())))];
        }
        if (object) placed.push_back(object);
        list.mAddObj(object);
        if (pick(3) == 0) {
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
            // Now and then a long run of plain wrapped shapes, as a wall of tiles.
            const int kids = pick(6) == 0 ? 8 + pick(20) : pick(4);
            for (int k = 0; k < kids; ++k) node(depth + 1);
        }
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
        w.matrices.insert(w.matrices.end(), o->nodeInverse, o->nodeInverse + 16);
        w.matrices.insert(w.matrices.end(), o->nodeNormal, o->nodeNormal + 16);
    }
    return w;
}

std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Returns the number of hits seen, so that a caller can tell the rays met
// something.
int expectSameWalks(RandomScene& s, int rays) {
    int hitsSeen = 0;
    for (int i = 0; i < rays; ++i) {
        // Aimed into the scene, from outside it or from within.
        vornRay ray{{s.uniform(-8, 8), s.uniform(-8, 8), s.uniform(-30, -10)}, {}};
        if (s.pick(4) == 0) ray.origin.z = s.uniform(-4, 4);
        const vornPoint target{s.uniform(-3, 3), s.uniform(-3, 3), s.uniform(-3, 3)};
        vecSub(&target, &ray.origin, &ray.dir);
        vecNormalize(&ray.dir);
        const int depths[] = {0, 0, 1, 2, -1, 3};
        const int depth = depths[s.pick(6)];
        const int row = s.pick(3) == 0 ? -1 : 5;
        const float rowF = s.uniform(-5, 85), colF = s.uniform(-5, 85);

        const Walked tree = walk(s.list, ray, depth, row, rowF, colF);
        const CWalkIndex index(s.list);
        Walked flat;
        {
            const CWalkIndexScope scope(s.list, &index);
            flat = walk(s.list, ray, depth, row, rowF, colF);
        }
        EXPECT_EQ(tree.count, flat.count) << "ray " << i;
        if (tree.count != flat.count) return hitsSeen;
        for (int h = 0; h < tree.count; ++h) {
            EXPECT_EQ(tree.hits[h].object, flat.hits[h].object) << "ray " << i << " hit " << h;
            EXPECT_EQ(bits(tree.hits[h].t), bits(flat.hits[h].t)) << "ray " << i << " hit " << h;
        }
        EXPECT_TRUE(tree.matrices.size() == flat.matrices.size() &&
                    (tree.matrices.empty() ||
                     std::memcmp(tree.matrices.data(), flat.matrices.data(),
                                 tree.matrices.size() * sizeof(float)) == 0))
            << "ray " << i;
        hitsSeen += tree.count;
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

TEST(WalkIndex, EmptyTreeMeetsNothing) {
    SceneFixture s;
    const CWalkIndex index(s.list);
    EXPECT_EQ(index.entryCount(), 0);
    vornRay ray{{0, 0, 0}, {0, 0, 1}};
    vornIntersection hits[kMaxIntersections];
    EXPECT_EQ(index.findAll(&ray, hits, 0, -1, 0, 0), 0);
}

}  // namespace
