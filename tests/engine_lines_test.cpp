// The line rasteriser: rejection, octants, hard and smoothed walks, and lines
// with far-away ends, against a literal walk that visits every step.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/image.h"
#include "engine/lines.h"

namespace {

// The midpoint walk told step by step, without rejection or clipping; the
// map discards what falls outside.
void literalLine(int x0, int y0, int x1, int y1, CImageMap& map, int antialias)
{
    // Both end pixels are set in full before the walk. The map ignores positions outside it, so no
    // clipping is needed here.
    map.fSetPixel(x0, y0, 255);
    map.fSetPixel(x1, y1, 255);
    // The differences are taken in 64 bits because ends near INT_MIN and INT_MAX would overflow an
    // int subtraction.
    const int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
    // When |dx| equals |dy|, x is the major axis.
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const int64_t dA = xMajor ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
    const int64_t dB = xMajor ? (dy < 0 ? -dy : dy) : (dx < 0 ? -dx : dx);
    const int sA = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int sB = (xMajor ? dy : dx) < 0 ? -1 : 1;
    if (dA == 0)
        return;
    int64_t a = xMajor ? x0 : y0, b = xMajor ? y0 : x0;
    // This is the midpoint decision variable. d >= 0 means the next step also moves along the
    // minor axis.
    int64_t d = 2 * dB - dA;
    auto add = [&](int64_t aa, int64_t bb, float share) {
        if (xMajor)
            map.fAddAlphaAsFloats(static_cast<int>(bb), static_cast<int>(aa), 1.0f, 1.0f, 1.0f, share);
        else
            map.fAddAlphaAsFloats(static_cast<int>(aa), static_cast<int>(bb), 1.0f, 1.0f, 1.0f, share);
    };
    for (int64_t k = 1; k <= dA; ++k) {
        a += sA;
        if (antialias) {
            // e is the true line's offset from row b at this step, in pixels, taken before d is
            // updated. For (0,10)-(10,11): dA = 10, d = -8, so e = 12 / 20 - 0.5 = 0.1. Row 11
            // gets 0.1 and row 10 gets 0.9.
            const float e = static_cast<float>(d + 2 * dA) / static_cast<float>(2 * dA) - 0.5f;
            // Shares are clamped to [0, 1]. Past 1 the whole share goes to b + sB, and past -1 it
            // goes to b - sB. The other pixel is still written with share 0.
            if (e > 0) {
                add(a, b + sB, e < 1 ? e : 1);
                add(a, b, e > 1 ? 0 : 1 - e);
            } else {
                add(a, b, e < -1 ? 0 : e + 1);
                add(a, b - sB, e < -1 ? 1 : -e);
            }
        }
        if (d >= 0) {
            b += sB;
            d += 2 * (dB - dA);
        } else {
            d += 2 * dB;
        }
        // Hard pixels are set after b is updated. fSetPixel takes the column first, so an x-major
        // walk passes (a, b).
        if (!antialias) {
            if (xMajor)
                map.fSetPixel(static_cast<int>(a), static_cast<int>(b), 255);
            else
                map.fSetPixel(static_cast<int>(b), static_cast<int>(a), 255);
        }
    }
}

// True when both ends lie past the same edge. The literal walk runs only when this is false, and
// draw2dLine is expected to draw nothing in that case.
bool rejected(int x0, int y0, int x1, int y1, const CImageMap& m)
{
    return (y0 < 0 && y1 < 0) || (y0 >= m.height && y1 >= m.height) || (x0 < 0 && x1 < 0) ||
           (x0 >= m.width && x1 >= m.width);
}

struct Canvas {
    CVornImageMap map;
    Canvas(int w, int h)
    {
        map.fAllocMem(w, h);
        map.fZeroOutMap();
    }
    // The maps have 8 bits per channel, so byte 3 of a pixel is alpha and byte 0 is red.
    int alpha(int row, int col) { return map.data[(static_cast<size_t>(row) * map.width + col) * 4 + 3]; }
    int red(int row, int col) { return map.data[(static_cast<size_t>(row) * map.width + col) * 4]; }
    std::vector<unsigned char> bytes() const
    {
        return std::vector<unsigned char>(map.data, map.data + static_cast<size_t>(map.width) * map.height * 4);
    }
    int lit()
    {
        int n = 0;
        for (int row = 0; row < map.height; ++row)
            for (int col = 0; col < map.width; ++col)
                n += alpha(row, col) != 0;
        return n;
    }
};

// Converts a share to the byte it adds onto zero alpha by truncation. For example, 0.9 * 255 =
// 229.5 gives 229.
int share(float s) { return static_cast<int>(s * 255.0f); }

TEST(Lines, MatchTheLiteralWalkInEveryOctant)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> near(-12, 44);
    std::uniform_int_distribution<int> far(-40000, 40000);
    // The seed is fixed. Near coordinates reach past every side of the 32 x 24 canvas, and every
    // fourth line has one far coordinate in each end, which forces clipping of long lines.
    for (int i = 0; i < 4000; ++i) {
        const bool distant = i % 4 == 3;
        const int x0 = distant ? far(rng) : near(rng), y0 = near(rng);
        const int x1 = near(rng), y1 = distant ? far(rng) : near(rng);
        for (int aa = 0; aa <= 1; ++aa) {
            Canvas want(32, 24), got(32, 24);
            if (!rejected(x0, y0, x1, y1, want.map))
                literalLine(x0, y0, x1, y1, want.map, aa);
            draw2dLine(x0, y0, x1, y1, got.map, aa);
            ASSERT_EQ(want.bytes(), got.bytes())
                << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ") antialias " << aa;
        }
    }
}

