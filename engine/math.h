// Vectors, rays and 4x4 affine matrices in single precision.
//
// Matrices are 16 floats, row-major (element (r, c) is m[4r + c]), with the
// translation in the fourth column. Points are column vectors, so in A*B the
// matrix B acts first. Angles are in degrees.
#pragma once

#include <cmath>

struct vornPoint {
    float x, y, z;
};

struct vornRay {
    vornPoint origin;
    vornPoint dir;  // not necessarily unit length
};

// Axis-aligned bounds of a set of points.
struct vornBounds {
    float xMin, xMax, yMin, yMax, zMin, zMax;
};

// Bounds holding p alone.
inline vornBounds boundsOf(const vornPoint& p) { return vornBounds{p.x, p.x, p.y, p.y, p.z, p.z}; }

// Widens b to hold p.
inline void boundsGrow(vornBounds& b, const vornPoint& p)
{
    if (p.x < b.xMin) b.xMin = p.x;
    if (p.x > b.xMax) b.xMax = p.x;
    if (p.y < b.yMin) b.yMin = p.y;
    if (p.y > b.yMax) b.yMax = p.y;
    if (p.z < b.zMin) b.zMin = p.z;
    if (p.z > b.zMax) b.zMax = p.z;
}

struct vornColor {
    float r, g, b, a;
};

// Degrees to radians: one float multiplication by this (bits 0x3c8efa35).
constexpr float kDegToRad = 0.017453292f;

// Component-wise operations: the output may alias an input.
inline void vecAdd(const vornPoint* a, const vornPoint* b, vornPoint* out);
inline void vecSub(const vornPoint* a, const vornPoint* b, vornPoint* out);
inline float vecDot(const vornPoint* a, const vornPoint* b);
void vecCopy(vornPoint* dst, const vornPoint* src);
void vecScalar(vornPoint* p, float s);
inline void vecScaleAdd(vornPoint* p, const vornPoint* q, float s);  // p += s*q

// The output must not alias an input.
inline void vecCross(vornPoint* out, const vornPoint* a, const vornPoint* b);
inline void vecMatrixMult(vornPoint* out, const float* m, const vornPoint* p);  // M*(p,1)

float vecLength(const vornPoint* p);
// p /= |p|; a zero vector becomes NaN (no caller passes one).
inline void vecNormalize(vornPoint* p);

void matIdentity(float* m);
// out = a*b; out must not alias a or b.
void matMatrixMult(float* out, const float* a, const float* b);
// out.origin = M*in.origin, out.dir = M*(in.origin + in.dir) - out.origin.
inline void matTransformRay(vornRay* out, const float* m, const vornRay* in);

// Whether ray r, beyond its origin (or starting inside), meets the box
// xMin..xMax, yMin..yMax, zMin..zMax: the slab test, hit or miss only.
inline bool rayMeetsBox(const vornRay* r, float xMin, float xMax, float yMin, float yMax,
                        float zMin, float zMax);

// Combine m with an elementary step E: m = m*E when post is non-zero (the
// step acts first, in the object's frame), m = E*m when post is zero.
void matRotateX(float* m, float degrees, short post);
void matRotateY(float* m, float degrees, short post);
void matRotateZ(float* m, float degrees, short post);
void matScale(float* m, float sx, float sy, float sz, short post);
void matTranslate(float* m, float tx, float ty, float tz, short post);

// The helpers every ray test runs, defined here so that they inline.

inline void vecAdd(const vornPoint* a, const vornPoint* b, vornPoint* out)
{
    out->x = a->x + b->x;
    out->y = a->y + b->y;
    out->z = a->z + b->z;
}

inline void vecSub(const vornPoint* a, const vornPoint* b, vornPoint* out)
{
    out->x = a->x - b->x;
    out->y = a->y - b->y;
    out->z = a->z - b->z;
}

inline float vecDot(const vornPoint* a, const vornPoint* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

inline void vecScaleAdd(vornPoint* p, const vornPoint* q, float s)
{
    p->x = p->x + s * q->x;
    p->y = p->y + s * q->y;
    p->z = p->z + s * q->z;
}

inline void vecCross(vornPoint* out, const vornPoint* a, const vornPoint* b)
{
    out->x = a->y * b->z - a->z * b->y;
    out->y = a->z * b->x - a->x * b->z;
    out->z = a->x * b->y - a->y * b->x;
}

inline void vecMatrixMult(vornPoint* out, const float* m, const vornPoint* p)
{
    out->x = m[0] * p->x + m[1] * p->y + m[2] * p->z + m[3];
    out->y = m[4] * p->x + m[5] * p->y + m[6] * p->z + m[7];
    out->z = m[8] * p->x + m[9] * p->y + m[10] * p->z + m[11];
}

inline void vecNormalize(vornPoint* p)
{
    float q = p->x * p->x + p->y * p->y + p->z * p->z;
    // One reciprocal for all three components; a zero vector gets infinity
    // and so NaN components, as no caller passes one.
    float f = q > 0.0f ? 1.0f / std::sqrt(q) : INFINITY;
    p->x = p->x * f;
    p->y = p->y * f;
    p->z = p->z * f;
}

inline void matTransformRay(vornRay* out, const float* m, const vornRay* in)
{
    vornPoint tip;
    vornPoint tipOut;
    vecMatrixMult(&out->origin, m, &in->origin);
    vecAdd(&in->origin, &in->dir, &tip);
    vecMatrixMult(&tipOut, m, &tip);
    vecSub(&tipOut, &out->origin, &out->dir);
}

inline bool rayMeetsBox(const vornRay* r, float xMin, float xMax, float yMin, float yMax,
                        float zMin, float zMax)
{
    const float o[3] = {r->origin.x, r->origin.y, r->origin.z};
    const float d[3] = {r->dir.x, r->dir.y, r->dir.z};
    const float lo[3] = {xMin, yMin, zMin};
    const float hi[3] = {xMax, yMax, zMax};
    float tNear = -INFINITY;
    float tFar = INFINITY;
    bool outside = false;
    for (int axis = 0; axis < 3; ++axis) {
        const bool parallel = d[axis] == 0.0f;
        const float den = parallel ? 1.0f : d[axis];
        const float t1 = (lo[axis] - o[axis]) / den;
        const float t2 = (hi[axis] - o[axis]) / den;
        float enter = t1 > t2 ? t2 : t1;
        float leave = t1 > t2 ? t1 : t2;
        if (parallel) {
            outside = outside || !(lo[axis] <= o[axis] && o[axis] <= hi[axis]);
            enter = -INFINITY;
            leave = INFINITY;
        }
        tNear = enter > tNear ? enter : tNear;
        tFar = leave < tFar ? leave : tFar;
        // Neither ever holds NaN and each only moves one way, so a miss
        // found on one axis stays a miss.
        if (outside || tNear > tFar || tFar < 0.0f)
            return false;
    }
    return true;
}
