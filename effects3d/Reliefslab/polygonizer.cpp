#include "effects3d/Reliefslab/polygonizer.h"

#include "effects3d/Reliefslab/sampling.h"
#include "engine/texture.h"

#include <cstdint>
#include <cstdio>

namespace reliefslab {

namespace {

// The vertices a cell's polygons are made of: its corners, then the
// midpoints of its upper, lower, left and right edges.
enum CellVertex { P0, P1, P2, P3, M01, M23, M02, M13, kCellVertices, kNone = -1 };

struct FacePolygons {
    int first[4];   // kNone ends a triangle
    int second[4];  // kNone throughout: no second polygon
};

#define NO {kNone, kNone, kNone, kNone}
// Marching squares by cellMask (bit 1 P2, 2 P3, 4 P0, 8 P1). The diagonal
// cases 6 and 9 keep their two inside corners connected; the full cell is
// split along P0-P3.
const FacePolygons kFaces[16] = {
    {NO, NO},                                           // 0: never passed
    {{M02, M23, P2, kNone}, NO},                        // 1
    {{M23, M13, P3, kNone}, NO},                        // 2
    {{P2, M02, P3, kNone}, {P3, M02, M13, kNone}},      // 3
    {{P0, M01, M02, kNone}, NO},                        // 4
    {{P2, P0, M23, kNone}, {M23, P0, M01, kNone}},      // 5
    {{M02, P0, P3, M23}, {P0, M01, M13, P3}},           // 6
    {{P0, P3, P2, kNone}, {P0, M01, M13, P3}},          // 7
    {{M01, P1, M13, kNone}, NO},                        // 8
    {{M01, P1, P2, M02}, {P1, M13, M23, P2}},           // 9
    {{M23, M01, P1, kNone}, {M23, P1, P3, kNone}},      // 10
    {{P2, P1, P3, kNone}, {M02, M01, P1, P2}},          // 11
    {{M02, P0, P1, kNone}, {M02, P1, M13, kNone}},      // 12
    {{P2, P0, P1, kNone}, {M23, P2, P1, M13}},          // 13
    {{P0, P1, P3, kNone}, {M02, P0, P3, M23}},          // 14
    {{P0, P3, P2, kNone}, {P0, P1, P3, kNone}},         // 15
};
#undef NO

// The outline's walls through a cell: (A, B) pairs, kNone when absent.
struct ContourWalls {
    int a, b;
    int a2, b2;
};

const ContourWalls kWalls[16] = {
    {kNone, kNone, kNone, kNone},  // 0
    {M23, M02, kNone, kNone},      // 1
    {M13, M23, kNone, kNone},      // 2
    {M13, M02, kNone, kNone},      // 3
    {M02, M01, kNone, kNone},      // 4
    {M23, M01, kNone, kNone},      // 5
    {M02, M23, M13, M01},          // 6
    {M13, M01, kNone, kNone},      // 7
    {M01, M13, kNone, kNone},      // 8
    {M23, M13, M01, M02},          // 9
    {M01, M23, kNone, kNone},      // 10
    {M01, M02, kNone, kNone},      // 11
    {M02, M13, kNone, kNone},      // 12
    {M23, M13, kNone, kNone},      // 13
    {M02, M23, kNone, kNone},      // 14
    {kNone, kNone, kNone, kNone},  // 15: inside throughout
};

// Nodes beyond the grid are not sampled; they sit at this displacement.
constexpr float kOutsideDisplacement = 0.5f;


// What one cell's polygons are made into, and where they go.
struct CellBuild {
    CObjectList& list;
    Surf_struct* surfaces;
    Polygon_struct** polygons;
    Box_struct** boxes;
    objct** objects;
    int& counter;
};

// A polygon named "poly%d" from the counter, its object, and a leaf node
// holding the object's bounding wrapper under the cell node.
void addCellPolygon(CellBuild& cell, const vornPoint* vertices, int count,
                    const vornPoint* normals, const vornPoint* uvs, CImageMap* texture, int id)
{
    char name[kNameLength];
    std::snprintf(name, sizeof name, "poly%d", cell.counter);
    ++cell.counter;
    vornPolygon* polygon =
        CObjectList::mAddPolygon(cell.polygons, name, vertices, count, normals, uvs, true);
    objct* object = cell.list.mAddObject(
        polygon, objPolygon, "surf0", nullptr, nullptr, nullptr, nullptr, 0, texture,
        cell.surfaces, nullptr, *cell.polygons, nullptr, nullptr, nullptr, cell.boxes, nullptr,
        nullptr, cell.objects, texStandard, &id, false);
    addSimpleNode(cell.list, object);
}

}  // namespace

void addLayerPolygon(int isTop, int topVisible, int sideVisible, int bottomVisible, int mask,
                     int x, int y, float NX, float NY, int mapCount,
                     PF_ParamDef* const* mapParams, const int* mapUsages,
                     CAEImageMap* const* mapViews, const float* mapIntensities,
                     const int* mapChannels, float width, float height, float z,
                     vornPoint* cellMin, vornPoint* cellMax, int& counter,
                     Surf_struct* surfaces, Polygon_struct** polygons, Box_struct** boxes,
                     objct** objects, CImageMap* textureMap, CObjectList& list)
{
    mask &= 15;  // the tables cover 0..15 only
    list.mOpenNode();

    // Grid columns x-1..x+2 and rows y-1..y+2, as fractions of the grid.
    float u[4], v[4];
    for (int k = 0; k < 4; ++k) {
        u[k] = static_cast<float>(int64_t{x} - 1 + k) / NX;  // wide: x, y may be any int
        v[k] = static_cast<float>(int64_t{y} - 1 + k) / NY;
    }
    // D[c][r]: displacement of node (x-1+c, y-1+r).
    float D[4][4];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            D[c][r] = kOutsideDisplacement;
    auto sample = [&](int c, int r) {
        D[c][r] = getDisplacement(v[r], u[c], mapCount, mapParams, mapUsages, mapViews,
                                  mapIntensities, mapChannels, isTop);
    };
    sample(2, 2);
    sample(2, 1);
    sample(1, 2);
    sample(1, 1);
    if (y > 0) {
        sample(1, 0);
        sample(2, 0);
    }
    if (static_cast<float>(int64_t{y} + 1) < NY) {
        sample(1, 3);
        sample(2, 3);
    }
    if (x > 0) {
        sample(0, 2);
        sample(0, 1);
    }
    if (static_cast<float>(int64_t{x} + 1) < NX) {
        sample(3, 2);
        sample(3, 1);
    }

    const float halfW = width / 2.0f, halfH = height / 2.0f;
    auto node = [&](int c, int r) {
        return vornPoint{u[c] * width - halfW, D[c][r] + z, v[r] * height - halfH};
    };
    const vornPoint P[12] = {
        node(1, 2), node(2, 2), node(1, 1), node(2, 1),  // P0..P3: the corners
        node(2, 3), node(2, 0), node(1, 3), node(1, 0),  // P4..P7: above and below
        node(3, 2), node(3, 1), node(0, 2), node(0, 1),  // P8..P11: right and left
    };

    vornPoint V[kCellVertices] = {}, N[kCellVertices] = {}, UV[kCellVertices] = {};
    for (int k = 0; k < 4; ++k)
        V[k] = P[k];
    calcNormal(&P[6], &P[2], &P[10], &P[1], &P[0], &N[P0]);
    calcNormal(&P[4], &P[3], &P[0], &P[8], &P[1], &N[P1]);
    calcNormal(&P[0], &P[7], &P[11], &P[3], &P[2], &N[P2]);
    calcNormal(&P[1], &P[5], &P[2], &P[9], &P[3], &N[P3]);
    UV[P0] = vornPoint{u[1], v[2], 0.0f};
    UV[P1] = vornPoint{u[2], v[2], 0.0f};
    UV[P2] = vornPoint{u[1], v[1], 0.0f};
    UV[P3] = vornPoint{u[2], v[1], 0.0f};
    if (mask != 15) {
        const int ends[4][2] = {{P0, P1}, {P2, P3}, {P0, P2}, {P1, P3}};  // M01, M23, M02, M13
        for (int m = 0; m < 4; ++m) {
            const vornPoint& a = V[ends[m][0]];
            const vornPoint& b = V[ends[m][1]];
            V[M01 + m] = vornPoint{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
            vecAdd(&N[ends[m][0]], &N[ends[m][1]], &N[M01 + m]);
            vecNormalize(&N[M01 + m]);
        }
        const float uh = (static_cast<float>(x) + 0.5f) / NX;
        const float vh = (static_cast<float>(y) + 0.5f) / NY;
        UV[M01] = vornPoint{uh, v[2], 0.0f};
        UV[M23] = vornPoint{uh, v[1], 0.0f};
        UV[M02] = vornPoint{u[1], vh, 0.0f};
        UV[M13] = vornPoint{u[2], vh, 0.0f};
    }

    vornBounds cellBounds = boundsOf(P[0]);
    for (int k = 1; k < 4; ++k)
        boundsGrow(cellBounds, P[k]);

    CellBuild cell{list, surfaces, polygons, boxes, objects, counter};
    const int faceObjectId = topVisible ? faceObjectIdVisible : faceObjectIdHidden;
    const bool faceVisible = isTop ? topVisible != 0 : bottomVisible != 0;
    // The cell box: the corners' box once the face is made, else the first
    // wall's; every later polygon grows it and the cell's bounds.
    vornBounds box = cellBounds;
    bool boxStarted = false;
    auto take = [&](const vornPoint* points, int n) {
        for (int k = 0; k < n; ++k) {
            if (!boxStarted)
                box = boundsOf(points[k]);
            boxStarted = true;
            boundsGrow(box, points[k]);
            boundsGrow(cellBounds, points[k]);
        }
    };
    auto addFace = [&](const int* order) {
        vornPoint fv[4], fn[4], fuv[4];
        int n = 0;
        for (; n < 4 && order[n] != kNone; ++n) {
            fv[n] = V[order[n]];
            fn[n] = N[order[n]];
            fuv[n] = UV[order[n]];
        }
        if (n == 0)
            return;
        addCellPolygon(cell, fv, n, fn, fuv, textureMap, faceObjectId);
        take(fv, n);
    };
    // A wall hangs from A-B down by 2z: through the slab on the top face.
    auto addWall = [&](int a, int b) {
        if (a == kNone)
            return;
        const vornPoint wv[4] = {V[a], V[b], vornPoint{V[b].x, V[b].y - 2.0f * z, V[b].z},
                                 vornPoint{V[a].x, V[a].y - 2.0f * z, V[a].z}};
        addCellPolygon(cell, wv, 4, nullptr, nullptr, nullptr, wallObjectId);
        take(wv, 4);
    };

    const FacePolygons& faces = kFaces[mask];
    if (faceVisible) {
        addFace(faces.first);
        take(P, 4);
    }
    if (isTop && sideVisible) {
        addWall(kWalls[mask].a, kWalls[mask].b);
        addWall(kWalls[mask].a2, kWalls[mask].b2);
        if (mask == 15) {
            const int lastX = static_cast<int>(NX - 1.0f);
            const int lastY = static_cast<int>(NY - 1.0f);
            const bool innerX = 0 < x && x < lastX;
            const bool innerY = 0 < y && y < lastY;
            if (x == 0 && innerY)
                addWall(P0, P2);
            else if (y == 0 && innerX)
                addWall(P2, P3);
            else if (y == lastY && innerX)
                addWall(P1, P0);
            else if (x == lastX && innerY)
                addWall(P3, P1);
        }
    }
    if (faceVisible)
        addFace(faces.second);

    // A cell that made no polygon keeps the box of its corners.
    char name[kNameLength];
    std::snprintf(name, sizeof name, "lowestbox%d", counter);
    vornBox* record = CObjectList::mAddBox(boxes, name, box.xMin, box.xMax, box.yMin, box.yMax,
                                           box.zMin, box.zMax, true);
    objct* object = makeSceneRecord<objct>();
    object->type = objBoundingBox;
    object->geometry = record;
    object->ownIsIdentity = 1;
    object->next = *objects;
    *objects = object;
    list.mAddObj(object);

    list.mCloseNode();
    *cellMin = vornPoint{cellBounds.xMin, cellBounds.yMin, cellBounds.zMin};
    *cellMax = vornPoint{cellBounds.xMax, cellBounds.yMax, cellBounds.zMax};
}

}  // namespace reliefslab
