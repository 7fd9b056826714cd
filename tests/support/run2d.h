// A 2D plug-in in the test host, for the tests that render it on small
// inputs and read the output back.
#pragma once

#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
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

// Named inputs for comparing a render with its rule applied pixel by pixel:
// ties and runs, noise, the test card, a flat image, and the smallest sizes.
inline std::vector<std::pair<std::string, fxhost::Image>> compareInputs()
{
    std::vector<std::pair<std::string, fxhost::Image>> inputs;
    inputs.emplace_back("tie-rich", tieRich(37, 23, 5, 3));
    inputs.emplace_back("tie-rich wide", tieRich(130, 9, 6, 0));
    inputs.emplace_back("testcard", fxhost::testcard(61, 34));
    inputs.emplace_back("noise", noise(67, 29, 7));
    fxhost::Image flat(9, 5);
    flat.fill(fxhost::px(200, 30, 160, 90));
    inputs.emplace_back("flat", flat);
    inputs.emplace_back("1x1", row({fxhost::px(17, 200, 10, 10)}));
    inputs.emplace_back("2x1", row({fxhost::px(0, 254, 1, 128), fxhost::px(255, 254, 1, 128)}));
    fxhost::Image column(1, 2);
    column.at(0, 0) = fxhost::px(9, 220, 165, 50);
    column.at(1, 0) = fxhost::px(90, 220, 165, 50);
    inputs.emplace_back("1x2", column);
    return inputs;
}

}  // namespace run2d
