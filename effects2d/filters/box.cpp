#include "effects2d/filters/filters.h"
#include "effects2d/filters/filterutil.h"

#include <vector>

// Running sums: per column over the window's rows, then along the row over
// the window's columns, so the cost per pixel does not depend on the radius.

namespace {

using namespace filters;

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

// Sum is uint32_t when a whole window's sum fits it, else uint64_t.
template <bool deep, class Sum>
void box(const Frame& f)
{
    const int W = f.width, H = f.height, r = f.radius;
    constexpr uint64_t maxValue = deep ? 65535u : 255u;
    std::vector<Sum> column(static_cast<size_t>(W) * 4, 0);

    auto addRow = [&](int row, bool add) {
        const unsigned char* p = f.src + pixelOffset(f, row, 0);
        Sum* s = column.data();
        const int n = W * 4;
        if (add)
            for (int i = 0; i < n; ++i)
                s[i] += deep ? channelAt(p + (i >> 2) * 8, i & 3, true) : p[i];
        else
            for (int i = 0; i < n; ++i)
                s[i] -= deep ? channelAt(p + (i >> 2) * 8, i & 3, true) : p[i];
    };

    for (int y = 0; y <= r && y < H; ++y)
        addRow(y, true);
    Divider inner;
    for (int y = 0; y < H; ++y) {
        if (y > 0) {
            if (y + r < H)
                addRow(y + r, true);
            if (y - r - 1 >= 0)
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
        unsigned char* out = f.dst + pixelOffset(f, y, 0);
        for (int x = 0; x < W; ++x, out += deep ? 8 : 4) {
            if (inner.usable && x >= r && x + r < W) {
                for (int c = 0; c < 4; ++c)
                    putChannel(out, c, deep, inner(sum[c]));
            } else {
                const uint64_t cols =
                    static_cast<uint64_t>((x + r < W - 1 ? x + r : W - 1) - (x - r > 0 ? x - r : 0) + 1);
                const uint64_t count = rows * cols;
                for (int c = 0; c < 4; ++c)
                    putChannel(out, c, deep, static_cast<unsigned int>(sum[c] / count));
            }
            if (x + r + 1 < W)
                for (int c = 0; c < 4; ++c)
                    sum[c] += column[static_cast<size_t>(x + r + 1) * 4 + c];
            if (x - r >= 0)
                for (int c = 0; c < 4; ++c)
                    sum[c] -= column[static_cast<size_t>(x - r) * 4 + c];
        }
    }
}

template <bool deep>
void box(const Frame& f)
{
    const int side = 2 * f.radius + 1;
    const uint64_t most = static_cast<uint64_t>(side < f.width ? side : f.width) *
                          static_cast<uint64_t>(side < f.height ? side : f.height) * (deep ? 65535u : 255u);
    if (most <= 0xFFFFFFFFu)
        box<deep, uint32_t>(f);
    else
        box<deep, uint64_t>(f);
}

}  // namespace

void BoxFilter(CVornImageMap* src, CVornImageMap* dst, int radius, bool deep)
{
    Frame f;
    if (!openFrame(src, dst, radius, deep, f))
        return;
    if (deep)
        box<true>(f);
    else
        box<false>(f);
}
