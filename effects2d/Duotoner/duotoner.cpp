// Recolours the layer along a low - tint - high ramp picked by one channel,
// mixed with the original by "Mix With Original", optionally only inside a
// softened region of interest. Alpha is copied.
#include "effects2d/Duotoner/params.h"
#include "effects2d/frame/frame2d.h"
#include "engine/cpu.h"
#include "engine/image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace duotoner {

namespace {

using fx2d::Floats8;
using fx2d::Words8;

// Red, green and blue, eight pixels a lane each.
struct Rgb8 {
    Floats8 r, g, b;
};

// A colour parameter's bytes / 255 in every lane.
void readColor(PF_ParamDef* params[], int index, Rgb8& c)
{
    const PF_Pixel p = params[index]->u.cd.value;
    c.r = Floats8{} + p.red / 255.0f;
    c.g = Floats8{} + p.green / 255.0f;
    c.b = Floats8{} + p.blue / 255.0f;
}

// a * wa + b * (1 - wa), per channel.
inline void blend(const Rgb8& a, const Rgb8& b, const Floats8& wa, Rgb8& out)
{
    out.r = a.r * wa + b.r * (1.0f - wa);
    out.g = a.g * wa + b.g * (1.0f - wa);
    out.b = a.b * wa + b.b * (1.0f - wa);
}

inline void pick(const fx2d::Ints8& m, const Rgb8& a, const Rgb8& b, Rgb8& out)
{
    out.r = m ? a.r : b.r;
    out.g = m ? a.g : b.g;
    out.b = m ? a.b : b.b;
}

// The settings of one render.
struct Duo {
    Rgb8 low, tint, high;
    float p;    // "Tint Position"
    // p and 1 - p, the divisors of the two halves; 1 where a half holds only
    // its end (p = 0, p = 1), so that no lane divides by 0.
    float lowerSpan, upperSpan;
    float mix;  // "Mix With Original"
    int channel;
    fx2d::RoiMask roi;
};

// Each half of the ramp eased with a smoothstep, so it has zero slope at
// each colour. Both halves are worked out in every lane; each lane keeps the
// one its value lies in.
inline void ramp(const Duo& d, const Floats8& v, Rgb8& c)
{
    const Floats8 zero{};
    const Floats8 one = zero + 1.0f;
    const fx2d::Ints8 lower = v <= d.p;
    Floats8 t = v == d.p ? one : v / d.lowerSpan;
    const Floats8 L = v >= 0.0f ? t * t * (3.0f - 2.0f * t) : zero;
    t = (v - d.p) / d.upperSpan;
    const Floats8 F = v <= 1.0f ? t * t * (3.0f - 2.0f * t) : one;
    Rgb8 a, b;
    pick(lower, d.tint, d.high, a);
    pick(lower, d.low, d.tint, b);
    blend(a, b, lower ? L : F, c);
}

// Pixels x0 .. x1 - 1 of a row, weighed by the mask row made last.
inline __attribute__((always_inline)) void paintBody(const Duo& d, const PF_Pixel* src, PF_Pixel* dst, int x0, int x1)
{
    const unsigned char* maskRow = d.roi.on ? d.roi.softened.data : nullptr;
    for (int x = x0; x < x1; x += 8) {
        const int n = std::min(8, x1 - x);
        Words8 in;
        fx2d::loadWords(src + x, n, in);
        Rgb8 px;
        fx2d::rgbOf(in, px.r, px.g, px.b);
        Floats8 v;
        switch (d.channel) {
        case kRed: v = px.r; break;
        case kGreen: v = px.g; break;
        case kBlue: v = px.b; break;
        default: {  // kLuma
            const Floats8 lo = px.r < px.g ? px.r : px.g, hi = px.r < px.g ? px.g : px.r;
            v = 0.5f * ((lo < px.b ? lo : px.b) + (hi < px.b ? px.b : hi));
        }
        }
        Rgb8 c, o;
        ramp(d, v, c);
        Floats8 X = Floats8{} + d.mix;
        if (maskRow) {
            // The weight is the softened mask's red byte / 255.
            Words8 m;
            fx2d::loadWords(maskRow + static_cast<size_t>(x) * 4, n, m);
            Floats8 red;
            fx2d::byteLanes(m, 0, red);
            X = d.mix * (red / 255.0f);
        }
        blend(c, px, X, o);
        Words8 out;
        fx2d::wordsOf(in, o.r * 255.0f, o.g * 255.0f, o.b * 255.0f, out);
        fx2d::storeWords(dst + x, n, out);
    }
}

// The same built for AVX2 and for the baseline, one chosen a call.
FX_TARGET_AVX2 void paintAvx2(const Duo& d, const PF_Pixel* src, PF_Pixel* dst, int x0, int x1)
{
    paintBody(d, src, dst, x0, x1);
}
void paintBaseline(const Duo& d, const PF_Pixel* src, PF_Pixel* dst, int x0, int x1)
{
    paintBody(d, src, dst, x0, x1);
}
void paint(const Duo& d, const PF_Pixel* src, PF_Pixel* dst, int x0, int x1)
{
    if (cpuHasAvx2())
        paintAvx2(d, src, dst, x0, x1);
    else
        paintBaseline(d, src, dst, x0, x1);
}

PF_Err render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output)
{
    Duo d;
    readColor(params, kTint, d.tint);
    readColor(params, kHigh, d.high);
    readColor(params, kLow, d.low);
    d.p = fx2d::fixedToFloat(params[kTintPosition]->u.fd.value);
    d.lowerSpan = d.p == 0.0f ? 1.0f : d.p;
    d.upperSpan = d.p == 1.0f ? 1.0f : 1.0f - d.p;
    d.mix = fx2d::fixedToFloat(params[kMix]->u.fd.value);
    d.channel = params[kInputChannel]->u.pd.value;

    PF_LayerDef& in = params[0]->u.ld;
    const int W = output->width, H = output->height;
    if (W <= 0 || H <= 0 || !output->data || !fx2d::layerCovers(in, W, H))
        return PF_Err_NONE;
    fx2d::buildRoiMask(params, kRoiGroup, W, H, d.roi);
    fx2d::paintRows(
        in, *output, W, H,
        [&](int y, const fx2d::Stretch* stretches, int count) {
            if (d.roi.on)
                d.roi.makeRow(y);
            for (int i = 0; i < count; ++i)
                paint(d, fx2d::hostPixel(in, y, 0), fx2d::hostPixel(*output, y, 0), stretches[i].begin,
                      stretches[i].end);
        },
        // The mask weighs a row like the one above when their mask bytes match.
        [&](int y) { return !d.roi.on || d.roi.sameAsAbove(y); });
    return PF_Err_NONE;
}

}  // namespace

}  // namespace duotoner

FX_PLUGIN("Duotoner", duotoner::kRows, duotoner::render)
