/*
 * Tests that an Edgesmear render fills the band between one edge and a line k pixels in with that
 * line's pixels, and copies every other pixel unchanged. Each render checks pixels against
 * `source`, with distinct `numbered` pixels so that a wrong copy shows. The cases cover amount 0,
 * a transparent line pixel, padded rows and empty layers, and a render must not write past the
 * output's rows.
 */
#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

using fxhost::Host;
using fxhost::Image;

namespace {

enum Edge { Top = 1, Bottom = 2, Left = 3, Right = 4 };

// Every pixel distinct, alpha varying too, so a copied byte shows where it came from.
Image numbered(int w, int h, int pad = 0)
{
    Image img(w, h, pad);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(y, x) = fxhost::px(static_cast<uint8_t>(255 - y), static_cast<uint8_t>(y),
                                      static_cast<uint8_t>(x), static_cast<uint8_t>(x * 7 + y * 3));
    return img;
}

// Each `render` call loads the plug-in and sets its parameters afresh, and builds the output with
// its own padding, so input and output strides can differ.
struct Smear {
    Host host;
    Image out;
    PF_Err render(const Image& in, int edge, const char* amount, int pad = 0)
    {
        EXPECT_TRUE(host.loadPlugin("Edgesmear"));
        EXPECT_EQ(host.paramsSetup(), PF_Err_NONE);
        host.input = in;
        EXPECT_TRUE(host.set("Streak Edge", std::to_string(edge)));
        EXPECT_TRUE(host.set("Amount", amount));
        out = Image(in.width(), in.height(), pad);
        return host.render(out);
    }
};

// Where each output pixel must come from: (row, col) of the input.
std::pair<int, int> source(int edge, int W, int H, int k, int y, int x)
{
    switch (edge) {
    case Top: return y <= k ? std::make_pair(k, x) : std::make_pair(y, x);
    case Bottom: return y >= H - 1 - k ? std::make_pair(H - 1 - k, x) : std::make_pair(y, x);
    case Left: return x <= k ? std::make_pair(y, k) : std::make_pair(y, x);
    default: return x >= W - 1 - k ? std::make_pair(y, W - 1 - k) : std::make_pair(y, x);
    }
}

TEST(Edgesmear, StreaksTheBandFromTheLine)
{
    struct Case { int w, h, edge; const char* amount; int k; };
    // Each case's k is the amount times (extent - 1), truncated. For example, 0.5 * 99 = 49.5
    // gives 49, 0.3 * 16 = 4.8 gives 4, and 0.75 * 11 = 8.25 gives 8.
    const Case cases[] = {
        {10, 100, Top, "0.5", 49},     {10, 100, Bottom, "0.5", 49},
        {100, 10, Left, "0.5", 49},    {100, 10, Right, "0.5", 49},
        {6, 4, Top, "0.5", 1},         {4, 6, Left, "0.5", 1},  // truncates, not 1.5 -> 2
        {7, 9, Top, "1", 8},           {9, 7, Right, "1", 8},   // the opposite edge
        {7, 9, Bottom, "1", 8},        {9, 7, Left, "1", 8},
        {5, 5, Top, "0", 0},           {5, 5, Right, "0", 0},
        {12, 1, Top, "1", 0},          {1, 12, Left, "0.75", 0}, // one line: unchanged
        {12, 1, Left, "0.75", 8},      {33, 17, Bottom, "0.3", 4},
    };
    for (const Case& c : cases) {
        Smear s;
        const Image in = numbered(c.w, c.h);
        ASSERT_EQ(s.render(in, c.edge, c.amount), PF_Err_NONE);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const auto src = source(c.edge, c.w, c.h, c.k, y, x);
                ASSERT_EQ(s.out.at(y, x), in.at(src.first, src.second))
                    << c.w << "x" << c.h << " edge " << c.edge << " amount " << c.amount << " at " << y << "," << x;
            }
        // The guard check shows that nothing was written outside the output's rows.
        EXPECT_TRUE(s.out.guardIntact());
    }
}

TEST(Edgesmear, AmountZeroCopiesTheInputForEveryEdge)
{
    for (int edge = Top; edge <= Right; ++edge) {
        Smear s;
        const Image in = fxhost::testcard(31, 23);
        ASSERT_EQ(s.render(in, edge, "0"), PF_Err_NONE);
        EXPECT_TRUE(s.out.samePixels(in)) << "edge " << edge;
    }
}

TEST(Edgesmear, TransparentLinePixelMakesItsStreakTransparent)
{
    Image in = numbered(4, 10);
    in.at(4, 2) = fxhost::px(0, 1, 2, 3);  // row 4 is the line for Top at 0.5 (k = 4)
    Smear s;
    ASSERT_EQ(s.render(in, Top, "0.5"), PF_Err_NONE);
    // The line pixel is copied whole, alpha included, to every row above it.
    for (int y = 0; y <= 4; ++y)
        EXPECT_EQ(s.out.at(y, 2), fxhost::px(0, 1, 2, 3));
    // Row 5 lies below the line, so it keeps its own pixel.
    EXPECT_EQ(s.out.at(5, 2), in.at(5, 2));
}

TEST(Edgesmear, RowStridesOfInputAndOutputAreEachTheirOwn)
{
    const Image plain = numbered(9, 8);
    Image padded = numbered(9, 8, 3);
    Smear a, b;
    ASSERT_EQ(a.render(plain, Right, "0.5"), PF_Err_NONE);
    ASSERT_EQ(b.render(padded, Right, "0.5", 5), PF_Err_NONE);
    EXPECT_TRUE(a.out.samePixels(b.out));
    EXPECT_TRUE(b.out.guardIntact());
}

TEST(Edgesmear, EmptyOutputWritesNothing)
{
    // Cases with zero width, zero height or both; only the guard bytes can be checked.
    for (auto wh : {std::make_pair(0, 0), std::make_pair(0, 5), std::make_pair(5, 0)}) {
        Smear s;
        ASSERT_EQ(s.render(Image(wh.first, wh.second), Bottom, "1"), PF_Err_NONE);
        EXPECT_TRUE(s.out.guardIntact());
    }
}

}  // namespace
