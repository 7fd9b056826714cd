// Recolours the layer along a low - tint - high ramp picked by one channel,
// mixed with the original by "Mix With Original", optionally only inside a
// softened region of interest. Alpha is copied.
#include "effects2d/Duotoner/params.h"
#include "effects2d/frame/frame2d.h"
#include "engine/image.h"

#include <algorithm>
#include <cstdint>

namespace duotoner {

namespace {

struct Rgb {
    float r, g, b;
};

Rgb readColor(PF_ParamDef* params[], int index)
{
    const PF_Pixel c = params[index]->u.cd.value;
    return Rgb{c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f};
}

// a * wa + b * (1 - wa), per channel.
inline Rgb blend(const Rgb& a, const Rgb& b, float wa)
{
    return Rgb{a.r * wa + b.r * (1.0f - wa), a.g * wa + b.g * (1.0f - wa), a.b * wa + b.b * (1.0f - wa)};
}

struct Ramp {
    Rgb low, tint, high;
    float p;  // "Tint Position"

    // Each half eased with a smoothstep, so the ramp has zero slope at each colour.
    Rgb at(float v) const
    {
        if (v <= p) {
            float L = 0.0f;
            if (v >= 0.0f) {
                const float t = v == p ? 1.0f : v / p;
                L = t * t * (3.0f - 2.0f * t);
            }
            return blend(tint, low, L);
        }
        float F = 1.0f;
        if (v <= 1.0f) {
            const float t = (v - p) / (1.0f - p);
            F = t * t * (3.0f - 2.0f * t);
        }
        return blend(high, tint, F);
    }
};

inline float channelValue(float r, float g, float b, int channel)
{
    switch (channel) {
    case kRed: return r;
    case kGreen: return g;
    case kBlue: return b;
    default: return 0.5f * (std::min(r, std::min(g, b)) + std::max(r, std::max(g, b)));  // kLuma
    }
}

// Truncated towards zero, low byte kept.

PF_Err render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output)
{
    Ramp ramp;
    ramp.tint = readColor(params, kTint);
    ramp.high = readColor(params, kHigh);
    ramp.low = readColor(params, kLow);
    ramp.p = fx2d::fixedToFloat(params[kTintPosition]->u.fd.value);
    const float mix = fx2d::fixedToFloat(params[kMix]->u.fd.value);
    const int channel = params[kInputChannel]->u.pd.value;

    PF_LayerDef& in = params[0]->u.ld;
    const int W = output->width, H = output->height;
    if (W <= 0 || H <= 0 || !output->data || !fx2d::layerCovers(in, W, H))
        return PF_Err_NONE;
    fx2d::RoiMask roi;
    fx2d::buildRoiMask(params, kRoiGroup, W, H, roi);
    // The 8-bit view's reading: each byte through IntToFloatArray, times 1 / 255.
    const float inv = 1.0f / 255.0f;
    fx2d::KeyCache cache;

    for (int y = 0; y < H; ++y) {
        const PF_Pixel* src = fx2d::hostPixel(in, y, 0);
        PF_Pixel* dst = fx2d::hostPixel(*output, y, 0);
        const unsigned char* weights =
            roi.on ? roi.softened.data + static_cast<size_t>(y) * static_cast<size_t>(W) * 4 : nullptr;
        for (int x = 0; x < W; ++x) {
            // The colour depends on the input colour and the mask byte alone.
            // As a little-endian word a host pixel is alpha, red, green, blue
            // from the low byte up, so the colour is the word shifted down.
            uint32_t word = fx2d::pixelWord(src[x]);
            const uint32_t w = weights ? weights[static_cast<size_t>(x) * 4] : 0u;
            uint32_t* known;
            if (cache.find((word >> 8) | (w << 24), known)) {
                word = (word & 0xFFu) | (*known << 8);
                fx2d::putPixelWord(dst[x], word);
                continue;
            }
            const PF_Pixel p = src[x];
            const float r = IntToFloatArray[p.red] * inv;
            const float g = IntToFloatArray[p.green] * inv;
            const float b = IntToFloatArray[p.blue] * inv;
            const Rgb c = ramp.at(channelValue(r, g, b, channel));
            const float X = roi.on ? mix * roi.weight(y, x) : mix;
            const Rgb o = blend(c, Rgb{r, g, b}, X);
            dst[x] = PF_Pixel{p.alpha, fx2d::channelByte(o.r * 255.0f), fx2d::channelByte(o.g * 255.0f),
                              fx2d::channelByte(o.b * 255.0f)};
            *known = fx2d::rgbKey(dst[x]);
        }
    }
    return PF_Err_NONE;
}

}  // namespace

}  // namespace duotoner

FX_PLUGIN("Duotoner", duotoner::kRows, duotoner::render)
