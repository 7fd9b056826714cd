/*
 * Times three engine math calls with Google Benchmark: normalizing a point, multiplying two 4x4
 * matrices and transforming a ray by a matrix. Each matrix is built once before its timed loop
 * from the identity plus rotations, translations and scalings, so only the measured call runs in
 * each iteration.
 */
#include "engine/math.h"

#include <benchmark/benchmark.h>

namespace {

void BM_vecNormalize(benchmark::State& state)
{
    vornPoint p{0.3f, -1.7f, 2.2f};
    for (auto _ : state) {
        vornPoint q = p;
        vecNormalize(&q);
        benchmark::DoNotOptimize(q);
        // Nudges the input on every pass, so each normalize works on a value the loop has just
        // changed.
        p.x += 1e-6f;
    }
}
BENCHMARK(BM_vecNormalize);

void BM_matMatrixMult(benchmark::State& state)
{
    float a[16], b[16], out[16];
    matIdentity(a);
    matIdentity(b);
    matRotateX(a, 30.0f, 1);
    matTranslate(a, 1.0f, 2.0f, 3.0f, 1);
    matRotateY(b, -20.0f, 1);
    matScale(b, 2.0f, 0.5f, 1.5f, 1);
    for (auto _ : state) {
        matMatrixMult(out, a, b);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_matMatrixMult);

void BM_matTransformRay(benchmark::State& state)
{
    float m[16];
    matIdentity(m);
    matTranslate(m, -1.0f, 0.5f, 4.0f, 1);
    matRotateZ(m, 45.0f, 1);
    matScale(m, 1.0f, 2.0f, 3.0f, 1);
    vornRay in{{0.1f, 0.2f, -5.0f}, {0.0f, 0.6f, 0.8f}};
    vornRay out;
    for (auto _ : state) {
        matTransformRay(&out, m, &in);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_matTransformRay);

}  // namespace
