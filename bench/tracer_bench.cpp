// A 640 x 480 frame: three shiny spheres in front of a textured wall of
// polygons, two point lights with shadows, anti-aliasing Medium (2 levels,
// colour threshold 0.12), rendered as the 3D plug-ins do: the bounds pass,
// then the ray tracer. Reports primary rays per second and the rays traced
// per frame (primary, mirror and refracted, shadow).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/image.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/tracer.h"
#include "engine/wireframe.h"
#include "tests/support/scene_fixture.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kWallCells = 12;  // the wall is kWallCells^2 polygons

// Fixture holding the checker texture and the scene: three spheres on the surface shiny and a 12 x
// 12 wall of textured polygons, all in one node. The texture is a member, so it lives as long as
// the polygons that refer to it.
struct BenchScene : SceneFixture {
    CVornImageMap texture;

    BenchScene()
    {
        // A checker texture with a colour ramp.
        texture.fAllocMem(256, 256);
        for (int r = 0; r < 256; ++r)
            for (int c = 0; c < 256; ++c) {
                // Squares of 32 x 32 texels alternate between full brightness and 0.3. Red ramps
                // with the column and green with the row; for example, texel row 40, column 200
                // lies in square (1, 6), and 1 + 6 is odd, so check is 1, red is 200/255, green
                // 40/255 and blue 1.
                const float check = ((r / 32 + c / 32) % 2) ? 1.0f : 0.3f;
                texture.fSetPixelFromFloats(r, c, check * c / 255.0f, check * r / 255.0f,
                                            check, 1.0f);
            }

        const vornColor red = {0.9f, 0.2f, 0.1f, 1.0f};
        const vornColor white = {1.0f, 1.0f, 1.0f, 1.0f};
        CObjectList::mAddSurface(&surfaces, "shiny", 0.2f, 0.7f, 0.3f, 1.0f, 1.0f, 0, red, 4.0f,
                                 1.0f, 0.0f, nullptr, 0.0f, nullptr);
        CObjectList::mAddSurface(&surfaces, "wall", 0.3f, 0.7f, 0.0f, 1.0f, 1.0f, 0, white, 4.0f,
                                 1.0f, 0.0f, nullptr, 0.0f, nullptr);

        list.mOpenNode();
        // The three sphere centres; each is passed as one-element x, y and z arrays with count 1.
        const float centres[3][3] = {{-1.6f, -0.4f, 0.0f}, {0.3f, 0.2f, 0.8f}, {1.8f, -0.6f, -0.5f}};
        for (const auto& at : centres) {
            vornSphere* s = CObjectList::mAddSphere(&spheres, "ball", 0.9f, 1.0f, true);
            const float xs[1] = {at[0]}, ys[1] = {at[1]}, zs[1] = {at[2]};
            add(s, objSphere, "shiny", "t", xs, ys, zs, 1, nullptr, 0);
        }

        // The wall in the plane z = 3, x and y in -6..6, u and v across it.
        const float cell = 12.0f / kWallCells;
        for (int i = 0; i < kWallCells; ++i)
            for (int j = 0; j < kWallCells; ++j) {
                // With 12 cells, each cell has side 12 / 12 = 1 and starts at -6, so j = 11 gives
                // x0 = 5 and that cell covers 5..6.
                const float x0 = -6.0f + cell * j, y0 = -6.0f + cell * i;
                const vornPoint v[4] = {{x0, y0, 3}, {x0, y0 + cell, 3}, {x0 + cell, y0 + cell, 3},
                                        {x0 + cell, y0, 3}};
                vornPoint uv[4];
                for (int k = 0; k < 4; ++k)
                    uv[k] = {(v[k].x + 6.0f) / 12.0f, (v[k].y + 6.0f) / 12.0f, 0.0f};
                vornPolygon* p =
                    CObjectList::mAddPolygon(&polygons, "tile", v, 4, nullptr, uv, true);
                add(p, objPolygon, "wall", "", nullptr, nullptr, nullptr, 0, &texture,
                    texStandard);
            }
        list.mCloseNode();
    }

