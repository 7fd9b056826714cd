#include "engine/composite.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The blend reads every channel as value / maximum in double precision:
// under it a source of full alpha at opacity 1 gives back its own bytes, and
// every listed case holds. 8-bit images take the quotients from a table of
// b / 255.0, which holds the very same doubles; a multiply by 1 / 255.0 would
// not.

namespace {

// One pixel's four channels in the order red, green, blue, alpha.
struct Channels {
    unsigned int r, g, b, a;
};

inline unsigned int read16(const unsigned char* p) { return p[0] | (static_cast<unsigned int>(p[1]) << 8); }

inline Channels ownPixel(const CImageMap& m, size_t index)
{
    const unsigned char* p = m.data + index * static_cast<size_t>(m.bytesPerPixel);
    if (m.bytesPerPixel == 8)
        return {read16(p), read16(p + 2), read16(p + 4), read16(p + 6)};
    return {p[0], p[1], p[2], p[3]};
}

inline Channels hostPixel(const PF_LayerDef& l, int row, int col, bool deep16)
{
    if (deep16) {
        HostPixel16 px;
        const unsigned char* base = reinterpret_cast<const unsigned char*>(l.data);
        std::memcpy(&px, base + (static_cast<ptrdiff_t>(row) * (l.rowbytes / 8) + col) * 8, sizeof px);
        return {px.red, px.green, px.blue, px.alpha};
    }
    const PF_Pixel& px = l.data[static_cast<ptrdiff_t>(row) * (l.rowbytes / 4) + col];
    return {px.red, px.green, px.blue, px.alpha};
}

inline void putHostPixel(PF_LayerDef& l, int row, int col, bool deep16, const Channels& c)
{
    if (deep16) {
        HostPixel16 px;
        px.alpha = static_cast<uint16_t>(c.a & 0xFFFFu);
        px.red = static_cast<uint16_t>(c.r & 0xFFFFu);
        px.green = static_cast<uint16_t>(c.g & 0xFFFFu);
        px.blue = static_cast<uint16_t>(c.b & 0xFFFFu);
        unsigned char* base = reinterpret_cast<unsigned char*>(l.data);
        std::memcpy(base + (static_cast<ptrdiff_t>(row) * (l.rowbytes / 8) + col) * 8, &px, sizeof px);
        return;
    }
    PF_Pixel& px = l.data[static_cast<ptrdiff_t>(row) * (l.rowbytes / 4) + col];
    px.alpha = static_cast<uint8_t>(c.a & 0xFFu);
    px.red = static_cast<uint8_t>(c.r & 0xFFu);
    px.green = static_cast<uint8_t>(c.g & 0xFFu);
    px.blue = static_cast<uint8_t>(c.b & 0xFFu);
}

inline double blendMode(CompositeType mode, double S, double L)
{
    switch (mode) {
    case compositeAdd: {
        const double s = S + L;
        return s < 1.0 ? s : 1.0;
    }
    case compositeDifference:
        return S > L ? S - L : L - S;
    case compositeMultiply:
        return S * L;
    default:
        return S;
    }
}

inline int minInt(int a, int b) { return a < b ? a : b; }

struct ByteQuotients {
    double v[256];
    ByteQuotients()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = i / 255.0;
    }
};

const double* byteQuotients()
{
    static const ByteQuotients table;
    return table.v;
}

inline uint8_t lowByte(double v) { return static_cast<uint8_t>(imageTrunc(v) & 0xFF); }

// Own RGBA bytes to host ARGB: the same word rotated by one byte.
void copyRows8(const CImageMap& src, PF_LayerDef& out, int rows, int cols)
{
    for (int y = 0; y < rows; ++y) {
        const unsigned char* s = src.data + static_cast<size_t>(y) * static_cast<size_t>(src.width) * 4;
        PF_Pixel* o = out.data + static_cast<ptrdiff_t>(y) * (out.rowbytes / 4);
        for (int x = 0; x < cols; ++x, s += 4)
            o[x] = PF_Pixel{s[3], s[0], s[1], s[2]};
    }
}

// The 8-bit blend, one mode and mask choice at a time so the inner loop
// carries no branches on them.
template <CompositeType Mode, bool Masked>
void blendRows8(const CImageMap& src, const CImageMap* mask, PF_LayerDef& out, const PF_LayerDef& layer,
                int rows, int cols, int layerRows, int layerCols, double opa)
{
    const double* q = byteQuotients();
    // A weight of exactly 1 leaves S' * 1 + L * 0 = S' and alpha 1: for
    // Normal the source byte's own quotient times 255, found once a value.
    uint8_t opaque[256];
    bool identity = true;
    for (int v = 0; v < 256; ++v) {
        opaque[v] = lowByte(q[v] * 255.0);
        identity = identity && opaque[v] == v;
    }
    // Those bytes are the source's own, so at opacity 1 without a mask a
    // source pixel of alpha 255 is copied as it is.
    const bool passOpaque = Mode == compositeNormal && !Masked && opa == 1.0 && identity;
    for (int y = 0; y < rows; ++y) {
        const unsigned char* s = src.data + static_cast<size_t>(y) * static_cast<size_t>(src.width) * 4;
        const unsigned char* m =
            Masked ? mask->data + static_cast<size_t>(y) * static_cast<size_t>(mask->width) * 4 : nullptr;
        PF_Pixel* o = out.data + static_cast<ptrdiff_t>(y) * (out.rowbytes / 4);
        const PF_Pixel* l = y < layerRows ? layer.data + static_cast<ptrdiff_t>(y) * (layer.rowbytes / 4) : nullptr;
        const int inside = l ? minInt(cols, layerCols) : 0;
        for (int x = 0; x < cols; ++x, s += 4) {
#if defined(__SSE2__)
            // Four opaque pixels at a time: each word rotated by one byte.
            if (passOpaque && s[3] == 255) {
                while (x + 4 <= cols) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
                    const __m128i full = _mm_cmpeq_epi32(_mm_srli_epi32(v, 24), _mm_set1_epi32(255));
                    if (_mm_movemask_epi8(full) != 0xFFFF)
                        break;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x),
                                     _mm_or_si128(_mm_slli_epi32(v, 8), _mm_srli_epi32(v, 24)));
                    x += 4;
                    s += 16;
                }
                if (x == cols)
                    break;
            }
