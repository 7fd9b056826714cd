// Intersection tests and normal functions of every primitive kind.
#include "engine/primitives.h"

#include <cmath>

#include "engine/image.h"
#include "engine/texture.h"

namespace {

// Applies the product of the object's own matrix (own, on the left when
// ownFirst) and the node's matrix, or the node's alone when the own matrices
// are identity: the product would give the same.
template <class Apply>
inline void withOwn(const objct* object, const float* (objct::*own)() const, bool ownFirst, const float* node,
                    Apply apply) {
    if (object->ownIsIdentity) {
        apply(node);
        return;
    }
    float m[16];
    if (ownFirst)
        matMatrixMult(m, (object->*own)(), node);
    else
        matMatrixMult(m, node, (object->*own)());
    apply(m);
}

// The object-space ray: ownInverse * nodeInverse.
void toObjectSpace(const vornRay* ray, const objct* object, const float* nodeInverse,
                   vornRay* out) {
    withOwn(object, &objct::ownInverse, true, nodeInverse,
            [&](const float* m) { matTransformRay(out, m, ray); });
}

// The hit point in object space, through the matrices the walk left in the
// object.
void objectSpacePoint(const objct* object, const vornPoint* hitPoint, vornPoint* p) {
    withOwn(object, &objct::ownInverse, true, object->nodeInverse(),
            [&](const float* m) { vecMatrixMult(p, m, hitPoint); });
}

// Object-space normal to world: (nodeNormal * ownNormal) * n. The matrices
// are rotations, so the length is kept.
void worldNormal(const objct* object, const vornPoint* n, vornPoint* out) {
    withOwn(object, &objct::ownNormal, false, object->nodeNormal(),
            [&](const float* m) { vecMatrixMult(out, m, n); });
}

// True when face looks away from the ray's origin side (a grazing face,
// at exactly 0, does not).
bool facesAway(const vornPoint* face, const vornRay* ray) {
    vornPoint toOrigin = {-ray->dir.x, -ray->dir.y, -ray->dir.z};
    return vecDot(face, &toOrigin) < 0.0f;
}

// Common tail of the normal functions: world normal, outward, turned to the
// ray.
void finishNormal(const objct* object, const vornPoint* nObj, const vornRay* ray,
                  vornPoint* normal, vornPoint* outward) {
    vornPoint n;
    worldNormal(object, nObj, &n);
    *outward = n;
    if (facesAway(&n, ray)) vecScalar(&n, -1.0f);
    *normal = n;
}

// Normalises v, or gives fallback when v has no length (that would be NaN).
void normalizeOr(vornPoint* v, vornPoint fallback) {
    float q = v->x * v->x + v->y * v->y + v->z * v->z;
    if (q > 0.0f && std::isfinite(q)) {
        vecNormalize(v);
    } else {
        *v = fallback;
    }
}

// acosf argument that rounding pushed past +-1 (or a 0/0) kept in range.
float clampUnit(float x) {
    if (x > 1.0f) return 1.0f;
    if (x < -1.0f) return -1.0f;
    if (x != x) return 0.0f;
    return x;
}

// A coordinate ratio of a degenerate shape (zero extent) is 0, not inf or
// NaN.
float ratioOrZero(float num, float den) {
    return den != 0.0f ? num / den : 0.0f;
}

constexpr float kInvPi = 0.3183099f;       // bits 0x3ea2f984
constexpr float kInvTwoPi = 0.15915494f;   // bits 0x3e22f983
constexpr float kTwoPi = 6.2831855f;       // bits 0x40c90fdb

// u around the z axis from the unit direction w in the x-y plane: 0 on +x,
// growing through -y, -x, +y. w is used as given: normalising it again
// would move u.
float aroundAxisU(const vornPoint& w) {
    float alpha = acosf(clampUnit(w.x));
    if (w.y > 0.0f) alpha = kTwoPi - alpha;
    return alpha * kInvTwoPi;
}

bool writesCoords(const objct* object) {
    return object->texMode != texNoCoords;
}

// Cylinder and cone: the nearer root at or beyond the tolerance whose z lies
// in zMin..zMax, else the farther root (a ray entering through an open end
// meets the inside of the far wall).
int pickRoot(float t1, float t2, const vornRay& r, float zMin, float zMax, float* t) {
    if (t1 < 0.0f && t2 < 0.0f) return 0;
    if (t1 > t2) {
        float s = t1;
        t1 = t2;
        t2 = s;
    }
    float candidate;
    if (t1 >= kHitTolerance) {
        candidate = t1;
    } else {
        if (!(t2 >= kHitTolerance)) return 0;
        candidate = t2;
    }
    *t = candidate;
    float z = r.origin.z + candidate * r.dir.z;
    if (zMin <= z && z <= zMax) return 1;
    *t = t2;
    z = r.origin.z + t2 * r.dir.z;
    return (zMin <= z && z <= zMax) ? 1 : 0;
}

// Plane step of the flat primitives: t and the object-space hit point H.
// t is written once the plane is met, also when it lies below the tolerance.
bool planeStep(const vornRay& r, const vornPoint& n, float d, float* t, vornPoint* H) {
    float denom = vecDot(&n, &r.dir);
    if (denom == 0.0f) return false;
    *t = -(vecDot(&n, &r.origin) + d) / denom;
    if (!(*t >= kHitTolerance)) return false;
    *H = r.origin;
    vecScaleAdd(H, &r.dir, *t);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sphere

int sphere_intersect(vornRay* ray, vornSphere* sphere, objct* object, const float* nodeInverse,
                     float* t) {
    vornRay r;
    toObjectSpace(ray, object, nodeInverse, &r);
    vornPoint P = {-r.origin.x, -r.origin.y, -r.origin.z};
    float c = vecDot(&P, &P);
    float l = sqrtf(c);
    bool onSurface = fabsf(l - sphere->radius) < kHitTolerance;
    float b = vecDot(&P, &r.dir);
    float disc = b * b - c + sphere->radiusSq;
    if (disc <= kHitTolerance) return 0;
    float root = sqrtf(disc);
    float tFar = b + root;
    if (tFar <= kHitTolerance) return 0;
    float tNear = b - root;

    auto passesCut = [&](float tr) {
        vornPoint w = r.origin;
        vecScaleAdd(&w, &r.dir, tr);
        vecNormalize(&w);
        return -sphere->yLimit < w.y && w.y < sphere->yLimit;
    };
    if (tNear > kHitTolerance && !onSurface && passesCut(tNear)) {
        *t = tNear;
        return 1;
    }
    if (passesCut(tFar)) {
        *t = tFar;
        return 1;
    }
    return 0;
}

void sphere_normal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                   vornPoint* outward) {
    objct* object = hit->object;
    vornPoint p;
    objectSpacePoint(object, hitPoint, &p);
    vornPoint n = p;
    normalizeOr(&n, vornPoint{0.0f, 0.0f, -1.0f});
    finishNormal(object, &n, ray, normal, outward);
    if (!writesCoords(object)) return;

    float phi = acosf(clampUnit(-n.y));
    float v = phi * kInvPi;
    float u;
    if (v >= 1.0f || v <= 0.0f) {
        u = 0.0f;
    } else {
        float q = clampUnit(n.z / sinf(phi));
        float theta = acosf(q) * kInvTwoPi;
        u = (n.x < 0.0f) ? theta : 1.0f - theta;
    }
    object->hitU = u;
    object->hitV = v;
}

// ---------------------------------------------------------------------------
// Cylinder

int cylinder_intersect(vornRay* ray, vornCylinder* cylinder, objct* object, const float* nodeInverse,
                       float* t) {
    vornRay r;
    toObjectSpace(ray, object, nodeInverse, &r);
    const vornPoint& O = r.origin;
    const vornPoint& D = r.dir;
    float a = D.x * D.x + D.y * D.y;
    float b = 2.0f * (D.x * O.x + D.y * O.y);
    float c = O.x * O.x + O.y * O.y - cylinder->radius * cylinder->radius;
    float disc = b * b - 4.0f * a * c;
    // Rays parallel to the axis (a = 0) miss the open tube.
    if (disc <= 0.0f || a == 0.0f) return 0;
    float root = sqrtf(disc);
    float t1 = (-b - root) / (2.0f * a);
    float t2 = (root - b) / (2.0f * a);
    return pickRoot(t1, t2, r, cylinder->zMin, cylinder->zMax, t);
}

void cylinder_normal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                     vornPoint* outward) {
    objct* object = hit->object;
    vornCylinder* cylinder = static_cast<vornCylinder*>(object->geometry);
    vornPoint p;
    objectSpacePoint(object, hitPoint, &p);
    vornPoint n = {p.x, p.y, 0.0f};
    normalizeOr(&n, vornPoint{1.0f, 0.0f, 0.0f});
    finishNormal(object, &n, ray, normal, outward);
    if (!writesCoords(object)) return;
    object->hitU = aroundAxisU(n);
    object->hitV = ratioOrZero(p.z - cylinder->zMin, cylinder->zMax - cylinder->zMin);
}

