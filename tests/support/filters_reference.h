// Literal implementations of the window filters, written straight from their
// definitions: every window visited sample by sample in scan order, the
// median by insertion into sorted arrays. The tests compare the shipped
// filters to these; the benchmarks time the literal median beside the fast one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/image.h"

namespace filters_reference {
// Written straight from the filters' definitions: every window visited sample
// by sample in scan order.

inline unsigned int chan(const CVornImageMap& m, int row, int col, int c, bool deep)
{
    // Reads channel c of the pixel at (row, col). Rows are taken as packed, with a stride of width
    // times bytesPerPixel and no padding. When deep, each channel is two bytes, low byte first, so
    // channel 2 is bytes 4 and 5.
    const unsigned char* p = m.data + (static_cast<size_t>(row) * m.width + col) * m.bytesPerPixel;
    return deep ? (p[2 * c] | (p[2 * c + 1] << 8)) : p[c];
}

// Writes channel c in the same layout that chan reads. Only the low 8 bits of v are kept for 8-bit
// maps, and only the low 16 bits when deep.
inline void put(CVornImageMap& m, int row, int col, int c, bool deep, unsigned int v)
{
    unsigned char* p = m.data + (static_cast<size_t>(row) * m.width + col) * m.bytesPerPixel;
    if (deep) {
        p[2 * c] = static_cast<unsigned char>(v & 0xFF);
        p[2 * c + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    } else {
        p[c] = static_cast<unsigned char>(v & 0xFF);
    }
}

// Copies all four channels from source pixel (sy, sx) to destination pixel (y, x). The two
// positions may differ, which the select filters need.
inline void copyPixel(const CVornImageMap& s, int sy, int sx, CVornImageMap& d, int y, int x, bool deep)
{
    for (int c = 0; c < 4; ++c)
        put(d, y, x, c, deep, chan(s, sy, sx, c, deep));
}

// Visits the square of side 2r+1 centred on (y, x), rows outer and columns inner. Samples outside
// the image are skipped, so edge windows are clipped rather than padded. A corner pixel with r=1
// visits only 4 samples.
template <class Visit>
inline void forWindow(const CVornImageMap& s, int y, int x, int r, Visit visit)
{
    for (int yy = y - r; yy <= y + r; ++yy)
        for (int xx = x - r; xx <= x + r; ++xx)
            if (yy >= 0 && yy < s.height && xx >= 0 && xx < s.width)
                visit(yy, xx);
}

// Each channel is the window's sum divided by its clipped count, with integer division rounding
// down. Samples 10, 11, 12 give 33/3 = 11, and samples 10, 11 give 21/2 = 10. The count is never
// zero because the window always holds its centre.
inline void refBox(const CVornImageMap& s, CVornImageMap& d, int r, bool deep)
{
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            if (r == 0) {
                copyPixel(s, y, x, d, y, x, deep);
                continue;
            }
            uint64_t sum[4] = {0, 0, 0, 0}, count = 0;
            forWindow(s, y, x, r, [&](int yy, int xx) {
                for (int c = 0; c < 4; ++c)
                    sum[c] += chan(s, yy, xx, c, deep);
                ++count;
            });
            for (int c = 0; c < 4; ++c)
                put(d, y, x, c, deep, static_cast<unsigned int>(sum[c] / count));
        }
}

// The best sample by a strict comparison, the first sample winning ties.
template <class Better>
inline void refBest(const CVornImageMap& s, int y, int x, int r, int key, bool deep, Better better, int& by, int& bx)
{
    // The first visited sample is taken without a comparison. After that, a strictly better key is
    // needed to replace it, so an equal key later in scan order never wins.
    bool have = false;
    forWindow(s, y, x, r, [&](int yy, int xx) {
        if (!have || better(chan(s, yy, xx, key, deep), chan(s, by, bx, key, deep))) {
            by = yy;
            bx = xx;
            have = true;
        }
    });
}

enum RefKind { kHigh, kLow, kHiLo };

inline void refSelect(const CVornImageMap& s, CVornImageMap& d, int r, int channel, bool deep, RefKind kind)
{
    // channel is one-based, and key is the zero-based index that chan expects.
    const int key = channel - 1;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            if (r == 0) {
                copyPixel(s, y, x, d, y, x, deep);
                continue;
            }
            // Both extremes are found for every pixel, whichever kind is asked for. HiLo averages
            // the two pixels channel by channel, rounding down: (200 + 101) >> 1 = 150.
            int hy = 0, hx = 0, ly = 0, lx = 0;
            refBest(s, y, x, r, key, deep, [](unsigned a, unsigned b) { return a > b; }, hy, hx);
            refBest(s, y, x, r, key, deep, [](unsigned a, unsigned b) { return a < b; }, ly, lx);
            if (kind == kHigh)
                copyPixel(s, hy, hx, d, y, x, deep);
            else if (kind == kLow)
                copyPixel(s, ly, lx, d, y, x, deep);
            else
                for (int c = 0; c < 4; ++c)
                    put(d, y, x, c, deep, (chan(s, hy, hx, c, deep) + chan(s, ly, lx, c, deep)) >> 1);
        }
}

inline void refMedian(const CVornImageMap& s, CVornImageMap& d, int r, int channel, bool deep)
{
    // Each array holds the full window area plus one. Insertion writes index n, which stays below
    // the full area, so the shifting never runs past the end.
    const size_t size = static_cast<size_t>(2 * r + 1) * (2 * r + 1) + 1;
    // One array per channel, all kept in the key channel's sorted order, so a pixel's four
    // channels share one index. keys aliases the key channel's array.
    std::vector<int> arr[4];
    for (auto& a : arr)
        a.assign(size, 0);
    std::vector<int>& keys = arr[channel - 1];
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            if (r == 0) {
                copyPixel(s, y, x, d, y, x, deep);
                continue;
            }
            // The arrays are reused from pixel to pixel without clearing, because only the first n
            // entries are read.
            int n = 0;
            forWindow(s, y, x, r, [&](int yy, int xx) {
                const int K = static_cast<int>(chan(s, yy, xx, channel - 1, deep));
                int i;
                // A key below the first goes in front, and a key above the last goes at the end.
                // Otherwise a binary search finds the slot. With keys [2,4,9] and K=6, mid=1 sets
                // lo=1 and the loop stops with i=2, giving [2,4,6,9]. Where an equal key lands
                // depends on the search path: [3,5,5,7] with K=5 gives i=1.
                if (n == 0 || K < keys[0]) {
                    i = 0;
                } else if (K > keys[n - 1]) {
                    i = n;
                } else {
                    int lo = 0, hi = n - 1;
                    while (hi > lo + 1) {
                        const int mid = (lo + hi) / 2;
                        if (K > keys[mid])
                            lo = mid;
                        else
                            hi = mid;
                    }
                    i = hi;
                }
                // Every channel is shifted by the same step, so each pixel stays together at one
                // index.
                for (int c = 0; c < 4; ++c) {
                    for (int k = n; k > i; --k)
                        arr[c][k] = arr[c][k - 1];
                    arr[c][i] = static_cast<int>(chan(s, yy, xx, c, deep));
                }
                ++n;
            });
            // Index n >> 1 is the middle sample for odd n. For even n, as in a clipped window, it
            // is the upper of the two middle samples: 4 samples pick index 2.
            for (int c = 0; c < 4; ++c)
                put(d, y, x, c, deep, static_cast<unsigned int>(arr[c][n >> 1]));
        }
}

}  // namespace filters_reference
