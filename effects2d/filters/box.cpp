#include "effects2d/filters/filters.h"
#include "effects2d/filters/filterutil.h"

#include <vector>

// Running sums: per column over the window's rows, then along the row over
// the window's columns, so the cost per pixel does not depend on the radius.

namespace {

using namespace filters;

template <bool deep>
void box(const Frame& f)
{
    const int W = f.width, H = f.height, r = f.radius;
    std::vector<uint64_t> column(static_cast<size_t>(W) * 4, 0);

    auto addRow = [&](int row, bool add) {
        const unsigned char* p = f.src + pixelOffset(f, row, 0);
        uint64_t* s = column.data();
        for (int x = 0; x < W; ++x, p += deep ? 8 : 4, s += 4)
            for (int c = 0; c < 4; ++c) {
                if (add)
                    s[c] += channelAt(p, c, deep);
                else
                    s[c] -= channelAt(p, c, deep);
            }
    };

    for (int y = 0; y <= r && y < H; ++y)
        addRow(y, true);
    for (int y = 0; y < H; ++y) {
        if (y > 0) {
            if (y + r < H)
                addRow(y + r, true);
            if (y - r - 1 >= 0)
                addRow(y - r - 1, false);
        }
        const uint64_t rows = static_cast<uint64_t>((y + r < H - 1 ? y + r : H - 1) - (y - r > 0 ? y - r : 0) + 1);
        uint64_t sum[4] = {0, 0, 0, 0};
        for (int x = 0; x <= r && x < W; ++x)
            for (int c = 0; c < 4; ++c)
                sum[c] += column[static_cast<size_t>(x) * 4 + c];
        unsigned char* out = f.dst + pixelOffset(f, y, 0);
        for (int x = 0; x < W; ++x, out += deep ? 8 : 4) {
            const uint64_t cols = static_cast<uint64_t>((x + r < W - 1 ? x + r : W - 1) - (x - r > 0 ? x - r : 0) + 1);
            const uint64_t count = rows * cols;
            // 32-bit division where it fits: the same quotient, far cheaper.
            if (count <= 0xFFFFFFFFu && (sum[0] | sum[1] | sum[2] | sum[3]) <= 0xFFFFFFFFu) {
                const uint32_t n = static_cast<uint32_t>(count);
                for (int c = 0; c < 4; ++c)
                    putChannel(out, c, deep, static_cast<uint32_t>(sum[c]) / n);
            } else {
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
