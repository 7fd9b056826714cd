#include "engine/lines.h"

#include <cstdint>

namespace {

typedef __int128 wide;

// Minor steps taken after j major steps of the midpoint walk. The walk's
// decision value before step j + 1 is d(j) = 2(j+1)dB - dA - 2 m(j) dA and it
// steps the minor axis exactly when d(j) >= 0, which makes
// m(j) = floor((2 j dB + dA) / (2 dA)).
inline int64_t minorSteps(int64_t j, int64_t dA, int64_t dB)
{
    return static_cast<int64_t>((static_cast<wide>(2) * j * dB + dA) / (static_cast<wide>(2) * dA));
}

inline int64_t decision(int64_t j, int64_t dA, int64_t dB)
{
    return static_cast<int64_t>(static_cast<wide>(2) * (j + 1) * dB - dA -
                                static_cast<wide>(2) * minorSteps(j, dA, dB) * dA);
}

// Smallest j in [lo, hi] with m(j) >= target, or hi + 1.
int64_t firstAtLeast(int64_t lo, int64_t hi, int64_t target, int64_t dA, int64_t dB)
{
    int64_t l = lo, h = hi + 1;
    while (l < h) {
        const int64_t mid = l + (h - l) / 2;
        if (minorSteps(mid, dA, dB) >= target)
            h = mid;
        else
            l = mid + 1;
    }
    return l;
}

inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

struct Target {
    CImageMap& map;
    bool xMajor;

    void set(int64_t a, int64_t b) const
    {
        if (xMajor)
            map.fSetPixel(static_cast<int>(a), static_cast<int>(b), 255);
        else
            map.fSetPixel(static_cast<int>(b), static_cast<int>(a), 255);
    }
    void add(int64_t a, int64_t b, float share) const
    {
        if (xMajor)
            map.fAddAlphaAsFloats(static_cast<int>(b), static_cast<int>(a), 1.0f, 1.0f, 1.0f, share);
        else
            map.fAddAlphaAsFloats(static_cast<int>(a), static_cast<int>(b), 1.0f, 1.0f, 1.0f, share);
    }
};

// The one midpoint walk behind the eight octants: major axis x or y, major
// step sA and minor step sB (+1 or -1). Steps that cannot touch the map are
// skipped by starting the walk at the first step that can, with the decision
// value and minor position it would have had there, so every pixel lands
// where the whole walk would put it.
void walkLine(int x0, int y0, int x1, int y1, CImageMap& map, int antialias, bool xMajor, int sA, int sB)
{
    map.fSetPixel(x0, y0, 255);
    map.fSetPixel(x1, y1, 255);

    const int64_t a0 = xMajor ? x0 : y0, a1 = xMajor ? x1 : y1;
    const int64_t b0 = xMajor ? y0 : x0, b1 = xMajor ? y1 : x1;
    const int64_t dA = a1 > a0 ? a1 - a0 : a0 - a1;
    const int64_t dB = b1 > b0 ? b1 - b0 : b0 - b1;
    if (dA == 0)
        return;
    const int64_t majorSize = xMajor ? map.width : map.height;
    const int64_t minorSize = xMajor ? map.height : map.width;

    // Steps k = 1 .. dA; step k is at a = a0 + sA k and holds the minor
    // position b0 + sB m(k - 1) before it steps. It touches that position
    // and its two neighbours, so keep the steps whose held position lies in
    // -1 .. minorSize and whose major position lies on the map.
    int64_t kLo = 1, kHi = dA;
    if (sA > 0) {
        kLo = max64(kLo, -a0);
        kHi = min64(kHi, majorSize - 1 - a0);
    } else {
        kLo = max64(kLo, a0 - (majorSize - 1));
        kHi = min64(kHi, a0);
    }
    const int64_t mLo = sB > 0 ? -1 - b0 : b0 - minorSize;
    const int64_t mHi = sB > 0 ? minorSize - b0 : b0 + 1;
    // m(k - 1) >= mLo and m(k - 1) <= mHi, with m non-decreasing in k.
    kLo = max64(kLo, firstAtLeast(0, dA - 1, mLo, dA, dB) + 1);
    kHi = min64(kHi, firstAtLeast(0, dA - 1, mHi + 1, dA, dB));
    if (kLo > kHi)
        return;

    int64_t d = decision(kLo - 1, dA, dB);
    int64_t b = b0 + sB * minorSteps(kLo - 1, dA, dB);
    const Target t{map, xMajor};
    for (int64_t k = kLo; k <= kHi; ++k) {
        const int64_t a = a0 + sA * k;
        if (antialias) {
            const float e = static_cast<float>(d + 2 * dA) / static_cast<float>(2 * dA) - 0.5f;
            if (e > 0.0f) {
                t.add(a, b + sB, e < 1.0f ? e : 1.0f);
                t.add(a, b, e > 1.0f ? 0.0f : 1.0f - e);
            } else {
                t.add(a, b, e < -1.0f ? 0.0f : e + 1.0f);
                t.add(a, b - sB, e < -1.0f ? 1.0f : -e);
            }
        }
        if (d >= 0) {
            b += sB;
            d += 2 * (dB - dA);
        } else {
            d += 2 * dB;
        }
        if (!antialias)
            t.set(a, b);
    }
}

inline int edgeClass(int v, int size) { return v < 0 ? -1 : (v >= size ? 1 : 0); }

}  // namespace

