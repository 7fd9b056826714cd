// Private to the median filter's files: what its forms share. median.cpp
// says which form serves which window and why each keeps the insertion's
// tie rule.
#pragma once

#include "effects2d/filters/filterutil.h"
#include "engine/debug_check.h"

#include <cstddef>
#include <cstdint>

namespace filters {
namespace median {

// Which sample of the median key's group the insertion leaves at the median
// entry, by its rank (1-based) among the group's samples in scan order.
//
// The insertion puts key K at the first entry not below K (before every
// equal key), except when K equals the smallest key held and at least two
// samples are held: then at entry 1. Take the group of samples with the
// median key K in scan order, s1 .. sm. The insertion leaves them in the
// order
//     sm, .., s(P+1), front, sP, .., s(t0), [s1]
// Normally front is s1 and t0 is 2. When s1 and s2 are the window's first
// two samples (firstTwo: s2 then goes before s1, as only one sample was
// held), front is s2, t0 is 3 and s1 comes last. P is the larger of t0 - 1
// and min(m, T), T the number of group samples met before the first sample
// with a key below K: until then K is the smallest key held and each new
// group sample goes to entry 1.
//
// j is the median's place within the group (the median entry less the
// samples below K), m the group's size.
template <class I>
inline I groupRank(I m, I j, I T, bool firstTwo)
{
    const I front = firstTwo ? 2 : 1;  // the group samples that stay at its front
    const I least = T < m ? T : m;
    const I P = least > front ? least : front;
    // By q, the group samples placed after j: beyond P they keep their
    // order, P itself is the front, below it they move up by one, and the
    // last ones are the first sample. Selects rather than branches.
    const I q = m - j;
    I t = q < P ? q + 1 : q;
    const I atP = -static_cast<I>(q == P);
    t = (t & ~atP) | (front & atP);
    const I rank = q < front ? 1 : t;
    FX_DEBUG_CHECK(0 <= j && j < m && rank >= 1 && rank <= m, "the chosen rank lies within the group");
    return rank;
}

// 32 lanes of 8-bit keys, in the compiler's generic vectors: one register
// in the AVX2 forms, a pair in the baseline ones.
typedef uint8_t Run __attribute__((vector_size(32)));
constexpr int kRun = 32;

// Rows of keys by column that the tracked form reads a window column from.
constexpr int kBand = 64;

// The keys of a frame's rows, taken from the pixels just before they are
// needed, so that the rows' pixels are still in cache when the chosen ones
// are copied.
struct KeyRows {
    const unsigned char* src;
    uint8_t* keys;
    int W, H, c, done;
    void upTo(int rows)
    {
        rows = rows < H ? rows : H;
        if (rows <= done)
            return;
        const size_t from = static_cast<size_t>(done) * W, n = static_cast<size_t>(rows - done) * W;
        extractKeys(src + 4 * from, n, c, keys + from);
        done = rows;
    }
};

// The forms. The 8-bit ones read keys (kRun spare bytes past the last row)
// through rows; the tracked one also a band of kBand rows by column. Wide
// forms need cpuHasAvx2().

// Radius 1, 8-bit keys (median_near.cpp).
void nearWide(const Frame& f, const uint8_t* keys, KeyRows& rows);
void nearBase(const Frame& f, const uint8_t* keys, KeyRows& rows);

// Radius 2 .. 15, 8-bit keys (median_tracked.cpp).
void tracked(const Frame& f, const uint8_t* keys, KeyRows& rows, uint8_t* band, bool wide);

// Any radius, either depth, any window size (median_general.cpp).
void general(const Frame& f, int channel);

}  // namespace median
}  // namespace filters
