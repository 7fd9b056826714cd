// Vectors, rays and 4x4 affine matrices in single precision.
//
// Matrices are 16 floats, row-major (element (r, c) is m[4r + c]), with the
// translation in the fourth column. Points are column vectors, so in A*B the
// matrix B acts first. Angles are in degrees.
#pragma once

struct vornPoint {
    float x, y, z;
};

struct vornRay {
    vornPoint origin;
    vornPoint dir;  // not necessarily unit length
};

struct vornColor {
    float r, g, b, a;
};

// Degrees to radians: one float multiplication by this (bits 0x3c8efa35).
constexpr float kDegToRad = 0.017453292f;

// Component-wise operations: the output may alias an input.
void vecAdd(const vornPoint* a, const vornPoint* b, vornPoint* out);
void vecSub(const vornPoint* a, const vornPoint* b, vornPoint* out);
float vecDot(const vornPoint* a, const vornPoint* b);
void vecCopy(vornPoint* dst, const vornPoint* src);
void vecScalar(vornPoint* p, float s);
void vecScaleAdd(vornPoint* p, const vornPoint* q, float s);  // p += s*q

// The output must not alias an input.
void vecCross(vornPoint* out, const vornPoint* a, const vornPoint* b);
void vecMatrixMult(vornPoint* out, const float* m, const vornPoint* p);  // M*(p,1)

float vecLength(const vornPoint* p);
// p /= |p|; a zero vector becomes NaN (no caller passes one).
void vecNormalize(vornPoint* p);

void matIdentity(float* m);
// out = a*b; out must not alias a or b.
void matMatrixMult(float* out, const float* a, const float* b);
// out.origin = M*in.origin, out.dir = M*(in.origin + in.dir) - out.origin.
void matTransformRay(vornRay* out, const float* m, const vornRay* in);

// Combine m with an elementary step E: m = m*E when post is non-zero (the
// step acts first, in the object's frame), m = E*m when post is zero.
void matRotateX(float* m, float degrees, short post);
void matRotateY(float* m, float degrees, short post);
void matRotateZ(float* m, float degrees, short post);
void matScale(float* m, float sx, float sy, float sz, short post);
void matTranslate(float* m, float tx, float ty, float tz, short post);
