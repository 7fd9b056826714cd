// Applies one bit operation to the red, green and blue bytes of every pixel,
// softens the result and lays it over the input, optionally only inside the
// region of interest. Alpha passes through.
#include "effects2d/Bitposter/bitposter.h"

#include "effects2d/Bitposter/params.h"
#include "effects2d/frame/frame2d.h"
#include "engine/composite.h"
#include "engine/image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bitposter {

namespace {

PF_Err render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output)
{
    const int W = output->width, H = output->height;
    PF_LayerDef& in = params[0]->u.ld;
    if (W <= 0 || H <= 0 || !output->data || !fx2d::layerCovers(in, W, H))
        return PF_Err_NONE;

    // Every pixel of the effect map is written below, so it is not cleared.
    CVornImageMap effect;
    effect.fAllocMem(W, H);
    fx2d::RoiMask roi;
    fx2d::buildRoiMask(params, kRoi, W, H, roi);

    uint8_t table[256];
    buildActionTable(params[kAction]->u.pd.value, params[kAmount]->u.sd.value, table);
    for (int y = 0; y < H; ++y) {
        const PF_Pixel* src = fx2d::hostPixel(in, y, 0);
        unsigned char* dst = effect.data + static_cast<size_t>(y) * static_cast<size_t>(W) * 4;
        for (int x = 0; x < W; ++x, dst += 4) {
            // One store a pixel: byte stores would be read back through the
            // input, which might be the same memory for all the compiler knows.
            const PF_Pixel p = src[x];
            const uint32_t v = table[p.red] | (static_cast<uint32_t>(table[p.green]) << 8) |
                               (static_cast<uint32_t>(table[p.blue]) << 16) |
                               (static_cast<uint32_t>(p.alpha) << 24);
            std::memcpy(dst, &v, 4);
        }
    }

    CVornImageMap softened;
    CVornImageMap* result = fx2d::softenMap(effect, params[kSoften]->u.sd.value, softened);
    compositeFcn(result, roi.compositeMask(), output, in, 1, compositeNormal,
                 fx2d::fixedToFloat(params[kMix]->u.fd.value), false);
    return PF_Err_NONE;
}

}  // namespace

}  // namespace bitposter

FX_PLUGIN("Bitposter", bitposter::kRows, bitposter::render)
