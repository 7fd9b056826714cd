#include "effects2d/filters/boxrows.h"
#include "effects2d/filters/filters.h"
#include "effects2d/filters/filterutil.h"
#include "engine/cpu.h"

#include <cstring>
#include <vector>

#include <emmintrin.h>

// Running sums: per column over the window's rows, then along the row over
// the window's columns, so the cost per pixel does not depend on the radius.

namespace {

using namespace filters;

// Where the filter's rows come from and go to: source rows are asked for in
// order of first use (row k is asked for again 2r + 1 rows later, when it
// leaves the window); each output row is handed over when written.
struct RowIO {
    virtual const unsigned char* in(int row) = 0;
    virtual unsigned char* out(int row) = 0;
    virtual void done(int row) = 0;

protected:
    ~RowIO() = default;
};

// Rows of two whole maps.
struct MapIO final : RowIO {
    const Frame& f;
    explicit MapIO(const Frame& frame) : f(frame) {}
    const unsigned char* in(int row) override { return f.src + pixelOffset(f, row, 0); }
    unsigned char* out(int row) override { return f.dst + pixelOffset(f, row, 0); }
    void done(int) override {}
};

// Rows made by a pipe into a ring that holds the window's rows and the one
// leaving it, written to one row the pipe then takes.
struct PipeIO final : RowIO {
    RowPipe& pipe;
    const size_t rowBytes;
    const int slots;
    int made = 0;
    std::vector<unsigned char> ring, result;

    PipeIO(RowPipe& p, int width, int height, int radius)
        : pipe(p), rowBytes(static_cast<size_t>(width) * 4),
          slots(2 * radius + 2 < height ? 2 * radius + 2 : height), ring(rowBytes * static_cast<size_t>(slots)),
          result(rowBytes)
    {
    }
    unsigned char* slot(int row) { return ring.data() + rowBytes * static_cast<size_t>(row % slots); }
    const unsigned char* in(int row) override
    {
        for (; made <= row; ++made)
            pipe.make(made, slot(made));
        return slot(row);
    }
    unsigned char* out(int) override { return result.data(); }
    void done(int row) override { pipe.take(row, result.data()); }
};

// floor(x / d) for every x up to a bound by a multiply and a shift: with
// x < 2^n, shift n + ceil(log2 d) and mul = 2^shift / d + 1 the error stays
// below 1 / d, so the quotient is exact; the product fits 64 bits for n <= 31.
struct Divider {
    uint64_t mul = 0;
    int shift = 0;
    bool usable = false;

