#include "effects2d/filters/filters.h"
#include "effects2d/filters/filterutil.h"
#include "effects2d/filters/median.h"

#include <climits>
#include <cstring>
#include <immintrin.h>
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
// it and the chosen group sample with work linear in r per pixel. 8-bit keys
// take a sorting network at radius 1, K followed from pixel to pixel with
// per-row counts up to radius 15, and column histograms beyond.

namespace {

using namespace filters;


// Which group sample in scan order (1-based) lands at place j of the group of
// m samples with the median key, T group samples coming before the first
// smaller key.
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
    return q < front ? 1 : t;
}

// groupRank for the window rows ya..yb, columns xa..xb: s1 and s2 are the
// window's first two samples, T counts the group samples before the first
// sample below K. hasBelow(yy) says whether row yy holds a key below K,
// countIn(yy) how many keys K it holds.
template <class KeyAt, class HasBelow, class CountIn>
int64_t chosenRank(KeyAt keyAt, HasBelow hasBelow, CountIn countIn, int ya, int yb, int xa, int xb, uint32_t K,
                   int64_t n, int64_t below, int64_t m, int64_t j)
{
    const bool firstTwo =
        n >= 2 && keyAt(ya, xa) == K && (xa + 1 <= xb ? keyAt(ya, xa + 1) : keyAt(ya + 1, xa)) == K;
    int64_t T = m;
    if (below > 0) {
        T = 0;
        for (int yy = ya; yy <= yb; ++yy) {
            if (hasBelow(yy)) {
                for (int xx = xa; xx <= xb; ++xx) {
                    const uint32_t k = keyAt(yy, xx);
                    if (k < K)
                        break;
                    if (k == K)
                        ++T;
                }
                break;
            }
            T += countIn(yy);
        }
    }
    return groupRank(m, j, T, firstTwo);
}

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

            const int64_t t = chosenRank(
                keyAt, [&](int yy) { return rowMinOf[yy - ya][x] < K; }, [&](int yy) { return hist(yy)[K]; }, ya,
                yb, xa, xb, K, n, below, m, j);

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

// n lanes of 0xFF, then zeros, when loaded from kFirstLanes + 32 - n (n <= 32).
alignas(32) const uint8_t kFirstLanes[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// 16 counts at a time, as the column and window histograms are laid out.
inline void add16(uint16_t* acc, const uint16_t* col)
{
    __m128i* a = reinterpret_cast<__m128i*>(acc);
    const __m128i* c = reinterpret_cast<const __m128i*>(col);
    _mm_storeu_si128(a, _mm_add_epi16(_mm_loadu_si128(a), _mm_loadu_si128(c)));
    _mm_storeu_si128(a + 1, _mm_add_epi16(_mm_loadu_si128(a + 1), _mm_loadu_si128(c + 1)));
}

inline void sub16(uint16_t* acc, const uint16_t* col)
{
    __m128i* a = reinterpret_cast<__m128i*>(acc);
    const __m128i* c = reinterpret_cast<const __m128i*>(col);
    _mm_storeu_si128(a, _mm_sub_epi16(_mm_loadu_si128(a), _mm_loadu_si128(c)));
    _mm_storeu_si128(a + 1, _mm_sub_epi16(_mm_loadu_si128(a + 1), _mm_loadu_si128(c + 1)));
}

// Radius 1, one pixel at a time from its (clipped) window of at most 9 keys:
// the group rank straight from the samples in scan order. Returns the chosen
// sample's offset in the keys.
size_t pickNear(const uint8_t* keys, int W, int H, int y, int x)
{
    size_t at[9];
    uint32_t k[9];
    int n = 0;
    for (int yy = y - 1; yy <= y + 1; ++yy)
        for (int xx = x - 1; xx <= x + 1; ++xx)
            if (yy >= 0 && yy < H && xx >= 0 && xx < W) {
                at[n] = static_cast<size_t>(yy) * W + xx;
                k[n] = keys[at[n]];
                ++n;
            }
    const int med = n >> 1;
    int64_t below = 0, m = 0;
    uint32_t K = 0;
    for (int i = 0; i < n; ++i) {
        int less = 0, same = 0;
        for (int q = 0; q < n; ++q) {
            less += k[q] < k[i];
            same += k[q] == k[i];
        }
        if (less <= med && med < less + same) {
            K = k[i];
            below = less;
            m = same;
            break;
        }
    }
    const bool firstTwo = n >= 2 && k[0] == K && k[1] == K;
    int64_t T = 0;
    for (int i = 0; i < n && k[i] >= K; ++i)
        T += k[i] == K;
    int64_t t = groupRank(m, med - below, T, firstTwo);
    for (int i = 0; i < n; ++i)
        if (k[i] == K && --t == 0)
            return at[i];
    return at[0];
}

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

// Radius 1 on 8-bit keys, kRun pixels at a time: a sorting network gives
// the median key, then groupRank on every lane picks the sample. Written with
// the compiler's generic vectors, so that the AVX2 form takes 32 lanes an
// instruction where the CPU has it and the baseline one pairs of 16. The
// border goes one by one.
typedef uint8_t Run __attribute__((vector_size(32)));
constexpr int kRun = 32;

__attribute__((always_inline)) inline void medianNear(const Frame& f, const uint8_t* keys, KeyRows& rows)
{
    const int W = f.width, H = f.height;
    const uint32_t* src = reinterpret_cast<const uint32_t*>(f.src);
    ptrdiff_t step[9];
    for (int i = 0; i < 9; ++i)
        step[i] = static_cast<ptrdiff_t>(i / 3 - 1) * W + i % 3 - 1;
    auto one = [&](int y, int x) {
        std::memcpy(f.dst + pixelOffset(f, y, x), src + pickNear(keys, W, H, y, x), 4);
    };
    // Vectors go by reference only, which keeps the baseline form's calling
    // convention out of it.
    auto sort2 = [](Run& a, Run& b) {
        const Run lo = a < b ? a : b;
        b = a < b ? b : a;
        a = lo;
    };
    auto pick = [](const Run& c, const Run& a, const Run& b, Run& out) { out = (c & a) | (~c & b); };
    for (int y = 0; y < H; ++y) {
        rows.upTo(y + 2);
        if (y == 0 || y == H - 1 || W < kRun + 2) {
            for (int x = 0; x < W; ++x)
                one(y, x);
            continue;
        }
        one(y, 0);
        // The last run may overlap the one before; those lanes come out the
        // same again.
        const int lastRun = W - kRun - 1;
        int x = 1;
        for (bool more = true; more; x = x + kRun < lastRun ? x + kRun : lastRun) {
            more = x < lastRun;
            // Samples are loaded again for each pass rather than held, which
            // keeps the vectors in registers.
            const uint8_t* k0 = keys + static_cast<size_t>(y - 1) * W + x - 1;
            auto sample = [&](int i, Run& v) { std::memcpy(&v, k0 + (i / 3) * W + i % 3, kRun); };
            Run q[9];
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i)
                sample(i, q[i]);
            sort2(q[1], q[2]); sort2(q[4], q[5]); sort2(q[7], q[8]);
            sort2(q[0], q[1]); sort2(q[3], q[4]); sort2(q[6], q[7]);
            sort2(q[1], q[2]); sort2(q[4], q[5]); sort2(q[7], q[8]);
            sort2(q[0], q[3]); sort2(q[5], q[8]); sort2(q[4], q[7]);
            sort2(q[3], q[6]); sort2(q[1], q[4]); sort2(q[2], q[5]);
            sort2(q[4], q[7]); sort2(q[4], q[2]); sort2(q[6], q[4]);
            sort2(q[4], q[2]);
            // groupRank on every lane: the group's size, the place in it, the
            // group samples before the first smaller key, then the chosen
            // sample as the one whose running group count equals the rank.
            // Masks are 0xFF or 0, so subtracting one counts it.
            const Run K = q[4];
            Run same = {}, below = {}, T = {}, clear = ~Run{}, firstTwo = ~Run{};
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i) {
                Run v;
                sample(i, v);
                const Run eq = (Run)(v == K), lt = (Run)(v < K);
                if (i < 2)
                    firstTwo &= eq;
                same -= eq;
                below -= lt;
                clear &= ~lt;
                T -= eq & clear;
            }
            const Run j = 4 - below;
            const Run t0less1 = 1 - firstTwo;
            Run P = T < same ? T : same;
            P = P > t0less1 ? P : t0less1;
            const Run mP = same - P, mj = same - j;
            Run t;
            pick((Run)(same - t0less1 + 1 > j), mj + 1, Run{} + 1, t);
            pick((Run)(j == mP), t0less1, t, t);
            pick((Run)(mP > j), mj, t, t);
            // The window place 0..8 of each lane's chosen sample.
            Run place = {}, upTo = {};
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i) {
                Run v;
                sample(i, v);
                const Run eq = (Run)(v == K);
                upTo -= eq;
                place |= eq & (Run)(upTo == t) & static_cast<uint8_t>(i);
            }
            uint8_t at[kRun];
            std::memcpy(at, &place, kRun);
            const uint32_t* from[9];
            for (int i = 0; i < 9; ++i)
                from[i] = src + static_cast<size_t>(y) * W + x + step[i];
            uint32_t* d = reinterpret_cast<uint32_t*>(f.dst) + static_cast<size_t>(y) * W + x;
#pragma GCC unroll 32
            for (int l = 0; l < kRun; ++l)
                d[l] = from[at[l]][l];
        }
        for (x = W - 1; x < W; ++x)
            one(y, x);
    }
}