// ---------------------------------------------------------------------------
// Cone

int coneIntersect(vornRay* ray, vornCone* cone, objct* object, const float* nodeInverse, float* t) {
    vornRay r;
    toObjectSpace(ray, object, nodeInverse, &r);
    const vornPoint& O = r.origin;
    const vornPoint& D = r.dir;
    float k2 = cone->slope * cone->slope;
    float twoK2 = 2.0f * k2;
    float a = k2 * (D.x * D.x) + k2 * (D.y * D.y) - D.z * D.z;
    float b = twoK2 * O.x * D.x + twoK2 * O.y * D.y - 2.0f * O.z * D.z;
    float c = k2 * (O.x * O.x) + k2 * (O.y * O.y) - O.z * O.z;
    if (a == 0.0f) {
        // Parallel to a generator line: the equation is linear, one root.
        if (b == 0.0f) return 0;
        float t0 = -c / b;
        return pickRoot(t0, t0, r, cone->zMin, cone->zMax, t);
    }
    float disc = b * b - 4.0f * a * c;
    if (disc <= 0.0f) return 0;
    float root = sqrtf(disc);
    float t1 = (-b - root) / (2.0f * a);
    float t2 = (root - b) / (2.0f * a);
    return pickRoot(t1, t2, r, cone->zMin, cone->zMax, t);
}