    void set(uint64_t d, uint64_t maxX)
    {
        int n = 0;
        while (n < 64 && (maxX >> n) != 0)
            ++n;
        int l = 0;
        while (l < 63 && (static_cast<uint64_t>(1) << l) < d)
            ++l;
        usable = d > 0 && n <= 31 && n + l < 64;
        if (!usable)
            return;
        shift = n + l;
        mul = (static_cast<uint64_t>(1) << shift) / d + 1;
    }
    uint32_t operator()(uint64_t x) const { return static_cast<uint32_t>((x * mul) >> shift); }
};

// The general form, for any radius and both depths; the plug-ins soften
// bytes at radius 10 at most, which the forms below take. Sum is uint32_t
// when a whole window's sum fits it, else uint64_t.
template <bool deep, class Sum>
void box(const Frame& f, RowIO& io)
{
    const int W = f.width, H = f.height, r = f.radius;
    constexpr uint64_t maxValue = deep ? 65535u : 255u;
    std::vector<Sum> column(static_cast<size_t>(W) * 4, 0);

    auto value = [&](const unsigned char* p, int i) -> Sum {
        return deep ? channelAt(p + (i >> 2) * 8, i & 3, true) : p[i];
    };
    auto addRow = [&](int row, bool add) {
        const unsigned char* p = io.in(row);
        Sum* s = column.data();
        const int n = W * 4;
        if (add)
            for (int i = 0; i < n; ++i)
                s[i] += value(p, i);
        else
            for (int i = 0; i < n; ++i)
                s[i] -= value(p, i);
    };
    // One row in and one out in a single pass; the sums wrap and come back.
    auto swapRows = [&](int in, int out) {
        const unsigned char* p = io.in(in);
        const unsigned char* q = io.in(out);
        Sum* s = column.data();
        const int n = W * 4;
        for (int i = 0; i < n; ++i)
            s[i] += value(p, i) - value(q, i);
    };

    for (int y = 0; y <= r && y < H; ++y)
        addRow(y, true);
    Divider inner;
    for (int y = 0; y < H; ++y) {
        if (y > 0) {
            if (y + r < H && y - r - 1 >= 0)
                swapRows(y + r, y - r - 1);
            else if (y + r < H)
                addRow(y + r, true);
            else if (y - r - 1 >= 0)
                addRow(y - r - 1, false);
        }
        const uint64_t rows = static_cast<uint64_t>((y + r < H - 1 ? y + r : H - 1) - (y - r > 0 ? y - r : 0) + 1);
        // Columns r .. W - 1 - r see the whole width of the window.
        const uint64_t innerCount = rows * static_cast<uint64_t>(2 * r + 1);
        inner.set(innerCount, maxValue * innerCount);
        Sum sum[4] = {0, 0, 0, 0};
        for (int x = 0; x <= r && x < W; ++x)
            for (int c = 0; c < 4; ++c)
                sum[c] += column[static_cast<size_t>(x) * 4 + c];
        unsigned char* row = io.out(y);
        const Sum* col = column.data();
        auto edge = [&](int x) {
            const uint64_t cols =
                static_cast<uint64_t>((x + r < W - 1 ? x + r : W - 1) - (x - r > 0 ? x - r : 0) + 1);
            const uint64_t count = rows * cols;
            unsigned char* out = row + static_cast<size_t>(x) * (deep ? 8 : 4);
            for (int c = 0; c < 4; ++c)
                putChannel(out, c, deep, static_cast<unsigned int>(sum[c] / count));
        };
        auto slide = [&](int x) {
            if (x + r + 1 < W)
                for (int c = 0; c < 4; ++c)
                    sum[c] += col[static_cast<size_t>(x + r + 1) * 4 + c];
            if (x - r >= 0)
                for (int c = 0; c < 4; ++c)
                    sum[c] -= col[static_cast<size_t>(x - r) * 4 + c];
        };
        // Windows that reach past the left or right edge, and the columns
        // whose whole window lies inside, where the divisor stays put.
        const int innerEnd = inner.usable ? W - 1 - r : r;  // last column that slides both ways
        int x = 0;
        for (; x < r && x < W; ++x) {
            edge(x);
            slide(x);
        }
        for (; x < innerEnd; ++x) {
            unsigned char* out = row + static_cast<size_t>(x) * (deep ? 8 : 4);
            const Sum* add = col + static_cast<size_t>(x + r + 1) * 4;
            const Sum* drop = col + static_cast<size_t>(x - r) * 4;
            for (int c = 0; c < 4; ++c) {
                putChannel(out, c, deep, inner(sum[c]));
                sum[c] += add[c] - drop[c];
            }
        }
        for (; x < W; ++x) {
            edge(x);
            slide(x);
        }
        io.done(y);
    }
}

// Bytes in windows of at most 11 x 11 samples: every sum fits 16 bits, so
// two pixels' channels share a vector, and the multiply-and-shift of Divider
// fits a 16-bit multiplier.
constexpr int kNarrowRadius = 5;

// One row in and one out of 16-bit column sums. A plain loop, so that it is
// vectorised: one body, built for AVX2 and for the baseline.
inline __attribute__((always_inline)) void swapRowsBody(uint16_t* c, const unsigned char* in, const unsigned char* out,
                                                         int n)
{
    for (int i = 0; i < n; ++i)
        c[i] = static_cast<uint16_t>(c[i] + in[i] - out[i]);
}
FX_TARGET_AVX2 void swapRowsAvx2(uint16_t* c, const unsigned char* in, const unsigned char* out, int n)
{
    swapRowsBody(c, in, out, n);
}
void swapRowsBaseline(uint16_t* c, const unsigned char* in, const unsigned char* out, int n)
{
    swapRowsBody(c, in, out, n);
}
using SwapRows = void (*)(uint16_t*, const unsigned char*, const unsigned char*, int);

// Bytes summed down the window's rows into 16-bit column sums, which holds
// for windows of up to 257 rows. Before row y is written, columns() holds
// the sums of rows y - r .. y + r that lie inside.
class Columns16 {
public:
    Columns16(const Frame& f, RowIO& io) : io_(io), n_(f.width * 4), H_(f.height), r_(f.radius),
        sums_(static_cast<size_t>(f.width) * 4 + 8, 0)
    {
    }
    // Moves the window to row y, from y - 1 (or from nothing at y 0).
    void to(int y)
    {
        if (y == 0) {
            for (int row = 0; row <= r_ && row < H_; ++row)
                add(row, 1);
        } else if (y + r_ < H_ && y - r_ - 1 >= 0) {
            const unsigned char* p = io_.in(y + r_);
            swapRows_(sums_.data(), p, io_.in(y - r_ - 1), n_);
        } else if (y + r_ < H_) {
            add(y + r_, 1);
        } else if (y - r_ - 1 >= 0) {
            add(y - r_ - 1, -1);
        }
    }
    const uint16_t* columns() const { return sums_.data(); }
    // Rows of the image in row y's window.
    int rows(int y) const { return (y + r_ < H_ - 1 ? y + r_ : H_ - 1) - (y - r_ > 0 ? y - r_ : 0) + 1; }

private:
    void add(int row, int sign)
    {
        const unsigned char* p = io_.in(row);
        uint16_t* c = sums_.data();
        for (int i = 0; i < n_; ++i)
            c[i] = static_cast<uint16_t>(c[i] + sign * p[i]);
    }
    RowIO& io_;
    const SwapRows swapRows_ = cpuHasAvx2() ? swapRowsAvx2 : swapRowsBaseline;
    const int n_, H_, r_;
    std::vector<uint16_t> sums_;
};

// Sum and count of the part of row y's window at column x that lies inside,
// from 16-bit column sums, divided per channel: the window's pixel.
inline void directPixel(const uint16_t* col, int x, int r, int W, int rows, unsigned char* out)
{
    const int xa = x - r > 0 ? x - r : 0, xb = x + r < W - 1 ? x + r : W - 1;
    const unsigned int count = static_cast<unsigned int>(rows * (xb - xa + 1));
    for (int c = 0; c < 4; ++c) {
        unsigned int sum = 0;
        for (int xx = xa; xx <= xb; ++xx)
            sum += col[static_cast<size_t>(xx) * 4 + c];
        out[c] = static_cast<unsigned char>(sum / count);
    }
}

// Radius 1: out[i] = the window's mean for the n channel values from out on
// whose windows lie inside, the window of out[i] being col[i], col[i + 4]
// and col[i + 8]: a 16-bit sum, and the multiply-and-shift of Divider with a
// 16-bit multiplier. A plain loop, vectorised sixteen lanes wide with AVX2;
// wider windows do better with the running sums below.
inline __attribute__((always_inline)) void narrowRow1Body(const uint16_t* col, int n, uint16_t mul, int shift,
                                                           unsigned char* out)
{
    for (int i = 0; i < n; ++i) {
        const uint16_t sum = static_cast<uint16_t>(col[i] + col[i + 4] + col[i + 8]);
        out[i] = static_cast<unsigned char>(static_cast<uint16_t>((static_cast<uint32_t>(sum) * mul) >> 16) >> shift);
    }
}

FX_TARGET_AVX2 void narrowRow1Avx2(const uint16_t* col, int n, uint16_t mul, int shift, unsigned char* out)
{
    narrowRow1Body(col, n, mul, shift, out);
}
void narrowRow1Baseline(const uint16_t* col, int n, uint16_t mul, int shift, unsigned char* out)
{
    narrowRow1Body(col, n, mul, shift, out);
}

void boxNarrow(const Frame& f, RowIO& io)
{
    const int W = f.width, H = f.height, r = f.radius;
    const auto narrowRow1 = cpuHasAvx2() ? narrowRow1Avx2 : narrowRow1Baseline;
    Columns16 columns(f, io);
    for (int y = 0; y < H; ++y) {
        columns.to(y);
        const int rows = columns.rows(y);
        const uint16_t* col = columns.columns();
        unsigned char* row = io.out(y);
        auto direct = [&](int x) { directPixel(col, x, r, W, rows, row + static_cast<size_t>(x) * 4); };

        // The divisor of whole windows, as a 16-bit multiplier and a shift.
        const unsigned int d = static_cast<unsigned int>(rows * (2 * r + 1));
        int bits = 0;
        while (bits < 32 && ((255u * d) >> bits) != 0)
            ++bits;
        int l = 0;
        while ((1u << l) < d)
            ++l;
        const int shift = bits + l > 16 ? bits + l : 16;
        const uint64_t mul = (static_cast<uint64_t>(1) << shift) / d + 1;

        int x = 0;
        for (; x < r && x < W; ++x)
            direct(x);
        // The columns whose windows lie inside, in one go.
        if (r == 1 && mul <= 0xFFFFu && bits <= 16 && x <= W - 1 - r) {
            narrowRow1(col, (W - 2 * r) * 4, static_cast<uint16_t>(mul), shift - 16, row + static_cast<size_t>(x) * 4);
            x = W - r;
        }
        // Pairs (x, x + 1) whose windows lie inside; sums slide two columns at a time.
        if (mul <= 0xFFFFu && bits <= 16 && x + 1 <= W - 1 - r) {
            uint16_t start[8];
            for (int c = 0; c < 4; ++c) {
                unsigned int a = 0;
                for (int xx = x - r; xx <= x + r; ++xx)
                    a += col[static_cast<size_t>(xx) * 4 + c];
                start[c] = static_cast<uint16_t>(a);
                start[4 + c] = static_cast<uint16_t>(a + col[static_cast<size_t>(x + r + 1) * 4 + c] -
                                                     col[static_cast<size_t>(x - r) * 4 + c]);
            }
            __m128i sums = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start));
            const __m128i m = _mm_set1_epi16(static_cast<short>(mul));
            const __m128i sh = _mm_cvtsi32_si128(shift - 16);
            auto at = [&](int xx) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + static_cast<size_t>(xx) * 4));
            };
            for (;;) {
                const __m128i q = _mm_srl_epi16(_mm_mulhi_epu16(sums, m), sh);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(row + static_cast<size_t>(x) * 4), _mm_packus_epi16(q, q));
                if (x + 3 > W - 1 - r)
                    break;
                sums = _mm_add_epi16(sums, _mm_add_epi16(at(x + r + 1), at(x + r + 2)));
                sums = _mm_sub_epi16(sums, _mm_add_epi16(at(x - r), at(x - r + 1)));
                x += 2;
            }
            x += 2;
        }
        for (; x < W; ++x)
            direct(x);
        io.done(y);
    }
}