// Column histograms of 8-bit keys over the window's rows, moved down a row at
// a time; the window's coarse histogram (16 bins of 16 keys) moved along from
// them at every pixel, and the fine bins of one coarse bin brought up to date
// only when the median is looked for in it. Counts fit 16 bits for windows of
// at most 65535 samples.
class ColumnHistograms {
public:
    ColumnHistograms(const uint8_t* keys, int width, int height, int radius)
        : keys_(keys), W_(width), H_(height), r_(radius), fine_(static_cast<size_t>(width) * 256, 0),
          coarse_(static_cast<size_t>(width) * 16, 0)
    {
    }

    // The columns over the window rows of output row y (rows go in order),
    // and the window at the row's first pixel.
    void startRow(int y)
    {
        if (y == 0) {
            for (int yy = 0; yy <= r_ && yy < H_; ++yy)
                row(yy, 1);
        } else {
            if (y - r_ - 1 >= 0)
                row(y - r_ - 1, -1);
            if (y + r_ < H_)
                row(y + r_, 1);
        }
        std::memset(winCoarse_, 0, sizeof winCoarse_);
        for (int xx = 0; xx <= r_ && xx < W_; ++xx)
            add16(winCoarse_, &coarse_[static_cast<size_t>(xx) * 16]);
        for (int& a : fineAt_)
            a = INT_MIN / 2;
    }

    // The coarse window moved on to pixel x > 0.
    void slide(int x)
    {
        if (x + r_ < W_)
            add16(winCoarse_, &coarse_[static_cast<size_t>(x + r_) * 16]);
        if (x - r_ - 1 >= 0)
            sub16(winCoarse_, &coarse_[static_cast<size_t>(x - r_ - 1) * 16]);
    }

    // The median key at pixel x (window columns xa .. xb), with the number of
    // samples below it and the number holding it.
    uint32_t find(int x, int xa, int xb, int64_t med, int64_t& below, int64_t& m)
    {
        below = 0;
        int b = 0;
        while (below + winCoarse_[b] <= med)
            below += winCoarse_[b++];
        uint16_t* fine = winFine_ + b * 16;
        const int at = fineAt_[b];
        if (2 * static_cast<int64_t>(x - at) > xb - xa + 1) {
            std::memset(fine, 0, 16 * sizeof(uint16_t));
            for (int xx = xa; xx <= xb; ++xx)
                add16(fine, &fine_[static_cast<size_t>(xx) * 256 + b * 16]);
        } else {
            for (int xx = at + 1; xx <= x; ++xx) {
                if (xx + r_ < W_)
                    add16(fine, &fine_[static_cast<size_t>(xx + r_) * 256 + b * 16]);
                if (xx - r_ - 1 >= 0)
                    sub16(fine, &fine_[static_cast<size_t>(xx - r_ - 1) * 256 + b * 16]);
            }
        }
        fineAt_[b] = x;
        int k = 0;
        while (below + fine[k] <= med)
            below += fine[k++];
        m = fine[k];
        return static_cast<uint32_t>(b * 16 + k);
    }

private:
    void row(int yy, int d)
    {
        const uint8_t* k = keys_ + static_cast<size_t>(yy) * W_;
        for (int x = 0; x < W_; ++x) {
            fine_[static_cast<size_t>(x) * 256 + k[x]] += d;
            coarse_[static_cast<size_t>(x) * 16 + (k[x] >> 4)] += d;
        }
    }

