// What the 2D plug-ins share beyond the entry: the parameter rows several of
// them register, reading values and host pixels, working maps, softening and
// the region-of-interest mask.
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

// Red, green and blue of a pixel in the low three bytes, and back with an alpha.
inline uint32_t rgbKey(const PF_Pixel& p)
{
    return static_cast<uint32_t>(p.red) | (static_cast<uint32_t>(p.green) << 8) |
           (static_cast<uint32_t>(p.blue) << 16);
}
inline PF_Pixel withRgb(uint8_t alpha, uint32_t rgb)
{
    return PF_Pixel{alpha, static_cast<uint8_t>(rgb & 0xFFu), static_cast<uint8_t>((rgb >> 8) & 0xFFu),
                    static_cast<uint8_t>((rgb >> 16) & 0xFFu)};
}

// True when the layer has pixels and covers a W x H output; the renders read
// the input at the output's rows and columns.
bool layerCovers(const PF_LayerDef& layer, int W, int H);

// ---- Working maps -----------------------------------------------------------

// Gives a freshly constructed map W x H 8-bit pixels, all bytes zero.
void makeClearMap(CVornImageMap& map, int W, int H);

// Softening: with a radius above 0, `softened` gets the effect's size and
// receives the box-filtered effect (all four channels, so the
// alpha is feathered too), and is returned; otherwise the effect map itself
// is returned and `softened` stays untouched.
CVornImageMap* softenMap(CVornImageMap& effect, int radius, CVornImageMap& softened);

// Results of a pixel rule that depends on a 32-bit key alone (a colour, say),
// held for one render in a small direct-mapped table: neighbouring and
// recurring colours are worked out once.
class KeyCache {
public:
    KeyCache() : keys_(kSize, kEmpty), values_(kSize, 0) {}

    // Points value at key's slot; true when it already holds key's result,
    // else the slot is now key's and the caller stores the result there.
    bool find(uint32_t key, uint32_t*& value)
    {
        // Runs of one key skip the table: the last slot still holds it.
        if (key == lastKey_) {
            value = last_;
            return true;
        }
        const size_t i = static_cast<uint32_t>(key * 2654435761u) >> (32 - kBits);
        value = last_ = &values_[i];
        lastKey_ = key;
        if (keys_[i] == key)
            return true;
        keys_[i] = key;
        return false;
    }

private:
    static constexpr int kBits = 12;
    static constexpr size_t kSize = size_t(1) << kBits;
    static constexpr uint64_t kEmpty = ~uint64_t(0);  // no 32-bit key
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> values_;
    uint64_t lastKey_ = kEmpty;
    uint32_t* last_ = nullptr;
};

// ---- Region of interest -----------------------------------------------------

// The ROI mask of one render. Both maps are made W x H on every render; they
// are written only when "Use ROI" is on.
struct RoiMask {
    CVornImageMap mask;      // 255 in all four bytes inside the rectangle, 0 outside
    CVornImageMap softened;  // the mask after the ROI "Soften"; the one used
    bool on = false;         // "Use ROI"

    // Mask weight of pixel (row, col): the softened red byte / 255; 1 when off.
    float weight(int row, int col) const
    {
        if (!on)
            return 1.0f;
        const size_t i = (static_cast<size_t>(row) * static_cast<size_t>(softened.width) +
                          static_cast<size_t>(col)) * 4;
        return static_cast<float>(softened.data[i]) / 255.0f;
    }
    // What compositeFcn takes as its mask: the softened mask when on, else null.
    CImageMap* compositeMask() { return on ? &softened : nullptr; }
};

// Sets all four bytes to 255 over the rectangle spanned by two 16.16 corner
// points (integer parts, low corner included, high corner excluded), clamped
// to the map. The map must be allocated and is not cleared here.
void fillRoiRect(CVornImageMap& mask, PF_Fixed x1, PF_Fixed y1, PF_Fixed x2, PF_Fixed y2);

// Builds the mask of a W x H output from the ROI block whose "ROI" group row
// is params[group]: "Use ROI", the two corners and the ROI "Soften".
void buildRoiMask(PF_ParamDef* params[], int group, int W, int H, RoiMask& roi);

}  // namespace fx2d
