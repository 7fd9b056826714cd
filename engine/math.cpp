/*
 * Builds and combines the single-precision vectors and 4x4 row-major matrices declared in the
 * header. Each elementary step (rotation, scale, translation) starts a local matrix E from
 * identity, sets only the entries that step needs, and hands it to combine. combine forms the
 * whole product in scratch space before overwriting m, so m can be one of its own factors.
 */
#include "engine/math.h"

#include <cmath>
#include <cstring>

void vecCopy(vornPoint* dst, const vornPoint* src)
{
    *dst = *src;
}

void vecScalar(vornPoint* p, float s)
{
    p->x = s * p->x;
    p->y = s * p->y;
    p->z = s * p->z;
}

float vecLength(const vornPoint* p)
{
    float q = p->x * p->x + p->y * p->y + p->z * p->z;
    // A zero length gives 0. A NaN sum also gives 0, because the comparison fails.
    return q > 0.0f ? std::sqrt(q) : 0.0f;
}

void matIdentity(float* m)
{
    for (int i = 0; i < 16; i++)
        m[i] = 0.0f;
    // The diagonal is at indices 4r + r.
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void matMatrixMult(float* out, const float* a, const float* b)
{
    // Row by row into a scratch product: each row is four independent sums,
    // which the compiler works side by side.
    float product[16];
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float s = 0.0f;
            s = s + a[4 * i + 0] * b[0 + j];
            s = s + a[4 * i + 1] * b[4 + j];
            s = s + a[4 * i + 2] * b[8 + j];
            s = s + a[4 * i + 3] * b[12 + j];
            product[4 * i + j] = s;
        }
    }
    // out is written only after all sixteen sums are done.
    std::memcpy(out, product, sizeof product);
}

// m = m*e (post) or e*m, the whole product formed before m is written.
static void combine(float* m, const float* e, short post)
{
    float product[16];
    if (post)
        matMatrixMult(product, m, e);
    else
        matMatrixMult(product, e, m);
    std::memcpy(m, product, sizeof product);
}

void matRotateX(float* m, float degrees, short post)
{
    float theta = degrees * kDegToRad;
    float s = std::sin(theta);
    float c = std::cos(theta);
    float e[16];
    matIdentity(e);
    // Rotation about x maps y towards z: at 90 degrees, (0, 1, 0) goes to (c*1, s*1) = (0, 1) in
    // (y, z).
    e[5] = c;
    e[6] = -s;
    e[9] = s;
    e[10] = c;
    combine(m, e, post);
}

void matRotateY(float* m, float degrees, short post)
{
    float theta = degrees * kDegToRad;
    float s = std::sin(theta);
    float c = std::cos(theta);
    float e[16];
    matIdentity(e);
    e[0] = c;
    e[2] = s;
    e[8] = -s;
    e[10] = c;
    combine(m, e, post);
}

void matRotateZ(float* m, float degrees, short post)
{
    float theta = degrees * kDegToRad;
    float s = std::sin(theta);
    float c = std::cos(theta);
    float e[16];
    matIdentity(e);
    e[0] = c;
    e[1] = -s;
    e[4] = s;
    e[5] = c;
    combine(m, e, post);
}

void matScale(float* m, float sx, float sy, float sz, short post)
{
    float e[16];
    matIdentity(e);
    e[0] = sx;
    e[5] = sy;
    e[10] = sz;
    combine(m, e, post);
}

void matTranslate(float* m, float tx, float ty, float tz, short post)
{
    float e[16];
    matIdentity(e);
    // The translation goes in the fourth column, at indices 4r + 3, so it acts on (p, 1) only
    // through the w component.
    e[3] = tx;
    e[7] = ty;
    e[11] = tz;
    combine(m, e, post);
}
