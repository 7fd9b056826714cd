// Square-window filters over own image maps, and the copy of a host layer
// into an own map. The window of pixel (y, x) is rows y-r..y+r and columns
// x-r..x+r, positions outside the image skipped; it is scanned row by row
// from the top, each row left to right. Source and destination are different
// maps of the same size and depth. deep selects 16-bit channels.
#pragma once

#include "engine/image.h"
#include "host/pf.h"

#include <memory>

// Key channel of the selecting filters: 1 red, 2 green, 3 blue, 4 alpha.

// Per channel, the integer mean of the window.
void BoxFilter(CVornImageMap* src, CVornImageMap* dst, int radius, bool deep);
// The whole pixel with the greatest key value; the first in scan order wins ties.
void HighPassFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep);
// The whole pixel with the smallest key value; the first in scan order wins ties.
void LowPassFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep);
// Per channel, (high + low) >> 1 of the two pixels above.
void HiLoAvgFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep);
// The whole pixel at entry n >> 1 of the window's samples, ordered by key
// through the insertion below.
void MedianFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep);

// Inserts value at position into the first count entries of values (which
// has room for count + 1).
void insertVal(int* values, int count, int position, int value);

// Gives map the layer's width and height and, when kind is 4, allocates it
// and copies the layer's pixels as red, green, blue, alpha. A layer without
// pixels leaves map untouched.
void fillTextureMap(PF_ParamDef layer, CVornImageMap& map, bool deep, long kind);

namespace filters {

enum class Pick { High, Low, HiLoAvg };

// The rows of HighPassFilter, LowPassFilter or HiLoAvgFilter of the top-left
// width x height of an 8-bit host layer, as fillTextureMap would copy it, one
// at a time from row 0 on, so that a caller can use each row while it is
// still in cache. Making it reads the layer's rows 0 .. radius and row(y) the
// rows up to y + radius. A layer without pixels, or smaller than width x
// height, gives no rows.
class SelectRows {
public:
    SelectRows(const PF_LayerDef& layer, int width, int height, int radius, int channel, Pick pick);
    ~SelectRows();
    SelectRows(const SelectRows&) = delete;
    SelectRows& operator=(const SelectRows&) = delete;

    // Writes row y (y = 0, 1, .. in order) to out, one source row of bytes.
    void row(int y, unsigned char* out);

    struct Rows;

private:
    std::unique_ptr<Rows> rows_;
};

}  // namespace filters
