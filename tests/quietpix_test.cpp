// Quietpix through the test host, on small fixtures worked out by hand.
#include "tests/support/run2d.h"
#include "tools/fxhost/fxhost.h"

#include "effects2d/filters/filters.h"
#include "effects2d/frame/frame2d.h"
#include "engine/composite.h"
#include "engine/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using fxhost::Host;
using fxhost::Image;
using fxhost::px;

namespace {

enum Style { Median = 1, High = 2, Low = 3, HiLoAvg = 4 };

struct Smooth : run2d::PluginRun {
    explicit Smooth(const Image& input) : PluginRun("Quietpix") { host.input = input; }
};

// Opaque, every pixel different in green and blue, red 10 but for the
// given ones.
Image field(int w, int h)
{
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(y, x) = px(255, 10, static_cast<uint8_t>(20 * y + x), static_cast<uint8_t>(100 + x));
    return img;
}

TEST(Quietpix, DefaultsTakeTheReddestPixelOfEachWindowWhole)
{
    // High, Red, radius 1, mix 1. Two pixels share the greatest red 200; a
    // window holding both takes (1, 1), met first in scan order. Windows
    // with neither hold red 10 only and take their first, top-left pixel.
    Image in = field(5, 4);
    const PF_Pixel first = px(255, 200, 1, 2), second = px(255, 200, 3, 4);
    in.at(1, 1) = first;
    in.at(1, 3) = second;
    Smooth s(in);
    ASSERT_EQ(s.render(), PF_Err_NONE);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            PF_Pixel want;
            if (y <= 2 && x <= 2)
                want = first;
            else if (y <= 2)
                want = second;
            else
                want = in.at(y - 1, x > 0 ? x - 1 : 0);
            ASSERT_EQ(s.out.at(y, x), want) << y << "," << x;
        }
}

TEST(Quietpix, MedianPicksTheMiddleSample)
{
    // Red in scan order 9, 1, 8, 2, 7, 3, 6, 4, 5; green tells the pixels apart.
    const int reds[9] = {9, 1, 8, 2, 7, 3, 6, 4, 5};
    Image in(3, 3);
    for (int i = 0; i < 9; ++i)
        in.at(i / 3, i % 3) = px(255, static_cast<uint8_t>(reds[i]), static_cast<uint8_t>(100 + i), 7);
    Smooth s(in);
    s.set("Smooth Style", std::to_string(Median));
    ASSERT_EQ(s.render(), PF_Err_NONE);
    EXPECT_EQ(s.out.at(1, 1), in.at(2, 2));  // red 5, the fifth of nine
    // Corner (0, 0): reds 9, 1, 2, 7 sort to 1, 2, 7, 9; entry 2 is 7.
    EXPECT_EQ(s.out.at(0, 0), in.at(1, 1));
    // Corner (2, 2): reds 7, 3, 4, 5 sort to 3, 4, 5, 7; entry 2 is 5.
    EXPECT_EQ(s.out.at(2, 2), in.at(2, 2));

    // A lone white pixel in black disappears.
    Image dot(5, 5);
    dot.fill(px(255, 0, 0, 0));
    dot.at(2, 2) = px(255, 255, 255, 255);
    Smooth m(dot);
    m.set("Smooth Style", std::to_string(Median));
    ASSERT_EQ(m.render(), PF_Err_NONE);
    Image black(5, 5);
    black.fill(px(255, 0, 0, 0));
    EXPECT_TRUE(m.out.samePixels(black));
}

TEST(Quietpix, LowAndHiLoByTheirChannel)
{
    // Low, Green: the pixel of least green, whole.
    Image in(3, 1);
    in.at(0, 0) = px(255, 1, 90, 2);
    in.at(0, 1) = px(255, 3, 30, 4);
    in.at(0, 2) = px(255, 5, 60, 6);
    Smooth low(in);
    low.set("Smooth Style", std::to_string(Low));
    low.set("Input Channel", "2");
    ASSERT_EQ(low.render(), PF_Err_NONE);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(low.out.at(0, x), in.at(0, 1));

    // Hi-Lo Avg, Red: high red 255 and low red 0 give 127; the other
    // channels are the means of the same two pixels.
    Image pair(2, 1);
    pair.at(0, 0) = px(255, 255, 100, 0);
    pair.at(0, 1) = px(255, 0, 50, 201);
    Smooth hilo(pair);
    hilo.set("Smooth Style", std::to_string(HiLoAvg));
    ASSERT_EQ(hilo.render(), PF_Err_NONE);
    EXPECT_EQ(hilo.out.at(0, 0), px(255, 127, 75, 100));
    EXPECT_EQ(hilo.out.at(0, 1), px(255, 127, 75, 100));
}

TEST(Quietpix, SettingsThatGiveTheInputBack)
{
    // An opaque input over itself is itself: sample size 0, or mix 0, for
    // every style and channel.
    const Image in = fxhost::testcard(13, 9);
    for (int style = 1; style <= 4; ++style)
        for (int channel = 1; channel <= 4; ++channel) {
            Smooth zero(in), mix0(in);
            for (Smooth* s : {&zero, &mix0}) {
                s->set("Smooth Style", std::to_string(style));
                s->set("Input Channel", std::to_string(channel));
            }
            zero.set("Sample Size", "0");
            mix0.set("Sample Size", "4");
            mix0.set("Mix With Original", "0");
            ASSERT_EQ(zero.render(), PF_Err_NONE);
            ASSERT_EQ(mix0.render(), PF_Err_NONE);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 13; ++x) {
                    // Opaque pixels come back as they are; transparent ones
                    // as transparent black (the layer is weighted by its alpha).
                    const PF_Pixel& p = in.at(y, x);
                    if (p.alpha != 255 && p.alpha != 0)
                        continue;
                    const PF_Pixel want = p.alpha ? p : px(0, 0, 0, 0);
                    ASSERT_EQ(zero.out.at(y, x), want) << "style " << style << " channel " << channel;
                    ASSERT_EQ(mix0.out.at(y, x), want) << "style " << style << " channel " << channel;
                }
        }
}

