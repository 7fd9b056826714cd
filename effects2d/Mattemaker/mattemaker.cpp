// Replaces the layer's alpha with a matte taken from one channel of a source
// layer, resampled to the output size, optionally inverted and cut by a soft
// threshold. Red, green and blue pass through.
#include "effects2d/Mattemaker/params.h"
#include "effects2d/frame/frame2d.h"
#include "engine/fixed.h"
#include "engine/image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <emmintrin.h>

namespace mattemaker {

namespace {

// ---- Channel values ---------------------------------------------------------

// max + min of red, green and blue: twice the HLS lightness.
inline unsigned int lightness2(const PF_Pixel& p)
{
    unsigned int mx = p.red, mn = p.red;
    if (p.green > mx) mx = p.green;
    if (p.green < mn) mn = p.green;
    if (p.blue > mx) mx = p.blue;
    if (p.blue < mn) mn = p.blue;
    return mx + mn;
}

// The chosen channel as a byte value; "Luma" is the lightness, truncated.
inline unsigned int channelValue(const PF_Pixel& p, int channel)
{
    switch (channel) {
    case kRed: return p.red;
    case kGreen: return p.green;
    case kBlue: return p.blue;
    case kAlpha: return p.alpha;
    default: return lightness2(p) >> 1;  // kLuma
    }
}

// The same as 16.16; "Luma" keeps the half of an odd sum.
inline unsigned int channelValue16(const PF_Pixel& p, int channel)
{
    if (channel >= kRed && channel <= kAlpha)
        return channelValue(p, channel) << 16;
    return lightness2(p) << 15;
}

// The chosen channel's byte values of n pixels stored in vals, or with add
// added to them.
void channelRow(const PF_Pixel* p, int n, int channel, uint32_t* vals, bool add)
{
    int x = 0;
    // Four pixels a step, the bytes alpha, red, green, blue from the low end.
    const __m128i ff = _mm_set1_epi32(0xFF);
    for (; x + 4 <= n; x += 4) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
        const __m128i r = _mm_and_si128(_mm_srli_epi32(w, 8), ff);
        const __m128i g = _mm_and_si128(_mm_srli_epi32(w, 16), ff);
        const __m128i b = _mm_srli_epi32(w, 24);
        __m128i v;
        switch (channel) {
        case kRed: v = r; break;
        case kGreen: v = g; break;
        case kBlue: v = b; break;
        case kAlpha: v = _mm_and_si128(w, ff); break;
        default:  // kLuma; the values fit 16 bits
            v = _mm_srli_epi32(_mm_add_epi32(_mm_max_epi16(r, _mm_max_epi16(g, b)),
                                             _mm_min_epi16(r, _mm_min_epi16(g, b))),
                               1);
        }
        __m128i* out = reinterpret_cast<__m128i*>(vals + x);
        _mm_storeu_si128(out, add ? _mm_add_epi32(v, _mm_loadu_si128(out)) : v);
    }
    for (; x < n; ++x) {
        const unsigned int v = channelValue(p[x], channel);
        vals[x] = add ? vals[x] + v : v;
    }
}

// ---- Resampling -------------------------------------------------------------
//
// Each axis is resampled on its own: where the source is at least as long as
// the output it averages blocks of source pixels (a step of exactly 1.0 reads
// the pixel at the same position), where it is shorter it interpolates
// between two neighbours.

struct Source {
    const PF_LayerDef* layer;
    int w, h;
    int channel;
};

// What one output row or column reads along one axis.
struct AxisSample {
    int lo, hi;          // block: source indices lo..hi; taps: lo and its neighbour hi (-1 past the edge)
    unsigned int frac;   // taps: 16.16 fraction towards hi; 0 for a block
};

struct Axis {
    bool block;          // source at least as long as the output
    int srcN;
    uint64_t step;       // 16.16
};

Axis makeAxis(int srcN, int outN)
{
    Axis a;
    a.srcN = srcN;
    a.block = srcN >= outN;
    // Taps spread srcN - 1 over the output, so the neighbour of the last tap
    // stays inside a source at least two pixels long.
    const float q = a.block ? static_cast<float>(srcN) / static_cast<float>(outN)
                            : static_cast<float>(srcN - 1) / static_cast<float>(outN);
    a.step = static_cast<uint64_t>(q * 65536.0f);
    return a;
}

// Positions are taken in 64 bits; for sources under 65536 pixels they equal
// running 32-bit sums.
AxisSample sampleAt(const Axis& a, int i)
{
    AxisSample s;
    const uint64_t n = static_cast<uint64_t>(i);
    const uint64_t last = static_cast<uint64_t>(a.srcN - 1);
    if (a.block) {
        uint64_t lo = (n * a.step + 0x8000u) >> 16;
        uint64_t hi = ((n + 1) * a.step - 0x8000u) >> 16;
        if (hi > last)
            hi = last;
        if (lo > hi)
            lo = hi;
        s.lo = static_cast<int>(lo);
        s.hi = static_cast<int>(hi);
        s.frac = 0;
    } else {
        const uint64_t pos = (a.step >> 1) + n * a.step;
        uint64_t lo = pos >> 16;
        if (lo > last)
            lo = last;
        s.lo = static_cast<int>(lo);
        s.hi = lo < last ? static_cast<int>(lo) + 1 : -1;  // a one-pixel source has no neighbour
        s.frac = static_cast<unsigned int>(pos & 0xFFFFu);
    }
    return s;
}

// Mean of the 16.16 channel values over rows r0..r1 and columns c0..c1; a
// neighbour past the edge (index -1) counts as 0.
unsigned int mean16(const Source& src, int r0, int r1, int c0, int c1)
{
    if (r0 < 0 || c0 < 0)
        return 0;
    if (r0 == r1 && c0 == c1)
        return channelValue16(fx2d::hostPixel(*src.layer, r0, c0)[0], src.channel);
    uint64_t sum = 0;
    for (int r = r0; r <= r1; ++r) {
        const PF_Pixel* row = fx2d::hostPixel(*src.layer, r, 0);
        for (int c = c0; c <= c1; ++c)
            sum += channelValue16(row[c], src.channel);
    }
    const uint64_t count = static_cast<uint64_t>(r1 - r0 + 1) * static_cast<uint64_t>(c1 - c0 + 1);
    return static_cast<unsigned int>(sum / count);
}

// From a towards b by a 16.16 fraction; b is read only when it counts.
template <class B>
unsigned int lerpTo(unsigned int a, unsigned int frac, B b)
{
    if (frac == 0)
        return a;
    CFixed f;
    f.value = frac;
    return f.fLERP(a, b());
}

// Blocks along both axes: the integer mean of the byte channel values.
unsigned int blockValue(const Source& src, const AxisSample& ys, const AxisSample& xs)
{
    uint64_t sum = 0;
    for (int r = ys.lo; r <= ys.hi; ++r) {
        const PF_Pixel* row = fx2d::hostPixel(*src.layer, r, 0);
        for (int c = xs.lo; c <= xs.hi; ++c)
            sum += channelValue(row[c], src.channel);
    }
    const uint64_t count = static_cast<uint64_t>(ys.hi - ys.lo + 1) *
                           static_cast<uint64_t>(xs.hi - xs.lo + 1);
    return static_cast<unsigned int>(sum / count);
}

// floor(sum / count) for the sums of one count, by a multiply: with
// m = floor(2^40 / count) + 1 the product overshoots sum / count by less than
// sum / 2^40 < 1 / count while sum <= 255 * count and count < 2^16, so the
// floor is the quotient's. Larger counts divide.
class BlockDivider {
public:
    explicit BlockDivider(uint64_t count = 1)
        : count_(count), m_(count < (uint64_t(1) << 16) ? (uint64_t(1) << 40) / count + 1 : 0) {}
    unsigned int operator()(uint64_t sum) const
    {
        return static_cast<unsigned int>(m_ ? (sum * m_) >> 40 : sum / count_);
    }

private:
    uint64_t count_, m_;
};

// Taps along at least one axis: each column is interpolated between its two
// rows first, then the two results across; a block axis contributes its mean
// as a single tap.
float interpolatedValue(const Source& src, const AxisSample& ys, const AxisSample& xs,
                        bool yBlock, bool xBlock)
{
    const int r0 = ys.lo, r1 = yBlock ? ys.hi : ys.lo;
    const int c0 = xs.lo, c1 = xBlock ? xs.hi : xs.lo;
    const int rn = yBlock ? -1 : ys.hi, cn = xBlock ? -1 : xs.hi;  // the second taps
    auto column = [&](int cLo, int cHi) {
        return lerpTo(mean16(src, r0, r1, cLo, cHi), ys.frac,
                      [&] { return mean16(src, rn, rn, cLo, cHi); });
    };
    const unsigned int e = lerpTo(column(c0, c1), xs.frac, [&] { return column(cn, cn); });
    return static_cast<float>(e) * fx2d::kFixedToFloat;
}

// ---- Alpha ------------------------------------------------------------------

struct AlphaRule {
    bool invert;
    bool gradient;
    float hi, lo;
};

AlphaRule makeAlphaRule(PF_ParamDef* params[])
{
    AlphaRule a;
    a.invert = params[kInvertAlpha]->u.bd.value != 0;
    a.gradient = params[kGradient]->u.bd.value != 0;
    const float cRaw = static_cast<float>(params[kCutoff]->u.fd.value);
    const float fo = static_cast<float>(params[kFalloff]->u.fd.value) * 255.0f;
    a.hi = cRaw * (fo * fx2d::kFixedToFloat + 255.0f) * fx2d::kFixedToFloat;
    a.lo = a.hi - fo * fx2d::kFixedToFloat;
    return a;
}

inline uint8_t alphaOf(float v, const AlphaRule& a)
{
    if (a.invert)
        v = 255.0f - v;
    if (!a.gradient)
        return static_cast<uint8_t>(imageTrunc(v) & 0xFF);
    if (v >= a.hi)
        return 255;
    if (v < a.lo)
        return 0;
    const float s = 1.0f - (a.hi - v) / (a.hi - a.lo);
    return static_cast<uint8_t>(imageTrunc(s * s * (3.0f - 2.0f * s) * 255.0f) & 0xFF);
}

// ---- Render -----------------------------------------------------------------

// Writes every output pixel: the input's colour with the matte's alpha.
void buildMatte(PF_ParamDef* params[], const PF_LayerDef& source, int srcW, int srcH,
                PF_LayerDef* output)
{
    const PF_LayerDef& in = params[0]->u.ld;
    const int W = output->width, H = output->height;
    if (W <= 0 || H <= 0 || !output->data || !fx2d::layerCovers(in, W, H))
        return;

    Source src{&source, srcW, srcH, params[kInputChannel]->u.pd.value};
    if (!source.data || src.w <= 0 || src.h <= 0) {
        // No source pixels: no matte to apply; the layer passes through.
        for (int y = 0; y < H; ++y)
            std::memcpy(fx2d::hostPixel(*output, y, 0), fx2d::hostPixel(in, y, 0),
                        static_cast<size_t>(W) * sizeof(PF_Pixel));
        return;
    }

    const AlphaRule rule = makeAlphaRule(params);
    const bool direct = src.w == W && src.h == H;
    const Axis xAxis = makeAxis(src.w, W), yAxis = makeAxis(src.h, H);

    // Read directly or averaged over blocks the matte value is a whole byte:
    // its alpha is found once a value.
    // Also as the alpha byte of a whole pixel word, to merge with the input's colour.
    uint8_t alphaOfByte[256];
    uint32_t alphaWord[256];
    for (int v = 0; v < 256; ++v) {
        alphaOfByte[v] = alphaOf(static_cast<float>(v), rule);
        alphaWord[v] = fx2d::pixelWord(PF_Pixel{alphaOfByte[v], 0, 0, 0});
    }
    const uint32_t colourBits = fx2d::pixelWord(PF_Pixel{0, 0xFF, 0xFF, 0xFF});
    // One row of channel values (each row's taken before the row is written,
    // so the source may be the output itself), or column sums of a block of rows.
    std::vector<uint32_t> vals(static_cast<size_t>(src.w));
    if (direct) {
        for (int y = 0; y < H; ++y) {
            channelRow(fx2d::hostPixel(source, y, 0), W, src.channel, vals.data(), false);
            const PF_Pixel* inRow = fx2d::hostPixel(in, y, 0);
            PF_Pixel* outRow = fx2d::hostPixel(*output, y, 0);
            for (int x = 0; x < W; ++x)
                fx2d::putPixelWord(outRow[x], (fx2d::pixelWord(inRow[x]) & colourBits) | alphaWord[vals[x]]);
        }
        return;
    }

    // Blocks along both axes: the rows of a block summed per column, then the
    // columns of each block; integer sums, so in any order. The column sums
    // stay in 32 bits while a block has fewer than 2^24 rows.
    if (xAxis.block && yAxis.block && src.h < (1 << 24)) {
        std::vector<int> colLo(static_cast<size_t>(W)), colN(static_cast<size_t>(W));
        int maxCols = 1;
        for (int x = 0; x < W; ++x) {
            const AxisSample xs = sampleAt(xAxis, x);
            colLo[x] = xs.lo;
            colN[x] = xs.hi - xs.lo + 1;
            maxCols = std::max(maxCols, colN[x]);
        }
        // Dividers by rows * columns for every column count, for blocks of lastRows rows.
        std::vector<BlockDivider> divide(static_cast<size_t>(maxCols) + 1);
        int lastRows = 0;
        for (int y = 0; y < H; ++y) {
            const AxisSample ys = sampleAt(yAxis, y);
            const int rows = ys.hi - ys.lo + 1;
            for (int r = ys.lo; r <= ys.hi; ++r)
                channelRow(fx2d::hostPixel(source, r, 0), src.w, src.channel, vals.data(), r > ys.lo);
            if (rows != lastRows) {
                lastRows = rows;
                for (int n = 1; n <= maxCols; ++n)
                    divide[n] = BlockDivider(static_cast<uint64_t>(rows) * static_cast<uint64_t>(n));
            }
            const PF_Pixel* inRow = fx2d::hostPixel(in, y, 0);
            PF_Pixel* outRow = fx2d::hostPixel(*output, y, 0);
            for (int x = 0; x < W; ++x) {
                const uint32_t* v = &vals[colLo[x]];
                uint64_t sum = v[0];
                for (int c = 1; c < colN[x]; ++c)
                    sum += v[c];
                fx2d::putPixelWord(outRow[x], (fx2d::pixelWord(inRow[x]) & colourBits) | alphaWord[divide[colN[x]](sum)]);
            }
        }
        return;
    }

    for (int y = 0; y < H; ++y) {
        const PF_Pixel* inRow = fx2d::hostPixel(in, y, 0);
        PF_Pixel* outRow = fx2d::hostPixel(*output, y, 0);
        const AxisSample ys = sampleAt(yAxis, y);
        for (int x = 0; x < W; ++x) {
            const AxisSample xs = sampleAt(xAxis, x);
            PF_Pixel o = inRow[x];
            o.alpha = xAxis.block && yAxis.block
                          ? alphaOfByte[blockValue(src, ys, xs)]
                          : alphaOf(interpolatedValue(src, ys, xs, yAxis.block, xAxis.block), rule);
            outRow[x] = o;
        }
    }
}

PF_Err render(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output)
{
    PF_ParamDef source;
    std::memset(&source, 0, sizeof source);
    const PF_Err err = in_data->inter.checkout_param(in_data->effect_ref, kSourceLayer,
                                                     in_data->current_time, in_data->time_step,
                                                     in_data->time_scale, &source);
    if (err)
        return err;
    {
        // The effect's own layer reads as every other read of it does: the
        // copy that covers the output.
        const PF_LayerDef* own = fx::hostInput(params, kRowCount);
        PF_LayerDef& layer =
            own && source.u.ld.data && source.u.ld.data == own->data ? params[0]->u.ld : source.u.ld;
        CAEImageMap view(layer);
        view.fSetBitsPerChannel(8);
        buildMatte(params, layer, view.width, view.height, output);
    }
    return in_data->inter.checkin_param(in_data->effect_ref, &source);
}

}  // namespace

}  // namespace mattemaker

FX_PLUGIN("Mattemaker", mattemaker::kRows, mattemaker::render)
