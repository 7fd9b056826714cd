// The median at radius 1 on 8-bit keys: a sorting network finds the median
// key of 32 pixels at a time, then the tie rule's rank is worked out on
// every lane from the nine samples.
#include "effects2d/filters/median.h"

#include "engine/cpu.h"

#include <cstring>

namespace filters {
namespace median {

namespace {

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

// Radius 1 on 8-bit keys, kRun pixels at a time: the 19-exchange
// median-of-nine network (Paeth's, from Graphics Gems) gives the median key,
// then groupRank on every lane picks the sample. Written with the compiler's
// generic vectors, so that the AVX2 form takes 32 lanes an instruction where
// the CPU has it and the baseline one pairs of 16. The border goes one by one.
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
#ifdef FX_DEBUG_CHECKS
            for (int l = 0; l < kRun; ++l)
                FX_DEBUG_CHECK(at[l] < 9 && k0[(at[l] / 3) * W + at[l] % 3 + l] == K[l], "each lane picks a sample of K");
#endif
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

}  // namespace

// The same code for CPUs with AVX2 and for the baseline.
FX_TARGET_AVX2 void nearWide(const Frame& f, const uint8_t* keys, KeyRows& rows) { medianNear(f, keys, rows); }
void nearBase(const Frame& f, const uint8_t* keys, KeyRows& rows) { medianNear(f, keys, rows); }

}  // namespace median
}  // namespace filters
