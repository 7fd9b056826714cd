// Blobfield's field: globs whose bump-shaped values add up, a cutoff that
// makes the inside, and the coverage of one pixel cell by subdivision.
// Inline so that the tests can probe it directly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace blobfield {

struct CGlob {
    float x = 0.0f;         // centre, layer pixels
    float y = 0.0f;         // centre, layer pixels over the pixel aspect ratio
    float radius = 1.0f;    // pixels, scaled by the horizontal downsample
    float radiusSq = 1.0f;
    int active = 0;         // contributes only when non-zero
};

constexpr int kGlobEntries = 10;  // the render fills the first five

// 1 when the summed field at (x, y) exceeds the cutoff, else 0.
inline float insideValue(const CGlob* entries, float x, float y, float cutoff)
{
    float field = 0.0f;
    for (int k = 0; k < kGlobEntries; ++k) {
        const CGlob& e = entries[k];
        if (!e.active)
            continue;
        const float dx = e.x - x, dy = e.y - y;
        const float d2 = dx * dx + dy * dy;
        if (e.radiusSq > d2) {
            const float t = 1.0f - d2 / e.radiusSq;
            field += t * t;
        }
    }
    return cutoff < field ? 1.0f : 0.0f;
}

// insideValue along a row of sample columns xs[0..n-1] (increasing), the
// same values found faster. A glob whose squared y distance alone reaches its
// radius is skipped for the row (the float sum only grows by adding a square,
// so it could not count). The squared distance of a glob's samples falls and
// then rises along the row (each rounding step is monotonic), so the columns
// it reaches form one run around the nearest column, found by walking out
// from there; each column's sum still adds the globs in order.
class RowField {
public:
    RowField(const CGlob* entries, const float* xs, int n) : entries_(entries), xs_(xs), n_(n)
    {
        dxx_.resize(static_cast<size_t>(kGlobEntries) * static_cast<size_t>(n));
        for (int k = 0; k < kGlobEntries; ++k)
            for (int j = 0; j < n; ++j) {
                const float dx = entries[k].x - xs[j];
                dxx_[static_cast<size_t>(k) * n + j] = dx * dx;
            }
    }

    // True when no glob reaches the row, so every value is the same.
    bool row(float y, float cutoff, float* out) const
    {
        int near[kGlobEntries];
        float dyy[kGlobEntries];
        int count = 0;
        for (int k = 0; k < kGlobEntries; ++k) {
            const CGlob& e = entries_[k];
            const float dy = e.y - y;
            if (e.active && e.radiusSq > dy * dy) {
                near[count] = k;
                dyy[count++] = dy * dy;
            }
        }
        if (count == 0 || n_ <= 0) {
            const float outside = cutoff < 0.0f ? 1.0f : 0.0f;
            for (int j = 0; j < n_; ++j)
                out[j] = outside;
            return true;
        }
        for (int j = 0; j < n_; ++j)
            out[j] = 0.0f;  // the field, until the cut below
        for (int i = 0; i < count; ++i) {
            const float rsq = entries_[near[i]].radiusSq, yy = dyy[i];
            const float* dxx = &dxx_[static_cast<size_t>(near[i]) * n_];
            auto reaches = [&](int j) { return rsq > dxx[j] + yy; };
            // The nearest column: the first at or past the centre, or the one before.
            int m = static_cast<int>(std::lower_bound(xs_, xs_ + n_, entries_[near[i]].x) - xs_);
            if (m == n_ || (m > 0 && dxx[m - 1] < dxx[m]))
                --m;
            if (!reaches(m))
                continue;
            int first = m, end = m + 1;
            while (first > 0 && reaches(first - 1))
                --first;
            while (end < n_ && reaches(end))
                ++end;
            for (int j = first; j < end; ++j) {
                const float t = 1.0f - (dxx[j] + yy) / rsq;
                out[j] += t * t;
            }
        }
        for (int j = 0; j < n_; ++j)
            out[j] = cutoff < out[j] ? 1.0f : 0.0f;
        return false;
    }

private:
    const CGlob* entries_;
    const float* xs_;
    int n_;
    std::vector<float> dxx_;  // kGlobEntries rows of n
};

// Adds the coverage of the cell [left, right] x [top, bottom] to *sum, and
// its weight to *weight (256 for a whole cell), refining where the corner
// values (inside values at the cell's corners) disagree, down to depth 4.
// A cell whose corners agree is not looked into.
inline void sumUpArea(int depth, const CGlob* entries, float cutoff, float right, float left,
                      float bottom, float top, float topLeft, float topRight, float bottomLeft,
                      float bottomRight, float* weight, float* sum)
{
    if (depth >= 4 ||
        (topLeft == topRight && topLeft == bottomLeft && topLeft == bottomRight)) {
        const float w = static_cast<float>(256 >> (2 * depth));
        *sum += w * (topLeft + topRight + bottomLeft + bottomRight) / 4.0f;
        *weight += w;
        return;
    }
    const float xm = (left + right) * 0.5f, ym = (top + bottom) * 0.5f;
    const float t = insideValue(entries, xm, top, cutoff);
    const float l = insideValue(entries, left, ym, cutoff);
    const float c = insideValue(entries, xm, ym, cutoff);
    const float r = insideValue(entries, right, ym, cutoff);
    const float b = insideValue(entries, xm, bottom, cutoff);
    const int d = depth + 1;
    sumUpArea(d, entries, cutoff, xm, left, ym, top, topLeft, t, l, c, weight, sum);
    sumUpArea(d, entries, cutoff, right, xm, ym, top, t, topRight, c, r, weight, sum);
    sumUpArea(d, entries, cutoff, xm, left, bottom, ym, l, c, bottomLeft, b, weight, sum);
    sumUpArea(d, entries, cutoff, right, xm, bottom, ym, c, r, b, bottomRight, weight, sum);
}

}  // namespace blobfield
