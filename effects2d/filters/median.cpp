#include "effects2d/filters/filters.h"
#include "effects2d/filters/filterutil.h"

#include <climits>
#include <cstring>
#include <emmintrin.h>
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
// take column histograms instead, at a cost per pixel that hardly grows with r.

namespace {

using namespace filters;

inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

// Which group sample in scan order (1-based) lands at place j of the group of
// m samples with the median key, T group samples coming before the first
// smaller key.
inline int64_t groupRank(int64_t m, int64_t j, int64_t T, bool firstTwo)
{
    const int64_t t0 = firstTwo ? 3 : 2;
    const int64_t P = max64(t0 - 1, min64(T, m));
    if (j < m - P)
        return m - j;
    if (j == m - P)
        return firstTwo ? 2 : 1;
    if (j <= m - t0 + 1)
        return P - (j - (m - P + 1));
    return 1;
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

// Loaded at kLanes + 16 - n: n lanes of 0xFF, then zeros.
alignas(16) const uint8_t kLanes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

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

// Radius 1 on 8-bit keys, kRun pixels at a time: a sorting network gives
// the median key, then groupRank on every lane picks the sample. Written with
// the compiler's generic vectors, so that the AVX2 clone takes 32 lanes an
// instruction where the CPU has it and the baseline one pairs of 16. The
// border goes one by one.
typedef uint8_t Run __attribute__((vector_size(32)));
constexpr int kRun = 32;

__attribute__((target_clones("avx2", "default"))) void medianNear(const Frame& f, const uint8_t* keys)
{
    const int W = f.width, H = f.height;
    const uint32_t* src = reinterpret_cast<const uint32_t*>(f.src);
    ptrdiff_t step[9];
    for (int i = 0; i < 9; ++i)
        step[i] = static_cast<ptrdiff_t>(i / 3 - 1) * W + i % 3 - 1;
    auto one = [&](int y, int x) {
        std::memcpy(f.dst + pixelOffset(f, y, x), src + pickNear(keys, W, H, y, x), 4);
    };
    // Vectors go by reference only, which keeps the baseline clone's calling
    // convention out of it.
    auto sort2 = [](Run& a, Run& b) {
        const Run lo = a < b ? a : b;
        b = a < b ? b : a;
        a = lo;
    };
    auto pick = [](const Run& c, const Run& a, const Run& b, Run& out) { out = (c & a) | (~c & b); };
    for (int y = 0; y < H; ++y) {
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

// 8-bit keys, windows of at most 65535 samples. Per column a histogram of its
// part of the window, moved down a row at a time; the window's coarse
// histogram (16 bins of 16 keys) moved along from the columns at every pixel,
// and the fine bins of one coarse bin brought up to date only when the median
// falls in it. The group counts per window row come from the keys themselves.
void medianShallow(const Frame& f, int channel)
{
    const int W = f.width, H = f.height, r = f.radius;
    const size_t count = static_cast<size_t>(W) * static_cast<size_t>(H);

    // 16 spare keys so that the last row's 16-key loads stay inside.
    std::unique_ptr<uint8_t[]> keys(new uint8_t[count + 16]);
    std::memset(keys.get() + count, 0, 16);
    extractKeys(f.src, count, keyIndex(channel), keys.get());
    if (r == 1) {
        medianNear(f, keys.get());
        return;
    }
    const int slots = 2 * r + 1 < H ? 2 * r + 1 : H;
    std::vector<uint16_t> colFine(static_cast<size_t>(W) * 256, 0), colCoarse(static_cast<size_t>(W) * 16, 0);
    uint16_t winCoarse[16], winFine[256];
    int fineAt[16];
    std::vector<uint8_t> rowMinRing(static_cast<size_t>(slots) * W);
    std::vector<int> queue(W);
    std::vector<size_t> chosen(W);

    auto enterRow = [&](int yy, int d) {
        const uint8_t* k = keys.get() + static_cast<size_t>(yy) * W;
        for (int x = 0; x < W; ++x) {
            colFine[static_cast<size_t>(x) * 256 + k[x]] += d;
            colCoarse[static_cast<size_t>(x) * 16 + (k[x] >> 4)] += d;
        }
        if (d > 0)
            slidingBest(k, 1, W, r, rowMinRing.data() + static_cast<size_t>(yy % slots) * W, 1, queue.data(),
                        [](uint8_t a, uint8_t b) { return a < b; });
    };
    auto keyAt = [&](int yy, int xx) -> uint32_t { return keys[static_cast<size_t>(yy) * W + xx]; };
    // Samples with key K in row yy, columns xa .. xa + len - 1.
    auto countRow = [&](int yy, int xa, int len, uint32_t K) -> int64_t {
        const uint8_t* p = keys.get() + static_cast<size_t>(yy) * W + xa;
        const __m128i kv = _mm_set1_epi8(static_cast<char>(K));
        const __m128i one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
        __m128i sum = zero;
        for (int i = 0; i < len; i += 16) {
            __m128i e = _mm_and_si128(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), kv), one);
            if (len - i < 16)
                e = _mm_and_si128(e, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes + 16 - (len - i))));
            sum = _mm_add_epi64(sum, _mm_sad_epu8(e, zero));
        }
        return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8));
    };

    // Column (from xa) of the left-th sample with key K in row yy, counted
    // from the front or from the back; the row holds at least left of them.
    auto findInRow = [&](int yy, int xa, int len, uint32_t K, int64_t left, bool front) -> int {
        const uint8_t* p = keys.get() + static_cast<size_t>(yy) * W + xa;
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
        if (y == 0) {
            for (int yy = 0; yy <= yb; ++yy)
                enterRow(yy, 1);
        } else {
            if (y - r - 1 >= 0)
                enterRow(y - r - 1, -1);
            if (y + r < H)
                enterRow(y + r, 1);
        }

        std::memset(winCoarse, 0, sizeof winCoarse);
        for (int xx = 0; xx <= r && xx < W; ++xx)
            add16(winCoarse, &colCoarse[static_cast<size_t>(xx) * 16]);
        for (int& a : fineAt)
            a = INT_MIN / 2;

        for (int x = 0; x < W; ++x) {
            if (x > 0) {
                if (x + r < W)
                    add16(winCoarse, &colCoarse[static_cast<size_t>(x + r) * 16]);
                if (x - r - 1 >= 0)
                    sub16(winCoarse, &colCoarse[static_cast<size_t>(x - r - 1) * 16]);
            }
            const int xa = x - r > 0 ? x - r : 0;
            const int xb = x + r < W - 1 ? x + r : W - 1;
            const int len = xb - xa + 1;
            const int64_t n = static_cast<int64_t>(yb - ya + 1) * len;
            const int64_t med = n >> 1;

            // The median key K and the number of samples below it.
            int64_t below = 0;
            int b = 0;
            while (below + winCoarse[b] <= med)
                below += winCoarse[b++];
            uint16_t* fine = winFine + b * 16;
            const int at = fineAt[b];
            if (2 * static_cast<int64_t>(x - at) > len) {
                std::memset(fine, 0, 16 * sizeof(uint16_t));
                for (int xx = xa; xx <= xb; ++xx)
                    add16(fine, &colFine[static_cast<size_t>(xx) * 256 + b * 16]);
            } else {
                for (int xx = at + 1; xx <= x; ++xx) {
                    if (xx + r < W)
                        add16(fine, &colFine[static_cast<size_t>(xx + r) * 256 + b * 16]);
                    if (xx - r - 1 >= 0)
                        sub16(fine, &colFine[static_cast<size_t>(xx - r - 1) * 256 + b * 16]);
                }
            }
            fineAt[b] = x;
            int k = 0;
            while (below + fine[k] <= med)
                below += fine[k++];
            const uint32_t K = static_cast<uint32_t>(b * 16 + k);
            const int64_t m = fine[k];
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

}  // namespace

void MedianFilter(CVornImageMap* src, CVornImageMap* dst, int radius, int channel, bool deep)
{
    Frame f;
    if (!openFrame(src, dst, radius, deep, f))
        return;
    const int64_t side = 2 * static_cast<int64_t>(f.radius) + 1;
    const int64_t most = (side < f.width ? side : f.width) * (side < f.height ? side : f.height);
    if (deep)
        median<true>(f, channel);
    else if (most <= 65535)
        medianShallow(f, channel);
    else
        median<false>(f, channel);
}
