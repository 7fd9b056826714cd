// Applies one bit operation to the red, green and blue bytes of every pixel,
// softens the result and lays it over the input, optionally only inside the
// region of interest. Alpha passes through.
#include "effects2d/Bitposter/bitposter.h"

#include "effects2d/Bitposter/params.h"
#include "effects2d/filters/boxrows.h"
#include "effects2d/frame/frame2d.h"
#include "engine/composite.h"
#include "engine/image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bitposter {

namespace {

// The action on pixels 0 .. 4k - 1 of a row, four at a time: host pixels
// (alpha, red, green, blue) in, own pixels (red, green, blue, alpha) out, the
// alpha unchanged. Returns how many pixels it did.
int applySteps(const BitSteps& steps, const PF_Pixel* src, unsigned char* dst, int W)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i keep = _mm_set1_epi8(static_cast<char>(steps.keep));
    const __m128i setFlip[2] = {_mm_set1_epi8(static_cast<char>(steps.set)),
                                _mm_set1_epi8(static_cast<char>(steps.flip))};
    const bool down = steps.right < 8 && steps.times != 0, up = steps.left < 8;
    const __m128i right = _mm_cvtsi32_si128(down ? steps.right : 0);
    const __m128i rightBits = _mm_set1_epi8(static_cast<char>(0xFF >> (down ? steps.right : 0)));
    const __m128i times = _mm_set1_epi16(static_cast<short>(steps.times));
    const __m128i left = _mm_cvtsi32_si128(up ? steps.left : 0);
    const __m128i leftBits = _mm_set1_epi8(static_cast<char>((0xFF << (up ? steps.left : 0)) & 0xFF));
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i alpha = _mm_set1_epi32(0xFF);  // a host pixel's first byte
    for (; x + 4 <= W; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        __m128i r = _mm_and_si128(v, keep);
        if (down) {
            // Shifted in 16-bit lanes, so the bits that crossed into a byte are masked off.
            __m128i d = _mm_and_si128(_mm_srl_epi16(v, right), rightBits);
            if (steps.times != 1) {
                const __m128i even = _mm_and_si128(_mm_mullo_epi16(_mm_and_si128(d, lowBytes), times), lowBytes);
                const __m128i odd = _mm_slli_epi16(_mm_mullo_epi16(_mm_srli_epi16(d, 8), times), 8);
                d = _mm_or_si128(even, odd);
            }
            r = _mm_or_si128(r, d);
        }
        if (up)
            r = _mm_or_si128(r, _mm_and_si128(_mm_sll_epi16(v, left), leftBits));
        r = _mm_xor_si128(_mm_or_si128(r, setFlip[0]), setFlip[1]);
        r = _mm_or_si128(_mm_andnot_si128(alpha, r), _mm_and_si128(alpha, v));
        // Host ARGB to own RGBA: each 32-bit word rotated by one byte.
        r = _mm_or_si128(_mm_srli_epi32(r, 8), _mm_slli_epi32(r, 24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<size_t>(x) * 4), r);
    }
#else
    (void)steps;
    (void)src;
    (void)dst;
    (void)W;
#endif
    return x;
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
    CompositeRows composite(W, H, 4, roi.compositeMask(), output, in, 1, compositeNormal,
                            fx2d::fixedToFloat(params[kMix]->u.fd.value), false);
    auto take = [&](int y, const unsigned char* row) { composite.row(y, row); };
    filters::softenRows(W, H, params[kSoften]->u.sd.value, effectRow, take);
    return PF_Err_NONE;
}

}  // namespace

}  // namespace bitposter

FX_PLUGIN("Bitposter", bitposter::kRows, bitposter::render)
