// Keeps up to four colours and takes the saturation out of everything else
// (or, inverted, out of the matching colours). Hue, lightness and alpha are
// kept.
#include "effects2d/Huesieve/hls.h"
#include "effects2d/Huesieve/params.h"
#include "effects2d/frame/frame2d.h"
#include "engine/cpu.h"
#include "engine/image.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace huesieve {

namespace {

using fx2d::Floats8;
using fx2d::Ints8;
using fx2d::Words8;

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

// The settings of one render.
struct Sieve {
    KeepSlot slots[4];
    bool inUse[4];
    float strength;
    bool invert;
};

// Eight colours, each component a lane per pixel.
struct Colours {
    Floats8 h, l, s, r, g, b;
};

// The rules of hls.cpp on eight colours at once. Where a rule branches,
// both sides are worked out in every lane (divisors that could be 0 in a
// lane that does not keep the result are made 1 there) and each lane keeps
// its own side; the arithmetic of each side is the rule's own, in its order.

inline void vmax(const Floats8& a, const Floats8& b, Floats8& out) { out = a < b ? b : a; }
inline void vmin(const Floats8& a, const Floats8& b, Floats8& out) { out = b < a ? b : a; }
inline void vabs(const Floats8& a, Floats8& out) { out = (Floats8)((Ints8)a & 0x7FFFFFFF); }

inline void toHls(Colours& c)
{
    const Floats8 zero{}, one = zero + 1.0f;
    Floats8 mx, mn;
    vmax(c.g, c.b, mx);
    vmax(c.r, mx, mx);
    vmin(c.g, c.b, mn);
    vmin(c.r, mn, mn);
    c.l = (mx + mn) * 0.5f;
    const Ints8 grey = mx == mn;
    const Floats8 d = mx - mn;
    const Floats8 sDiv = c.l <= 0.5f ? mx + mn : 2.0f - mx - mn;
    c.s = grey ? zero : d / (grey ? one : sDiv);
    const Ints8 redMax = c.r == mx, greenMax = c.g == mx;
    const Floats8 q = (redMax ? c.g - c.b : greenMax ? c.b - c.r : c.r - c.g) / (grey ? one : d);
    Floats8 hue = redMax ? q : greenMax ? 2.0f + q : 4.0f + q;
    hue = hue / 6.0f;
    hue = hue < 0.0f ? hue + 1.0f : hue;
    c.h = grey ? zero : hue;
}

// hueDiff(a, b) with b in the lanes.
inline void hueDiffs(float a, const Floats8& b, Floats8& out)
{
    Floats8 e;
    vabs(a - b, e);
    const Floats8 around = b < a ? (1.0f - a) + b : 1.0f - b + a;
    out = 2.0f * (e > 0.5f ? around : e);
}

// Distance of the colours to a keep colour in the components the slot names.
inline void distance(const KeepSlot& k, const Colours& c, Floats8& D)
{
    Floats8 a, b, e;
    switch (k.channel) {
    case kHL: hueDiffs(k.h, c.h, a); vabs(k.l - c.l, b); vmax(a, b, D); return;
    case kHS: hueDiffs(k.h, c.h, a); vabs(k.s - c.s, b); vmax(a, b, D); return;
    case kLS: vabs(k.l - c.l, a); vabs(k.s - c.s, b); vmax(a, b, D); return;
    case kH: hueDiffs(k.h, c.h, D); return;
    case kL: vabs(k.l - c.l, D); return;
    case kS: vabs(k.s - c.s, D); return;
    case kRGB: vabs(k.r - c.r, a); vabs(k.g - c.g, b); vabs(k.b - c.b, e); vmax(b, e, b); vmax(a, b, D); return;
    case kRG: vabs(k.r - c.r, a); vabs(k.g - c.g, b); vmax(a, b, D); return;
    case kRB: vabs(k.r - c.r, a); vabs(k.b - c.b, b); vmax(a, b, D); return;
    case kGB: vabs(k.g - c.g, a); vabs(k.b - c.b, b); vmax(a, b, D); return;
    case kR: vabs(k.r - c.r, D); return;
    case kG: vabs(k.g - c.g, D); return;
    case kB: vabs(k.b - c.b, D); return;
    default:  // kHLS
        hueDiffs(k.h, c.h, a); vabs(k.l - c.l, b); vabs(k.s - c.s, e); vmax(b, e, b); vmax(a, b, D); return;
    }
}

// Value(m1, m2, hue) for hue + 0.3333, hue and hue - 0.3333 (hue 0..1).
// Its falling stretch, hue 0.5 .. 0.6666667, is a sixth of the circle and the
// three hues lie a third apart, so at most one of them falls there: its
// division is done once, for that one.
inline void values(const Floats8& m1, const Floats8& m2, const Floats8& h, Floats8& r, Floats8& g, Floats8& b)
{
    Floats8 hue[3] = {h + 0.3333f, h, h - 0.3333f};
    Ints8 falling[3];
    for (int i = 0; i < 3; ++i) {
        hue[i] = hue[i] > 1.0f ? hue[i] - 1.0f : hue[i];
        hue[i] = hue[i] < 0.0f ? hue[i] + 1.0f : hue[i];
        falling[i] = (hue[i] >= 0.5f) & (hue[i] < 0.6666667f);
    }
    const Floats8 fallingHue = falling[0] ? hue[0] : falling[1] ? hue[1] : hue[2];
    const Floats8 fall = m1 + (m2 - m1) * (0.6666667f - fallingHue) / 0.1666666f;
    Floats8* out[3] = {&r, &g, &b};
    for (int i = 0; i < 3; ++i)
        *out[i] = hue[i] < 0.1666666f ? m1 + (m2 - m1) * hue[i] * 6.0f
                  : hue[i] < 0.5f     ? m2
                  : falling[i]        ? fall
                                      : m1;
}

inline void toRgb(const Floats8& h, const Floats8& l, const Floats8& s, Floats8& r, Floats8& g, Floats8& b)
{
    const Floats8 m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const Floats8 m1 = 2.0f * l - m2;
    values(m1, m2, h, r, g, b);
    const Ints8 grey = s == 0.0f;
    r = grey ? l : r;
    g = grey ? l : g;
    b = grey ? l : b;
}

// The n pixel words of `words`, each given the colour the rule makes of its
// own (alpha kept).
inline __attribute__((always_inline)) void sieveWordsBody(const Sieve& sieve, uint32_t* words, int n)
{
    const Floats8 zero{}, one = zero + 1.0f;
    for (int x = 0; x < n; x += 8) {
        const int k = std::min(8, n - x);
        Words8 in;
        fx2d::loadWords(words + x, k, in);
        Colours c;
        fx2d::rgbOf(in, c.r, c.g, c.b);
        toHls(c);

        // The nearest slot in use; on a tie the lower one.
        Floats8 bestD, sp = zero + sieve.slots[0].spread, fo = zero + sieve.slots[0].falloff;
        distance(sieve.slots[0], c, bestD);
        for (int i = 1; i < 4; ++i) {
            if (!sieve.inUse[i])
                continue;
            Floats8 D;
            distance(sieve.slots[i], c, D);
            const Ints8 nearer = D < bestD;
            bestD = nearer ? D : bestD;
            sp = nearer ? sieve.slots[i].spread + zero : sp;
            fo = nearer ? sieve.slots[i].falloff + zero : fo;
        }
        // Desaturation weight: 0 inside "Spread", 1 beyond "Spread" +
        // "Falloff", smooth in between.
        const Floats8 edge = sp + fo, span = edge - sp;
        const Floats8 u = (bestD - sp) / (span == 0.0f ? one : span);
        const Floats8 w = bestD < sp ? zero : bestD < edge ? u * u * (3.0f - 2.0f * u) : one;
        // Kept: written back as read, without the trip through HLS.
        const Ints8 kept = sieve.invert ? w == 1.0f : w == 0.0f;
        const Floats8 s2 = sieve.invert ? c.s * (1.0f - sieve.strength * (1.0f - w))
                                        : c.s * (1.0f - sieve.strength * w);
        Floats8 r2, g2, b2;
        toRgb(c.h, c.l, s2, r2, g2, b2);
        Words8 out;
        fx2d::wordsOf(in, 255.0f * r2, 255.0f * g2, 255.0f * b2, out);
        out = kept ? in : out;
        fx2d::storeWords(words + x, k, out);
    }
}

// The same built for AVX2 and for the baseline, one chosen a row.
FX_TARGET_AVX2 void sieveWordsAvx2(const Sieve& sieve, uint32_t* words, int n) { sieveWordsBody(sieve, words, n); }
void sieveWordsBaseline(const Sieve& sieve, uint32_t* words, int n) { sieveWordsBody(sieve, words, n); }
void sieveWords(const Sieve& sieve, uint32_t* words, int n)
{
    if (cpuHasAvx2())
        sieveWordsAvx2(sieve, words, n);
    else
        sieveWordsBaseline(sieve, words, n);
}

// The stretches of a row. A run of one colour along a stretch takes the
// colour worked out for its first pixel, its head; the heads of all the
// stretches are worked out together, `heads` room for a row and eight more
// words.
void paint(const Sieve& sieve, const PF_Pixel* src, PF_Pixel* dst, const fx2d::Stretch* stretches, int count,
           uint32_t* heads)
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += fx2d::gatherHeads(src, stretches[i].begin, stretches[i].end, heads + n);
    sieveWords(sieve, heads, n);
    n = 0;
    for (int i = 0; i < count; ++i)
        n += fx2d::spreadHeads(src, dst, stretches[i].begin, stretches[i].end, heads + n);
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
    if (W <= 0 || H <= 0 || !output->data || !fx2d::layerCovers(in, W, H))
        return PF_Err_NONE;
    std::vector<uint32_t> heads(static_cast<size_t>(W) + 8);
    // The colour depends on the input colour alone.
    fx2d::paintRows(
        in, *output, W, H,
        [&](int y, const fx2d::Stretch* stretches, int count) {
            paint(sieve, fx2d::hostPixel(in, y, 0), fx2d::hostPixel(*output, y, 0), stretches, count, heads.data());
        },
        [](int) { return true; });
    return PF_Err_NONE;
}

}  // namespace

}  // namespace huesieve

FX_PLUGIN("Huesieve", huesieve::kRows, huesieve::render)
