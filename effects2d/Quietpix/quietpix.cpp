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

    // The copy takes the layer's size; the filters and the compositor work at
    // the output's, so a larger input is seen through its top-left W x H.
    PF_ParamDef layer = *params[0];
    layer.u.ld.width = W;
    layer.u.ld.height = H;
    CVornImageMap source;
    fillTextureMap(layer, source, false, 4);

    CVornImageMap filtered;
    filtered.fAllocMem(W, H);
    const int style = params[kSmoothStyle]->u.pd.value;
    const int channel = params[kInputChannel]->u.pd.value;
    const int radius = std::max(params[kSampleSize]->u.sd.value, 0);
    if (channel < 1 || channel > 4) {
        filtered.fZeroOutMap();  // no such key channel: no filter runs
    } else {
        switch (style) {
        case kMedian: MedianFilter(&source, &filtered, radius, channel, false); break;
        case kHigh: HighPassFilter(&source, &filtered, radius, channel, false); break;
        case kLow: LowPassFilter(&source, &filtered, radius, channel, false); break;
        case kHiLoAvg: HiLoAvgFilter(&source, &filtered, radius, channel, false); break;
        default: filtered.fZeroOutMap(); break;  // no such style: nothing to lay over
        }
    }

    compositeFcn(&filtered, nullptr, output, in, 1, compositeNormal,
                 fx2d::fixedToFloat(params[kMix]->u.fd.value), false);
    return PF_Err_NONE;
}

}  // namespace

}  // namespace quietpix

FX_PLUGIN("Quietpix", quietpix::kRows, quietpix::render)
