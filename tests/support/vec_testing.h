// Points through matrices and their comparison, for the tests of the engine
// and of the geometry the plug-ins build.
#pragma once

#include "engine/math.h"

#include <gtest/gtest.h>

namespace vectest {

constexpr float kEps = 1e-5f;

inline void expectNear(const vornPoint& p, float x, float y, float z, float tol = kEps)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

// m times p, as the walks apply their matrices.
inline vornPoint apply(const float* m, vornPoint p)
{
    vornPoint out;
    vecMatrixMult(&out, m, &p);
    return out;
}

}  // namespace vectest
