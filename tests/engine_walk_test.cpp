// The intersection walk: order, bounding boxes, screen culling, node
// matrices and their caches, static mode, depth limit and a full hit list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/intersect.h"
#include "engine/primitives.h"
#include "engine/scene.h"
#include "tests/support/scene_fixture.h"
#include "engine/texture.h"

namespace {

vornPoint P(float x, float y, float z) { return vornPoint{x, y, z}; }

// A scene with one surface and the list heads a plug-in keeps; frees
// everything at the end as a render does.
struct Scene : SceneFixture {
    Scene() {
        vornColor white{1, 1, 1, 1};
        CObjectList::mAddSurface(&surfaces, "surf0", 0.2f, 0.8f, 0, 1, 1, 0, white, 4, 1, 0,
                                 nullptr, 0, nullptr);
    }

    objct* add(void* record, int type, const char* letters, std::vector<vornPoint> steps) {
        std::vector<float> xs, ys, zs;
        for (const vornPoint& s : steps) {
            xs.push_back(s.x);
            ys.push_back(s.y);
            zs.push_back(s.z);
        }
        return list.mAddObject(record, type, "surf0", letters, xs.data(), ys.data(), zs.data(),
                               static_cast<int>(steps.size()), nullptr, surfaces, spheres,
                               polygons, triangles, quads, cylinders, &boxes, cones, disks,
                               &objects, 0, nullptr, false);
    }
    // A wrapped quad of half size 1 moved to z (and x, y).
    objct* quadAt(float x, float y, float z) {
        vornQuad* q = CObjectList::mAddQuad(&quads, "q", 1.0f, 1.0f, true);
        return add(q, objQuad, "t", {P(x, y, z)});
    }
    objct* sphereAt(float x, float y, float z) {
        vornSphere* s = CObjectList::mAddSphere(&spheres, "s", 1.0f, 1.0f, true);
        return add(s, objSphere, "t", {P(x, y, z)});
    }
    // A plain culling box over a subtree.
    objct* box(float x0, float x1, float y0, float y1, float z0, float z1) {
        vornBox* b = CObjectList::mAddBox(&boxes, "b", x0, x1, y0, y1, z0, z1, true);
        objct* o = add(b, objBox, "", {});
        o->type = objBoundingBox;
        return o;
    }
    // Node with an object, left open.
    SObj* open(objct* object = nullptr) {
        SObj* n = list.mOpenNode();
        list.mAddObj(object);
        return n;
    }
    void close() { list.mCloseNode(); }
};

// Gives a node a translation in its local matrices.
void translateNode(SObj* n, float x, float y, float z) {
    matTranslate(n->localMatrices().forward, x, y, z, 1);
    matTranslate(n->localMatrices().inverse, -x, -y, -z, 0);
    n->isIdentity = 0;
}

struct Walk {
    int count = 0;
    vornIntersection hits[kMaxIntersections];
};

Walk walk(Scene& s, vornPoint origin, vornPoint dir, int depth = 0, int row = -1,
          float rowF = 0.0f, float colF = 0.0f) {
    Walk w;
    vornRay ray{origin, dir};
    w.count = findAllIntersections(&ray, w.hits, depth, s.list, row, rowF, 0, colF);
    return w;
}

std::vector<float> distances(const Walk& w) {
    std::vector<float> t;
    for (int i = 0; i < w.count; ++i) t.push_back(w.hits[i].t);
    return t;
}

TEST(Walk, VisitsChildrenNewestFirstBeforeLaterSiblings) {
    // N1 (root) with children N2 (older) and N3 (newer); N3 has child N4.
    Scene s;
    s.open(s.quadAt(0, 0, 4));      // N1
    s.open(s.quadAt(0, 0, 2));      // N2
    s.close();
    s.open(s.quadAt(0, 0, 1));      // N3
    s.open(s.quadAt(0, 0, 3));      // N4
    s.close();
    s.close();
    s.close();
    Walk w = walk(s, P(0, 0, 0), P(0, 0, 1));
    EXPECT_EQ(distances(w), (std::vector<float>{4, 1, 3, 2}));  // N1, N3, N4, N2
    for (int i = 0; i < w.count; ++i) {
        EXPECT_EQ(w.hits[i].object->type, objQuad) << "the inner object, never the wrapper";
    }
}

TEST(Walk, BoundingBoxesGateWhatTheyHold) {
    Scene s;
    s.open();
    objct* far = s.box(10, 11, -1, 1, -1, 1);
    s.open(far);
    s.open(s.sphereAt(0, 0, 0));  // lies outside its culling box
    s.close();
    s.close();
    // A wrapper hit while its sphere is missed still lets its children in.
    s.open(s.sphereAt(0, 0, 5));
    s.open(s.quadAt(0.9f, 0.9f, 8));
    s.close();
    s.close();
    s.close();

    Walk w = walk(s, P(0.9f, 0.9f, -5), P(0, 0, 1));
    ASSERT_EQ(w.count, 1);
    EXPECT_FLOAT_EQ(w.hits[0].t, 13.0f);
    EXPECT_EQ(w.hits[0].object->type, objQuad);

    Walk centre = walk(s, P(0, 0, -5), P(0, 0, 1));
    EXPECT_EQ(distances(centre), (std::vector<float>{9, 13})) << "not the sphere at the origin";
}

TEST(Walk, PrimaryRaysSkipBoxesAwayFromThePixel) {
    Scene s;
    s.open();
    objct* wrapper = s.sphereAt(0, 0, 0);
    s.open(wrapper);
    s.close();
    s.close();
    vornBox* box = static_cast<vornBox*>(wrapper->geometry);
    struct Case {
        const char* what;
        int depth, row;
        float rowF, colF;
        int allVisible, noneVisible;
        unsigned char enabled;
        bool hit;
    } cases[] = {
        {"inside", 0, 0, 15, 35, 1, 0, 1, true},
        {"row at max + 2", 0, 0, 22, 35, 1, 0, 1, false},
        {"row at max + 1.9", 0, 0, 21.9f, 35, 1, 0, 1, true},
        {"row at min - 2", 0, 0, 8, 35, 1, 0, 1, false},
        {"row at min - 1.9", 0, 0, 8.1f, 35, 1, 0, 1, true},
        {"column beyond", 0, 0, 15, 42, 1, 0, 1, false},
        {"column before", 0, 0, 15, 28, 1, 0, 1, false},
        {"secondary ray", 1, 0, 100, 100, 1, 0, 1, true},
        {"row -1", 0, -1, 100, 100, 1, 0, 1, true},
        {"partly clipped box", 0, 0, 100, 100, 0, 0, 1, true},
        {"wholly clipped box", 0, 0, 100, 100, 0, 1, 1, true},
        {"disabled, primary", 0, 0, 15, 35, 1, 0, 0, false},
        {"disabled, secondary", 1, 0, 15, 35, 1, 0, 0, true},
        {"disabled, shadow", -1, -1, 15, 35, 1, 0, 0, true},
    };
    for (const Case& c : cases) {
        box->screenRowMin = 10;
        box->screenRowMax = 20;
        box->screenColMin = 30;
        box->screenColMax = 40;
        box->allVisible = c.allVisible;
        box->noneVisible = c.noneVisible;
        box->enabled = c.enabled;
        Walk w = walk(s, P(0, 0, -5), P(0, 0, 1), c.depth, c.row, c.rowF, c.colF);
        EXPECT_EQ(w.count, c.hit ? 1 : 0) << c.what;
    }
}

TEST(Walk, DepthLimitAndEmptyTree) {
    Scene empty;
    EXPECT_EQ(walk(empty, P(0, 0, -5), P(0, 0, 1)).count, 0);

    Scene s;
    s.open(s.sphereAt(0, 0, 0));
    s.close();
    EXPECT_EQ(walk(s, P(0, 0, -5), P(0, 0, 1), 2).count, 1);
    EXPECT_EQ(walk(s, P(0, 0, -5), P(0, 0, 1), 3).count, 0);
}

TEST(Walk, NodeMatricesAccumulateUnlessMarkedIdentity) {
    Scene s;
    SObj* root = s.open();
    translateNode(root, 0, 0, 10);
    SObj* marked = s.open();
    translateNode(marked, 0, 0, 100);
    marked->isIdentity = 1;  // the flag, not the matrices, decides
    SObj* moved = s.open(s.quadAt(0, 0, 1));
    translateNode(moved, 0, 0, 5);
    s.close();
    s.close();
    s.close();

    Walk w = walk(s, P(0, 0, 0), P(0, 0, 1));
    EXPECT_EQ(distances(w), (std::vector<float>{16}));
    EXPECT_EQ(root->cacheValid, 1);
    EXPECT_EQ(moved->cacheValid, 1);

    // The caches, not the local matrices, serve the later rays of a render.
    translateNode(moved, 0, 0, 50);
    EXPECT_EQ(distances(walk(s, P(0, 0, 0), P(0, 0, 1))), (std::vector<float>{16}));
}

TEST(Walk, DeepTreesGrowTheStack) {
    // 250 levels, each with a pending empty sibling: the stack passes its
    // inline room of 199 entries.
    Scene s;
    s.open();
    const int levels = 250;
    for (int i = 0; i < levels; ++i) {
        s.open();
        s.close();
        SObj* n = s.open();
        translateNode(n, 0, 0, 0.25f);
    }
    s.open(s.quadAt(0, 0, 1));
    s.close();
    for (int i = 0; i <= levels; ++i) s.close();
    Walk w = walk(s, P(0, 0, 0), P(0, 0, 1));
    ASSERT_EQ(w.count, 1);
    EXPECT_NEAR(w.hits[0].t, 1.0f + levels * 0.25f, 1e-3f);
}

TEST(Walk, FullHitListKeepsTheNearestInWalkOrder) {
    Scene s;
    s.open();
    std::vector<int> zs;
    for (int z = 1; z <= 150; ++z) zs.push_back(z);
    std::reverse(zs.begin() + 20, zs.end());  // nearest ones neither first nor last
    std::rotate(zs.begin(), zs.begin() + 70, zs.end());
    for (int z : zs) addSimpleNode(s.list, s.quadAt(0, 0, static_cast<float>(z)));
    s.close();

    Walk w = walk(s, P(0, 0, 0), P(0, 0, 1));
    ASSERT_EQ(w.count, kMaxIntersections);
    // The walk visits the newest child first.
    std::vector<float> expected;
    for (auto it = zs.rbegin(); it != zs.rend(); ++it) {
        if (*it <= kMaxIntersections) expected.push_back(static_cast<float>(*it));
    }
    EXPECT_EQ(distances(w), expected);
}

// A wrapped quad turned by 90 degrees about x by its own letters, placed at
// z = 10 either by the root node or by the static matrices: the same hit,
// normal and u, v in both modes.
TEST(Walk, StaticModePlacesObjectsAsTheirNodesWould) {
    struct Result {
        int count;
        float t;
        vornPoint normal, outward;
        float u, v;
    };
    auto run = [](bool fixed) {
        Scene s;
        SObj* root = s.open();
        vornQuad* q = CObjectList::mAddQuad(&s.quads, "q", 1.0f, 1.0f, true);
        SObj* child = s.open(s.add(q, objQuad, "tx", {P(0, 0, 3), P(90, 0, 0)}));
        // A different local matrix that static mode must ignore.
        translateNode(child, 7, 7, 7);
        if (fixed) {
            matIdentity(s.list.staticForward);
            matIdentity(s.list.staticInverse);
            matIdentity(s.list.staticNormal);
            matTranslate(s.list.staticForward, 0, 0, 10, 1);
            matTranslate(s.list.staticInverse, 0, 0, -10, 0);
            s.list.staticTransforms = 1;
        } else {
            translateNode(root, 0, 0, 10);
            child->isIdentity = 1;
        }
        s.close();
        s.close();
        vornRay ray{P(0.2f, -5, 13.5f), P(0, 1, 0)};
        Walk w;
        w.count = findAllIntersections(&ray, w.hits, 0, s.list, -1, 0, 0, 0);
        Result r{w.count, 0, {}, {}, 0, 0};
        if (w.count == 1) {
            r.t = w.hits[0].t;
            vornPoint point = ray.origin;
            vecScaleAdd(&point, &ray.dir, r.t);
            quad_normal(&w.hits[0], &ray, &point, &r.normal, &r.outward, false, nullptr, 0);
            r.u = w.hits[0].object->hitU;
            r.v = w.hits[0].object->hitV;
        }
        return r;
    };
    Result normal = run(false), fixed = run(true);
    ASSERT_EQ(normal.count, 1);
    ASSERT_EQ(fixed.count, 1);
    EXPECT_NEAR(normal.t, 5.0f, 1e-5f);
    EXPECT_NEAR(normal.outward.y, -1.0f, 1e-5f);  // the turn carries the quad's +z to -y
    EXPECT_NEAR(normal.normal.y, -1.0f, 1e-5f);
    EXPECT_NEAR(normal.u, 0.6f, 1e-5f);
    EXPECT_EQ(fixed.t, normal.t);
    EXPECT_EQ(fixed.outward.x, normal.outward.x);
    EXPECT_EQ(fixed.outward.y, normal.outward.y);
    EXPECT_EQ(fixed.outward.z, normal.outward.z);
    EXPECT_EQ(fixed.u, normal.u);
    EXPECT_EQ(fixed.v, normal.v);
}

TEST(Walk, StaticModeIgnoresNodeMatricesAndCaches) {
    Scene s;
    s.open();
    SObj* a = s.open(s.quadAt(0, 0, 2));
    translateNode(a, 0, 0, 5);
    s.close();
    SObj* b = s.open(s.quadAt(0, 0, 2));
    translateNode(b, 0, 0, 9);
    s.close();
    s.close();
    matIdentity(s.list.staticForward);
    matIdentity(s.list.staticInverse);
    matIdentity(s.list.staticNormal);
    s.list.staticTransforms = 1;
    Walk w = walk(s, P(0, 0, 0), P(0, 0, 1));
    EXPECT_EQ(distances(w), (std::vector<float>{2, 2}));
    EXPECT_EQ(a->cacheValid, 0);
    EXPECT_EQ(b->cacheValid, 0);
}

}  // namespace
