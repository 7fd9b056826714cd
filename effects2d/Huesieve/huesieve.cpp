// Keeps up to four colours and takes the saturation out of everything else
// (or, inverted, out of the matching colours). Hue, lightness and alpha are
// kept.
#include "effects2d/Huesieve/hls.h"
#include "effects2d/Huesieve/params.h"
#include "effects2d/frame/frame2d.h"
#include "engine/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace huesieve {

namespace {

struct KeepSlot {
    float h, l, s, r, g, b;
    float spread, falloff;
    int channel;
};

KeepSlot readSlot(PF_ParamDef* params[], const SlotParams& p)
{
    KeepSlot k;
    const PF_Pixel c = params[p.color]->u.cd.value;
    k.r = c.red / 255.0f;
    k.g = c.green / 255.0f;
    k.b = c.blue / 255.0f;
    convertRGBtoHLS(k.r, k.g, k.b, &k.h, &k.l, &k.s);
    k.spread = fx2d::fixedToFloat(params[p.spread]->u.fd.value);
    k.falloff = fx2d::fixedToFloat(params[p.falloff]->u.fd.value);
    k.channel = params[p.channel]->u.pd.value;
    return k;
}

// True when the first H rows of the two layers may share bytes.
bool sharesMemory(const PF_LayerDef& a, const PF_LayerDef& b, int H)
{
    auto span = [H](const PF_LayerDef& l, uintptr_t& lo, uintptr_t& hi) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(fx2d::hostPixel(l, 0, 0));
        const uintptr_t last = reinterpret_cast<uintptr_t>(fx2d::hostPixel(l, H - 1, 0));
        const uintptr_t rowEnd = static_cast<uintptr_t>(l.width) * sizeof(PF_Pixel);
        lo = std::min(first, last);
        hi = std::max(first, last) + rowEnd;
    };
    uintptr_t aLo, aHi, bLo, bHi;
    span(a, aLo, aHi);
    span(b, bLo, bHi);
    return aLo < bHi && bLo < aHi;
}

float max3(float a, float b, float c) { return std::max(a, std::max(b, c)); }

// Distance of a pixel to a keep colour in the components the slot names.
float distance(const KeepSlot& k, float h, float l, float s, float r, float g, float b)
{
    switch (k.channel) {
    case kHL: return std::max(hueDiff(k.h, h), std::fabs(k.l - l));
    case kHS: return std::max(hueDiff(k.h, h), std::fabs(k.s - s));
    case kLS: return std::max(std::fabs(k.l - l), std::fabs(k.s - s));
    case kH: return hueDiff(k.h, h);
    case kL: return std::fabs(k.l - l);
    case kS: return std::fabs(k.s - s);
    case kRGB: return max3(std::fabs(k.r - r), std::fabs(k.g - g), std::fabs(k.b - b));
    case kRG: return std::max(std::fabs(k.r - r), std::fabs(k.g - g));
    case kRB: return std::max(std::fabs(k.r - r), std::fabs(k.b - b));
    case kGB: return std::max(std::fabs(k.g - g), std::fabs(k.b - b));
    case kR: return std::fabs(k.r - r);
    case kG: return std::fabs(k.g - g);
    case kB: return std::fabs(k.b - b);
    default: return max3(hueDiff(k.h, h), std::fabs(k.l - l), std::fabs(k.s - s));  // kHLS
    }
}

// Desaturation weight: 0 inside "Spread", 1 beyond "Spread" + "Falloff",
// smooth in between.
float weight(float D, float sp, float fo)
{
    if (D < sp)
        return 0.0f;
    if (D < sp + fo) {
        const float u = (D - sp) / ((sp + fo) - sp);
        return u * u * (3.0f - 2.0f * u);
    }
    return 1.0f;
}

// The settings of one render and the colour rule they give.
struct Sieve {
    KeepSlot slots[4];
    bool inUse[4];
    float strength;
    bool invert;

    // Red, green and blue for a pixel of this colour, as an rgbKey.
    uint32_t colour(const PF_Pixel& p) const
    {
        // The 8-bit view's reading: each byte through IntToFloatArray, times 1 / 255.
        const float inv = 1.0f / 255.0f;
        const float r = IntToFloatArray[p.red] * inv;
        const float g = IntToFloatArray[p.green] * inv;
        const float b = IntToFloatArray[p.blue] * inv;
        float h, l, s;
        convertRGBtoHLS(r, g, b, &h, &l, &s);

        int best = 0;
        float bestD = distance(slots[0], h, l, s, r, g, b);
        for (int i = 1; i < 4; ++i) {
            if (!inUse[i])
                continue;
            const float D = distance(slots[i], h, l, s, r, g, b);
            if (D < bestD) {
                bestD = D;
                best = i;
            }
        }
        const float w = weight(bestD, slots[best].spread, slots[best].falloff);
        // Kept: written back as read, without the trip through HLS.
        if (invert ? w == 1.0f : w == 0.0f)
            return fx2d::rgbKey(p);
        const float s2 = invert ? s * (1.0f - strength * (1.0f - w)) : s * (1.0f - strength * w);
        float r2, g2, b2;
        convertHLStoRGB(h, l, s2, &r2, &g2, &b2);
        return fx2d::rgbKey(PF_Pixel{0, fx2d::channelByte(255.0f * r2), fx2d::channelByte(255.0f * g2),
                                     fx2d::channelByte(255.0f * b2)});
    }
};