#endif
            if (passOpaque && s[3] == 255) {
                o[x] = PF_Pixel{255, s[0], s[1], s[2]};
                continue;
            }
            const PF_Pixel lp = x < inside ? l[x] : PF_Pixel{0, 0, 0, 0};
            const double la = q[lp.alpha];
            const double L[3] = {q[lp.red] * la, q[lp.green] * la, q[lp.blue] * la};
            double a = q[s[3]] * opa;
            if (Masked)
                a = a * q[m[static_cast<size_t>(x) * 4]];
            if (Mode == compositeNormal && a == 1.0) {
                o[x] = PF_Pixel{255, opaque[s[0]], opaque[s[1]], opaque[s[2]]};
                continue;
            }
            const double keep = 1.0 - a;
            uint8_t rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = lowByte((blendMode(Mode, q[s[c]], L[c]) * a + L[c] * keep) * 255.0);
            o[x] = PF_Pixel{lowByte((1.0 - (1.0 - la) * keep) * 255.0), rgb[0], rgb[1], rgb[2]};
        }
    }
}

template <bool Masked>
void blendRows8(CompositeType mode, const CImageMap& src, const CImageMap* mask, PF_LayerDef& out,
                const PF_LayerDef& layer, int rows, int cols, int layerRows, int layerCols, double opa)
{
    switch (mode) {
    case compositeAdd:
        blendRows8<compositeAdd, Masked>(src, mask, out, layer, rows, cols, layerRows, layerCols, opa);
        break;
    case compositeDifference:
        blendRows8<compositeDifference, Masked>(src, mask, out, layer, rows, cols, layerRows, layerCols, opa);
        break;
    case compositeMultiply:
        blendRows8<compositeMultiply, Masked>(src, mask, out, layer, rows, cols, layerRows, layerCols, opa);
        break;
    default:
        blendRows8<compositeNormal, Masked>(src, mask, out, layer, rows, cols, layerRows, layerCols, opa);
        break;
    }
}

}  // namespace

void compositeFcn(CImageMap* src, CImageMap* mask, PF_LayerDef* out, PF_LayerDef& layer,
                  long compose, CompositeType mode, float opacity, bool deep16)
{
    // Nothing to read or nowhere to write; a source of the other depth would
    // be read past its end.
    if (!src || !src->data || !out || !out->data || src->bytesPerPixel != (deep16 ? 8 : 4))
        return;
    // A mask of another size than the source is not one: ignore it.
    if (mask && (!mask->data || mask->width < src->width || mask->height < src->height ||
                 (mask->bytesPerPixel != 4 && mask->bytesPerPixel != 8)))
        mask = nullptr;

    // Stay inside the output; outside the layer it blends like transparent black.
    const int rows = minInt(src->height, out->height);
    const int cols = minInt(src->width, out->width);
    const int layerRows = layer.data ? layer.height : 0;
    const int layerCols = layer.data ? layer.width : 0;

    if (!deep16 && compose == 0) {
        copyRows8(*src, *out, rows, cols);
        return;
    }
    if (!deep16 && !mask) {
        blendRows8<false>(mode, *src, nullptr, *out, layer, rows, cols, layerRows, layerCols, opacity);
        return;
    }
    if (!deep16 && mask->bytesPerPixel == 4) {
        blendRows8<true>(mode, *src, mask, *out, layer, rows, cols, layerRows, layerCols, opacity);
        return;
    }

    const double hostMax = deep16 ? 32768.0 : 255.0;
    const double maskMax = mask && mask->bytesPerPixel == 8 ? 32768.0 : 255.0;
    const double opa = opacity;

    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const size_t index = static_cast<size_t>(y) * static_cast<size_t>(src->width) + static_cast<size_t>(x);
            const Channels s = ownPixel(*src, index);
            if (compose == 0) {
                putHostPixel(*out, y, x, deep16, s);
                continue;
            }
            const Channels l = y < layerRows && x < layerCols ? hostPixel(layer, y, x, deep16)
                                                              : Channels{0, 0, 0, 0};
            const double la = l.a / hostMax;
            const double L[3] = {l.r / hostMax * la, l.g / hostMax * la, l.b / hostMax * la};
            const double S[3] = {s.r / hostMax, s.g / hostMax, s.b / hostMax};
            double a = s.a / hostMax * opa;
            if (mask) {
                const size_t mIndex = static_cast<size_t>(y) * static_cast<size_t>(mask->width) + static_cast<size_t>(x);
                a = a * (ownPixel(*mask, mIndex).r / maskMax);
            }
            unsigned int rgb[3];
            for (int c = 0; c < 3; ++c) {
                const double Sp = blendMode(mode, S[c], L[c]);
                rgb[c] = static_cast<unsigned int>(imageTrunc((Sp * a + L[c] * (1.0 - a)) * hostMax));
            }
            const unsigned int alpha = static_cast<unsigned int>(imageTrunc((1.0 - (1.0 - la) * (1.0 - a)) * hostMax));
            putHostPixel(*out, y, x, deep16, Channels{rgb[0], rgb[1], rgb[2], alpha});
        }
    }
}
