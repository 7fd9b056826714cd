// One cell of a slab face made into scene objects: the part of the cell
// inside the modeling outline (marching squares with the cuts at the edge
// midpoints), the walls the outline and the grid's border hang through the
// slab on the top face, and the cell's own bounding box.
#pragma once

#include "engine/image.h"
#include "engine/math.h"
#include "engine/scene.h"
#include "host/pf.h"

namespace reliefslab {

// Object ids of the slab's parts.
enum {
    faceObjectIdVisible = 100,  // face polygons while "Top Visibility" is on
    faceObjectIdHidden = 105,   // face polygons while it is off
    wallObjectId = 104,
    containerObjectId = 106,    // the culling boxes
};

// Builds cell (x, y) of an NX x NY grid of the face at level z (+T top, -T
// bottom) under a new node below the list's current node, which is current
// again at the return. mask is the cell's cellMask (1..15: bit 1 corner
// (x, y), 2 (x+1, y), 4 (x, y+1), 8 (x+1, y+1)). cellMin and cellMax receive
// the cell's bounds; counter numbers the polygons ("poly%d") and names the
// cell's box ("lowestbox%d"). The map arguments go to getDisplacement.
void addLayerPolygon(int isTop, int topVisible, int sideVisible, int bottomVisible, int mask,
                     int x, int y, float NX, float NY, int mapCount,
                     PF_ParamDef* const* mapParams, const int* mapUsages,
                     CAEImageMap* const* mapViews, const float* mapIntensities,
                     const int* mapChannels, float width, float height, float z,
                     vornPoint* cellMin, vornPoint* cellMax, int& counter,
                     Surf_struct* surfaces, Polygon_struct** polygons, Box_struct** boxes,
                     objct** objects, CImageMap* textureMap, CObjectList& list);

}  // namespace reliefslab
