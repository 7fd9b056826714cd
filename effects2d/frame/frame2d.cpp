#include "effects2d/frame/frame2d.h"

#include "engine/cpu.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <immintrin.h>

namespace fx2d {

bool layerCovers(const PF_LayerDef& layer, int W, int H)
{
    return layer.data && layer.width >= W && layer.height >= H;
}

bool sharesMemory(const PF_LayerDef& a, const PF_LayerDef& b, int H)
{
    auto span = [H](const PF_LayerDef& l, uintptr_t& lo, uintptr_t& hi) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(hostPixel(l, 0, 0));
        const uintptr_t last = reinterpret_cast<uintptr_t>(hostPixel(l, H - 1, 0));
        const uintptr_t rowEnd = static_cast<uintptr_t>(l.width) * sizeof(PF_Pixel);
        lo = std::min(first, last);
        hi = std::max(first, last) + rowEnd;
    };
    uintptr_t aLo, aHi, bLo, bHi;
    span(a, aLo, aHi);
    span(b, bLo, bHi);
    return aLo < bHi && bLo < aHi;
}

namespace {

const uint32_t kRgbBits = 0xFFFFFF00u;  // pixelWord of alpha 0 and 255 in each colour byte

// From column x on, the pixels whose colour equals the one above take the
// colour written above, with their own alpha; the first column that differs
// (or W).
int copyRest(const PF_Pixel* src, const PF_Pixel* srcAbove, const PF_Pixel* dstAbove, PF_Pixel* dst, int x, int W)
{
    for (; x < W; ++x) {
        const uint32_t s = pixelWord(src[x]);
        if ((s ^ pixelWord(srcAbove[x])) & kRgbBits)
            break;
        putPixelWord(dst[x], (pixelWord(dstAbove[x]) & kRgbBits) | (s & ~kRgbBits));
    }
    return x;
}

// The colour bits that differ between eight pixels and the eight above:
// a lane is 0 where the pixel repeats the colour.
inline __attribute__((always_inline)) void colourChange(const PF_Pixel* p, const PF_Pixel* above, Words8& change)
{
    Words8 s, a;
    std::memcpy(&s, p, sizeof s);
    std::memcpy(&a, above, sizeof a);
    change = (s ^ a) & kRgbBits;
}

// The tests on a colour change, one set a form: none(c) when all eight
// pixels repeat the colour above; same4(c) bit 0 when the first four do,
// bit 1 when the last four do. Plain inline, not always_inline: the AVX2
// ones go into the step bodies below once those sit in an AVX2 function.
struct Sse2Tests {
    static void halves(const Words8& c, __m128i& lo, __m128i& hi)
    {
        std::memcpy(&lo, &c, sizeof lo);
        std::memcpy(&hi, reinterpret_cast<const char*>(&c) + sizeof lo, sizeof hi);
    }
    static bool none(const Words8& c)
    {
        __m128i lo, hi;
        halves(c, lo, hi);
        return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(lo, hi), _mm_setzero_si128())) == 0xFFFF;
    }
    static int same4(const Words8& c)
    {
        __m128i lo, hi;
        halves(c, lo, hi);
        const __m128i zero = _mm_setzero_si128();
        return (_mm_movemask_epi8(_mm_cmpeq_epi32(lo, zero)) == 0xFFFF) |
               (_mm_movemask_epi8(_mm_cmpeq_epi32(hi, zero)) == 0xFFFF) << 1;
    }
};

struct Avx2Tests {
    FX_TARGET_AVX2 static bool none(const Words8& c)
    {
        __m256i v;
        std::memcpy(&v, &c, sizeof v);
        return _mm256_testz_si256(v, v);
    }
    FX_TARGET_AVX2 static int same4(const Words8& c)
    {
        __m256i v;
        std::memcpy(&v, &c, sizeof v);
        const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, _mm256_setzero_si256())));
        return ((bits & 0x0F) == 0x0F) | ((bits & 0xF0) == 0xF0) << 1;
    }
};

// The two steps below, eight pixels at a time, written once for both forms:
// plain vector arithmetic, one AVX2 instruction a step in the AVX2 form and
// two SSE2 ones in the baseline form. Both give the pixel-by-pixel rule's bytes.

