// The four walls that close the slab along the layer's edges when there is
// no modeling layer: strips of quads from the displaced edge of the bottom
// face up to that of the top face, ten to a culling box, one box a side.
#pragma once

#include "engine/image.h"
#include "engine/scene.h"
#include "host/pf.h"

namespace reliefslab {

enum vornSides : int {
    sideUpperEdge = 1,  // z = +H/2, along x
    sideLowerEdge = 2,  // z = -H/2, along x
    sideLeftEdge = 3,   // x = -W/2, along z
    sideRightEdge = 4,  // x = +W/2, along z
};

// Builds one side under a new node below the list's current node (the world
// node), which is current again at the return, and returns the side's box
// object; null for a side other than 1..4, which builds nothing. Its quads
// get objectId and textureMap; widthResF and heightResF are not used.
objct* makeSide(vornSides side, CImageMap* textureMap, int mapCount,
                PF_ParamDef* const* mapParams, const int* mapUsages,
                CAEImageMap* const* mapViews, const float* mapIntensities,
                const int* mapChannels, float widthResF, float heightResF, int widthRes,
                int heightRes, float width, float height, float thickness,
                Surf_struct* surfaces, Polygon_struct** polygons, Box_struct** boxes,
                objct** objects, CObjectList& list, int objectId);

}  // namespace reliefslab
