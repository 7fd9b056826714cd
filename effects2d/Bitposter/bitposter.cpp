// Applies one bit operation to the red, green and blue bytes of every pixel,
// softens the result and lays it over the input, optionally only inside the
// region of interest. Alpha passes through.
#include "effects2d/Bitposter/bitposter.h"

#include "effects2d/Bitposter/params.h"
#include "effects2d/filters/boxrows.h"
#include "effects2d/frame/frame2d.h"
#include "engine/composite.h"
#include "engine/cpu.h"
#include "engine/image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>


namespace bitposter {

namespace {

// Eight pixels of a row as one vector, seen as 16-bit words or as pixels;
// plain vector arithmetic, so that it is eight lanes of AVX2 where the CPU
// has it and two SSE2 halves elsewhere.
typedef uint16_t Words __attribute__((vector_size(32)));
typedef uint32_t Pixels __attribute__((vector_size(32)));
constexpr int kLanes = 8;

// The action on pixels 0 .. 8k - 1 of a row, eight at a time: host pixels
// (alpha, red, green, blue) in, own pixels (red, green, blue, alpha) out, the
// alpha unchanged. Returns how many pixels it did.
inline __attribute__((always_inline)) int applyStepsBody(const BitSteps& steps, const PF_Pixel* src,
                                                          unsigned char* dst, int W)
{
    auto bytes = [](int b) { return static_cast<uint32_t>(b & 0xFF) * 0x01010101u; };
    const uint32_t keep = bytes(steps.keep), set = bytes(steps.set), flip = bytes(steps.flip);
    const bool down = steps.right < 8 && steps.times != 0, up = steps.left < 8;
    const int right = down ? steps.right : 0, left = up ? steps.left : 0;
    // Shifted in 16-bit lanes, so the bits that crossed into a byte are masked off.
    const uint16_t rightBits = static_cast<uint16_t>((0xFF >> right) * 0x0101);
    const uint16_t leftBits = static_cast<uint16_t>(((0xFF << left) & 0xFF) * 0x0101);
    const uint16_t times = static_cast<uint16_t>(steps.times);
    int x = 0;
    for (; x + kLanes <= W; x += kLanes) {
        Pixels v;
        std::memcpy(&v, src + x, sizeof v);
        Pixels r = v & keep;
        if (down) {
            Words d = ((Words)v >> right) & rightBits;
            if (times != 1)
                d = (((d & 0xFF) * times) & 0xFF) | (((d >> 8) * times) << 8);
            r |= (Pixels)d;
        }
        if (up) {
            const Words u = ((Words)v << left) & leftBits;
            r |= (Pixels)u;
        }
        r = (r | set) ^ flip;
        // The alpha (a host pixel's first byte) passes; host ARGB to own RGBA.
        r = (r & ~0xFFu) | (v & 0xFFu);
        r = (r >> 8) | (r << 24);
        std::memcpy(dst + static_cast<size_t>(x) * 4, &r, sizeof r);
    }
    return x;
}

// The same built for AVX2 and for the baseline, one chosen a row.
FX_TARGET_AVX2 int applyStepsAvx2(const BitSteps& steps, const PF_Pixel* src, unsigned char* dst, int W)
{
    return applyStepsBody(steps, src, dst, W);
}
int applyStepsBaseline(const BitSteps& steps, const PF_Pixel* src, unsigned char* dst, int W)
{
    return applyStepsBody(steps, src, dst, W);
}
int applySteps(const BitSteps& steps, const PF_Pixel* src, unsigned char* dst, int W)
{
    return cpuHasAvx2() ? applyStepsAvx2(steps, src, dst, W) : applyStepsBaseline(steps, src, dst, W);
}

PF_Err render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output)
{
    const int W = output->width, H = output->height;
    PF_LayerDef& in = params[0]->u.ld;
    if (W <= 0 || H <= 0 || !output->data || !fx2d::layerCovers(in, W, H))
        return PF_Err_NONE;

    fx2d::RoiMask roi;
    fx2d::buildRoiMask(params, kRoi, W, H, roi);
    const int action = params[kAction]->u.pd.value, amount = params[kAmount]->u.sd.value;
    uint8_t table[256];
    buildActionTable(action, amount, table);
    const BitSteps steps = bitSteps(action, amount);
    // The effect row y of the input row y.
    auto effectRow = [&](int y, unsigned char* dst) {
        const PF_Pixel* src = fx2d::hostPixel(in, y, 0);
        const int x = applySteps(steps, src, dst, W);
        dst += static_cast<size_t>(x) * 4;
        for (int i = x; i < W; ++i, dst += 4) {
            // One store a pixel: byte stores would be read back through the
            // input, which might be the same memory for all the compiler knows.
            const PF_Pixel p = src[i];
            const uint32_t v = table[p.red] | (static_cast<uint32_t>(table[p.green]) << 8) |
                               (static_cast<uint32_t>(table[p.blue]) << 16) |
                               (static_cast<uint32_t>(p.alpha) << 24);
            std::memcpy(dst, &v, 4);
        }
    };
    // Softened and laid over the input as the rows come: the effect is never
    // held whole, and the rows in the window stay in the cache.
    CompositeRows composite(W, H, 4, roi.on ? 4 : 0, output, in, 1, compositeNormal,
                            fx2d::fixedToFloat(params[kMix]->u.fd.value), false);
    auto take = [&](int y, const unsigned char* row) {
        if (roi.on)
            roi.makeRow(y);
        composite.row(y, row, roi.softened.data);
    };
    filters::softenRows(W, H, params[kSoften]->u.sd.value, effectRow, take);
    return PF_Err_NONE;
}

}  // namespace

}  // namespace bitposter

FX_PLUGIN("Bitposter", bitposter::kRows, bitposter::render)
