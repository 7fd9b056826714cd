// The median at radius 2 .. 15 on 8-bit keys: windows of at most 31 rows,
// one byte lane each. As in Huang's algorithm, the median key K is followed
// from pixel to pixel with the count of samples below it, moved by the
// column that enters and the one that leaves; K is looked for again only
// when that count leaves it behind, and then mostly by one key. Per key a
// vector of its counts in each window row, brought up to date when the key
// is looked at, gives the count of K, the keys next to it when K moves, and
// the row of the tie rule's chosen sample. The same vectors per bin of 16
// keys let K pass a bin at a time. A count per row fits a byte lane, as a
// window row has at most 31 samples. Columns come from a band of the keys by
// column, rows from the keys, which hold 32 spare bytes.
#include "effects2d/filters/median.h"

#include "engine/cpu.h"

#include <climits>
#include <cstring>
#include <immintrin.h>
#include <type_traits>
#include <vector>

namespace filters {
namespace median {

namespace {

// n lanes of 0xFF, then zeros, when loaded from kFirstLanes + 32 - n (n <= 32).
alignas(32) const uint8_t kFirstLanes[64] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The keys of rows y0 .. y0 + kBand - 1 (0 past the last row) by column:
// band[x * kBand + i] = keys[(y0 + i) * W + x], so that a window column is
// one load and columns next to each other are next to each other.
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
FX_TARGET_AVX2 inline unsigned maskWide(const Run& v)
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

// The sum of the lanes, each at most 127: per-row counts, at most 31 each.
inline int sumOf(const Run& v)
{
#ifdef FX_DEBUG_CHECKS
    for (int l = 0; l < kRun; ++l)
        FX_DEBUG_CHECK(v[l] <= 127, "lanes small enough to add in pairs");
#endif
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
FX_TARGET_AVX2 inline int nthBitWide(unsigned mask, int k)
{
    const unsigned bit = _pdep_u32(1u << (k - 1), mask);
    return bit ? __builtin_ctz(bit) : 0;
}
template <bool Wide>
__attribute__((always_inline)) inline int nthBitOf(unsigned mask, int k)
{
    FX_DEBUG_CHECK(k >= 1 && __builtin_popcount(mask) >= k, "the row holds the sample looked for");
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
FX_TARGET_AVX2 inline int firstReachingWide(const Run& counts, int t, int& left)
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
    FX_DEBUG_CHECK(t >= 1 && t <= 255, "running sums of bytes reach t");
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
FX_TARGET_AVX2 __attribute__((noinline)) void settleWide(Track& s, int x, int xa, int xb, int64_t med)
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

// A window of the tracked form: its first row's keys from seg, rows rows
// W apart, len columns (from cols, kBand apart), n samples.
struct Window {
    const uint8_t* seg;
    const uint8_t* cols;
    int W, rows, len, n;
};

// The window's median key K (in every lane of kv) with m samples, below of
// them smaller, and the counts of K per window row (lanes past the window's
// rows may hold anything). The vectors are held by reference, so that
// making the record at every pixel copies nothing.
struct MedianKey {
    const Run& kv;
    int below, m;
    const Run& counts;
};

// Where the window's chosen sample is. first is the first window row that
// held a smaller key at the pixel before, with the same K, or -1, and ltIn
// has the rows where the entering column holds one; first is left at the
// row that does now. Inner windows have all their columns.
template <bool Wide, bool Inner>
__attribute__((always_inline)) inline const uint8_t* chosenKey(const Window& w, const MedianKey& k, unsigned ltIn,
                                                               int& first)
{
    const uint8_t* const seg = w.seg;
    const uint8_t* const cols = w.cols;
    const int W = w.W, rows = w.rows, len = w.len, n = w.n, below = k.below, m = k.m;
    const Run& kv = k.kv;
    const Run& counts = k.counts;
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
// Pixels from .. to - 1 of an output row whose window has rows ya ..
// ya + rows - 1, written to d from src; chosen has room for a row's offsets.
struct RowSpan {
    const uint8_t* keys;
    const uint32_t* src;
    uint32_t* d;
    size_t* chosen;
    int ya, rows, from, to;
};

template <bool Wide>
__attribute__((always_inline)) inline void trackInner(Track& s, const RowSpan& row)
{
    const uint8_t* const keys = row.keys;
    const uint32_t* const src = row.src;
    uint32_t* const d = row.d;
    size_t* const chosen = row.chosen;
    const int ya = row.ya, rows = row.rows, from = row.from, to = row.to;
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
        FX_DEBUG_CHECK(below <= med && med < below + m && m == sumOf((Run)(counts & s.rowsIn)),
                     "K and its counts follow the window");
        chosen[x] = static_cast<size_t>(
            chosenKey<Wide, true>(Window{seg + x, enter - span + H, W, rows, side, n}, MedianKey{kv, below, m, counts},
                                  ~geIn, first) -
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

// Storage of the tracked form: the band, per key and bin the per-row counts
// and the pixel they were brought to, and a row's chosen samples.
struct Work {
    uint8_t* band;
    uint8_t* perRow;
    int* stamp;
    size_t* chosen;
};

template <bool Wide>
__attribute__((always_inline)) inline void medianTracked(const Frame& f, const uint8_t* keys, KeyRows& keyRows,
                                                         const Work& work)
{
    uint8_t* const band = work.band;
    uint8_t* const perRow = work.perRow;
    int* const stamp = work.stamp;
    size_t* const chosenRow = work.chosen;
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
        FX_DEBUG_CHECK(ya - bandFrom + rows <= kBand, "the window's rows lie within the band");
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
            const Window w{keys + static_cast<size_t>(ya) * W + xa, s.top + static_cast<size_t>(xa) * kBand, W, rows,
                           len, static_cast<int>(n)};
            const uint8_t* at = chosenKey<Wide, false>(
                w, MedianKey{kv, static_cast<int>(s.below), static_cast<int>(s.m), counts}, 0u, first);
            d[x] = src[at - keys];
        };

        const int innerFrom = r + 1 < W ? r + 1 : W, innerTo = W - r > innerFrom ? W - r : innerFrom;
        for (int x = 0; x < innerFrom; ++x)
            edge(x);
        if (innerFrom < innerTo)
            trackInner<Wide>(s, RowSpan{keys, src, d, chosenRow, ya, rows, innerFrom, innerTo});
        for (int x = innerTo; x < W; ++x)
            edge(x);
    }
}

// The same code for CPUs with AVX2 and for the baseline.
FX_TARGET_AVX2 void trackedWide(const Frame& f, const uint8_t* keys, KeyRows& rows, const Work& work)
{
    medianTracked<true>(f, keys, rows, work);
}
void trackedBase(const Frame& f, const uint8_t* keys, KeyRows& rows, const Work& work)
{
    medianTracked<false>(f, keys, rows, work);
}

}  // namespace

void tracked(const Frame& f, const uint8_t* keys, KeyRows& rows, uint8_t* band, bool wide)
{
    FX_DEBUG_CHECK(f.radius >= 2 && 2 * f.radius + 1 <= kRun, "a window row fits a lane and its rows the lanes");
    std::vector<uint8_t> perRow((256 + 16) * kRun);
    std::vector<int> stamp(256 + 16);
    std::vector<size_t> chosen(f.width);
    const Work work{band, perRow.data(), stamp.data(), chosen.data()};
    (wide ? trackedWide : trackedBase)(f, keys, rows, work);
}

}  // namespace median
}  // namespace filters
