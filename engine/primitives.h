// Ray-primitive intersection tests and normal functions.
//
// Every primitive lives in its own frame. A test takes the world ray into
// that frame through ownInverse * nodeInverse (the direction keeps the length
// the matrices give it, so the parameter t is the same in both frames) and
// rejects hits below kHitTolerance, so that a ray leaving a surface does not
// meet it again at its origin.
//
// A normal function serves a hit that the latest intersection walk found: it
// reads the node matrices that walk left in the object (nodeInverse,
// nodeNormal) and writes the normal turned toward the ray, the outward normal
// and, unless the object's texMode is texNoCoords, the object's hitU, hitV.
#pragma once

#include "engine/math.h"
#include "engine/records.h"
#include "engine/scene.h"

class CImageMap;

// Smallest accepted hit parameter (bits 0x3b03126f).
constexpr float kHitTolerance = 0.002f;

// Tests: 1 hit, 0 miss; t is meaningful only on a hit.
int sphere_intersect(vornRay* ray, vornSphere* sphere, objct* object, const float* nodeInverse, float* t);
int cylinder_intersect(vornRay* ray, vornCylinder* cylinder, objct* object, const float* nodeInverse,
                       float* t);
int coneIntersect(vornRay* ray, vornCone* cone, objct* object, const float* nodeInverse, float* t);
// Answers only hit or miss (a ray starting inside hits); t is not written.
int box_intersect(vornRay* ray, vornBox* box, objct* object, const float* nodeInverse, float* t);
int disk_intersect(vornRay* ray, vornDisk* disk, objct* object, const float* nodeInverse, float* t);
int quad_intersect(vornRay* ray, vornQuad* quad, objct* object, const float* nodeInverse, float* t);
// Also leaves the interpolated normal and u, v of the hit in the record.
int polygon_intersect(vornRay* ray, vornPolygon* polygon, objct* object, const float* nodeInverse,
                      float* t);
// The same test for a ray already in the polygon's frame.
int polygonHitInFrame(const vornRay* r, vornPolygon* polygon, float* t);
// Also leaves the barycentric pair of the hit in the record.
int triangle_intersect(vornRay* ray, vornTriangle* triangle, objct* object, const float* nodeInverse,
                       float* t);

// Normals. hitPoint is the world point ray.origin + hit->t * ray.dir.
void sphere_normal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                   vornPoint* outward);
void cylinder_normal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                     vornPoint* outward);
void coneNormal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                vornPoint* outward);
void box_normal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                vornPoint* outward);
void disk_normal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                 vornPoint* outward);
// The flat primitives that may carry a bump map (the hit surface's bumpMap
// and bumpiness; hasBumpMap false, null, 0 for shadow rays).
void quad_normal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                 vornPoint* outward, bool hasBumpMap, CImageMap* bumpMap, float bumpiness);
void polygon_normal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                    vornPoint* outward, bool hasBumpMap, CImageMap* bumpMap, float bumpiness);
void triangle_normal(vornIntersection* hit, vornRay* ray, vornPoint* hitPoint, vornPoint* normal,
                     vornPoint* outward, bool hasBumpMap, CImageMap* bumpMap, float bumpiness);

// The +z axis of a flat primitive's frame tilted by the red differences of
// the 3 x 3 block of bumpMap at (u, v): bumpiness degrees per unit of red.
// A map smaller than 3 x 3 leaves out unchanged.
void bumpNormal(CImageMap* bumpMap, float u, float v, float bumpiness, vornPoint* out);