// Bytes in windows of up to 89 x 89 samples (radius 6 .. 44): 16-bit column
// sums, their running total along the row, and the quotient in float. For a
// count d of at most 8192 and a sum s of at most 255 d, (s + 0.5) / d lies at
// least 0.5 / d >= 2^-14 from every integer, while the float value of
// (s + 0.5) times the rounded 1 / d is off by less than 2^-23 relative, under
// 2^-15 at most: its truncation is floor(s / d). The loops are plain so that
// the compiler vectorises them, eight lanes wide where the CPU has AVX2.
constexpr int kWideRadius = 44;

// total[i + 4] = total[i] + col[i] for the n = 4 W channel values of a row:
// the sum of columns 0 .. x - 1 at total[4 x + c]. A chain from pixel to
// pixel, so four lanes at a time.
void runningTotal(const uint16_t* col, int n, int32_t* total)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i t = zero;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(total), t);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + i));
        t = _mm_add_epi32(t, _mm_unpacklo_epi16(two, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(total + i + 4), t);
        t = _mm_add_epi32(t, _mm_unpackhi_epi16(two, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(total + i + 8), t);
    }
    for (; i < n; ++i)
        total[i + 4] = total[i] + col[i];
}

// The n channel values from out on whose windows span `span` channel values
// (4 (2r + 1)) of the running total from total on, each over its count.
inline __attribute__((always_inline)) void windowQuotientsBody(const int32_t* total, int n, int span, float inverse,
                                                                unsigned char* out)
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(
            static_cast<int32_t>((static_cast<float>(total[i + span] - total[i]) + 0.5f) * inverse));
}