// copyRest, with eight pixels that all repeat the colour above written at once.
template <class Tests>
inline __attribute__((always_inline)) int copyFromAboveBody(const PF_Pixel* src, const PF_Pixel* srcAbove,
                                                            const PF_Pixel* dstAbove, PF_Pixel* dst, int x, int W)
{
    for (; x + 8 <= W; x += 8) {
        Words8 change;
        colourChange(src + x, srcAbove + x, change);
        if (!Tests::none(change))
            break;
        Words8 s, done;
        std::memcpy(&s, src + x, sizeof s);
        std::memcpy(&done, dstAbove + x, sizeof done);
        const Words8 out = (done & kRgbBits) | (s & ~kRgbBits);
        std::memcpy(dst + x, &out, sizeof out);
    }
    return copyRest(src, srcAbove, dstAbove, dst, x, W);
}

// From column x on: the first column of a block of four pixels that all
// repeat the colour above, or W where fewer than four are left.
template <class Tests>
inline __attribute__((always_inline)) int differsUntilBody(const PF_Pixel* src, const PF_Pixel* srcAbove, int x,
                                                           int W)
{
    for (; x + 8 <= W; x += 8) {
        Words8 change;
        colourChange(src + x, srcAbove + x, change);
        const int same = Tests::same4(change);
        if (same & 1)
            return x;
        if (same & 2)
            return x + 4;
    }
    if (x + 4 <= W) {
        uint32_t change = 0;
        for (int i = 0; i < 4; ++i)
            change |= (pixelWord(src[x + i]) ^ pixelWord(srcAbove[x + i])) & kRgbBits;
        if (!change)
            return x;
    }
    return W;
}

int copyFromAbove(const PF_Pixel* src, const PF_Pixel* srcAbove, const PF_Pixel* dstAbove, PF_Pixel* dst, int x,
                  int W)
{
    return copyFromAboveBody<Sse2Tests>(src, srcAbove, dstAbove, dst, x, W);
}

FX_TARGET_AVX2 int copyFromAboveAvx2(const PF_Pixel* src, const PF_Pixel* srcAbove, const PF_Pixel* dstAbove,
                                     PF_Pixel* dst, int x, int W)
{
    return copyFromAboveBody<Avx2Tests>(src, srcAbove, dstAbove, dst, x, W);
}

int differsUntil(const PF_Pixel* src, const PF_Pixel* srcAbove, int x, int W)
{
    return differsUntilBody<Sse2Tests>(src, srcAbove, x, W);
}

FX_TARGET_AVX2 int differsUntilAvx2(const PF_Pixel* src, const PF_Pixel* srcAbove, int x, int W)
{
    return differsUntilBody<Avx2Tests>(src, srcAbove, x, W);
}

bool sameColour(uint32_t a, uint32_t b) { return !((a ^ b) & kRgbBits); }

// From column x on, the heads after n heads, the pixel before x of colour `last`.
int gatherFrom(const PF_Pixel* src, int x, int end, uint32_t last, uint32_t* heads, int n)
{
    for (; x < end; ++x) {
        const uint32_t w = pixelWord(src[x]);
        heads[n] = w;
        n += !sameColour(w, last);
        last = w;
    }
    return n;
}

// From column x on, the pixel before x of colour `last` and the run of head i.
int spreadFrom(const PF_Pixel* src, PF_Pixel* dst, int x, int end, uint32_t last, const uint32_t* heads, int i)
{
    for (; x < end; ++x) {
        const uint32_t w = pixelWord(src[x]);
        i += !sameColour(w, last);
        last = w;
        putPixelWord(dst[x], (heads[i] & kRgbBits) | (w & ~kRgbBits));
    }
    return i + 1;
}

// Eight pixels a step, AVX2 alone: the heads among them as a bit set, their words moved
// together by one permutation, and each pixel's head picked by another.

// Per set of heads among eight pixels (bit i: pixel i starts a run): the
// lanes of the heads in order, and per pixel the number of heads up to it.
struct RunTables {
    int32_t heads[256][8];
    int32_t upTo[256][8];
    uint8_t count[256];
};

constexpr RunTables makeRunTables()
{
    RunTables t{};
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int i = 0; i < 8; ++i) {
            if (m & (1 << i))
                t.heads[m][n++] = i;
            t.upTo[m][i] = n;
        }
        t.count[m] = static_cast<uint8_t>(n);
    }
    return t;
}

constexpr RunTables kRuns = makeRunTables();