    const uint8_t* keys_;
    int W_, H_, r_;
    std::vector<uint16_t> fine_, coarse_;
    uint16_t winCoarse_[16], winFine_[256];
    int fineAt_[16];
};

// 8-bit keys, windows of at most 65535 samples, every radius: the column
// histograms give K; the group counts per window row come from the keys.
void medianShallow(const Frame& f, const uint8_t* keys)
{
    const int W = f.width, H = f.height, r = f.radius;
    const int slots = 2 * r + 1 < H ? 2 * r + 1 : H;
    ColumnHistograms hist(keys, W, H, r);
    std::vector<uint8_t> rowMinRing(static_cast<size_t>(slots) * W);
    std::vector<int> queue(W);
    std::vector<size_t> chosen(W);
    auto enterRow = [&](int yy) {
        slidingBest(keys + static_cast<size_t>(yy) * W, 1, W, r, rowMinRing.data() + static_cast<size_t>(yy % slots) * W,
                    1, queue.data(), [](uint8_t a, uint8_t b) { return a < b; });
    };

    auto keyAt = [&](int yy, int xx) -> uint32_t { return keys[static_cast<size_t>(yy) * W + xx]; };
    // Samples with key K in row yy, columns xa .. xa + len - 1.
    auto countRow = [&](int yy, int xa, int len, uint32_t K) -> int64_t {
        const uint8_t* p = keys + static_cast<size_t>(yy) * W + xa;
        const __m128i kv = _mm_set1_epi8(static_cast<char>(K));
        const __m128i one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
        __m128i sum = zero;
        for (int i = 0; i < len; i += 16) {
            __m128i e = _mm_and_si128(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), kv), one);
            if (len - i < 16)
                e = _mm_and_si128(e, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstLanes + 32 - (len - i))));
            sum = _mm_add_epi64(sum, _mm_sad_epu8(e, zero));
        }
        return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
    };

    // Column (from xa) of the left-th sample with key K in row yy, counted
    // from the front or from the back; the row holds at least left of them.
    auto findInRow = [&](int yy, int xa, int len, uint32_t K, int64_t left, bool front) -> int {
        const uint8_t* p = keys + static_cast<size_t>(yy) * W + xa;
        const __m128i kv = _mm_set1_epi8(static_cast<char>(K));
        const int last = (len - 1) & ~15;
        for (int i = front ? 0 : last; i >= 0 && i <= last; i += front ? 16 : -16) {
            unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), kv)));
            if (len - i < 16)
                m &= (1u << (len - i)) - 1u;
            while (m) {
                const int bit = front ? __builtin_ctz(m) : 31 - __builtin_clz(m);
                if (--left == 0)
                    return i + bit;
                m &= ~(1u << bit);
            }
        }
        return 0;
    };

    for (int y = 0; y < H; ++y) {
        const int ya = y - r > 0 ? y - r : 0;
        const int yb = y + r < H - 1 ? y + r : H - 1;
        if (y == 0)
            for (int yy = 0; yy <= yb; ++yy)
                enterRow(yy);
        else if (y + r < H)
            enterRow(y + r);
        hist.startRow(y);

        for (int x = 0; x < W; ++x) {
            if (x > 0)
                hist.slide(x);
            const int xa = x - r > 0 ? x - r : 0;
            const int xb = x + r < W - 1 ? x + r : W - 1;
            const int len = xb - xa + 1;
            const int64_t n = static_cast<int64_t>(yb - ya + 1) * len;
            const int64_t med = n >> 1;

            int64_t below, m;
            const uint32_t K = hist.find(x, xa, xb, med, below, m);
            const int64_t j = med - below;

            const int64_t t = chosenRank(
                keyAt, [&](int yy) { return rowMinRing[static_cast<size_t>(yy % slots) * W + x] < K; },
                [&](int yy) { return countRow(yy, xa, len, K); }, ya, yb, xa, xb, K, n, below, m, j);

            // The t-th group sample in scan order, counted from the nearer end.
            int py = ya, px = xa;
            const bool front = 2 * t <= m + 1;
            int64_t left = front ? t : m + 1 - t;
            for (int yy = front ? ya : yb; yy >= ya && yy <= yb; yy += front ? 1 : -1) {
                const int64_t c = countRow(yy, xa, len, K);
                if (left > c) {
                    left -= c;
                    continue;
                }
                py = yy;
                px = xa + findInRow(yy, xa, len, K, left, front);
                break;
            }
            chosen[x] = static_cast<size_t>(py) * W + px;
        }
        // Copied once the row is chosen, so no pixel waits on a scattered read.
        uint32_t* d = reinterpret_cast<uint32_t*>(f.dst) + static_cast<size_t>(y) * W;
        const uint32_t* src = reinterpret_cast<const uint32_t*>(f.src);
        for (int x = 0; x < W; ++x)
            d[x] = src[chosen[x]];
    }
}

