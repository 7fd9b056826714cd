#include "engine/math.h"

#include <cmath>
#include <cstring>

void vecAdd(const vornPoint* a, const vornPoint* b, vornPoint* out)
{
    out->x = a->x + b->x;
    out->y = a->y + b->y;
    out->z = a->z + b->z;
}

void vecSub(const vornPoint* a, const vornPoint* b, vornPoint* out)
{
    out->x = a->x - b->x;
    out->y = a->y - b->y;
    out->z = a->z - b->z;
}

float vecDot(const vornPoint* a, const vornPoint* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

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

void vecScaleAdd(vornPoint* p, const vornPoint* q, float s)
{
    p->x = p->x + s * q->x;
    p->y = p->y + s * q->y;
    p->z = p->z + s * q->z;
}

void vecCross(vornPoint* out, const vornPoint* a, const vornPoint* b)
{
    out->x = a->y * b->z - a->z * b->y;
    out->y = a->z * b->x - a->x * b->z;
    out->z = a->x * b->y - a->y * b->x;
}

void vecMatrixMult(vornPoint* out, const float* m, const vornPoint* p)
{
    out->x = m[0] * p->x + m[1] * p->y + m[2] * p->z + m[3];
    out->y = m[4] * p->x + m[5] * p->y + m[6] * p->z + m[7];
    out->z = m[8] * p->x + m[9] * p->y + m[10] * p->z + m[11];
}

float vecLength(const vornPoint* p)
{
    float q = p->x * p->x + p->y * p->y + p->z * p->z;
    return q > 0.0f ? std::sqrt(q) : 0.0f;
}

void vecNormalize(vornPoint* p)
{
    float q = p->x * p->x + p->y * p->y + p->z * p->z;
    // One reciprocal for all three components; a zero vector gets infinity
    // and so NaN components, as no caller passes one.
    float f = q > 0.0f ? 1.0f / std::sqrt(q) : INFINITY;
    p->x = p->x * f;
    p->y = p->y * f;
    p->z = p->z * f;
}

void matIdentity(float* m)
{
    for (int i = 0; i < 16; i++)
        m[i] = 0.0f;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void matMatrixMult(float* out, const float* a, const float* b)
{
    for (int j = 0; j < 4; j++) {
        for (int i = 0; i < 4; i++) {
            float s = 0.0f;
            s = s + a[4 * i + 0] * b[0 + j];
            s = s + a[4 * i + 1] * b[4 + j];
            s = s + a[4 * i + 2] * b[8 + j];
            s = s + a[4 * i + 3] * b[12 + j];
            out[4 * i + j] = s;
        }
    }
}

void matTransformRay(vornRay* out, const float* m, const vornRay* in)
{
    vornPoint tip;
    vornPoint tipOut;
    vecMatrixMult(&out->origin, m, &in->origin);
    vecAdd(&in->origin, &in->dir, &tip);
    vecMatrixMult(&tipOut, m, &tip);
    vecSub(&tipOut, &out->origin, &out->dir);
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
    e[3] = tx;
    e[7] = ty;
    e[11] = tz;
    combine(m, e, post);
}
