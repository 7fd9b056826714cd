/*
 * Checks CFixed's unsigned 16.16 arithmetic: fMultiply is compared with the 64-bit product shifted
 * right 16 and cut to 32 bits, and fLERP blends its two arguments by the t held in the object's
 * value field.
 */
#include "engine/fixed.h"

#include <gtest/gtest.h>

namespace {

// 1.0 in 16.16 form.
const unsigned int ONE = 0x10000u;

TEST(CFixed, Multiply)
{
    CFixed f;
    f.value = 0xDEADBEEFu;  // plays no part
    struct Case { unsigned int a, b, product; };
    // 1.5 * 1.5 gives 2.25, that is 2 * ONE + ONE / 4, while 256.0 squared is 2^48, which shifts
    // to 2^32 and wraps to 0.
    const Case cases[] = {
        {ONE, 12345678u, 12345678u},
        {ONE, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0, 0xFFFFFFFFu, 0},
        {ONE - 1, ONE - 1, ONE - 2},          // fraction below 2^-16 truncated
        {ONE + ONE / 2, ONE + ONE / 2, 2 * ONE + ONE / 4},
        {256 * ONE, 256 * ONE, 0},             // 65536.0 wraps
        {99 * ONE, ONE / 2, 49 * ONE + ONE / 2},
        {99 * ONE, ONE, 99 * ONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.fMultiply(c.a, c.b), c.product) << c.a << " * " << c.b;
        const unsigned long long full = (static_cast<unsigned long long>(c.a) * c.b) >> 16;
        EXPECT_EQ(f.fMultiply(c.a, c.b), static_cast<unsigned int>(full));
    }
}

TEST(CFixed, LerpRoundsTowardsTheFirstArgument)
{
    struct Case { unsigned int t, a, b, result; };
    // At t = 0.5 between 0 and 3 the result is 1, but from 3 to 0 it is 2; these cases also show
    // that a t above ONE gives b.
    const Case cases[] = {
        {ONE / 2, 0, 255 * ONE, 127 * ONE + ONE / 2},
        {ONE / 2, 255 * ONE, 0, 127 * ONE + ONE / 2},
        {ONE / 2, 0, 3, 1},
        {ONE / 2, 3, 0, 2},
        {0, 7, 7, 7},
        {0, 9, 2, 9},
        {0, 2, 9, 2},
        {ONE, 2, 9 * ONE, 9 * ONE},
        {ONE, 9 * ONE, 2, 2},
        {ONE + 1, 1, 5, 5},
        {0xFFFFFFFFu, 5, 1, 1},
        {12345, 42, 42, 42},
        {ONE / 4, 0, 0xFFFFFFFFu, 0x3FFFFFFFu},
    };
    for (const Case& c : cases) {
        CFixed f;
        f.value = c.t;
        EXPECT_EQ(f.fLERP(c.a, c.b), c.result) << "t=" << c.t << " a=" << c.a << " b=" << c.b;
    }
}

}  // namespace