void coneNormal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                vornPoint* outward) {
    objct* object = hit->object;
    vornCone* cone = static_cast<vornCone*>(object->geometry);
    vornPoint p;
    objectSpacePoint(object, hitPoint, &p);
    float twoK2 = 2.0f * (cone->slope * cone->slope);
    vornPoint g = {twoK2 * p.x, twoK2 * p.y, -2.0f * p.z};
    vornPoint n = g;
    normalizeOr(&n, vornPoint{0.0f, 0.0f, -1.0f});  // the apex
    finishNormal(object, &n, ray, normal, outward);
    if (!writesCoords(object)) return;
    // The cone's own direction around the axis, normalised once.
    vornPoint w = {g.x, g.y, 0.0f};
    normalizeOr(&w, vornPoint{1.0f, 0.0f, 0.0f});
    object->hitU = aroundAxisU(w);
    object->hitV = ratioOrZero(p.z - cone->zMin, cone->zMax - cone->zMin);
}

// ---------------------------------------------------------------------------
// Box (bounding volumes)

int box_intersect(vornRay* ray, vornBox* box, objct* object, const float* nodeInverse, float* /*t*/) {
    vornRay r;
    toObjectSpace(ray, object, nodeInverse, &r);
    return rayMeetsBox(&r, box->xMin, box->xMax, box->yMin, box->yMax, box->zMin, box->zMax) ? 1
                                                                                            : 0;
}

void box_normal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                vornPoint* outward) {
    // The outward normal of the face nearest the hit point.
    objct* object = hit->object;
    vornBox* box = static_cast<vornBox*>(object->geometry);
    vornPoint p;
    objectSpacePoint(object, hitPoint, &p);
    const float c[3] = {p.x, p.y, p.z};
    const float lo[3] = {box->xMin, box->yMin, box->zMin};
    const float hi[3] = {box->xMax, box->yMax, box->zMax};
    int bestAxis = 2;
    float bestSign = -1.0f;
    float best = INFINITY;
    for (int axis = 0; axis < 3; ++axis) {
        float toLo = fabsf(c[axis] - lo[axis]);
        float toHi = fabsf(hi[axis] - c[axis]);
        if (toLo < best) {
            best = toLo;
            bestAxis = axis;
            bestSign = -1.0f;
        }
        if (toHi < best) {
            best = toHi;
            bestAxis = axis;
            bestSign = 1.0f;
        }
    }
    vornPoint n = {0.0f, 0.0f, 0.0f};
    if (bestAxis == 0) n.x = bestSign;
    else if (bestAxis == 1) n.y = bestSign;
    else n.z = bestSign;
    finishNormal(object, &n, ray, normal, outward);
}

