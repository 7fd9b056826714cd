#include "effects2d/frame/frame2d.h"

#include "effects2d/filters/filters.h"

#include <algorithm>
#include <cstring>

namespace fx2d {

bool layerCovers(const PF_LayerDef& layer, int W, int H)
{
    return layer.data && layer.width >= W && layer.height >= H;
}

void makeClearMap(CVornImageMap& map, int W, int H)
{
    map.fAllocMem(W, H);
    map.fZeroOutMap();
}

CVornImageMap* softenMap(CVornImageMap& effect, int radius, CVornImageMap& softened)
{
    if (radius <= 0)
        return &effect;
    // Not cleared: the filter writes every pixel of a map of the effect's size.
    softened.fAllocMem(effect.width, effect.height);
    BoxFilter(&effect, &softened, radius, false);
    return &softened;
}

void fillRoiRect(CVornImageMap& mask, PF_Fixed x1, PF_Fixed y1, PF_Fixed x2, PF_Fixed y2)
{
    // The integer part is the high half read as a signed 16-bit number (a floor).
    auto whole = [](PF_Fixed v) {
        return static_cast<int>(static_cast<int16_t>(static_cast<uint32_t>(v) >> 16));
    };
    const int ax = whole(x1), ay = whole(y1), bx = whole(x2), by = whole(y2);
    const int minX = std::max(std::min(ax, bx), 0), maxX = std::min(std::max(ax, bx), mask.width);
    const int minY = std::max(std::min(ay, by), 0), maxY = std::min(std::max(ay, by), mask.height);
    if (minX >= maxX)
        return;
    const size_t rowBytes = static_cast<size_t>(mask.width) * 4;
    for (int y = minY; y < maxY; ++y)
        std::memset(mask.data + rowBytes * static_cast<size_t>(y) + static_cast<size_t>(minX) * 4,
                    255, static_cast<size_t>(maxX - minX) * 4);
}

void buildRoiMask(PF_ParamDef* params[], int group, int W, int H, RoiMask& roi)
{
    roi.mask.fAllocMem(W, H);
    roi.softened.fAllocMem(W, H);
    roi.on = params[group + kRoiUse]->u.bd.value != 0;
    if (!roi.on)
        return;
    roi.mask.fZeroOutMap();
    const PF_PointDef& c1 = params[group + kRoiCorner1]->u.td;
    const PF_PointDef& c2 = params[group + kRoiCorner2]->u.td;
    fillRoiRect(roi.mask, c1.x_value, c1.y_value, c2.x_value, c2.y_value);
    // Radius 0 copies the mask; a value below the slider's range counts as 0.
    // Either way every pixel of softened is written, so it is not cleared.
    BoxFilter(&roi.mask, &roi.softened, std::max(params[group + kRoiSoften]->u.sd.value, 0), false);
}

}  // namespace fx2d