// The keys of rows y0 .. y0 + kBand - 1 (0 past the last row) by column:
// band[x * kBand + i] = keys[(y0 + i) * W + x], so that a window column is
// one load and columns next to each other are next to each other.
constexpr int kBand = 64;
void transposeBand(const uint8_t* keys, int W, int H, int y0, uint8_t* band)
{
    const __m128i zero = _mm_setzero_si128();
    auto row = [&](int i, int x) -> const uint8_t* {
        return y0 + i < H ? keys + static_cast<size_t>(y0 + i) * W + x : nullptr;
    };
    int x0 = 0;
    for (; x0 + 16 <= W; x0 += 16)
        for (int i0 = 0; i0 < kBand; i0 += 16) {
            // Four rounds of interleaving rows i and i + 8 turn 16 rows of 16
            // keys into 16 columns.
            __m128i a[16], b[16];
            for (int i = 0; i < 16; ++i) {
                const uint8_t* p = row(i0 + i, x0);
                a[i] = p ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)) : zero;
            }
            for (int round = 0; round < 4; ++round) {
                for (int i = 0; i < 8; ++i) {
                    b[2 * i] = _mm_unpacklo_epi8(a[i], a[i + 8]);
                    b[2 * i + 1] = _mm_unpackhi_epi8(a[i], a[i + 8]);
                }
                std::memcpy(a, b, sizeof a);
            }
            for (int j = 0; j < 16; ++j)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(band + static_cast<size_t>(x0 + j) * kBand + i0), a[j]);
        }
    for (; x0 < W; ++x0)
        for (int i = 0; i < kBand; ++i) {
            const uint8_t* p = row(i, x0);
            band[static_cast<size_t>(x0) * kBand + i] = p ? *p : 0;
        }
}

typedef uint8_t Half __attribute__((vector_size(16)));

// Shuffles rather than copies through memory, which would stall on halves
// written separately and read as one.
inline void halvesOf(const Run& v, __m128i& lo, __m128i& hi)
{
    lo = (__m128i)__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    hi = (__m128i)__builtin_shufflevector(v, v, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
}

// k in every lane (a vector plus a scalar would be built lane by lane).
inline void splat(uint32_t k, Run& v)
{
    const Half h = (Half)_mm_set1_epi8(static_cast<char>(k));
    v = __builtin_shufflevector(h, h, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
}

// Bit i set where lane i is 0xFF. The wide form is one instruction; it is
// not forced inline, as both compilers refuse that into the template that
// holds it, but is inlined once that lands in an AVX2 function.
__attribute__((target("avx2"))) inline unsigned maskWide(const Run& v)
{
    return static_cast<unsigned>(_mm256_movemask_epi8(reinterpret_cast<__m256i>(v)));
}
template <bool Wide>
__attribute__((always_inline)) inline unsigned maskOf(const Run& v)
{
    if constexpr (Wide) {
        return maskWide(v);
    } else {
        __m128i lo, hi;
        halvesOf(v, lo, hi);
        return static_cast<unsigned>(_mm_movemask_epi8(lo)) | static_cast<unsigned>(_mm_movemask_epi8(hi)) << 16;
    }
}

// The sum of the lanes, each at most 127.
inline int sumOf(const Run& v)
{
    __m128i lo, hi;
    halvesOf(v, lo, hi);
    const __m128i s = _mm_sad_epu8(_mm_add_epi8(lo, hi), _mm_setzero_si128());
    return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
}

// Column of the k-th set bit (k >= 1) of mask from the low end; 0 when mask
// has fewer.
inline int nthBit(unsigned mask, int k)
{
    // Mostly the first or the second: those without branches.
    for (; k > 2 && mask; --k)
        mask &= mask - 1;
    const unsigned next = mask & (mask - 1);
    mask = k == 2 ? next : mask;
    return mask ? __builtin_ctz(mask) : 0;
}

// nthBit where the CPU deposits bits.
__attribute__((target("bmi2"))) inline int nthBitWide(unsigned mask, int k)
{
    const unsigned bit = _pdep_u32(1u << (k - 1), mask);
    return bit ? __builtin_ctz(bit) : 0;
}
template <bool Wide>
__attribute__((always_inline)) inline int nthBitOf(unsigned mask, int k)
{
    if constexpr (Wide)
        return nthBitWide(mask, k);
    else
        return nthBit(mask, k);
}

// Inclusive running sums along the 16 lanes, saturating at 255.
inline __m128i runningSums(__m128i v)
{
    v = _mm_adds_epu8(v, _mm_slli_si128(v, 1));
    v = _mm_adds_epu8(v, _mm_slli_si128(v, 2));
    v = _mm_adds_epu8(v, _mm_slli_si128(v, 4));
    return _mm_adds_epu8(v, _mm_slli_si128(v, 8));
}

// 0xFF in the lanes of v that are at least k.
inline __m128i atLeast(__m128i v, int64_t k)
{
    return _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(k))), v);
}

// The first row (lane) whose running sum of counts reaches t (1 .. 255),
// and in left what is left of t after the rows before it.
__attribute__((target("avx2"))) inline int firstReachingWide(const Run& counts, int t, int& left)
{
    const __m256i c = reinterpret_cast<__m256i>(counts);
    __m256i s = _mm256_adds_epu8(c, _mm256_slli_si256(c, 1));
    s = _mm256_adds_epu8(s, _mm256_slli_si256(s, 2));
    s = _mm256_adds_epu8(s, _mm256_slli_si256(s, 4));
    s = _mm256_adds_epu8(s, _mm256_slli_si256(s, 8));
    // The lower half's total carried into the upper half.
    const __m256i total = _mm256_shuffle_epi8(s, _mm256_set1_epi8(15));
    s = _mm256_adds_epu8(s, _mm256_permute2x128_si256(total, total, 0x08));
    const __m256i tv = _mm256_set1_epi8(static_cast<char>(t));
    const unsigned reached =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(s, tv), s)));
    const int py = __builtin_ctz(reached);
    // Sums before the row reaching t fall short of it, so none saturated.
    alignas(32) uint8_t sums[kRun + 1];
    sums[0] = 0;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 1), s);
    left = t - sums[py];
    return py;
}
template <bool Wide>
__attribute__((always_inline)) inline int firstReaching(const Run& counts, int t, int& left)
{
    if constexpr (Wide) {
        return firstReachingWide(counts, t, left);
    } else {
        // The upper half's sums start again at 0, and are compared with what
        // is left of t after the lower half when that falls short.
        __m128i lo, hi;
        halvesOf(counts, lo, hi);
        const __m128i sumLo = runningSums(lo), sumHi = runningSums(hi);
        const int inLo = _mm_extract_epi16(sumLo, 7) >> 8;
        const __m128i reachedLo = atLeast(sumLo, t), reachedHi = atLeast(sumHi, t > inLo ? t - inLo : 0);
        const int py = __builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(reachedLo)) |
                                     static_cast<unsigned>(_mm_movemask_epi8(reachedHi)) << 16);
        // The rows before it are those whose sums fall short of t.
        const __m128i s = _mm_sad_epu8(_mm_add_epi8(_mm_andnot_si128(reachedLo, lo), _mm_andnot_si128(reachedHi, hi)),
                                       _mm_setzero_si128());
        left = t - _mm_cvtsi128_si32(s) - _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
        return py;
    }
}