// ---------------------------------------------------------------------------
// Disk

int disk_intersect(vornRay* ray, vornDisk* disk, objct* object, const float* nodeInverse, float* t) {
    vornRay r;
    toObjectSpace(ray, object, nodeInverse, &r);
    vornPoint H;
    if (!planeStep(r, disk->normal, disk->d, t, &H)) return 0;
    float rho = sqrtf(H.x * H.x + H.y * H.y + H.z * H.z);
    return (disk->rInner <= rho && rho <= disk->rOuter) ? 1 : 0;
}

void disk_normal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                 vornPoint* outward) {
    objct* object = hit->object;
    vornDisk* disk = static_cast<vornDisk*>(object->geometry);
    vornPoint p;
    objectSpacePoint(object, hitPoint, &p);
    finishNormal(object, &disk->normal, ray, normal, outward);
    if (!writesCoords(object)) return;
    float span = 2.0f * disk->rOuter;
    object->hitU = ratioOrZero(disk->rOuter + p.x, span);
    object->hitV = ratioOrZero(disk->rOuter + p.y, span);
}

// ---------------------------------------------------------------------------
// Quad

int quad_intersect(vornRay* ray, vornQuad* quad, objct* object, const float* nodeInverse, float* t) {
    vornRay r;
    toObjectSpace(ray, object, nodeInverse, &r);
    vornPoint H;
    if (!planeStep(r, quad->normal, quad->d, t, &H)) return 0;
    return (-quad->halfWidth <= H.x && H.x <= quad->halfWidth && -quad->halfHeight <= H.y &&
            H.y <= quad->halfHeight)
               ? 1
               : 0;
}

void quad_normal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                 vornPoint* outward, bool hasBumpMap, CImageMap* bumpMap, float bumpiness) {
    objct* object = hit->object;
    vornQuad* quad = static_cast<vornQuad*>(object->geometry);
    vornPoint p;
    objectSpacePoint(object, hitPoint, &p);
    vornPoint n = quad->normal;
    float u = ratioOrZero(quad->halfWidth + p.x, 2.0f * quad->halfWidth);
    float v = ratioOrZero(quad->halfHeight + p.y, 2.0f * quad->halfHeight);
    if (writesCoords(object) || hasBumpMap) {
        object->hitU = u;
        object->hitV = v;
    }
    if (bumpMap) bumpNormal(bumpMap, u, v, bumpiness, &n);
    finishNormal(object, &n, ray, normal, outward);
}

// ---------------------------------------------------------------------------
// Polygon

int polygon_intersect(vornRay* ray, vornPolygon* polygon, objct* object, const float* nodeInverse,
                      float* t) {
    vornRay r;
    toObjectSpace(ray, object, nodeInverse, &r);
    return polygonHitInFrame(&r, polygon, t);
}

