// What the two wrap plug-ins (Tubeshaper, Orbshaper) share: the angle tables
// that bend a length around a circle, and the quad meshes they build from
// them under the world node, with one bounding box per group of four
// segments, a box around the whole mesh and the list's fixed matrices.
//
// Header-only: each plug-in is its own module and the tests build the
// meshes directly.
#pragma once

#include "effects3d/frame/frame3d.h"
#include "engine/math.h"
#include "engine/scene.h"
#include "engine/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace wrap {

constexpr float kPi = 3.1415927f;

// Room of an angle table; a table for k segments uses entries 0 to k.
constexpr int kTableSize = 100;

struct AngleTable {
    float cosines[kTableSize];
    float sines[kTableSize];
};

// count angles from start to end, both included, each the previous one plus
// the step in single precision; nothing when count <= 0.
inline void determineTrigVals(float start, float end, int count, float* sines, float* cosines)
{
    if (count <= 0)
        return;
    const float step = count > 1 ? (end - start) / static_cast<float>(count - 1) : 0.0f;
    float angle = start;
    for (int i = 0; i < count; ++i) {
        cosines[i] = cosf(angle);
        sines[i] = sinf(angle);
        angle += step;
    }
}

// The angles that bend a length over the arc 2 * halfSpan: centred on pi for
// a positive bend, on 0 and running downward for a negative one.
inline void bendRange(float halfSpan, bool positive, float* start, float* end)
{
    if (positive) {
        *start = kPi - halfSpan;
        *end = halfSpan + kPi;
    } else {
        *start = halfSpan;
        *end = -halfSpan;
    }
}

// The table for segments segments over that arc (segments + 1 entries).
inline void fillTable(AngleTable& table, float halfSpan, bool positive, int segments)
{
    float start, end;
    bendRange(halfSpan, positive, &start, &end);
    determineTrigVals(start, end, segments + 1, table.sines, table.cosines);
}

// a / b in single precision: the u, v of a mesh's grid lines.
inline float ratio(int a, int b) { return static_cast<float>(a) / static_cast<float>(b); }

// The segment sliders' ranges keep the tables in bounds; a host that sends
// more is held to them.
inline int clampSegments(int k, int lo, int hi) { return k < lo ? lo : (k > hi ? hi : k); }

using Bounds = vornBounds;

// Nothing yet: the first point sets every bound.
constexpr Bounds kNoBounds = {INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY, -INFINITY};

inline void grow(Bounds& b, const vornPoint& p) { boundsGrow(b, p); }

inline void grow(Bounds& b, const Bounds& other)
{
    grow(b, vornPoint{other.xMin, other.yMin, other.zMin});
    grow(b, vornPoint{other.xMax, other.yMax, other.zMax});
}

// One four-sided polygon of a mesh, with its vertex normals and u, v.
struct MeshQuad {
    vornPoint vertices[4];
    vornPoint normals[4];
    vornPoint uvs[4];  // u, v; z unused
};

// The quads of a mesh, segment by segment along the grouping direction:
// segment s holds quads [s * perSegment, (s + 1) * perSegment).
struct QuadMesh {
    std::vector<MeshQuad> quads;
    int segments = 0;
    int perSegment = 0;
    const char* groupPrefix = "box2";  // the group boxes are this and the group number
};

constexpr int kSegmentsPerGroup = 4;

// (v0 - v1) x (v0 - v2), the cross product the polygon's plane comes from,
// with its two sides.
inline vornPoint firstCross(const vornPoint* v, vornPoint* a, vornPoint* b)
{
    vornPoint n;
    vecSub(&v[0], &v[1], a);
    vecSub(&v[0], &v[2], b);
    vecCross(&n, a, b);
    return n;
}

// How well the first three corners fix a plane: the squared area of their
// parallelogram over the squared square of its longer side, 0 for a point
// or a line, and small when one side is (nearly) nothing or the two sides
// (nearly) line up.
inline float planeQuality(const vornPoint* v)
{
    vornPoint a, b;
    const vornPoint n = firstCross(v, &a, &b);
    const float la = vecDot(&a, &a), lb = vecDot(&b, &b);
    if (!(la > 0.0f) || !(lb > 0.0f))
        return 0.0f;
    const float longer = la > lb ? la : lb;
    const float q = vecDot(&n, &n) / longer / longer;
    return std::isfinite(q) ? q : 0.0f;
}

// Below this the plane comes from rounding rather than from the corners.
constexpr float kPoorPlane = 1e-8f;

// Corners this many float steps of the quad's size apart are one point.
constexpr float kSameCornerSteps = 8.0f;

