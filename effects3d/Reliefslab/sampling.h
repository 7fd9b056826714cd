// How Reliefslab's image maps push a face of the slab in and out, and the
// smooth normal of a displaced grid point. Shared by the cell polygonizer and
// the side walls, so that a wall meets a face mesh vertex for vertex.
#pragma once

#include "engine/image.h"
#include "engine/math.h"
#include "host/pf.h"

namespace reliefslab {

// Whether a map whose "Map is" value is usage displaces the top face (isTop
// non-zero) or the bottom face.
bool usageDisplaces(int usage, int isTop);

// The displacement of the top face (isTop non-zero) or the bottom face at a
// point of the map layers: heightFraction 0 at their lower edge, 1 at their
// upper edge; widthFraction 0 at the left, 1 at the right. Each map that
// displaces that face and has pixels adds (channel - 0.5) * intensity,
// sampled bilinearly. The arrays hold mapCount entries.
float getDisplacement(float heightFraction, float widthFraction, int mapCount,
                      PF_ParamDef* const* mapParams, const int* mapUsages,
                      CAEImageMap* const* mapViews, const float* mapIntensities,
                      const int* mapChannels, int isTop);

// The unit normal at centre from its four grid neighbours: up and down one
// row toward +z and -z, left and right one column toward -x and +x.
void calcNormal(const vornPoint* up, const vornPoint* down, const vornPoint* left,
                const vornPoint* right, const vornPoint* centre, vornPoint* out);

}  // namespace reliefslab
