/*
 * Builds one side wall as a strip of quads between the displaced edges of the bottom and top
 * faces. It samples getDisplacement with the same edge fractions the faces use, so the wall's
 * vertices meet the face meshes. Heights are first taken at the n + 1 nodes along the edge; the
 * quads then go out ten to a group node, each group with its own culling box, all under one side
 * node with a box of its own. Every mOpenNode is paired with a mCloseNode, so the caller's node is
 * current again on return.
 */
#include "effects3d/Reliefslab/sidewalls.h"

#include "effects3d/Reliefslab/polygonizer.h"
#include "effects3d/Reliefslab/sampling.h"
#include "engine/texture.h"

#include <vector>

namespace reliefslab {

namespace {

// 25 segments make three groups: 10, 10 and 5.
constexpr int kSegmentsPerGroup = 10;

// The first point replaces whatever b held, so b needs no starting value.
void grow(vornBounds& b, const vornPoint& p, bool first)
{
    if (first)
        b = boundsOf(p);
    else
        boundsGrow(b, p);
}

// A culling box over node's subtree, made the node's object.
objct* addContainerBox(CObjectList& list, SObj* node, const char* name, const vornBounds& b,
                       Surf_struct* surfaces, Box_struct** boxes, objct** objects)
{
    vornBox* box = CObjectList::mAddBox(boxes, name, b.xMin, b.xMax, b.yMin, b.yMax, b.zMin,
                                        b.zMax, true);
    int id = containerObjectId;
    objct* object = list.mAddObject(box, objBox, "surf0", nullptr, nullptr, nullptr, nullptr, 0,
                                    nullptr, surfaces, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, boxes, nullptr, nullptr, objects, texNone, &id,
                                    false);
    // The box record is retyped after it is added, then hung on node as the object bounding its
    // subtree.
    object->type = objBoundingBox;
    node->object = object;
    return object;
}

}  // namespace

objct* makeSide(vornSides side, CImageMap* textureMap, int mapCount,
                PF_ParamDef* const* mapParams, const int* mapUsages,
                CAEImageMap* const* mapViews, const float* mapIntensities,
                const int* mapChannels, float /*widthResF*/, float /*heightResF*/, int widthRes,
                int heightRes, float width, float height, float thickness,
                Surf_struct* surfaces, Polygon_struct** polygons, Box_struct** boxes,
                objct** objects, CObjectList& list, int objectId)
{
    // Returns before any node is opened, so a bad side leaves the list untouched.
    if (side < sideUpperEdge || side > sideRightEdge)
        return nullptr;
    // Upper and lower edges run along x and are cut by widthRes; left and right run along z and
    // are cut by heightRes.
    const bool alongX = side == sideUpperEdge || side == sideLowerEdge;
    // The resolutions' range starts at 2; a host that sends less still gets
    // one segment rather than a division by zero.
    int n = alongX ? widthRes : heightRes;
    if (n < 1)
        n = 1;
    const float nF = static_cast<float>(n);

    // Opened before any group so every group node nests under it; closed again before the side's
    // box is added.
    SObj* sideNode = list.mOpenNode();

    // Heights of the top and bottom faces at the side's grid nodes.
    std::vector<float> top(static_cast<size_t>(n) + 1), bottom(static_cast<size_t>(n) + 1);
    float yMin = 0.0f, yMax = 0.0f;
    for (int i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / nF;
        float heightFraction, widthFraction;
        // Each side samples the matching edge of the map layers while t walks along it; with n 4,
        // t is 0, 0.25, 0.5, 0.75 and 1.
        switch (side) {
        case sideUpperEdge: heightFraction = 1.0f; widthFraction = t; break;
        case sideLowerEdge: heightFraction = 0.0f; widthFraction = t; break;
        case sideLeftEdge: heightFraction = t; widthFraction = 0.0f; break;
        default: heightFraction = t; widthFraction = 1.0f; break;
        }
        const float Dt = getDisplacement(heightFraction, widthFraction, mapCount, mapParams,
                                         mapUsages, mapViews, mapIntensities, mapChannels, 1);
        const float Db = getDisplacement(heightFraction, widthFraction, mapCount, mapParams,
                                         mapUsages, mapViews, mapIntensities, mapChannels, 0);
        // Undisplaced, the top face sits at +thickness and the bottom at -thickness; thickness 2,
        // Dt 0.5 and Db -0.3 give top 2.5 and bottom -2.3.
        top[i] = thickness + Dt;
        bottom[i] = Db - thickness;
        // The first node seeds the range; the compares below still run for it and widen the range
        // to take in its bottom height.
        if (i == 0) {
            yMin = yMax = top[i];
        }
        if (top[i] < yMin) yMin = top[i];
        if (top[i] > yMax) yMax = top[i];
        if (bottom[i] < yMin) yMin = bottom[i];
        if (bottom[i] > yMax) yMax = bottom[i];
    }
    // v spans the side's whole height range, not each column's, so the texture lines up from quad
    // to quad along the wall.
    const float range = yMax - yMin;
    // A side without height shows nothing; its v is 0 rather than 0/0.
    auto texV = [&](float y) { return range > 0.0f ? (y - yMin) / range : 0.0f; };

    const float halfW = width / 2.0f, halfH = height / 2.0f;
    // The point of the side at fraction s along it and height y.
    auto at = [&](float s, float y) {
        // s 0 is the x = -W/2 end for the upper and lower edges and the z = -H/2 end for the left
        // and right.
        switch (side) {
        case sideUpperEdge: return vornPoint{s * width - halfW, y, halfH};
        case sideLowerEdge: return vornPoint{s * width - halfW, y, -halfH};
        case sideLeftEdge: return vornPoint{-halfW, y, s * height - halfH};
        default: return vornPoint{halfW, y, s * height - halfH};
        }
    };

    vornBounds sideBounds{};
    bool sideStarted = false;
    // Ceiling division: n 21 gives three groups.
    const int groups = (n + kSegmentsPerGroup - 1) / kSegmentsPerGroup;
    for (int g = 0; g < groups; ++g) {
        SObj* groupNode = list.mOpenNode();
        vornBounds groupBounds{};
        bool groupStarted = false;
        // The last group stops at n rather than at a full ten.
        for (int i = g * kSegmentsPerGroup; i < (g + 1) * kSegmentsPerGroup && i < n; ++i) {
            const float t = static_cast<float>(i) / nF;
            const float t1 = static_cast<float>(i + 1) / nF;
            // Corners go bottom then top at t, then top then bottom at t1, matching uv's order
            // index for index.
            vornPoint v[4] = {at(t, bottom[i]), at(t, top[i]), at(t1, top[i + 1]),
                              at(t1, bottom[i + 1])};
            vornPoint uv[4] = {{t, texV(bottom[i]), 0.0f}, {t, texV(top[i]), 0.0f},
                               {t1, texV(top[i + 1]), 0.0f}, {t1, texV(bottom[i + 1]), 0.0f}};
            // Where the faces meet at the segment's start, its first two
            // corners coincide and would leave the plane undefined: start
            // from the second corner, the same polygon.
            if (bottom[i] == top[i]) {
                const vornPoint v0 = v[0], uv0 = uv[0];
                for (int k = 0; k < 3; ++k) {
                    v[k] = v[k + 1];
                    uv[k] = uv[k + 1];
                }
                v[3] = v0;
                uv[3] = uv0;
            }
            vornPolygon* polygon =
                CObjectList::mAddPolygon(polygons, "side", v, 4, nullptr, uv, true);
            // A local copy, since mAddObject is handed its address.
            int id = objectId;
            objct* object = list.mAddObject(
                polygon, objPolygon, "surf0", nullptr, nullptr, nullptr, nullptr, 0, textureMap,
                surfaces, nullptr, *polygons, nullptr, nullptr, nullptr, boxes, nullptr, nullptr,
                objects, texStandard, &id, false);
            addSimpleNode(list, object);
            for (int k = 0; k < 4; ++k) {
                // Bounds grow from the corners after any reordering, the same four points.
                grow(groupBounds, v[k], !groupStarted);
                grow(sideBounds, v[k], !sideStarted);
                groupStarted = sideStarted = true;
            }
        }
        // Makes sideNode current again for the next group.
        list.mCloseNode();
        addContainerBox(list, groupNode, "sidesubContainerBox", groupBounds, surfaces, boxes,
                        objects);
    }
    // Makes the caller's node current again.
    list.mCloseNode();
    return addContainerBox(list, sideNode, "sideContainerBox", sideBounds, surfaces, boxes,
                           objects);
}

}  // namespace reliefslab
