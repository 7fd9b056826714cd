#include "engine/math.h"
#include "tests/support/vec_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using vectest::apply;
using vectest::expectNear;
using vectest::kEps;

TEST(EngineMath, DegreesToRadiansConstantHasTheGivenBits)
{
    uint32_t bits;
    std::memcpy(&bits, &kDegToRad, sizeof bits);
    EXPECT_EQ(bits, 0x3c8efa35u);
}

// Each rotation turns its axis' successor towards the next, whatever the flag.
TEST(EngineMath, RotationsAreRightHanded)
{
    struct Case {
        void (*rotate)(float*, float, short);
        vornPoint from, to;
    };
    const Case cases[] = {
        {matRotateZ, {1, 0, 0}, {0, 1, 0}},
        {matRotateY, {0, 0, 1}, {1, 0, 0}},
        {matRotateX, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        for (short post : {short(0), short(1)}) {
            float m[16];
            matIdentity(m);
            c.rotate(m, 90.0f, post);
            vornPoint p = apply(m, c.from);
            expectNear(p, c.to.x, c.to.y, c.to.z);
        }
    }
}

TEST(EngineMath, RotationUsesSinglePrecisionSineAndCosine)
{
    float m[16];
    matIdentity(m);
    matRotateZ(m, 30.0f, 1);
    float theta = 30.0f * 0.017453292f;
    EXPECT_EQ(m[0], std::cos(theta));
    EXPECT_EQ(m[1], -std::sin(theta));
    EXPECT_EQ(m[4], std::sin(theta));
    EXPECT_EQ(m[5], std::cos(theta));
}

// post set: the later step acts first on a point; post clear: the earlier.
TEST(EngineMath, CombinationOrderFollowsPostFlag)
{
    struct Case {
        short post;
        vornPoint in, out;
    };
    const Case cases[] = {
        {1, {0, 0, 0}, {1, 0, 0}},
        {1, {1, 0, 0}, {1, 1, 0}},
        {0, {0, 0, 0}, {0, 1, 0}},
        {0, {1, 0, 0}, {0, 2, 0}},
    };
    for (const Case& c : cases) {
        float m[16];
        matIdentity(m);
        matTranslate(m, 1.0f, 0.0f, 0.0f, c.post);
        matRotateZ(m, 90.0f, c.post);
        expectNear(apply(m, c.in), c.out.x, c.out.y, c.out.z);
    }
}

// Forward steps with post set and inverted steps with post clear build an
// exact pair, as the object and node builders rely on.
TEST(EngineMath, ForwardAndInverseIdiomComposeToIdentity)
{
    float fwd[16], inv[16], prod[16];
    matIdentity(fwd);
    matIdentity(inv);
    matTranslate(fwd, 3.0f, -2.0f, 5.0f, 1);
    matTranslate(inv, -3.0f, 2.0f, -5.0f, 0);
    matRotateX(fwd, 30.0f, 1);
    matRotateX(inv, -30.0f, 0);
    matRotateY(fwd, -45.0f, 1);
    matRotateY(inv, 45.0f, 0);
    matScale(fwd, 2.0f, 4.0f, 0.5f, 1);
    matScale(inv, 0.5f, 0.25f, 2.0f, 0);
    matRotateZ(fwd, 120.0f, 1);
    matRotateZ(inv, -120.0f, 0);
    matMatrixMult(prod, fwd, inv);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(prod[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << "entry " << i;
    matMatrixMult(prod, inv, fwd);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(prod[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << "entry " << i;
}

TEST(EngineMath, ProductIsRowTimesColumnSummedLeftToRight)
{
    float a[16], b[16], out[16];
    matIdentity(a);
    matIdentity(b);
    // Row 0 of a against column 1 of b: 1e8 + 1 - 1e8 is 0 in float when
    // summed left to right, 1 in any other order.
    a[0] = 1e8f;
    a[1] = 1.0f;
    a[2] = -1e8f;
    a[3] = 0.0f;
    b[1] = 1.0f;
    b[5] = 1.0f;
    b[9] = 1.0f;
    matMatrixMult(out, a, b);
    EXPECT_EQ(out[1], 0.0f);

    // A non-commuting pair pins down which factor acts first.
    float t[16], s[16];
    matIdentity(t);
    matIdentity(s);
    t[3] = 1.0f;   // translate x by 1
    s[0] = 2.0f;   // scale x by 2
    matMatrixMult(out, t, s);  // scale first
    expectNear(apply(out, {1, 0, 0}), 3, 0, 0);
    matMatrixMult(out, s, t);  // translate first
    expectNear(apply(out, {1, 0, 0}), 4, 0, 0);
}

// The combining steps form the whole product before storing into m.
TEST(EngineMath, CombiningStepEqualsFullProduct)
{
    float m[16], e[16], expected[16];
    for (int i = 0; i < 16; i++)
        m[i] = 0.25f * static_cast<float>(i) - 1.0f;
    matIdentity(e);
    e[0] = 2.0f;
    e[5] = 3.0f;
    e[10] = 4.0f;
    for (short post : {short(0), short(1)}) {
        float work[16];
        std::memcpy(work, m, sizeof m);
        matScale(work, 2.0f, 3.0f, 4.0f, post);
        if (post)
            matMatrixMult(expected, m, e);
        else
            matMatrixMult(expected, e, m);
        EXPECT_EQ(0, std::memcmp(work, expected, sizeof work)) << "post " << post;
    }
}

TEST(EngineMath, ScaleByZeroIsAcceptedAndSingular)
{
    float m[16];
    matIdentity(m);
    matScale(m, 1.0f, 0.0f, 1.0f, 1);
    expectNear(apply(m, {5, 7, 9}), 5, 0, 9);
}

TEST(EngineMath, PointTransformIgnoresBottomRow)
{
    float m[16];
    matIdentity(m);
    m[3] = 1.0f;
    m[12] = 5.0f;
    m[13] = 6.0f;
    m[15] = 9.0f;
    vornPoint p = apply(m, {1, 2, 3});
    EXPECT_EQ(p.x, 2.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 3.0f);
}

TEST(EngineMath, RayTransformCarriesScaleIntoDirection)
{
    float m[16];
    matIdentity(m);
    matTranslate(m, 1.0f, 2.0f, 3.0f, 1);
    matScale(m, 2.0f, 2.0f, 2.0f, 1);
    vornRay in{{1, 0, 0}, {0, 0.6f, 0.8f}};
    vornRay out;
    matTransformRay(&out, m, &in);
    expectNear(out.origin, 3, 2, 3);
    expectNear(out.dir, 0, 1.2f, 1.6f);
    EXPECT_NEAR(vecLength(&out.dir), 2.0f, kEps);
}

TEST(EngineMath, VectorOperations)
{
    vornPoint a{1, 2, 3}, b{4, -5, 6}, out;
    vecCross(&out, &a, &b);
    expectNear(out, 2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4);
    EXPECT_EQ(vecDot(&a, &b), 1.0f * 4 - 2.0f * 5 + 3.0f * 6);

    // Component-wise operations may write into an input.
    vornPoint p = a;
    vecAdd(&p, &b, &p);
    expectNear(p, 5, -3, 9);
    vecSub(&p, &b, &p);
    expectNear(p, 1, 2, 3);
    vecScaleAdd(&p, &b, 0.5f);
    expectNear(p, 3, -0.5f, 6);
    vecScalar(&p, -2.0f);
    expectNear(p, -6, 1, -12);
    vecCopy(&p, &b);
    expectNear(p, 4, -5, 6);
}

TEST(EngineMath, LengthAndNormalize)
{
    vornPoint zero{0, 0, 0};
    EXPECT_EQ(vecLength(&zero), 0.0f);
    vornPoint p{3, 4, 0};
    EXPECT_EQ(vecLength(&p), 5.0f);

    struct Case {
        vornPoint in;
    };
    const Case cases[] = {{{3, 0, 4}}, {{1, 1, 1}}, {{-7, 0.1f, 3}}, {{1e-3f, 2e-3f, 0}}};
    for (const Case& c : cases) {
        vornPoint n = c.in;
        vecNormalize(&n);
        // One reciprocal multiplies every component.
        float q = c.in.x * c.in.x + c.in.y * c.in.y + c.in.z * c.in.z;
        float f = 1.0f / std::sqrt(q);
        EXPECT_EQ(n.x, c.in.x * f);
        EXPECT_EQ(n.y, c.in.y * f);
        EXPECT_EQ(n.z, c.in.z * f);
    }
    vornPoint n{3, 0, 4};
    vecNormalize(&n);
    expectNear(n, 0.6f, 0.0f, 0.8f);

    // Outside the contract, but defined: NaN, not a crash.
    vecNormalize(&zero);
    EXPECT_TRUE(std::isnan(zero.x));
}

}  // namespace
