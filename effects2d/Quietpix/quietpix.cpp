// Smooths the layer with a neighbourhood filter chosen by "Smooth Style",
// selecting by one channel, and lays the result over the input.
#include "effects2d/Quietpix/params.h"
#include "effects2d/filters/filters.h"
#include "effects2d/frame/frame2d.h"
#include "engine/composite.h"
#include "engine/image.h"

#include <algorithm>

namespace quietpix {

namespace {

PF_Err render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output)
{
    const int W = output->width, H = output->height;
    PF_LayerDef& in = params[0]->u.ld;
    // Without input pixels covering the output there is nothing to filter.
    if (W <= 0 || H <= 0 || !output->data || !fx2d::layerCovers(in, W, H))
        return PF_Err_NONE;

    const int style = params[kSmoothStyle]->u.pd.value;
    const int channel = params[kInputChannel]->u.pd.value;
    const int radius = std::max(params[kSampleSize]->u.sd.value, 0);
    const float mix = fx2d::fixedToFloat(params[kMix]->u.fd.value);
    const bool keyed = channel >= 1 && channel <= 4;

    if (keyed && (style == kHigh || style == kLow || style == kHiLoAvg)) {
        // These filters make their rows in order, each from the layer's rows
        // within the radius: lay each row over as soon as it is made, while it
        // and the layer rows it came from are still in cache.
        const filters::Pick pick =
            style == kHigh ? filters::Pick::High : (style == kLow ? filters::Pick::Low : filters::Pick::HiLoAvg);
        filters::SelectRows rows(in, W, H, radius, channel, pick);
        CompositeRows lay(W, H, 4, nullptr, output, in, 1, compositeNormal, mix, false);
        CVornImageMap line;
        line.fAllocMem(W, 1);
        for (int y = 0; y < lay.rows(); ++y) {
            rows.row(y, line.data);
            lay.row(y, line.data);
        }
        return PF_Err_NONE;
    }

    // The copy takes the layer's size; the filter and the compositor work at
    // the output's, so a larger input is seen through its top-left W x H.
    PF_ParamDef layer = *params[0];
    layer.u.ld.width = W;
    layer.u.ld.height = H;
    CVornImageMap source;
    fillTextureMap(layer, source, false, 4);
    CVornImageMap filtered;
    filtered.fAllocMem(W, H);
    if (keyed && style == kMedian)
        MedianFilter(&source, &filtered, radius, channel, false);
    else
        filtered.fZeroOutMap();  // no such style or key channel: nothing to lay over
    compositeFcn(&filtered, nullptr, output, in, 1, compositeNormal, mix, false);
    return PF_Err_NONE;
}

}  // namespace

}  // namespace quietpix

FX_PLUGIN("Quietpix", quietpix::kRows, quietpix::render)