// From column x on, the pixels whose colour equals the one above take the
// colour written above, with their own alpha; the first column that differs
// (or W).
int copyFromAbove(const PF_Pixel* src, const PF_Pixel* srcAbove, const PF_Pixel* dstAbove, PF_Pixel* dst,
                  int x, int W, uint32_t rgbBits)
{
#if defined(__SSE2__)
    const __m128i rgb = _mm_set1_epi32(static_cast<int>(rgbBits));
    for (; x + 4 <= W; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcAbove + x));
        const __m128i differ = _mm_and_si128(_mm_xor_si128(s, a), rgb);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) != 0xFFFF)
            break;
        const __m128i done = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dstAbove + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_or_si128(_mm_and_si128(done, rgb), _mm_andnot_si128(rgb, s)));
    }
#endif
    for (; x < W; ++x) {
        const uint32_t s = fx2d::pixelWord(src[x]);
        if ((s ^ fx2d::pixelWord(srcAbove[x])) & rgbBits)
            break;
        fx2d::putPixelWord(dst[x], (fx2d::pixelWord(dstAbove[x]) & rgbBits) | (s & ~rgbBits));
    }
    return x;
}

PF_Err render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output)
{
    Sieve sieve;
    for (int i = 0; i < 4; ++i) {
        sieve.slots[i] = readSlot(params, kSlots[i]);
        sieve.inUse[i] = i == 0 || params[kSlots[i].use]->u.bd.value != 0;
    }
    sieve.strength = fx2d::fixedToFloat(params[kStrength]->u.fd.value);
    sieve.invert = params[kInvert]->u.bd.value != 0;

    PF_LayerDef& in = params[0]->u.ld;
    const int W = output->width, H = output->height;
    if (!output->data || !fx2d::layerCovers(in, W, H))
        return PF_Err_NONE;
    fx2d::KeyCache cache;
    // The colour depends on the input colour alone, and rows often repeat
    // the one above (flat areas, vertical gradients): such a pixel takes the
    // colour written above it. That needs the row above still as read, so
    // not when the output shares memory with the input.
    const bool reuseAbove = H > 1 && !sharesMemory(in, *output, H);
    const uint32_t rgbBits = fx2d::pixelWord(PF_Pixel{0, 0xFF, 0xFF, 0xFF});

    for (int y = 0; y < H; ++y) {
        const PF_Pixel* src = fx2d::hostPixel(in, y, 0);
        PF_Pixel* dst = fx2d::hostPixel(*output, y, 0);
        const PF_Pixel* srcAbove = reuseAbove && y > 0 ? fx2d::hostPixel(in, y - 1, 0) : nullptr;
        const PF_Pixel* dstAbove = srcAbove ? fx2d::hostPixel(*output, y - 1, 0) : nullptr;
        for (int x = 0; x < W; ++x) {
            // One compare first: in grainy footage few pixels repeat the one above.
            if (srcAbove && !((fx2d::pixelWord(src[x]) ^ fx2d::pixelWord(srcAbove[x])) & rgbBits)) {
                x = copyFromAbove(src, srcAbove, dstAbove, dst, x, W, rgbBits);
                if (x == W)
                    break;
            }
            const PF_Pixel p = src[x];
            uint32_t* known;
            if (!cache.find(fx2d::rgbKey(p), known))
                *known = sieve.colour(p);
            // The run of this colour along the row takes the same.
            const uint32_t from = fx2d::pixelWord(p), to = fx2d::pixelWord(fx2d::withRgb(0, *known));
            fx2d::putPixelWord(dst[x], to | (from & ~rgbBits));
            while (x + 1 < W) {
                const uint32_t s = fx2d::pixelWord(src[x + 1]);
                if ((s ^ from) & rgbBits)
                    break;
                fx2d::putPixelWord(dst[++x], to | (s & ~rgbBits));
            }
        }
    }
    return PF_Err_NONE;
}

}  // namespace

}  // namespace huesieve

FX_PLUGIN("Huesieve", huesieve::kRows, huesieve::render)