// The first three corners fix no plane: their cross product is zero or not
// finite, or two of them are one point up to rounding (the poles of a full
// turn, where a row of the mesh collapses). A thin but real quad keeps its
// plane.
inline bool planeUndefined(const vornPoint* v)
{
    vornPoint a, b;
    const vornPoint n = firstCross(v, &a, &b);
    const float q = vecDot(&n, &n);
    if (!(q > 0.0f) || !std::isfinite(q))
        return true;
    float size = 0.0f;
    for (int k = 0; k < 3; ++k)
        size = std::max({size, std::fabs(v[k].x), std::fabs(v[k].y), std::fabs(v[k].z)});
    const float step = size * kSameCornerSteps * std::numeric_limits<float>::epsilon();
    auto same = [step](const vornPoint& p, const vornPoint& r) {
        return std::fabs(p.x - r.x) <= step && std::fabs(p.y - r.y) <= step &&
               std::fabs(p.z - r.z) <= step;
    };
    return same(v[0], v[1]) || same(v[0], v[2]) || same(v[1], v[2]);
}

// The polygon of a quad, its corners in their order. Only where the first
// three corners fix no plane does it start from the corner that fixes the
// plane best instead: the same polygon.
inline vornPolygon* addQuadPolygon(SceneLists& l, const char* name, const MeshQuad& q)
{
    int best = 0;
    float bestQuality = planeQuality(q.vertices);
    const bool turn = planeUndefined(q.vertices);
    for (int first = 1; turn && first < 4 && bestQuality < kPoorPlane; ++first) {
        const vornPoint v[3] = {q.vertices[first], q.vertices[(first + 1) % 4],
                                q.vertices[(first + 2) % 4]};
        const float quality = planeQuality(v);
        if (quality > bestQuality) {
            best = first;
            bestQuality = quality;
        }
    }
    MeshQuad turned;
    for (int k = 0; k < 4; ++k) {
        turned.vertices[k] = q.vertices[(best + k) % 4];
        turned.normals[k] = q.normals[(best + k) % 4];
        turned.uvs[k] = q.uvs[(best + k) % 4];
    }
    return CObjectList::mAddPolygon(&l.polygons, name, turned.vertices, 4, turned.normals,
                                    turned.uvs, true);
}

// A box record made into a plain culling box over a subtree.
inline objct* addCullingBox(CObjectList& list, SceneLists& l, const char* name,
                            const Bounds& b, CImageMap* texture)
{
    vornBox* box = CObjectList::mAddBox(&l.boxes, name, b.xMin, b.xMax, b.yMin, b.yMax, b.zMin,
                                        b.zMax, true);
    objct* obj = list.mAddObject(box, objBox, "surf0", nullptr, nullptr, nullptr, nullptr, 0,
                                 texture, l.surfaces, l.spheres, l.polygons, l.triangles, l.quads,
                                 l.cylinders, &l.boxes, l.cones, l.disks, &l.objects,
                                 texStandard, nullptr, false);
    obj->type = objBoundingBox;
    return obj;
}

// Builds the mesh under the list's current node (the world node): a group
// node per four segments holding one leaf per quad, the group's box as the
// group node's object, the box "box1" (rootBounds, or the bounds of every
// vertex when null) as the world node's object; then switches the list to
// the world node's matrices, so that the walks multiply nothing per node.
inline void buildQuadMesh(CObjectList& list, SceneLists& l, const QuadMesh& mesh,
                          CImageMap* texture, int texMode, const Bounds* rootBounds)
{
    SObj* world = list.mGetCurrentNode();
    Bounds all = kNoBounds;
    char name[kNameLength];
    int polyNumber = 0;
    for (int g = 0; g * kSegmentsPerGroup < mesh.segments; ++g) {
        const int firstSegment = g * kSegmentsPerGroup;
        const int endSegment = std::min(firstSegment + kSegmentsPerGroup, mesh.segments);
        SObj* group = list.mOpenNode();
        Bounds groupBounds = kNoBounds;
        for (int q = firstSegment * mesh.perSegment; q < endSegment * mesh.perSegment; ++q) {
            const MeshQuad& quad = mesh.quads[static_cast<size_t>(q)];
            std::snprintf(name, sizeof name, "poly%d", polyNumber++);
            vornPolygon* polygon = addQuadPolygon(l, name, quad);
            objct* obj = list.mAddObject(polygon, objPolygon, "surf0", nullptr, nullptr, nullptr,
                                         nullptr, 0, texture, l.surfaces, l.spheres, l.polygons,
                                         l.triangles, l.quads, l.cylinders, &l.boxes, l.cones,
                                         l.disks, &l.objects, texMode, nullptr, false);
            addSimpleNode(list, obj);
            for (const vornPoint& v : quad.vertices)
                grow(groupBounds, v);
        }
        list.mCloseNode();
        std::snprintf(name, sizeof name, "%s%d", mesh.groupPrefix, g);
        group->object = addCullingBox(list, l, name, groupBounds, texture);
        grow(all, groupBounds);
    }
    world->object = addCullingBox(list, l, "box1", rootBounds ? *rootBounds : all, texture);

    list.staticTransforms = 1;
    std::memcpy(list.staticForward, world->localForward(), sizeof list.staticForward);
    std::memcpy(list.staticNormal, world->localNormal(), sizeof list.staticNormal);
    std::memcpy(list.staticInverse, world->localInverse(), sizeof list.staticInverse);
}

}  // namespace wrap
