// Rays per second of the intersection walk: a few hundred polygons grouped
// under bounding boxes, and a single sphere.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/intersect.h"
#include "engine/scene.h"
#include "tests/support/scene_fixture.h"

namespace {

// Fixture whose constructor creates the surface surf0, which add names for every object it makes.
struct Scene : SceneFixture {
    Scene() {
        vornColor white{1, 1, 1, 1};
        CObjectList::mAddSurface(&surfaces, "surf0", 0.2f, 0.8f, 0, 1, 1, 0, white, 4, 1, 0,
                                 nullptr, 0, nullptr);
    }
    // Wraps mAddObject with this fixture's own lists for surfaces, spheres, polygons, boxes and
    // objects; every other list is passed as nullptr.
    objct* add(void* record, int type) {
        return list.mAddObject(record, type, "surf0", "", nullptr, nullptr, nullptr, 0, nullptr,
                               surfaces, spheres, polygons, nullptr, nullptr, nullptr, &boxes,
                               nullptr, nullptr, &objects, 0, nullptr, false);
    }
};

// 4 x 4 groups of 5 x 5 unit squares (400 polygons) in the plane z = 10,
// each group under a culling box, each square in its own wrapper.
void buildGrid(Scene& s) {
    s.list.mOpenNode();
    for (int gy = 0; gy < 4; ++gy) {
        for (int gx = 0; gx < 4; ++gx) {
            // The groups tile -10..10 in x and y: gx = 3 gives x0 = 5, so that group covers 5..10.
            float x0 = gx * 5.0f - 10.0f, y0 = gy * 5.0f - 10.0f;
            vornBox* box =
                CObjectList::mAddBox(&s.boxes, "g", x0, x0 + 5, y0, y0 + 5, 9.9f, 10.1f, true);
            objct* group = s.add(box, objBox);
            // The box is added as an ordinary object and then retyped as a bounding box, and it is
            // placed in the node opened just before the squares of its group.
            group->type = objBoundingBox;
            s.list.mOpenNode();
            s.list.mAddObj(group);
            for (int j = 0; j < 5; ++j) {
                for (int i = 0; i < 5; ++i) {
                    float x = x0 + i, y = y0 + j;
                    const vornPoint v[4] = {{x, y, 10}, {x + 1, y, 10}, {x + 1, y + 1, 10},
                                            {x, y + 1, 10}};
                    vornPolygon* p =
                        CObjectList::mAddPolygon(&s.polygons, "p", v, 4, nullptr, nullptr, true);
                    addSimpleNode(s.list, s.add(p, objPolygon));
                }
            }
            s.list.mCloseNode();
        }
    }
    s.list.mCloseNode();
}

std::vector<vornRay> raysToward(float halfWidth, float z) {
    std::vector<vornRay> rays(4096);
    std::srand(1);
    for (vornRay& r : rays) {
        r.origin = {0, 0, 0};
        r.dir = {(std::rand() / float(RAND_MAX) * 2 - 1) * halfWidth,
                 (std::rand() / float(RAND_MAX) * 2 - 1) * halfWidth, z};
        vecNormalize(&r.dir);
    }
    return rays;
}

void run(benchmark::State& state, Scene& s, const std::vector<vornRay>& rays) {
    vornIntersection hits[kMaxIntersections];
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        // i & (size - 1) cycles through the rays without a modulo, which works only because the
        // size, 4096, is a power of two.
        vornRay ray = rays[i++ & (rays.size() - 1)];
        found += findAllIntersections(&ray, hits, 1, s.list, -1, 0, 0, 0);
        benchmark::DoNotOptimize(hits[0]);
    }
    state.SetItemsProcessed(state.iterations());
    // Average number of hits per ray: the total found divided by the iterations.
    state.counters["hits/ray"] =
        benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}

void BM_WalkPolygonsUnderBoxes(benchmark::State& state) {
    Scene s;
    buildGrid(s);
    // With static set, the list's three static matrices are set to the identity and the flag is
    // turned on, so the same grid is walked with static transforms enabled.
    if (state.range(0)) {
        matIdentity(s.list.staticForward);
        matIdentity(s.list.staticInverse);
        matIdentity(s.list.staticNormal);
        s.list.staticTransforms = 1;
    }
    // Directions up to 11 sideways at z = 10 reach -11..11 in the plane of the grid, a little
    // wider than its -10..10 extent.
    run(state, s, raysToward(11.0f, 10.0f));
}
BENCHMARK(BM_WalkPolygonsUnderBoxes)->ArgName("static")->Arg(0)->Arg(1);

void BM_WalkSingleSphere(benchmark::State& state) {
    Scene s;
    s.list.mOpenNode();
    addSimpleNode(s.list, s.add(CObjectList::mAddSphere(&s.spheres, "s", 1, 1, true), objSphere));
    s.list.mCloseNode();
    // Rays start at z = -10 and lean at most 0.12 sideways per unit of z, so by z = 0 they are
    // within about 1.2 of the axis in x and y.
    std::vector<vornRay> rays = raysToward(0.12f, 1.0f);
    for (vornRay& r : rays) r.origin = {0, 0, -10};
    run(state, s, rays);
}
BENCHMARK(BM_WalkSingleSphere);

}  // namespace