TEST(Lines, RejectionDrawsNothing)
{
    const int lines[][4] = {{-5, -1, 40, -9}, {3, 20, 7, 25}, {-1, 0, -30, 19}, {10, 0, 12, 19}};
    for (const auto& l : lines)
        for (int aa = 0; aa <= 1; ++aa) {
            Canvas c(10, 20);
            draw2dLine(l[0], l[1], l[2], l[3], c.map, aa);
            EXPECT_EQ(0, c.lit()) << l[0] << "," << l[1] << " " << l[2] << "," << l[3];
        }
    // Both ends outside on opposite sides: the crossing part is drawn.
    Canvas c(10, 20);
    draw2dLine(-5, 4, 30, 4, c.map, 0);
    // The line crosses the 10-wide map on row 4, lighting all 10 columns.
    EXPECT_EQ(10, c.lit());
}

TEST(Lines, ZeroLengthAndStraightLines)
{
    for (int aa = 0; aa <= 1; ++aa) {
        Canvas c(8, 8);
        draw2dLine(3, 4, 3, 4, c.map, aa);
        EXPECT_EQ(1, c.lit());
        EXPECT_EQ(255, c.red(4, 3));
        EXPECT_EQ(255, c.alpha(4, 3));
    }
    // A smoothed horizontal line looks like the hard one: share 1 on its row.
    Canvas hard(8, 8), soft(8, 8);
    draw2dLine(1, 5, 6, 5, hard.map, 0);
    // With dB = 0, e is 0 at every step. The line's row gets share 1 and the neighbouring row gets
    // share 0, which leaves its alpha at 0.
    draw2dLine(1, 5, 6, 5, soft.map, 1);
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            EXPECT_EQ(hard.alpha(row, col), soft.alpha(row, col)) << row << "," << col;
    EXPECT_EQ(6, soft.lit());

    // An exact diagonal puts the whole share on the diagonal pixel.
    Canvas diag(8, 8);
    // dA = dB = 5 and d = 5, so e = 15 / 10 - 0.5 = 1. The whole share goes to b + sB, which is
    // where the step moves.
    draw2dLine(0, 0, 5, 5, diag.map, 1);
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(255, diag.alpha(i, i));
    EXPECT_EQ(6, diag.lit());
}