// Windows of at most 32 rows and columns (radius 2 .. 15) on 8-bit keys. The
// median key K mostly stays from one pixel to the next, or moves to a
// neighbour: the count below K moves with the columns that enter and leave,
// and per key a vector of its counts in each window row, brought up to date
// when the key is looked at, gives the count of K, the keys next to it when
// K moves, and the row of the chosen group sample. The same vectors per bin
// of 16 keys let K pass a bin at a time. Columns come from a band of the
// keys by column, rows from the keys, which hold 32 spare bytes.
//
// The search for K along one output row: column xx of the window's rows at
// top + xx * kBand, rowsIn 0xFF in the lanes of the window's rows, perRow room
// for 32 counts of each of 256 keys and 16 bins (read and written unaligned,
// as the baseline form cannot promise their alignment) and stamp the pixel
// each was brought to. The lanes of rows outside the window hold 0 in perRow.
struct Track {
    const uint8_t* top;
    int W, r;
    Run rowsIn;
    uint8_t* perRow;
    int* stamp;
    uint32_t K;
    int64_t below, m;  // samples below K, and of K (-1: K not counted yet)
};

// The per-row counts of key (or bin of keys, from 256) c brought to pixel x,
// whose window has columns xa..xb, from the columns entered and left since
// they last were or counted again when that is less work; returns their sum.
// A key counted again brings key next (unless -1) to x too.
__attribute__((always_inline)) inline int64_t countOf(Track& s, uint32_t c, int x, int xa, int xb, int next = -1)
{
    Run sums;
    std::memcpy(&sums, s.perRow + c * kRun, kRun);
    const uint8_t* top = s.top;
    constexpr size_t H = kBand;
    const int last = s.stamp[c];
    // Matches of c in columns from .. to, in two sums that do not wait on
    // each other; with withNext also those of key next, from the same loads.
    auto tally = [&](int from, int to, Run& out, auto isBin, auto withNext, Run& outNext)
                     __attribute__((always_inline)) {
        constexpr bool kBin = decltype(isBin)::value, kNext = decltype(withNext)::value;
        Run kv, kn, mv, v, a = Run{}, b = Run{}, na = Run{}, nb = Run{};
        splat(kBin ? (c - 256) << 4 : c, kv);
        splat(static_cast<uint32_t>(next), kn);
        splat(0xF0, mv);
        auto match = [&](Run& acc, Run& nacc) __attribute__((always_inline)) {
            acc -= kBin ? (Run)((v & mv) == kv) : (Run)(v == kv);
            if (kNext)
                nacc -= (Run)(v == kn);
        };
        const uint8_t* p = top + static_cast<size_t>(from) * H;
        int xx = from;
        for (; xx < to; xx += 2, p += 2 * H) {
            std::memcpy(&v, p, kRun);
            match(a, na);
            std::memcpy(&v, p + H, kRun);
            match(b, nb);
        }
        if (xx == to) {
            std::memcpy(&v, p, kRun);
            match(a, na);
        }
        out = a + b;
        if (kNext)
            outNext = na + nb;
    };
    auto update = [&](auto isBin) __attribute__((always_inline)) {
        constexpr bool kBin = decltype(isBin)::value;
        Run unused;
        if (2 * static_cast<int64_t>(x - last) > xb - xa + 1) {
            if (!kBin && next >= 0) {
                // Key next, where the search goes on, from the same loads.
                Run other;
                tally(xa, xb, sums, isBin, std::true_type(), other);
                other &= s.rowsIn;
                std::memcpy(s.perRow + next * kRun, &other, kRun);
                s.stamp[next] = x;
            } else {
                tally(xa, xb, sums, isBin, std::false_type(), unused);
            }
        } else {
            // The columns that entered and left since.
            const int inFrom = last + 1 + s.r, inTo = x + s.r < s.W - 1 ? x + s.r : s.W - 1;
            const int outFrom = last - s.r > 0 ? last - s.r : 0, outTo = x - s.r - 1;
            Run in = Run{}, out = Run{};
            if (inFrom <= inTo)
                tally(inFrom, inTo, in, isBin, std::false_type(), unused);
            if (outFrom <= outTo)
                tally(outFrom, outTo, out, isBin, std::false_type(), unused);
            sums += in - out;
        }
    };
    if (c >= 256)
        update(std::true_type());
    else
        update(std::false_type());
    // Lanes of rows outside the window are cleared.
    sums &= s.rowsIn;
    std::memcpy(s.perRow + c * kRun, &sums, kRun);
    s.stamp[c] = x;
    return sumOf(sums);
}

// Moves K to the median's key at pixel x, whose window has columns xa..xb
// and med samples before its middle. Bins are tried once K has moved a key:
// most moves are of one.
__attribute__((always_inline)) inline void settleOf(Track& s, int x, int xa, int xb, int64_t med)
{
    bool far = x == 0;
    if (s.below > med) {
        // Down to the greatest key with at most med samples below it.
        while (s.below > med) {
            int64_t bin;
            if (far && (s.K & 15) == 0 && s.below - (bin = countOf(s, 256 + (s.K >> 4) - 1, x, xa, xb)) > med) {
                s.below -= bin;
                s.K -= 16;
                continue;
            }
            --s.K;
            // A first step tends to go on the same way.
            const int beyond = !far && s.K > 0 && s.stamp[s.K - 1] != x ? static_cast<int>(s.K) - 1 : -1;
            s.m = countOf(s, s.K, x, xa, xb, beyond);
            s.below -= s.m;
            far = true;
        }
    } else if (s.below + s.m <= med) {
        // Up to the first key that more than med samples reach.
        if (s.m >= 0) {
            s.below += s.m;
            ++s.K;
        }
        for (;; far = true) {
            int64_t bin;
            if (far && (s.K & 15) == 0 && s.below + (bin = countOf(s, 256 + (s.K >> 4), x, xa, xb)) <= med) {
                s.below += bin;
                s.K += 16;
                continue;
            }
            const int beyond = !far && s.K < 255 && s.stamp[s.K + 1] != x ? static_cast<int>(s.K) + 1 : -1;
            s.m = countOf(s, s.K, x, xa, xb, beyond);
            if (s.below + s.m > med)
                break;
            s.below += s.m;
            ++s.K;
        }
    }
}