FX_TARGET_AVX2 void windowQuotientsAvx2(const int32_t* total, int n, int span, float inverse, unsigned char* out)
{
    windowQuotientsBody(total, n, span, inverse, out);
}
void windowQuotientsBaseline(const int32_t* total, int n, int span, float inverse, unsigned char* out)
{
    windowQuotientsBody(total, n, span, inverse, out);
}

void boxWide(const Frame& f, RowIO& io)
{
    const int W = f.width, H = f.height, r = f.radius;
    const auto windowQuotients = cpuHasAvx2() ? windowQuotientsAvx2 : windowQuotientsBaseline;
    Columns16 columns(f, io);
    std::vector<int32_t> total(static_cast<size_t>(W + 1) * 4);
    for (int y = 0; y < H; ++y) {
        columns.to(y);
        const int rows = columns.rows(y);
        runningTotal(columns.columns(), W * 4, total.data());
        unsigned char* row = io.out(y);
        // Windows cut by the left or right edge, then those inside.
        auto edge = [&](int x) {
            const int xa = x - r > 0 ? x - r : 0, xb = x + r < W - 1 ? x + r : W - 1;
            windowQuotients(total.data() + static_cast<size_t>(xa) * 4, 4, 4 * (xb - xa + 1),
                            1.0f / static_cast<float>(rows * (xb - xa + 1)), row + static_cast<size_t>(x) * 4);
        };
        int x = 0;
        for (; x < W && (x < r || x > W - 1 - r); ++x)
            edge(x);
        if (x < W) {
            windowQuotients(total.data(), (W - 2 * r) * 4, 4 * (2 * r + 1),
                            1.0f / static_cast<float>(rows * (2 * r + 1)), row + static_cast<size_t>(r) * 4);
            for (x = W - r; x < W; ++x)
                edge(x);
        }
        io.done(y);
    }
}