// Bit i set when pixel i of cur differs in colour from the one before it,
// pixel i - 1 of cur or `before` for pixel 0.
FX_TARGET_AVX2 inline int headBits(__m256i cur, uint32_t before)
{
    const __m256i rgb = _mm256_set1_epi32(static_cast<int>(kRgbBits));
    __m256i prev = _mm256_permutevar8x32_epi32(cur, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
    prev = _mm256_blend_epi32(prev, _mm256_set1_epi32(static_cast<int>(before)), 1);
    const __m256i same =
        _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_xor_si256(cur, prev), rgb), _mm256_setzero_si256());
    return ~_mm256_movemask_ps(_mm256_castsi256_ps(same)) & 0xFF;
}

FX_TARGET_AVX2 int gatherHeadsAvx2(const PF_Pixel* src, int begin, int end, uint32_t* heads)
{
    uint32_t last = pixelWord(src[begin]);
    heads[0] = last;
    int n = 1, x = begin + 1;
    for (; x + 8 <= end; x += 8) {
        const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
        const int m = headBits(cur, last);
        const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kRuns.heads[m]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(heads + n), _mm256_permutevar8x32_epi32(cur, lanes));
        n += kRuns.count[m];
        last = static_cast<uint32_t>(_mm256_extract_epi32(cur, 7));
    }
    return gatherFrom(src, x, end, last, heads, n);
}

FX_TARGET_AVX2 int spreadHeadsAvx2(const PF_Pixel* src, PF_Pixel* dst, int begin, int end, const uint32_t* heads)
{
    const __m256i rgb = _mm256_set1_epi32(static_cast<int>(kRgbBits));
    uint32_t last = pixelWord(src[begin]);
    int i = 0, x = begin;
    for (; x + 8 <= end; x += 8) {
        const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
        const int m = headBits(cur, last);
        // These pixels take heads[i ..], or heads[i + 1 ..] when the first of
        // them starts a run: eight words at most.
        const int first = m & 1;
        const __m256i lanes = _mm256_sub_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kRuns.upTo[m])), _mm256_set1_epi32(first));
        const __m256i colour = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(heads + i + first)), lanes);
        last = static_cast<uint32_t>(_mm256_extract_epi32(cur, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_or_si256(_mm256_and_si256(colour, rgb), _mm256_andnot_si256(rgb, cur)));
        i += kRuns.count[m];
    }
    return spreadFrom(src, dst, x, end, last, heads, i);
}

}  // namespace

int gatherHeads(const PF_Pixel* src, int begin, int end, uint32_t* heads)
{
    if (cpuHasAvx2())
        return gatherHeadsAvx2(src, begin, end, heads);
    heads[0] = pixelWord(src[begin]);
    return gatherFrom(src, begin + 1, end, heads[0], heads, 1);
}

int spreadHeads(const PF_Pixel* src, PF_Pixel* dst, int begin, int end, const uint32_t* heads)
{
    if (cpuHasAvx2())
        return spreadHeadsAvx2(src, dst, begin, end, heads);
    return spreadFrom(src, dst, begin, end, pixelWord(src[begin]), heads, 0);
}

int repeatAbove(const PF_LayerDef& in, PF_LayerDef& out, int y, int W, Stretch* left)
{
    const PF_Pixel* src = hostPixel(in, y, 0);
    const PF_Pixel* srcAbove = hostPixel(in, y - 1, 0);
    const PF_Pixel* dstAbove = hostPixel(out, y - 1, 0);
    PF_Pixel* dst = hostPixel(out, y, 0);
    const size_t rowBytes = static_cast<size_t>(W) * sizeof(PF_Pixel);
    if (std::memcmp(src, srcAbove, rowBytes) == 0) {
        std::memcpy(dst, dstAbove, rowBytes);  // alpha too is the row above's
        return 0;
    }
    // Every stretch but the last ends where a block of four or more repeats.
    // Repeats shorter than kShortRepeat stay inside the stretch (written
    // twice, the same bytes): apart, their stretches cost more.
    const int kShortRepeat = 16;
    const bool avx2 = cpuHasAvx2();
    int (*copyStep)(const PF_Pixel*, const PF_Pixel*, const PF_Pixel*, PF_Pixel*, int, int) =
        avx2 ? copyFromAboveAvx2 : copyFromAbove;
    int (*differStep)(const PF_Pixel*, const PF_Pixel*, int, int) = avx2 ? differsUntilAvx2 : differsUntil;
    auto copy = [&](int x) { return copyStep(src, srcAbove, dstAbove, dst, x, W); };
    auto differ = [&](int x) { return differStep(src, srcAbove, x, W); };
    int n = 0;
    for (int x = copy(0); x < W;) {
        int end = differ(x);
        int next = copy(end);
        while (next < W && next - end < kShortRepeat) {
            end = differ(next);
            next = copy(end);
        }
        left[n++] = Stretch{x, end};
        x = next;
    }
    return n;
}