// Out of line: K moves at a minority of pixels, and the loop that tracks it
// keeps its registers.
__attribute__((target("avx2"), noinline)) void settleWide(Track& s, int x, int xa, int xb, int64_t med)
{
    settleOf(s, x, xa, xb, med);
}
__attribute__((noinline)) void settleBase(Track& s, int x, int xa, int xb, int64_t med) { settleOf(s, x, xa, xb, med); }
template <bool Wide>
__attribute__((always_inline)) inline void settle(Track& s, int x, int xa, int xb, int64_t med)
{
    if constexpr (Wide)
        settleWide(s, x, xa, xb, med);
    else
        settleBase(s, x, xa, xb, med);
}

// The chosen sample of a window: its first row's keys from seg, rows rows
// W apart, len columns (from cols, kBand apart), n samples, median key K (in
// every lane of kv) with m samples, below of them smaller, counts of them
// per window row (lanes past the window's rows may hold anything). first is
// the first window row that held a smaller key at the pixel before, with
// the same K, or -1, and ltIn has the rows where the entering column holds
// one; first is left at the row that does now. Returns where the chosen key
// is. Inner windows have all their columns.
template <bool Wide, bool Inner>
__attribute__((always_inline)) inline const uint8_t* chosenKey(const uint8_t* seg, const uint8_t* cols, int W,
                                                               int rows, int len, int n, const Run& kv, int below,
                                                               int m, const Run& counts, unsigned ltIn, int& first)
{
    const int j = (n >> 1) - below;
    // Group samples before the first smaller key: all those of the rows
    // before the first row holding one, and those before it in that row.
    const unsigned inRow = (1u << len) - 1u;
    auto masks = [&](int row, unsigned& eq) __attribute__((always_inline)) {
        Run v;
        std::memcpy(&v, seg + static_cast<size_t>(row) * W, kRun);
        eq = maskOf<Wide>((Run)(v == kv)) & inRow;
        return ~maskOf<Wide>((Run)(v >= kv)) & inRow;
    };
    unsigned eq0;
    const unsigned lt0 = masks(0, eq0);
    int T = __builtin_popcount(eq0 & ((lt0 & (0u - lt0)) - 1u));
    if (__builtin_expect(below == 0, 0)) {
        T = m;
        first = -1;
    } else if (__builtin_expect(lt0 == 0, 0)) {
        // While K stays, the first row holding a smaller key moves up only
        // to a row where the entering column (ltIn) holds one; when it no
        // longer holds one, the first that does comes from the least key
        // of each window row.
        const unsigned above = ltIn & ((1u << (first > 0 ? first : 0)) - 1u);
        int row = above ? __builtin_ctz(above) : first > 0 ? first : 0;
        unsigned eq, lt = row > 0 ? masks(row, eq) : 0u;
        if (lt == 0) {
            Run least;
            std::memcpy(&least, cols, kRun);
            for (int c = 1; c < len; ++c) {
                Run v;
                std::memcpy(&v, cols + static_cast<size_t>(c) * kBand, kRun);
                least = v < least ? v : least;
            }
            row = __builtin_ctz(maskOf<Wide>((Run)(least < kv)) & ((1u << rows) - 1u));
            lt = masks(row, eq);
        }
        Run before;
        std::memcpy(&before, kFirstLanes + kRun - row, kRun);
        T = sumOf((Run)(counts & before)) + __builtin_popcount(eq & ((lt & (0u - lt)) - 1u));
        first = row;
    } else {
        first = 0;
    }
    bool firstTwo = (eq0 & 3u) == 3u;
    if (!Inner)
        firstTwo = n >= 2 && (len >= 2 ? firstTwo : (eq0 & 1u) && seg[W] == kv[0]);
    const int t = groupRank(m, j, T, firstTwo);

    // The t-th group sample in scan order: its row from the running sums of
    // the per-row counts, or for large groups from the sums of eight rows
    // and then row by row; then its column.
    int py, nth;
    if (__builtin_expect(t <= 255, 1)) {
        py = firstReaching<Wide>(counts, t, nth);
    } else {
        __m128i lo, hi;
        halvesOf(counts, lo, hi);
        const __m128i sumLo = _mm_sad_epu8(lo, _mm_setzero_si128()), sumHi = _mm_sad_epu8(hi, _mm_setzero_si128());
        const int eights[4] = {_mm_cvtsi128_si32(sumLo), _mm_extract_epi16(sumLo, 4), _mm_cvtsi128_si32(sumHi),
                               _mm_extract_epi16(sumHi, 4)};
        uint8_t c[kRun];
        std::memcpy(c, &counts, kRun);
        nth = t;
        py = 0;
        for (int i = 0; i < 3 && nth > eights[i]; ++i) {
            nth -= eights[i];
            py += 8;
        }
        for (; nth > c[py]; ++py)
            nth -= c[py];
    }
    const uint8_t* at = seg + static_cast<size_t>(py) * W;
    Run v;
    std::memcpy(&v, at, kRun);
    return at + nthBitOf<Wide>(maskOf<Wide>((Run)(v == kv)) & inRow, nth);
}

