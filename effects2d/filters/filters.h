// Square-window filters over own image maps, and the copy of a host layer
// into an own map. The window of pixel (y, x) is rows y-r..y+r and columns
// x-r..x+r, positions outside the image skipped; it is scanned row by row
// from the top, each row left to right. Source and destination are different
// maps of the same size and depth. deep selects 16-bit channels.
#pragma once

#include "engine/image.h"
#include "host/pf.h"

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
