#include "effects2d/filters/filters.h"
#include "effects2d/filters/filterutil.h"

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

// The median as the insertion of the window's samples in scan order defines
// it, without the insertion. Inserting key K into the sorted keys puts it at
// the first entry not below K (before every equal key), except when K equals
// the smallest key held and at least two samples are held: then it goes to
// entry 1. Take the group of samples with the median key K in scan order,
// s1 .. sm. The insertion leaves them in the order
//     sm, .., s(P+1), front, sP, .., s(t0), [s1]
// Normally front is s1 and t0 is 2. When s1 and s2 are the window's first two
// samples (s2 then goes before s1, as only one sample was held), front is s2,
// t0 is 3 and s1 comes last. P is the larger of t0 - 1 and min(m, the number
// of group samples met before the first sample with a key below K): until
// then K is the smallest key held and each new group sample goes to entry 1.
// Histograms per window row and for the whole window find K, the count below
// it and the chosen group sample with work linear in r per pixel.

namespace {

using namespace filters;

inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

template <bool Deep>
void median(const Frame& f, int channel)
{
    const int W = f.width, H = f.height, r = f.radius;
    const size_t count = static_cast<size_t>(W) * static_cast<size_t>(H);
    constexpr int bins = Deep ? 65536 : 256;
    constexpr int shift = Deep ? 8 : 4;
    constexpr size_t bpp = Deep ? 8 : 4;
    typedef typename std::conditional<Deep, uint16_t, uint8_t>::type Key;

    std::unique_ptr<Key[]> keys(new Key[count]);
    {
        const int c = keyIndex(channel);
        const unsigned char* p = f.src;
        for (size_t i = 0; i < count; ++i, p += bpp)
            keys[i] = static_cast<Key>(channelAt(p, c, Deep));
    }

    // Per window row (the window's rows are contiguous, so row modulo slots is
    // unique among them): a key histogram of its part of the window and the
    // smallest key of every part along the row; for the whole window a
    // histogram, also in coarse bins of 2^shift keys.
    const int slots = 2 * r + 1 < H ? 2 * r + 1 : H;
    std::vector<int32_t> rowHist(static_cast<size_t>(slots) * bins, 0);
    std::vector<Key> rowMinRing(static_cast<size_t>(slots) * W);
    std::vector<int64_t> win(bins, 0), coarse(bins >> shift, 0);
    std::vector<int> queue(W);
    auto enterRow = [&](int yy) {
        slidingBest(keys.get() + static_cast<size_t>(yy) * W, 1, W, r,
                    rowMinRing.data() + static_cast<size_t>(yy % slots) * W, 1, queue.data(),
                    [](Key a, Key b) { return a < b; });
    };

    auto keyAt = [&](int yy, int xx) -> uint32_t { return keys[static_cast<size_t>(yy) * W + xx]; };
    // Per window row of the current output row: its histogram, keys and minima.
    std::vector<int32_t*> rowHistOf(slots);
    std::vector<const Key*> rowKeysOf(slots);
    std::vector<const Key*> rowMinOf(slots);
    auto add = [&](int i, int xx, int d) {
        const uint32_t k = rowKeysOf[i][xx];
        rowHistOf[i][k] += d;
        win[k] += d;
        coarse[k >> shift] += d;
    };

    for (int y = 0; y < H; ++y) {
        const int ya = y - r > 0 ? y - r : 0;
        const int yb = y + r < H - 1 ? y + r : H - 1;
        const int rowsIn = yb - ya + 1;
        if (y == 0)
            for (int yy = 0; yy <= yb; ++yy)
                enterRow(yy);
        else if (y + r < H)
            enterRow(y + r);
        for (int i = 0; i < rowsIn; ++i) {
            const size_t slot = static_cast<size_t>((ya + i) % slots);
            rowHistOf[i] = rowHist.data() + slot * bins;
            rowMinOf[i] = rowMinRing.data() + slot * W;
            rowKeysOf[i] = keys.get() + static_cast<size_t>(ya + i) * W;
        }
        auto hist = [&](int yy) { return rowHistOf[yy - ya]; };
        for (int i = 0; i < rowsIn; ++i)
            for (int xx = 0; xx <= r && xx < W; ++xx)
                add(i, xx, 1);

        for (int x = 0; x < W; ++x) {
            const int xa = x - r > 0 ? x - r : 0;
            const int xb = x + r < W - 1 ? x + r : W - 1;
            const int64_t n = static_cast<int64_t>(yb - ya + 1) * (xb - xa + 1);
            const int64_t med = n >> 1;

            // The median key K and the number of samples below it.
            int64_t below = 0;
            int b = 0;
            while (below + coarse[b] <= med)
                below += coarse[b++];
            uint32_t K = static_cast<uint32_t>(b) << shift;
            while (below + win[K] <= med)
                below += win[K++];
            const int64_t m = win[K];
            const int64_t j = med - below;  // place within the group of K

            // s1 and s2 are the window's first two samples.
            const bool firstTwo = n >= 2 && keyAt(ya, xa) == K &&
                               (xa + 1 <= xb ? keyAt(ya, xa + 1) : keyAt(ya + 1, xa)) == K;

            // Group samples met before the first sample below K.
            int64_t T = m;
            if (below > 0) {
                T = 0;
                for (int yy = ya; yy <= yb; ++yy) {
                    if (rowMinOf[yy - ya][x] < K) {
                        for (int xx = xa; xx <= xb; ++xx) {
                            const uint32_t k = keyAt(yy, xx);
                            if (k < K)
                                break;
                            if (k == K)
                                ++T;
                        }
                        break;
                    }
                    T += hist(yy)[K];
                }
            }

            const int64_t t0 = firstTwo ? 3 : 2;
            const int64_t P = max64(t0 - 1, min64(T, m));
            int64_t t;
            if (j < m - P)
                t = m - j;
            else if (j == m - P)
                t = firstTwo ? 2 : 1;
            else if (j <= m - t0 + 1)
                t = P - (j - (m - P + 1));
            else
                t = 1;

            // The t-th group sample in scan order.
            int64_t left = t;
            int py = ya, px = xa;
            for (int yy = ya; yy <= yb; ++yy) {
                const int64_t c = hist(yy)[K];
                if (left > c) {
                    left -= c;
                    continue;
                }
                for (int xx = xa; xx <= xb; ++xx)
                    if (keyAt(yy, xx) == K && --left == 0) {
                        py = yy;
                        px = xx;
                        break;
                    }
                break;
            }
            std::memcpy(f.dst + pixelOffset(f, y, x), f.src + pixelOffset(f, py, px), bpp);

            if (x + 1 < W) {
                if (x - r >= 0)
                    for (int i = 0; i < rowsIn; ++i)
                        add(i, x - r, -1);
                if (x + 1 + r < W)
                    for (int i = 0; i < rowsIn; ++i)
                        add(i, x + 1 + r, 1);
            }
        }

        // Leave every histogram empty for the next row.
        for (int i = 0; i < rowsIn; ++i)
            for (int xx = W - 1 - r > 0 ? W - 1 - r : 0; xx < W; ++xx)
                add(i, xx, -1);
    }
}

}  // namespace

void MedianFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep)
{
    Frame f;
    if (!openFrame(src, dst, radius, deep, f))
        return;
    if (deep)
        median<true>(f, channel);
    else
        median<false>(f, channel);
}
