// What the 2D plug-ins share beyond the entry: the parameter rows several of
// them register, reading values and host pixels, the rows and runs of
// per-colour rules, eight-pixel vectors and the region-of-interest mask.
#pragma once

#include "engine/image.h"
#include "host/entry.h"
#include "host/pf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fx2d {

// ---- Shared parameter rows -------------------------------------------------
// Each plug-in lists them in its own table, one row a line, with its own id.

constexpr fx::ParamRow soften(int32_t id, int32_t dflt = 0)
{ return fx::slider(id, "Soften", 0, 10, 0, 10, dflt); }
constexpr fx::ParamRow mixWithOriginal(int32_t id)
{ return fx::fixedSlider(id, "Mix With Original", 0, 1, 0, 1, 1, 2); }

// The ROI block: always these six rows, in this order.
constexpr fx::ParamRow roiStart(int32_t id) { return fx::groupStart(id, "ROI"); }
constexpr fx::ParamRow useRoi(int32_t id) { return fx::checkbox(id, "Use ROI", "Use ROI", false); }
constexpr fx::ParamRow corner1(int32_t id) { return fx::point(id, "Corner 1", 25, 25); }
constexpr fx::ParamRow corner2(int32_t id) { return fx::point(id, "Corner 2", 75, 75); }
constexpr fx::ParamRow roiSoften(int32_t id) { return soften(id); }
constexpr fx::ParamRow roiEnd(int32_t id) { return fx::groupEnd(id, "ROI"); }
// params[] offsets within the block, from its "ROI" group row.
enum { kRoiUse = 1, kRoiCorner1 = 2, kRoiCorner2 = 3, kRoiSoften = 4, kRoiRows = 6 };

constexpr fx::ParamRow compositing(int32_t id)
{ return fx::checkbox(id, "Compositing", "Composite On Original", false); }
// A mode outside 1..4 blends as Normal.
constexpr fx::ParamRow compositeMode(int32_t id)
{ return fx::popup(id, "Composite Mode", 4, 1, "Normal|Add|Difference|Multiply", 1); }

// ---- Values and host pixels -------------------------------------------------

constexpr float kFixedToFloat = 1.52587890625e-05f;  // 2^-16

// A 16.16 host value as a float.
inline float fixedToFloat(PF_Fixed v) { return static_cast<float>(v) * kFixedToFloat; }

// A channel value on the 0..255 scale as a byte: truncated, low byte kept.
inline uint8_t channelByte(float v) { return static_cast<uint8_t>(imageTrunc(v) & 0xFF); }

// Pixel (row, col) of a host image, by its own row stride.
inline PF_Pixel* hostPixel(const PF_LayerDef& l, int row, int col)
{
    return l.data + static_cast<ptrdiff_t>(l.rowbytes >> 2) * row + col;
}

// A pixel's four bytes as one word (alpha in the low byte), and back.
inline uint32_t pixelWord(const PF_Pixel& p)
{
    uint32_t w;
    std::memcpy(&w, &p, sizeof w);
    return w;
}
inline void putPixelWord(PF_Pixel& p, uint32_t w) { std::memcpy(&p, &w, sizeof w); }

// True when the layer has pixels and covers a W x H output; the renders read
// the input at the output's rows and columns.
bool layerCovers(const PF_LayerDef& layer, int W, int H);

// ---- Per-colour rules -------------------------------------------------------
// Huesieve and Duotoner make each output pixel from the input pixel at the
// same place alone (Duotoner also from the mask byte there): where a stretch
// of a row repeats the colours of the row above, it repeats the colours
// written there too.

// True when the first H rows of the two layers may share bytes.
bool sharesMemory(const PF_LayerDef& a, const PF_LayerDef& b, int H);

// Columns begin .. end - 1 of a row.
struct Stretch {
    int begin, end;
};

// Row y of `out`, whose row above is written and follows the same rule: the
// pixels whose colour repeats the one above take the colour written above,
// with their own alpha. The stretches left to work out go to `left` (room
// for W / 4 + 2); their number.
int repeatAbove(const PF_LayerDef& in, PF_LayerDef& out, int y, int W, Stretch* left);

// Walks the rows of a W x H output read from `in` at the same places, and
// hands paint(y, stretches, count) the stretches of row y that it must work
// out, left to right; the rest of the row repeats the row above.
// likeAbove(y) tells whether row y follows the same rule as row y - 1. Rows
// are repeated only when the output has memory of its own: the row above
// must still be as read.
template <class Paint, class LikeAbove>
void paintRows(const PF_LayerDef& in, PF_LayerDef& out, int W, int H, Paint&& paint, LikeAbove&& likeAbove)
{
    if (W <= 0 || H <= 0)
        return;
    const bool reuse = H > 1 && !sharesMemory(in, out, H);
    const Stretch whole{0, W};
    std::vector<Stretch> left(reuse ? static_cast<size_t>(W) / 4 + 2 : 0);
    for (int y = 0; y < H; ++y) {
        if (!reuse || y == 0 || !likeAbove(y)) {
            paint(y, &whole, 1);
            continue;
        }
        const int n = repeatAbove(in, out, y, W, left.data());
        if (n > 0)
            paint(y, left.data(), n);
    }
}

