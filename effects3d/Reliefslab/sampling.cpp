/*
 * Samples the image maps that push the slab's faces in and out, and finds the smooth normal of a
 * displaced grid point. usageDisplaces picks which maps act on a face, getDisplacement sums the
 * centred, scaled samples of those maps that have pixels, and calcNormal turns a point and its
 * four already displaced neighbours into a unit normal.
 */
#include "effects3d/Reliefslab/sampling.h"

#include "effects3d/Reliefslab/params.h"

namespace reliefslab {

// Texture and plain usages count alike here; any other value displaces neither face.
bool usageDisplaces(int usage, int isTop)
{
    switch (usage) {
    case usageDisplaceTextureBoth:
    case usageDisplaceBoth:
        return true;
    case usageDisplaceTextureTop:
    case usageDisplaceTop:
        return isTop != 0;
    case usageDisplaceTextureBottom:
    case usageDisplaceBottom:
        return isTop == 0;
    default:
        return false;
    }
}

float getDisplacement(float heightFraction, float widthFraction, int mapCount,
                      PF_ParamDef* const* mapParams, const int* mapUsages,
                      CAEImageMap* const* mapViews, const float* mapIntensities,
                      const int* mapChannels, int isTop)
{
    float sum = 0.0f;
    for (int k = 0; k < mapCount; ++k) {
        if (!usageDisplaces(mapUsages[k], isTop))
            continue;
        // A layer the host gave no pixels takes no part; nor does a view
        // with nothing to sample, or a channel beyond alpha.
        if (!mapParams[k] || !mapParams[k]->u.ld.data)
            continue;
        CAEImageMap* view = mapViews[k];
        if (!view || view->width < 1 || view->height < 1)
            continue;
        const int channel = mapChannels[k];
        if (channel < 0 || channel > 3)
            continue;
        // heightFraction 1 gives row 0 and 0 gives the last row; with lastRowF 99, heightFraction
        // 0.25 gives row 74.25.
        const float row = view->lastRowF - heightFraction * view->lastRowF;
        const float col = widthFraction * view->lastColF;
        float c[4];
        view->fGetPixelAsFloats(row, col, c[0], c[1], c[2], c[3]);
        // A sample of 0.5 adds nothing: with intensity 10, a sample of 1.0 adds 5 and 0.0 takes
        // away 5.
        sum = sum + (c[channel] - 0.5f) * mapIntensities[k];
    }
    return sum;
}

void calcNormal(const vornPoint* up, const vornPoint* down, const vornPoint* left,
                const vornPoint* right, const vornPoint* centre, vornPoint* out)
{
    vornPoint U, Dn, L, R;
    vecSub(up, centre, &U);
    vecSub(down, centre, &Dn);
    vecSub(left, centre, &L);
    vecSub(right, centre, &R);

    vornPoint c1, c2, c3, c4;
    // Each product pairs two neighbouring arms going round the centre, so on a flat grid all four
    // point to +y (U x R = (0,0,1) x (1,0,0) = (0,1,0)) and the sum averages them.
    vecCross(&c1, &U, &R);
    vecCross(&c2, &L, &U);
    vecCross(&c3, &Dn, &L);
    vecCross(&c4, &R, &Dn);
    vornPoint sum;
    vecAdd(&c1, &c2, &sum);
    vecAdd(&sum, &c3, &sum);
    vecAdd(&sum, &c4, &sum);

    // Neighbours that coincide with the centre leave no direction; point
    // straight up rather than normalise nothing into NaN.
    if (!(vecDot(&sum, &sum) > 0.0f)) {
        *out = vornPoint{0.0f, 1.0f, 0.0f};
        return;
    }
    vecNormalize(&sum);
    *out = sum;
}

}  // namespace reliefslab