void lineOctant1(int x0, int y0, int x1, int y1, CImageMap& map, int antialias)
{
    walkLine(x0, y0, x1, y1, map, antialias, true, +1, +1);
}

void lineOctant2(int x0, int y0, int x1, int y1, CImageMap& map, int antialias)
{
    walkLine(x0, y0, x1, y1, map, antialias, false, +1, +1);
}

void lineOctant3(int x0, int y0, int x1, int y1, CImageMap& map, int antialias)
{
    walkLine(x0, y0, x1, y1, map, antialias, false, +1, -1);
}

void lineOctant4(int x0, int y0, int x1, int y1, CImageMap& map, int antialias)
{
    walkLine(x0, y0, x1, y1, map, antialias, true, -1, +1);
}

void lineOctant5(int x0, int y0, int x1, int y1, CImageMap& map, int antialias)
{
    walkLine(x0, y0, x1, y1, map, antialias, true, -1, -1);
}

void lineOctant6(int x0, int y0, int x1, int y1, CImageMap& map, int antialias)
{
    walkLine(x0, y0, x1, y1, map, antialias, false, -1, -1);
}

void lineOctant7(int x0, int y0, int x1, int y1, CImageMap& map, int antialias)
{
    walkLine(x0, y0, x1, y1, map, antialias, false, -1, +1);
}

void lineOctant8(int x0, int y0, int x1, int y1, CImageMap& map, int antialias)
{
    walkLine(x0, y0, x1, y1, map, antialias, true, +1, -1);
}

void draw2dLine(int x0, int y0, int x1, int y1, CImageMap& map, int antialias)
{
    const int v0 = edgeClass(y0, map.height), v1 = edgeClass(y1, map.height);
    const int h0 = edgeClass(x0, map.width), h1 = edgeClass(x1, map.width);
    if ((v0 != 0 && v0 == v1) || (h0 != 0 && h0 == h1))
        return;

    const int64_t dx = static_cast<int64_t>(x1) - x0;
    const int64_t dy = static_cast<int64_t>(y1) - y0;
    const int64_t adx = dx < 0 ? -dx : dx;
    const int64_t ady = dy < 0 ? -dy : dy;
    if (dx >= 0 && dy >= 0) {
        if (adx >= ady)
            lineOctant1(x0, y0, x1, y1, map, antialias);
        else
            lineOctant2(x0, y0, x1, y1, map, antialias);
    } else if (dx < 0 && dy >= 0) {
        if (adx < ady)
            lineOctant3(x0, y0, x1, y1, map, antialias);
        else
            lineOctant4(x0, y0, x1, y1, map, antialias);
    } else if (dx < 0) {
        if (adx >= ady)
            lineOctant5(x0, y0, x1, y1, map, antialias);
        else
            lineOctant6(x0, y0, x1, y1, map, antialias);
    } else {
        if (adx < ady)
            lineOctant7(x0, y0, x1, y1, map, antialias);
        else
            lineOctant8(x0, y0, x1, y1, map, antialias);
    }
}