// The pixels whose windows have all their columns, from to to: K's counts,
// K and the counts around it stay in registers while K stays, and the chosen
// samples are read after the row's chains that find them.
template <bool Wide>
__attribute__((always_inline)) inline void trackInner(Track& s, const uint8_t* keys, int ya, int rows, int from,
                                                      int to, uint32_t* d, const uint32_t* src, size_t* chosen)
{
    const int r = s.r, W = s.W, side = 2 * r + 1;
    const int n = rows * side, med = n >> 1;
    const unsigned rowBits = (1u << rows) - 1u;
    const uint8_t* top = s.top;
    constexpr size_t H = kBand;
    uint32_t K = s.K;
    int below = static_cast<int>(s.below), m = static_cast<int>(s.m);
    // K's counts, and those of the keys next to it while they are known: K
    // mostly steps between two neighbouring keys.
    Run kv, kvLo, kvHi, counts, lo = Run{}, hi = Run{};
    bool loOk = false, hiOk = false;
    auto around = [&]() __attribute__((always_inline)) {
        splat(K, kv);
        splat(K - 1, kvLo);
        splat(K + 1, kvHi);
    };
    auto keep = [&](uint32_t c, Run& v, int x) __attribute__((always_inline)) {
        v &= s.rowsIn;
        std::memcpy(s.perRow + c * kRun, &v, kRun);
        s.stamp[c] = x;
    };
    around();
    std::memcpy(&counts, s.perRow + K * kRun, kRun);
    const uint8_t* seg = keys + static_cast<size_t>(ya) * W - r;  // window rows at pixel x from seg + x
    int first = -1;
    const uint8_t* enter = top + static_cast<size_t>(from + r) * H;
    const size_t span = static_cast<size_t>(side) * H;  // from the entering column to the leaving one
    for (int x = from; x < to; ++x, enter += H) {
        Run vin, vout;
        std::memcpy(&vin, enter, kRun);
        std::memcpy(&vout, enter - span, kRun);
        // The lanes past the window's rows count what they will; they are
        // cleared when the counts are kept.
        const Run eqIn = (Run)(vin == kv), eqOut = (Run)(vout == kv);
        counts = counts - eqIn + eqOut;
        lo = lo - (Run)(vin == kvLo) + (Run)(vout == kvLo);
        hi = hi - (Run)(vin == kvHi) + (Run)(vout == kvHi);
        const unsigned geIn = maskOf<Wide>((Run)(vin >= kv)), geOut = maskOf<Wide>((Run)(vout >= kv));
        below += __builtin_popcount(~geIn & rowBits) - __builtin_popcount(~geOut & rowBits);
        m += __builtin_popcount(maskOf<Wide>(eqIn) & rowBits) - __builtin_popcount(maskOf<Wide>(eqOut) & rowBits);
        if (__builtin_expect(below > med || below + m <= med, 0)) {
            first = -1;
            int next;
            if (below > med && loOk && below - (next = sumOf((Run)(lo & s.rowsIn))) <= med) {
                // One key down, to the neighbour counted alongside.
                if (hiOk)
                    keep(K + 1, hi, x);
                hi = counts;
                hiOk = true;
                counts = lo;
                loOk = false;
                --K;
                below -= next;
                m = next;
            } else if (below + m <= med && hiOk && below + m + (next = sumOf((Run)(hi & s.rowsIn))) > med) {
                if (loOk)
                    keep(K - 1, lo, x);
                lo = counts;
                loOk = true;
                counts = hi;
                hiOk = false;
                ++K;
                below += m;
                m = next;
            } else {
                if (loOk)
                    keep(K - 1, lo, x);
                if (hiOk)
                    keep(K + 1, hi, x);
                keep(K, counts, x);
                loOk = hiOk = false;
                s.K = K;
                s.below = below;
                s.m = m;
                settle<Wide>(s, x, x - r, x + r, med);
                K = s.K;
                below = static_cast<int>(s.below);
                m = static_cast<int>(s.m);
                std::memcpy(&counts, s.perRow + K * kRun, kRun);
                // Neighbours the search counted at this pixel, as the key it
                // left.
                loOk = K > 0 && s.stamp[K - 1] == x;
                if (loOk)
                    std::memcpy(&lo, s.perRow + (K - 1) * kRun, kRun);
                hiOk = K < 255 && s.stamp[K + 1] == x;
                if (hiOk)
                    std::memcpy(&hi, s.perRow + (K + 1) * kRun, kRun);
            }
            around();
        }
        chosen[x] = static_cast<size_t>(
            chosenKey<Wide, true>(seg + x, enter - span + H, W, rows, side, n, kv, below, m, counts, ~geIn, first) -
            keys);
        // The chosen pixels are read once the row is done, when they are
        // mostly out of the first level cache.
        __builtin_prefetch(src + chosen[x]);
    }
    if (loOk)
        keep(K - 1, lo, to - 1);
    if (hiOk)
        keep(K + 1, hi, to - 1);
    keep(K, counts, to - 1);
    s.K = K;
    s.below = below;
    s.m = m;
    for (int x = from; x < to; ++x)
        d[x] = src[chosen[x]];
}

