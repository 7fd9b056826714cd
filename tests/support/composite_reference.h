// compositeFcn written straight from its definition: every channel read as
// value / maximum in double precision, one pixel at a time. The tests compare
// the shipped compositor to it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/composite.h"
#include "engine/image.h"

namespace composite_reference {

// Unsigned ints hold either 8-bit or 16-bit channel values.
struct Channels {
    unsigned int r, g, b, a;
};

// Reads a 16-bit value with the low byte first.
inline unsigned int read16(const unsigned char* p) { return p[0] | (static_cast<unsigned int>(p[1]) << 8); }

// index is y * width + x, since the map has no row padding. Eight bytes per pixel read as four
// 16-bit channels, and anything else as four bytes, in the order r, g, b, a.
inline Channels ownPixel(const CImageMap& m, size_t index)
{
    const unsigned char* p = m.data + index * static_cast<size_t>(m.bytesPerPixel);
    if (m.bytesPerPixel == 8)
        return {read16(p), read16(p + 2), read16(p + 4), read16(p + 6)};
    return {p[0], p[1], p[2], p[3]};
}

// The host layer is reached through rowbytes divided by the pixel size. In deep mode memcpy reads
// the pixel, so the byte address need not be aligned for HostPixel16.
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

// Each channel is masked to 16 or 8 bits rather than clamped: in 8-bit, 256 is written as 0.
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

// The modes as written: min(1, S + L), |S - L|, S * L, else S.
inline double blendMode(CompositeType mode, double S, double L)
{
    if (mode == compositeAdd)
        return std::min(1.0, S + L);
    if (mode == compositeDifference)
        return std::fabs(S - L);
    if (mode == compositeMultiply)
        return S * L;
    return S;
}

inline int minInt(int a, int b) { return a < b ? a : b; }

inline void refComposite(CImageMap* src, CImageMap* mask, PF_LayerDef* out, PF_LayerDef& layer, long compose,
                         CompositeType mode, float opacity, bool deep16)
{
    // Writes nothing when the source or output is missing or when the source's pixel size does not
    // match the requested depth.
    if (!src || !src->data || !out || !out->data || src->bytesPerPixel != (deep16 ? 8 : 4))
        return;
    // An unusable mask is dropped, and the pixels are composited as though no mask were given.
    if (mask && (!mask->data || mask->width < src->width || mask->height < src->height ||
                 (mask->bytesPerPixel != 4 && mask->bytesPerPixel != 8)))
        mask = nullptr;

    // Only the overlap of the source and the output is written.
    const int rows = minInt(src->height, out->height);
    const int cols = minInt(src->width, out->width);
    // A layer without data has size zero, so every layer pixel reads as transparent black.
    const int layerRows = layer.data ? layer.height : 0;
    const int layerCols = layer.data ? layer.width : 0;

    // Channels are divided by 32768 in deep mode and by 255 otherwise; the mask is scaled by its
    // own depth.
    const double hostMax = deep16 ? 32768.0 : 255.0;
    const double maskMax = mask && mask->bytesPerPixel == 8 ? 32768.0 : 255.0;
    const double opa = opacity;

    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            const size_t index = static_cast<size_t>(y) * static_cast<size_t>(src->width) + static_cast<size_t>(x);
            const Channels s = ownPixel(*src, index);
            // Compose 0 copies the source pixel unchanged, without opacity or mask.
            if (compose == 0) {
                putHostPixel(*out, y, x, deep16, s);
                continue;
            }
            const Channels l = y < layerRows && x < layerCols ? hostPixel(layer, y, x, deep16)
                                                              : Channels{0, 0, 0, 0};
            // The layer's colour is premultiplied by its alpha, but the source's colour is not.
            const double la = l.a / hostMax;
            const double L[3] = {l.r / hostMax * la, l.g / hostMax * la, l.b / hostMax * la};
            const double S[3] = {s.r / hostMax, s.g / hostMax, s.b / hostMax};
            double a = s.a / hostMax * opa;
            if (mask) {
                const size_t mIndex = static_cast<size_t>(y) * static_cast<size_t>(mask->width) + static_cast<size_t>(x);
                // The mask's red channel scales the source alpha.
                a = a * (ownPixel(*mask, mIndex).r / maskMax);
            }
            unsigned int rgb[3];
            for (int c = 0; c < 3; ++c) {
                const double Sp = blendMode(mode, S[c], L[c]);
                // Example in 8-bit Add mode: S = 0.4, L = 0.2 and a = 0.5 give Sp = 0.6, then 0.6
                // * 0.5 + 0.2 * 0.5 = 0.4, and 0.4 * 255 = 102 goes to imageTrunc.
                rgb[c] = static_cast<unsigned int>(imageTrunc((Sp * a + L[c] * (1.0 - a)) * hostMax));
            }
            // The alpha is the union of both coverages: la = a = 0.5 gives 1 - 0.25 = 0.75, and
            // 0.75 * 255 = 191.25 goes to imageTrunc.
            const unsigned int alpha = static_cast<unsigned int>(imageTrunc((1.0 - (1.0 - la) * (1.0 - a)) * hostMax));
            putHostPixel(*out, y, x, deep16, Channels{rgb[0], rgb[1], rgb[2], alpha});
        }
    }
}

}  // namespace composite_reference
