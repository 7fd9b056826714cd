// One face of the slab as a tree of bounding boxes over its grid cells.
#pragma once

#include "engine/image.h"
#include "engine/scene.h"
#include "host/pf.h"

namespace reliefslab {

// The corners of cell (x, y) that lie inside the modeling outline: bit 1
// corner (x, y), 2 (x+1, y), 4 (x, y+1), 8 (x+1, y+1). A corner is inside
// when its pixel's channel (0 red .. 3 alpha) is above cutoff; without a
// modeling map every corner is. NX, NY are the grid's cell counts.
int cellMask(CImageMap* modelMap, int modelChannel, float cutoff, int x, int y, float NX,
             float NY);

// Builds the top (isTop 1) or bottom face at level z under the list's
// current node, which is current again on return: a tree made by halving the
// grid, one box per node, the cells with a corner inside the outline handed
// to addLayerPolygon at the leaves and every box grown to what was built
// under it. A box under which nothing was built stays disabled.
// widthResF and heightResF are not read.
void makeMesh(int isTop, int topVisible, int sideVisible, int bottomVisible, int modelChannel,
              float cutoff, CImageMap* modelMap, CImageMap* textureMap, int mapCount,
              PF_ParamDef* const* mapParams, const int* mapUsages,
              CAEImageMap* const* mapViews, const float* mapIntensities,
              const int* mapChannels, float widthResF, float heightResF,
              int widthRes, int heightRes, float width, float height, float z,
              Surf_struct* surfaces, Polygon_struct** polygons, Box_struct** boxes,
              objct** objects, CObjectList& list);

}  // namespace reliefslab