namespace {

// Positions begin .. end - 1 along one axis; empty when end <= begin.
struct Span {
    int begin, end;
};

// The part of a W x H map the rectangle of two 16.16 corner points covers:
// integer parts, low corner included, high corner excluded, clamped.
void roiRect(int W, int H, PF_Fixed x1, PF_Fixed y1, PF_Fixed x2, PF_Fixed y2, Span& xs, Span& ys)
{
    // The integer part is the high half read as a signed 16-bit number (a floor).
    auto whole = [](PF_Fixed v) {
        return static_cast<int>(static_cast<int16_t>(static_cast<uint32_t>(v) >> 16));
    };
    const int ax = whole(x1), ay = whole(y1), bx = whole(x2), by = whole(y2);
    xs = Span{std::max(std::min(ax, bx), 0), std::min(std::max(ax, bx), W)};
    ys = Span{std::max(std::min(ay, by), 0), std::min(std::max(ay, by), H)};
}

// Along one axis of n positions: how many of the window i - r .. i + r lie
// in the image, and how many of those in the span.
RoiMask::Cover cover(int i, int r, int n, const Span& s)
{
    const int lo = std::max(i - r, 0), hi = std::min(i + r, n - 1);
    const int a = std::max(lo, s.begin), b = std::min(hi, s.end - 1);
    return RoiMask::Cover{b >= a ? b - a + 1 : 0, hi - lo + 1};
}

// The same share of the window inside: each byte of a row is
// 255 * rowShare * columnShare rounded down, which the shares alone fix.
bool sameShare(const RoiMask::Cover& a, const RoiMask::Cover& b)
{
    return static_cast<int64_t>(a.inside) * b.total == static_cast<int64_t>(b.inside) * a.total;
}

}  // namespace

void buildRoiMask(PF_ParamDef* params[], int group, int W, int H, RoiMask& roi)
{
    roi.on = params[group + kRoiUse]->u.bd.value != 0;
    if (!roi.on || W <= 0 || H <= 0)
        return;
    const PF_PointDef& c1 = params[group + kRoiCorner1]->u.td;
    const PF_PointDef& c2 = params[group + kRoiCorner2]->u.td;
    Span xs, ys;
    roiRect(W, H, c1.x_value, c1.y_value, c2.x_value, c2.y_value, xs, ys);
    // A value below the slider's range counts as 0; a window of radius
    // max(W, H) already covers the whole image.
    const int r = std::min(std::max(params[group + kRoiSoften]->u.sd.value, 0), std::max(W, H));
    roi.height = H;
    roi.radius = r;
    roi.rowsBegin = ys.begin;
    roi.rowsEnd = ys.end;
    roi.columns.resize(static_cast<size_t>(W));
    for (int x = 0; x < W; ++x)
        roi.columns[static_cast<size_t>(x)] = cover(x, r, W, xs);
    roi.softened.fAllocMem(W, 1);
    roi.made = RoiMask::Cover{0, 0};
}

RoiMask::Cover RoiMask::rowCover(int y) const { return cover(y, radius, height, Span{rowsBegin, rowsEnd}); }

bool RoiMask::sameAsAbove(int y) const { return y > 0 && sameShare(rowCover(y), rowCover(y - 1)); }

// Each byte is the integer mean of the window worked out directly: it holds
// 255 at inside-rows x inside-columns of its rows x columns samples.
void RoiMask::makeRow(int y)
{
    const Cover c = rowCover(y);
    if (made.total != 0 && sameShare(c, made))
        return;
    made = c;
    const int W = softened.width;
    unsigned char* row = softened.data;
    if (c.inside == 0) {
        std::memset(row, 0, static_cast<size_t>(W) * 4);
        return;
    }
    Cover last{-1, -1};
    uint32_t word = 0;
    for (int x = 0; x < W; ++x) {
        const Cover& k = columns[static_cast<size_t>(x)];
        if (k.inside != last.inside || k.total != last.total) {
            last = k;
            const uint64_t sum = 255u * static_cast<uint64_t>(c.inside) * static_cast<uint64_t>(k.inside);
            const uint64_t count = static_cast<uint64_t>(c.total) * static_cast<uint64_t>(k.total);
            word = static_cast<uint32_t>(sum / count) * 0x01010101u;
        }
        std::memcpy(row + static_cast<size_t>(x) * 4, &word, 4);
    }
}

}  // namespace fx2d