template <bool Wide>
__attribute__((always_inline)) inline void medianTracked(const Frame& f, const uint8_t* keys, KeyRows& keyRows,
                                                         uint8_t* band, uint8_t* perRow, int* stamp, size_t* chosen)
{
    const int W = f.width, H = f.height, r = f.radius;
    const uint32_t* src = reinterpret_cast<const uint32_t*>(f.src);
    Run lane, ones;
    for (int i = 0; i < kRun; ++i)
        lane[i] = static_cast<uint8_t>(i);
    splat(1, ones);

    Track s;
    s.W = W;
    s.r = r;
    s.perRow = perRow;
    s.stamp = stamp;
    int bandFrom = 0;
    for (int y = 0; y < H; ++y) {
        const int ya = y - r > 0 ? y - r : 0;
        const int yb = y + r < H - 1 ? y + r : H - 1;
        const int rows = yb - ya + 1;
        // The window's rows come from a band of 64 rows by column, made
        // again every 32 output rows: rows ya .. ya + 31 lie within it.
        if (y % (kBand / 2) == 0) {
            bandFrom = y - r > 0 ? y - r : 0;
            keyRows.upTo(bandFrom + kBand);
            transposeBand(keys, W, H, bandFrom, band);
        }
        s.top = band + (ya - bandFrom);
        splat(rows, s.rowsIn);
        s.rowsIn = (Run)(lane < s.rowsIn);
        for (int c = 0; c < 256 + 16; ++c)
            stamp[c] = INT_MIN / 2;
        s.K = 0;
        s.below = 0;
        s.m = -1;  // K not counted yet: look for it upwards from key 0
        uint32_t* d = reinterpret_cast<uint32_t*>(f.dst) + static_cast<size_t>(y) * W;

        // One pixel whose window lacks columns on either side.
        auto edge = [&](int x) __attribute__((always_inline)) {
            const int xa = x - r > 0 ? x - r : 0;
            const int xb = x + r < W - 1 ? x + r : W - 1;
            const int len = xb - xa + 1;
            const int64_t n = static_cast<int64_t>(rows) * len;
            Run kv, counts, v, lt = Run{};
            if (x > 0) {
                // K and the count below it one column on.
                splat(s.K, kv);
                std::memcpy(&counts, perRow + s.K * kRun, kRun);
                if (x + r < W) {
                    std::memcpy(&v, s.top + static_cast<size_t>(x + r) * kBand, kRun);
                    counts -= (Run)(v == kv) & s.rowsIn;
                    lt += (Run)(v < kv) & ones;
                }
                if (x - r - 1 >= 0) {
                    std::memcpy(&v, s.top + static_cast<size_t>(x - r - 1) * kBand, kRun);
                    counts += (Run)(v == kv) & s.rowsIn;
                    lt -= (Run)(v < kv) & ones;
                }
                // Rows outside the window load nothing that matters: lt
                // holds -1, 0 or 1 per row, taken as 0 .. 2 around 1.
                s.below += sumOf((Run)((lt + ones) & s.rowsIn)) - rows;
                std::memcpy(perRow + s.K * kRun, &counts, kRun);
                stamp[s.K] = x;
                s.m = sumOf(counts);
            }
            settle<Wide>(s, x, xa, xb, n >> 1);
            std::memcpy(&counts, perRow + s.K * kRun, kRun);
            splat(s.K, kv);
            int first = -1;
            const uint8_t* at = chosenKey<Wide, false>(keys + static_cast<size_t>(ya) * W + xa,
                                                        s.top + static_cast<size_t>(xa) * kBand, W, rows, len,
                                                        static_cast<int>(n), kv, static_cast<int>(s.below),
                                                        static_cast<int>(s.m), counts, 0u, first);
            d[x] = src[at - keys];
        };

        const int innerFrom = r + 1 < W ? r + 1 : W, innerTo = W - r > innerFrom ? W - r : innerFrom;
        for (int x = 0; x < innerFrom; ++x)
            edge(x);
        if (innerFrom < innerTo)
            trackInner<Wide>(s, keys, ya, rows, innerFrom, innerTo, d, src, chosen);
        for (int x = innerTo; x < W; ++x)
            edge(x);
    }
}

// The vector forms, for CPUs with AVX2 and for the baseline.
__attribute__((target("avx2"))) void nearWide(const Frame& f, const uint8_t* keys, KeyRows& rows)
{
    medianNear(f, keys, rows);
}
void nearBase(const Frame& f, const uint8_t* keys, KeyRows& rows) { medianNear(f, keys, rows); }

__attribute__((target("avx2,bmi,bmi2"))) void trackedWide(const Frame& f, const uint8_t* keys, KeyRows& keyRows,
                                                        uint8_t* band, uint8_t* perRow, int* stamp, size_t* chosen)
{
    medianTracked<true>(f, keys, keyRows, band, perRow, stamp, chosen);
}
void trackedBase(const Frame& f, const uint8_t* keys, KeyRows& keyRows, uint8_t* band, uint8_t* perRow, int* stamp,
                 size_t* chosen)
{
    medianTracked<false>(f, keys, keyRows, band, perRow, stamp, chosen);
}

// 8-bit keys, windows of at most 65535 samples.
void medianOfBytes(const Frame& f, int channel, bool wide)
{
    const size_t count = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
    // The keys with 32 spare keys, so that a window row's 32-key load stays
    // inside, then a band of rows by column. They live in a map of the
    // frame's size, whose buffer the thread keeps from one render to the
    // next (fresh pages for them would cost more than the filter), or for
    // short frames on the heap.
    const size_t room = count + kRun + static_cast<size_t>(f.width) * kBand;
    CVornImageMap work;
    std::vector<uint8_t> tiny;
    uint8_t* keys;
    if (4 * count >= room) {
        work.fAllocMem(f.width, f.height);
        keys = work.data;
    } else {
        tiny.resize(room);
        keys = tiny.data();
    }
    uint8_t* band = keys + count + kRun;
    std::memset(keys + count, 0, kRun);
    KeyRows rows{f.src, keys, f.width, f.height, keyIndex(channel), 0};
    if (f.radius == 1) {
        (wide ? nearWide : nearBase)(f, keys, rows);
    } else if (f.radius < kRun / 2) {
        std::vector<uint8_t> perRow((256 + 16) * kRun);
        std::vector<int> stamp(256 + 16);
        std::vector<size_t> chosen(f.width);
        (wide ? trackedWide : trackedBase)(f, keys, rows, band, perRow.data(), stamp.data(), chosen.data());
    } else {
        rows.upTo(f.height);
        medianShallow(f, keys);
    }
}

void runMedian(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep, bool wide)
{
    Frame f;
    if (!openFrame(src, dst, radius, deep, f))
        return;
    const int64_t side = 2 * static_cast<int64_t>(f.radius) + 1;
    const int64_t most = (side < f.width ? side : f.width) * (side < f.height ? side : f.height);
    if (deep)
        median<true>(f, channel);
    else if (most <= 65535)
        medianOfBytes(f, channel, wide);
    else
        median<false>(f, channel);
}

}  // namespace

void MedianFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep)
{
    static const bool wide =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    runMedian(src, dst, radius, channel, deep, wide);
}

void MedianFilterBaseline(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep)
{
    runMedian(src, dst, radius, channel, deep, false);
}