int polygonHitInFrame(const vornRay* r, vornPolygon* polygon, float* t) {
    vornPoint H;
    if (!planeStep(*r, polygon->normal, polygon->d, t, &H)) return 0;
    if (!(polygon->xMin <= H.x && H.x <= polygon->xMax && polygon->yMin <= H.y &&
          H.y <= polygon->yMax && polygon->zMin <= H.z && H.z <= polygon->zMax)) {
        return 0;
    }

    float a, b;
    if (polygon->projectionAxis == 2) {
        a = H.y;
        b = H.z;
    } else if (polygon->projectionAxis == 3) {
        a = H.x;
        b = H.z;
    } else {
        a = H.x;
        b = H.y;
    }

    int n = polygon->vertexCount;
    if (n > kMaxPolygonVertices) n = kMaxPolygonVertices;
    if (n < 3) return 0;
    const bool normals = polygon->hasVertexNormals != 0;
    const bool uvs = polygon->hasVertexUV != 0;

    // The last crossing on either side: its edge's ends and the fraction
    // along it, for the normal and (u, v) there once the point is inside.
    struct Crossing {
        int s = 0, en = 0;
        float f = 0.0f;
    };
    int leftCount = 0;
    bool haveLeft = false, haveRight = false;
    float aLeft = 0.0f, aRight = 0.0f;
    Crossing left, right;

    // Edges i-1 -> i in vertex order, then the closing edge 0 -> last. An
    // edge counts when b lies between its ends with the lower end included:
    // a point level with a vertex is counted once, and a level edge never
    // divides 0 by 0.
    for (int e = 1; e <= n; ++e) {
        int s = (e < n) ? e - 1 : 0;
        int en = (e < n) ? e : n - 1;
        float bs = polygon->projected[s][1];
        float be = polygon->projected[en][1];
        bool crosses = (bs <= b && b < be) || (be <= b && b < bs);
        if (!crosses) continue;
        float as = polygon->projected[s][0];
        float ae = polygon->projected[en][0];
        float f = (b - bs) / (be - bs);
        float aCross = as + (ae - as) * f;
        if (a > aCross) {
            ++leftCount;
            haveLeft = true;
            aLeft = aCross;
            left = Crossing{s, en, f};
        } else {
            haveRight = true;
            aRight = aCross;
            right = Crossing{s, en, f};
        }
    }
    if ((leftCount & 1) == 0) return 0;

    if (normals || uvs) {
        auto normalAt = [&](bool have, const Crossing& c) {
            if (!have || !normals) return vornPoint{};
            const vornPoint& ns = polygon->vertexNormals[c.s];
            const vornPoint& ne = polygon->vertexNormals[c.en];
            return vornPoint{ns.x + (ne.x - ns.x) * c.f, ns.y + (ne.y - ns.y) * c.f,
                             ns.z + (ne.z - ns.z) * c.f};
        };
        auto uvAt = [&](bool have, const Crossing& c) {
            if (!have || !uvs) return vornPoint{};
            const vornUV& us = polygon->vertexUV[c.s];
            const vornUV& ue = polygon->vertexUV[c.en];
            return vornPoint{us.x + (ue.x - us.x) * c.f, us.y + (ue.y - us.y) * c.f, 0.0f};
        };
        const vornPoint nLeft = normalAt(haveLeft, left), nRight = normalAt(haveRight, right);
        const vornPoint uvLeft = uvAt(haveLeft, left), uvRight = uvAt(haveRight, right);
        // An odd left count has a crossing on the right as well.
        float w = (haveLeft && haveRight) ? (a - aLeft) / (aRight - aLeft) : 0.0f;
        if (normals) {
            vornPoint hn = {nLeft.x + (nRight.x - nLeft.x) * w, nLeft.y + (nRight.y - nLeft.y) * w,
                            nLeft.z + (nRight.z - nLeft.z) * w};
            normalizeOr(&hn, polygon->normal);
            polygon->hitNormal = hn;
        }
        if (uvs) {
            polygon->hitUV = {uvLeft.x + (uvRight.x - uvLeft.x) * w,
                              uvLeft.y + (uvRight.y - uvLeft.y) * w, 0.0f};
        }
    }
    return 1;
}

void polygon_normal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                    vornPoint* outward, bool hasBumpMap, CImageMap* bumpMap, float bumpiness) {
    objct* object = hit->object;
    vornPolygon* polygon = static_cast<vornPolygon*>(object->geometry);
    vornPoint p;
    objectSpacePoint(object, hitPoint, &p);
    const bool normals = polygon->hasVertexNormals != 0;
    vornPoint n = normals ? polygon->hitNormal : polygon->normal;

    float u, v;
    if (polygon->hasVertexUV) {
        u = polygon->hitUV.x;
        v = polygon->hitUV.y;
    } else {
        // Maps a polygon centred at the origin whose first vertex is its
        // (-x, -y) corner onto the unit square.
        float x0 = polygon->vertices[0].x;
        float y0 = polygon->vertices[0].y;
        u = ratioOrZero(p.x - x0, -2.0f * x0);
        v = ratioOrZero(p.y - y0, -2.0f * y0);
    }
    if (writesCoords(object) || hasBumpMap) {
        object->hitU = u;
        object->hitV = v;
    }
    if (bumpMap) bumpNormal(bumpMap, u, v, bumpiness, &n);

    vornPoint N;
    worldNormal(object, &n, &N);
    *outward = N;
    // With vertex normals the flat face decides the side, so an
    // interpolated normal never flips across a face.
    bool flip;
    if (normals) {
        vornPoint F;
        worldNormal(object, &polygon->normal, &F);
        flip = facesAway(&F, ray);
    } else {
        flip = facesAway(&N, ray);
    }
    if (flip) vecScalar(&N, -1.0f);
    *normal = N;
}