// A rule of the colour alone gives each run of one colour along a row the
// colour it gives the run's first pixel, its head.

// The heads of src[begin .. end - 1] (end > begin) to `heads`, which has
// room for end - begin + 8 words; their number.
int gatherHeads(const PF_Pixel* src, int begin, int end, uint32_t* heads);

// Each pixel of dst[begin .. end - 1] the colour of its run's head in
// `heads` (as gatherHeads lists them, with eight words of room after the
// last), with its alpha from src, which may be dst itself; the number of
// heads.
int spreadHeads(const PF_Pixel* src, PF_Pixel* dst, int begin, int end, const uint32_t* heads);

// ---- Eight pixels at once ---------------------------------------------------
// GCC vector types: every lane takes the same single-precision or integer
// operation as the one-pixel code, in the same order. Vectors go by
// reference only, which keeps the baseline clone's calling convention out
// of it.
typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));
typedef uint32_t Words8 __attribute__((vector_size(32)));

// n (1..8) pixel words from p; lanes from n on are 0.
inline void loadWords(const void* p, int n, Words8& w)
{
    if (n == 8) {
        std::memcpy(&w, p, sizeof w);
        return;
    }
    w = Words8{};
    std::memcpy(&w, p, static_cast<size_t>(n) * 4);
}

// The first n (1..8) lanes of w to p.
inline void storeWords(void* p, int n, const Words8& w)
{
    std::memcpy(p, &w, static_cast<size_t>(n) * 4);
}

// Byte shift / 8 of each word (0 the low byte) as a float.
inline void byteLanes(const Words8& w, int shift, Floats8& f)
{
    f = __builtin_convertvector(__builtin_convertvector((w >> shift) & 0xFFu, Ints8), Floats8);
}

// Red, green and blue of eight host pixel words as the 8-bit view reads
// them: each byte through IntToFloatArray, times 1 / 255.
inline void rgbOf(const Words8& w, Floats8& r, Floats8& g, Floats8& b)
{
    const float inv = 1.0f / 255.0f;
    byteLanes(w, 8, r);
    byteLanes(w, 16, g);
    byteLanes(w, 24, b);
    r = r * inv;
    g = g * inv;
    b = b * inv;
}

// Host pixel words with the alpha of `alphaFrom` and the channels given on
// the 0..255 scale, each truncated and its low byte kept (channelByte). The
// channels must be numbers within the int range.
inline void wordsOf(const Words8& alphaFrom, const Floats8& r, const Floats8& g, const Floats8& b, Words8& out)
{
    const Words8 R = __builtin_convertvector(__builtin_convertvector(r, Ints8), Words8) & 0xFFu;
    const Words8 G = __builtin_convertvector(__builtin_convertvector(g, Ints8), Words8) & 0xFFu;
    const Words8 B = __builtin_convertvector(__builtin_convertvector(b, Ints8), Words8) & 0xFFu;
    out = (alphaFrom & 0xFFu) | (R << 8) | (G << 16) | (B << 24);
}

// ---- Region of interest -----------------------------------------------------

// The ROI mask of one render, made a row at a time when "Use ROI" is on:
// nothing of the size of the frame is held.
struct RoiMask {
    bool on = false;          // "Use ROI"
    CVornImageMap softened;   // W x 1 when on: the row of the softened mask made last

    // Makes row y (0 .. H - 1) of the softened mask in `softened`: what
    // BoxFilter with the ROI "Soften" makes of the rectangle's mask (255 in
    // all four bytes inside, 0 outside). A row of the same bytes as the one
    // there is not made again.
    void makeRow(int y);
    // True when rows y and y - 1 of the softened mask are known to hold the
    // same bytes (some rows that do may still give false).
    bool sameAsAbove(int y) const;

    // Along one axis: how many of a pixel's window lie in the image, and how
    // many of those in the rectangle.
    struct Cover {
        int inside, total;
    };
    int height = 0;
    int radius = 0;
    int rowsBegin = 0, rowsEnd = 0;  // the rectangle's rows
    std::vector<Cover> columns;      // per column
    Cover made{0, 0};                // of the row in `softened`; total 0 before the first

private:
    Cover rowCover(int y) const;
};

// Sets up the mask of a W x H output from the ROI block whose "ROI" group
// row is params[group]: "Use ROI", the two corners and the ROI "Soften".
void buildRoiMask(PF_ParamDef* params[], int group, int W, int H, RoiMask& roi);

}  // namespace fx2d