TEST(Quietpix, StyleOrChannelBeyondTheChoicesActsAsTheNearest)
{
    const Image in = field(6, 4);
    struct Case { int style, channel, asStyle, asChannel; };
    for (Case c : {Case{0, 1, 1, 1}, Case{5, 1, 4, 1}, Case{-3, 2, 1, 2}, Case{2, 0, 2, 1},
                   Case{1, 5, 1, 4}}) {
        Smooth s(in), t(in);
        s.host.param(1).u.pd.value = c.style;
        s.host.param(2).u.pd.value = c.channel;
        t.host.param(1).u.pd.value = c.asStyle;
        t.host.param(2).u.pd.value = c.asChannel;
        ASSERT_EQ(s.render(), PF_Err_NONE);
        ASSERT_EQ(t.render(), PF_Err_NONE);
        EXPECT_TRUE(s.out.samePixels(t.out)) << "style " << c.style << " channel " << c.channel;
    }
}

TEST(Quietpix, LayersOfOtherShapes)
{
    // Padded rows give the same pixels.
    Image padded(7, 5, 2);
    const Image plain = fxhost::testcard(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            padded.at(y, x) = plain.at(y, x);
    Smooth a(plain), b(padded);
    ASSERT_EQ(a.render(), PF_Err_NONE);
    ASSERT_EQ(b.render(3), PF_Err_NONE);
    EXPECT_TRUE(a.out.samePixels(b.out));
    EXPECT_TRUE(b.out.guardIntact());

    // An input larger than the output is filtered over the output's area only.
    const Image big = fxhost::testcard(11, 8);
    Image crop(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            crop.at(y, x) = big.at(y, x);
    Smooth large(big), small(crop);
    Image out(7, 5);
    ASSERT_EQ(large.host.render(out), PF_Err_NONE);
    ASSERT_EQ(small.render(), PF_Err_NONE);
    EXPECT_TRUE(out.samePixels(small.out));
    EXPECT_TRUE(out.guardIntact());

    // No input pixels, or too few: read as transparent black outside its own
    // size, and every output pixel written.
    const PF_Pixel marker = px(1, 2, 3, 4);
    for (int missing = 0; missing < 2; ++missing) {
        Smooth s(missing ? fxhost::testcard(6, 6) : fxhost::testcard(6, 5));
        s.host.input.nullData = missing != 0;
        Image padded(6, 6);
        for (int y = 0; y < 5 && !missing; ++y)
            for (int x = 0; x < 6; ++x)
                padded.at(y, x) = s.host.input.at(y, x);
        Image o(6, 6);
        o.fill(marker);
        ASSERT_EQ(s.host.render(o), PF_Err_NONE);
        Smooth t(padded);
        ASSERT_EQ(t.render(), PF_Err_NONE);
        EXPECT_TRUE(o.samePixels(t.out)) << (missing ? "no pixels" : "6x5 input");
        EXPECT_TRUE(o.guardIntact());
    }
    for (auto wh : {std::make_pair(0, 0), std::make_pair(0, 4), std::make_pair(4, 0)}) {
        Smooth s(Image(wh.first, wh.second));
        ASSERT_EQ(s.render(), PF_Err_NONE);
        EXPECT_TRUE(s.out.guardIntact());
    }
}

TEST(Quietpix, RowByRowGivesTheWholeFrameResult)
{
    // Rows are filtered and laid over one at a time: the same as copying,
    // filtering and laying over the whole frame. Few levels a channel make
    // ties, and varied alpha a real blend; the layer's rows are padded.
    const int W = 3000, H = 45;
    Image in(W, H, 3);
    std::mt19937 rng(17);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const unsigned v = rng();
            in.at(y, x) = px(static_cast<uint8_t>((v & 3) * 85), static_cast<uint8_t>((v >> 2 & 3) * 60),
                             static_cast<uint8_t>(v >> 8), static_cast<uint8_t>((v >> 16 & 1) * 200));
        }
    PF_ParamDef layer;
    std::memset(&layer, 0, sizeof layer);
    layer.param_type = PF_Param_LAYER;
    layer.u.ld = in.layer();
    CVornImageMap source, filtered;
    fillTextureMap(layer, source, false, 4);
    filtered.fAllocMem(W, H);
    void (*const filter[])(CVornImageMap*, CVornImageMap*, int, int, bool) = {HighPassFilter, LowPassFilter,
                                                                              HiLoAvgFilter};
    for (int style : {High, Low, HiLoAvg})
        for (int radius : {0, 1, 2, 15})
            for (int channel = 1; channel <= 4; ++channel) {
                Smooth s(in);
                s.set("Smooth Style", std::to_string(style));
                s.set("Input Channel", std::to_string(channel));
                s.set("Sample Size", std::to_string(radius));
                s.set("Mix With Original", channel % 2 ? "1" : "0.37");
                ASSERT_EQ(s.render(), PF_Err_NONE);
                filter[style - High](&source, &filtered, radius, channel, false);
                Image want(W, H);
                PF_LayerDef out = want.layer();
                compositeFcn(&filtered, nullptr, &out, layer.u.ld, 1, compositeNormal,
                             fx2d::fixedToFloat(s.host.param(4).u.fd.value), false);
                ASSERT_TRUE(s.out.samePixels(want)) << "style " << style << " radius " << radius << " channel "
                                                    << channel;
            }
}

}  // namespace