template <bool deep>
void box(const Frame& f, RowIO& io)
{
    if (!deep && f.radius <= kNarrowRadius) {
        boxNarrow(f, io);
        return;
    }
    if (!deep && f.radius <= kWideRadius) {
        boxWide(f, io);
        return;
    }
    const int side = 2 * f.radius + 1;
    const uint64_t most = static_cast<uint64_t>(side < f.width ? side : f.width) *
                          static_cast<uint64_t>(side < f.height ? side : f.height) * (deep ? 65535u : 255u);
    if (most <= 0xFFFFFFFFu)
        box<deep, uint32_t>(f, io);
    else
        box<deep, uint64_t>(f, io);
}

}  // namespace

void BoxFilter(CVornImageMap* src, CVornImageMap* dst, int radius, bool deep)
{
    Frame f;
    if (!openFrame(src, dst, radius, deep, f))
        return;
    MapIO io(f);
    if (deep)
        box<true>(f, io);
    else
        box<false>(f, io);
}

namespace filters {

void softenRows(int width, int height, int radius, RowPipe& pipe)
{
    if (width <= 0 || height <= 0)
        return;
    if (radius <= 0) {
        std::vector<unsigned char> row(static_cast<size_t>(width) * 4);
        for (int y = 0; y < height; ++y) {
            pipe.make(y, row.data());
            pipe.take(y, row.data());
        }
        return;
    }
    Frame f{};
    f.width = width;
    f.height = height;
    f.bytesPerPixel = 4;
    f.radius = windowRadius(radius, width > height ? width : height);
    PipeIO io(pipe, width, height, f.radius);
    box<false>(f, io);
}

}  // namespace filters
