// A 2D plug-in in the test host, for the tests that render it on small
// inputs and read the output back.
#pragma once

#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace run2d {

// The plug-in loaded with its parameters registered; the last output kept.
struct PluginRun {
    fxhost::Host host;
    fxhost::Image out;

    explicit PluginRun(const char* plugin)
    {
        EXPECT_TRUE(host.loadPlugin(plugin));
        EXPECT_EQ(host.paramsSetup(), PF_Err_NONE);
    }
    void set(const std::string& key, const std::string& value)
    {
        std::string err;
        EXPECT_TRUE(host.set(key, value, &err)) << err;
    }
    void set(int index, const std::string& value)
    {
        std::string err;
        EXPECT_TRUE(host.set(index, value, &err)) << err;
    }
    // Renders the host's input on a new output of its size with outPad
    // padding pixels a row; the host's result.
    PF_Err render(int outPad = 0)
    {
        out = fxhost::Image(host.input.width(), host.input.height(), outPad);
        return host.render(out);
    }
    // Renders in, expecting success and the output's guard pixels intact.
    const fxhost::Image& render(const fxhost::Image& in, int outPad = 0)
    {
        host.input = in;
        out = fxhost::Image(in.width(), in.height(), outPad);
        EXPECT_EQ(host.render(out), PF_Err_NONE);
        EXPECT_TRUE(out.guardIntact());
        return out;
    }
};

// One row of pixels.
inline fxhost::Image row(const std::vector<PF_Pixel>& pixels, int pad = 0)
{
    fxhost::Image img(static_cast<int>(pixels.size()), 1, pad);
    for (size_t i = 0; i < pixels.size(); ++i)
        img.at(0, static_cast<int>(i)) = pixels[i];
    return img;
}

// Few distinct bytes (ties in every component, greys, the extremes), runs
// along rows, rows that repeat the one above in colour but not in alpha.
inline fxhost::Image tieRich(int w, int h, unsigned seed, int pad)
{
    std::mt19937 rng(seed);
    const uint8_t bytes[] = {0, 1, 50, 127, 128, 165, 220, 254, 255};
    auto pick = [&] { return bytes[rng() % sizeof bytes]; };
    fxhost::Image img(w, h, pad);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            PF_Pixel p{pick(), pick(), pick(), pick()};
            if (y > 0 && rng() % 2)
                p = PF_Pixel{p.alpha, img.at(y - 1, x).red, img.at(y - 1, x).green, img.at(y - 1, x).blue};
            else if (x > 0 && rng() % 3)
                p = PF_Pixel{p.alpha, img.at(y, x - 1).red, img.at(y, x - 1).green, img.at(y, x - 1).blue};
            img.at(y, x) = p;
        }
    return img;
}

// Every byte random: colours that seldom repeat, as in grainy footage.
inline fxhost::Image noise(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    fxhost::Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = rng();
            img.at(y, x) = PF_Pixel{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        }
    return img;
}

}  // namespace run2d