    // Adds one object with the given surface, texture and texture mode, then hands it to
    // addSimpleNode under the node that is currently open. The surface is named, so shiny and wall
    // are created before any object uses them.
    void add(void* record, int type, const char* surface, const char* letters, const float* xs,
             const float* ys, const float* zs, int count, CImageMap* tex, int texMode)
    {
        objct* o = list.mAddObject(record, type, surface, letters, xs, ys, zs, count, tex,
                                   surfaces, spheres, polygons, triangles, quads, cylinders,
                                   &boxes, cones, disks, &objects, texMode, nullptr, false);
        addSimpleNode(list, o);
    }
};

Camera_info benchCamera()
{
    Camera_info c;
    // The eye sits 10.125 in front of the origin, looking along +z; the +10.125 translation in
    // BM_RayTraceFrame matches this distance.
    c.eye = {0.0f, 0.0f, -10.125f};
    c.forward = {0.0f, 0.0f, 1.0f};
    c.viewVector = c.forward;
    c.up = {0.0f, 1.0f, 0.0f};
    c.right = {1.0f, 0.0f, 0.0f};
    c.width = kWidth;
    c.height = kHeight;
    const float tanHalfFov = 0.4f;
    // aspect = 480 / 640 = 0.75, so the window spans -0.4..0.4 across and -0.3..0.3 up and down.
    const float aspect = static_cast<float>(kHeight) / static_cast<float>(kWidth);
    c.tanHalfFov = tanHalfFov;
    c.windowLeft = -tanHalfFov;
    c.windowRight = tanHalfFov;
    c.windowTop = aspect * tanHalfFov;
    c.windowBottom = -aspect * tanHalfFov;
    c.pixelAspect = 1.0f;
    return c;
}

void BM_RayTraceFrame(benchmark::State& state)
{
    BenchScene scene;
    CVornImageMap map;
    map.fAllocMem(kWidth, kHeight);

    vornLight lights[2];
    lights[0].position = {-4.0f, 4.0f, -8.0f};
    lights[1].position = {5.0f, 2.0f, -6.0f};
    for (vornLight& l : lights) {
        l.color = {1.0f, 1.0f, 1.0f, 1.0f};
        l.lightType = lightPoint;
        // Both lights are white point lights that cast shadows, which adds shadow rays toward each
        // light at every hit.
        l.castsShadows = 1;
    }
    Options_info options;
    options.aaLevels = 2;
    options.colorThreshold = 0.12f;

    // The camera looks along +z from the eye: no view rotation.
    float viewTranslation[16], viewRotation[16];
    matIdentity(viewTranslation);
    matTranslate(viewTranslation, 0.0f, 0.0f, 10.125f, 1);
    matIdentity(viewRotation);
    const float aspect = static_cast<float>(kHeight) / static_cast<float>(kWidth);

    // The counters are zeroed just before the loop, so their totals cover only the timed frames;
    // kAvgIterations below divides those totals by the iteration count to give per-frame figures.
    traceCounters() = TraceCounters{0, 0, 0};
    for (auto _ : state) {
        // A fresh camera for each frame, because drawObjectLines takes it through a non-const
        // pointer before rayTrace uses it.
        Camera_info camera = benchCamera();
        // The bounds pass runs first with traverseFindBounds, then the ray tracer, on the same
        // camera, map and scene, in the order the 3D plug-ins use.
        drawObjectLines(scene.list, viewTranslation, viewRotation, aspect, &camera, map,
                        traverseFindBounds, 0);
        benchmark::DoNotOptimize(rayTrace(&camera, lights, 2, 1, map, scene.list, options));
        benchmark::ClobberMemory();
    }
    const TraceCounters& n = traceCounters();
    // kIsRate divides the primary-ray total by the elapsed time, giving primary rays per second.
    state.counters["primary_rays/s"] =
        benchmark::Counter(static_cast<double>(n.primaryRays), benchmark::Counter::kIsRate);
    state.counters["rays_traced/frame"] = benchmark::Counter(
        static_cast<double>(n.primaryRays + n.secondaryRays + n.shadowRays),
        benchmark::Counter::kAvgIterations);
    state.counters["primary/frame"] = benchmark::Counter(static_cast<double>(n.primaryRays),
                                                         benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_RayTraceFrame)->Unit(benchmark::kMillisecond);

}  // namespace
