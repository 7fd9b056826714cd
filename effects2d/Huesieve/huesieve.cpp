// Keeps up to four colours and takes the saturation out of everything else
// (or, inverted, out of the matching colours). Hue, lightness and alpha are
// kept.
#include "effects2d/Huesieve/hls.h"
#include "effects2d/Huesieve/params.h"
#include "effects2d/frame/frame2d.h"
#include "engine/image.h"

#include <algorithm>
#include <cmath>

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

// Truncated towards zero, low byte kept.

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

PF_Err render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output)
{
    KeepSlot slots[4];
    bool inUse[4];
    for (int i = 0; i < 4; ++i) {
        slots[i] = readSlot(params, kSlots[i]);
        inUse[i] = i == 0 || params[kSlots[i].use]->u.bd.value != 0;
    }
    const float strength = fx2d::fixedToFloat(params[kStrength]->u.fd.value);
    const bool invert = params[kInvert]->u.bd.value != 0;

    PF_LayerDef& in = params[0]->u.ld;
    const int W = output->width, H = output->height;
    if (!output->data || !fx2d::layerCovers(in, W, H))
        return PF_Err_NONE;
    // The 8-bit view's reading: each byte through IntToFloatArray, times 1 / 255.
    const float inv = 1.0f / 255.0f;
    fx2d::KeyCache cache;

    for (int y = 0; y < H; ++y) {
        const PF_Pixel* src = fx2d::hostPixel(in, y, 0);
        PF_Pixel* dst = fx2d::hostPixel(*output, y, 0);
        for (int x = 0; x < W; ++x) {
            // The colour depends on the input colour alone.
            const PF_Pixel p = src[x];
            uint32_t* known;
            if (cache.find(fx2d::rgbKey(p), known)) {
                dst[x] = fx2d::withRgb(p.alpha, *known);
                continue;
            }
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

            PF_Pixel o;
            o.alpha = p.alpha;
            if (invert ? w == 1.0f : w == 0.0f) {
                // Kept: written back as read, without the trip through HLS.
                o.red = p.red;
                o.green = p.green;
                o.blue = p.blue;
            } else {
                const float s2 = invert ? s * (1.0f - strength * (1.0f - w))
                                        : s * (1.0f - strength * w);
                float r2, g2, b2;
                convertHLStoRGB(h, l, s2, &r2, &g2, &b2);
                o.red = fx2d::channelByte(255.0f * r2);
                o.green = fx2d::channelByte(255.0f * g2);
                o.blue = fx2d::channelByte(255.0f * b2);
            }
            dst[x] = o;
            *known = fx2d::rgbKey(o);
        }
    }
    return PF_Err_NONE;
}

}  // namespace

}  // namespace huesieve

FX_PLUGIN("Huesieve", huesieve::kRows, huesieve::render)