TEST(Lines, SmoothedShares)
{
    Canvas c(12, 14);
    draw2dLine(0, 10, 10, 11, c.map, 1);
    EXPECT_EQ(255, c.alpha(10, 0));
    EXPECT_EQ(255, c.alpha(11, 10));
    EXPECT_EQ(share(1.0f - 0.1f), c.alpha(10, 1));
    EXPECT_EQ(share(0.1f), c.alpha(11, 1));
    // At column 5, d has risen from -8 to 0, so e = 20 / 20 - 0.5 = 0.5 and the share is split
    // evenly between the rows.
    EXPECT_EQ(share(0.5f), c.alpha(10, 5));
    EXPECT_EQ(share(0.5f), c.alpha(11, 5));
    // At column 10, d = -10 gives e = 0. Row 10 is written with share 0, so its colour is set
    // while its alpha stays 0.
    EXPECT_EQ(0, c.alpha(10, 10));
    EXPECT_EQ(255, c.red(10, 10));  // written with share 0, colour white all the same

    // e between 1 and 1.5: the nearer row gets 1, nothing two rows away.
    Canvas s(12, 12);
    // Here d runs 8, 6, 4, 2, 0, -2, then jumps to 16, where e = 36 / 20 - 0.5 = 1.3. Each
    // column's shares sum to one pixel, less the fractions lost by truncation: e = 0.9 gives 229 +
    // 25.
    draw2dLine(0, 0, 10, 9, s.map, 1);
    for (int col = 1; col <= 10; ++col) {
        int sum = 0;
        for (int row = 0; row < 12; ++row)
            sum += s.alpha(row, col);
        EXPECT_GE(sum, 253) << col;
        EXPECT_LE(sum, 255) << col;
    }
}

TEST(Lines, HardLineTiesStepTowardsTheEnd)
{
    Canvas c(12, 12);
    // d starts at -8 and reaches exactly 0 at column 5. Since d >= 0 steps, the row moves to 9
    // there rather than one column later.
    draw2dLine(0, 10, 10, 9, c.map, 0);
    for (int col = 0; col <= 10; ++col) {
        const int row = col <= 4 ? 10 : 9;
        EXPECT_EQ(255, c.alpha(row, col)) << col;
        EXPECT_EQ(0, c.alpha(row == 10 ? 9 : 10, col)) << col;
    }
}

TEST(Lines, FarEndsAreClippedNotWalked)
{
    // Ends near the limits of int: the walk must not run for billions of
    // steps, nor overflow, and the in-map pixels are the exact walk's.
    Canvas c(16, 16);
    // A literal walk here would take about 4.3e9 steps. The expected result is just row 4's 16
    // pixels fully lit.
    draw2dLine(INT_MIN, 5, INT_MAX, 5, c.map, 0);
    for (int col = 0; col < 16; ++col)
        EXPECT_EQ(255, c.alpha(5, col));
    EXPECT_EQ(16, c.lit());

    Canvas v(16, 16);
    // This is a vertical line with dB = 0, so every share is 1 on column 7, as with the smoothed
    // horizontal line.
    draw2dLine(7, INT_MAX, 7, INT_MIN, v.map, 1);
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(255, v.alpha(row, 7));

    // A steep far line against the literal walk over a few million steps.
    Canvas want(16, 16), got(16, 16);
    // The walk runs about 7 million steps, and the literal walk is still affordable at that
    // length. The two maps must agree in every byte, smoothing shares included.
    literalLine(-2000000, -7000001, 9, 15, want.map, 1);
    draw2dLine(-2000000, -7000001, 9, 15, got.map, 1);
    EXPECT_EQ(want.bytes(), got.bytes());
    EXPECT_GT(got.lit(), 0);

    Canvas huge(16, 16);
    // A literal walk over the whole int range is too long, so only the presence of some drawn
    // pixels is checked.
    draw2dLine(INT_MIN, INT_MIN + 3, INT_MAX, INT_MAX - 1, huge.map, 1);
    EXPECT_GT(huge.lit(), 0);
}

TEST(Lines, HostViewIsNotWritten)
{
    PF_Pixel host[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    PF_Pixel before[4];
    std::memcpy(before, host, sizeof host);
    PF_LayerDef ld{host, 2 * 4, 2, 2, 0};
    CAEImageMap view(ld);
    view.fSetBitsPerChannel(8);
    // Both a hard and a smoothed line are drawn through the view. The host buffer must come out
    // unchanged.
    draw2dLine(0, 0, 1, 1, view, 0);
    draw2dLine(0, 1, 1, 0, view, 1);
    EXPECT_EQ(0, std::memcmp(before, host, sizeof host));
}

}  // namespace