// ---------------------------------------------------------------------------
// Triangle

int triangle_intersect(vornRay* ray, vornTriangle* triangle, objct* object, const float* nodeInverse,
                       float* t) {
    vornRay r;
    toObjectSpace(ray, object, nodeInverse, &r);
    const vornPoint* V = triangle->vertices;
    vornPoint E1, E2, P, S, Q;
    vecSub(&V[1], &V[0], &E1);
    vecSub(&V[2], &V[0], &E2);
    vecCross(&P, &r.dir, &E2);
    float det = vecDot(&E1, &P);
    vecSub(&r.origin, &V[0], &S);
    float u, v;
    if (det > kHitTolerance) {
        u = vecDot(&S, &P);
        if (u < 0.0f || u > det) return 0;
        vecCross(&Q, &S, &E1);
        v = vecDot(&r.dir, &Q);
        if (v < 0.0f || u + v > det) return 0;
    } else if (det < -kHitTolerance) {
        u = vecDot(&S, &P);
        if (u > 0.0f || u < det) return 0;
        vecCross(&Q, &S, &E1);
        v = vecDot(&r.dir, &Q);
        if (v > 0.0f || u + v < det) return 0;
    } else {
        return 0;  // also NaN
    }
    float th = vecDot(&E2, &Q) / det;
    // A hit behind the origin, or at it, is no hit.
    if (!(th >= kHitTolerance)) return 0;
    *t = th;
    triangle->hitU = u / det;
    triangle->hitV = v / det;
    return 1;
}

void triangle_normal(vornIntersection* hit, vornRay* ray, vornPoint* /*hitPoint*/,
                     vornPoint* normal, vornPoint* outward, bool /*hasBumpMap*/,
                     CImageMap* /*bumpMap*/, float /*bumpiness*/) {
    // The plane normal turned to face the ray, as for the polygon; no
    // vertex normals, no u, v, no bump.
    objct* object = hit->object;
    vornTriangle* tri = static_cast<vornTriangle*>(object->geometry);
    finishNormal(object, &tri->normal, ray, normal, outward);
}

// ---------------------------------------------------------------------------
// Bump mapping

void bumpNormal(CImageMap* bumpMap, float u, float v, float bumpiness, vornPoint* out) {
    const int w = bumpMap->width;
    const int h = bumpMap->height;
    if (w < 3 || h < 3) return;  // no 3 x 3 neighbourhood: no bump
    const int lastC = w - 3;
    const int lastR = h - 3;
    float colF = static_cast<float>(lastC) * u;
    float rowF = (1.0f - v) * static_cast<float>(lastR);
    // Compared as floats before truncating, so that neither a NaN nor a huge
    // value reaches the conversion.
    int c = !(colF >= 0.0f) ? 0 : (colF >= static_cast<float>(lastC) ? lastC : static_cast<int>(colF));
    int r = !(rowF >= 0.0f) ? 0 : (rowF >= static_cast<float>(lastR) ? lastR : static_cast<int>(rowF));

    float up, down, left, right, g, b, a;
    bumpMap->fGetPixelAsFloats(r, c + 1, up, g, b, a);
    bumpMap->fGetPixelAsFloats(r + 2, c + 1, down, g, b, a);
    bumpMap->fGetPixelAsFloats(r + 1, c, left, g, b, a);
    bumpMap->fGetPixelAsFloats(r + 1, c + 2, right, g, b, a);

    // R = Rx(alpha) * Ry(beta); the normal is R * (0, 0, 1).
    float alpha = (left - right) * bumpiness * kDegToRad;
    float beta = (up - down) * bumpiness * kDegToRad;
    float sa = sinf(alpha), ca = cosf(alpha);
    float sb = sinf(beta), cb = cosf(beta);
    out->x = sb;
    out->y = -sa * cb;
    out->z = ca * cb;
}
