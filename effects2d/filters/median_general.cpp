// The general form of the median: any radius, 8- and 16-bit keys, windows of
// any size. The window's histogram runs along the row as in Huang's
// algorithm, one column entering and one leaving at each pixel; the median
// key is found from it through coarse bins. A histogram per window row gives
// the count of the median key in each row, and a sliding minimum per row
// says which rows hold a smaller key: together they find the tie rule's
// chosen sample without visiting the window sample by sample.
#include "effects2d/filters/median.h"

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace filters {
namespace median {

namespace {

// A window: its rows ya..yb and columns xa..xb, n samples.
struct Window {
    int ya, yb, xa, xb;
    int64_t n;
};

// The median key K of a window, below samples smaller and m holding it.
struct MedianKey {
    uint32_t K;
    int64_t below, m;
};

// groupRank for a window, in scan order: keyAt(yy, xx) gives a key,
// hasBelow(yy) whether row yy holds a key below K, countIn(yy) how many
// keys K it holds.
template <class KeyAt, class HasBelow, class CountIn>
int64_t chosenRank(KeyAt keyAt, HasBelow hasBelow, CountIn countIn, const Window& w, const MedianKey& k)
{
    const uint32_t K = k.K;
    const bool firstTwo = w.n >= 2 && keyAt(w.ya, w.xa) == K &&
                          (w.xa + 1 <= w.xb ? keyAt(w.ya, w.xa + 1) : keyAt(w.ya + 1, w.xa)) == K;
    // The group samples before the first smaller key: those of the rows
    // before the first row holding one, then those before it in that row.
    int64_t T = k.m;
    if (k.below > 0) {
        T = 0;
        for (int yy = w.ya; yy <= w.yb; ++yy) {
            if (hasBelow(yy)) {
                for (int xx = w.xa; xx <= w.xb; ++xx) {
                    const uint32_t key = keyAt(yy, xx);
                    if (key < K)
                        break;
                    if (key == K)
                        ++T;
                }
                break;
            }
            T += countIn(yy);
        }
    }
    return groupRank(k.m, (w.n >> 1) - k.below, T, firstTwo);
}

template <bool Deep>
void generalOf(const Frame& f, int channel)
{
    const int W = f.width, H = f.height, r = f.radius;
    const size_t count = static_cast<size_t>(W) * static_cast<size_t>(H);
    constexpr int bins = Deep ? 65536 : 256;
    constexpr int shift = Deep ? 8 : 4;  // keys per coarse bin: 2^shift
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
    // histogram, also in coarse bins. Row counts fit 32 bits, as a row holds
    // at most an image width of samples; window counts take 64.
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
            const Window w{ya, yb, xa, xb, static_cast<int64_t>(rowsIn) * (xb - xa + 1)};
            const int64_t med = w.n >> 1;

            // The median key K and the number of samples below it.
            MedianKey k{0, 0, 0};
            int b = 0;
            while (k.below + coarse[b] <= med)
                k.below += coarse[b++];
            k.K = static_cast<uint32_t>(b) << shift;
            while (k.below + win[k.K] <= med)
                k.below += win[k.K++];
            k.m = win[k.K];
            FX_DEBUG_CHECK(k.below <= med && med < k.below + k.m, "K holds the median entry");

            const int64_t t = chosenRank(
                keyAt, [&](int yy) { return rowMinOf[yy - ya][x] < k.K; }, [&](int yy) { return hist(yy)[k.K]; }, w,
                k);

            // The t-th group sample in scan order.
            int64_t left = t;
            int py = ya, px = xa;
            for (int yy = ya; yy <= yb; ++yy) {
                const int64_t c = hist(yy)[k.K];
                if (left > c) {
                    left -= c;
                    continue;
                }
                for (int xx = xa; xx <= xb; ++xx)
                    if (keyAt(yy, xx) == k.K && --left == 0) {
                        py = yy;
                        px = xx;
                        break;
                    }
                break;
            }
            FX_DEBUG_CHECK(keyAt(py, px) == k.K, "the chosen sample holds K");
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

void general(const Frame& f, int channel)
{
    if (f.deep)
        generalOf<true>(f, channel);
    else
        generalOf<false>(f, channel);
}

}  // namespace median
}  // namespace filters
