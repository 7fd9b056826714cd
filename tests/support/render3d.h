// Helpers of the 3D plug-ins' render tests: what a rendered image covers,
// whether it holds only white lines, the host's record of check-outs, and a
// fixture with a plug-in loaded in the test host.
#pragma once

#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace render3d {

// The pixels with alpha above 0: how many, their bounding rows and columns
// and their centre.
struct Silhouette {
    int count = 0;
    int top = -1, bottom = -1, left = -1, right = -1;
    double row = 0, col = 0;
    int width() const { return count ? right - left + 1 : 0; }
    int height() const { return count ? bottom - top + 1 : 0; }
};

inline Silhouette silhouette(const fxhost::Image& img)
{
    Silhouette s;
    for (int r = 0; r < img.height(); ++r)
        for (int c = 0; c < img.width(); ++c) {
            if (img.at(r, c).alpha == 0)
                continue;
            if (s.count == 0) {
                s.top = s.bottom = r;
                s.left = s.right = c;
            }
            s.top = std::min(s.top, r);
            s.bottom = std::max(s.bottom, r);
            s.left = std::min(s.left, c);
            s.right = std::max(s.right, c);
            s.row += r;
            s.col += c;
            ++s.count;
        }
    if (s.count) {
        s.row /= s.count;
        s.col /= s.count;
    }
    return s;
}

// Covered pixels in row r.
inline int rowCoverage(const fxhost::Image& img, int r)
{
    int n = 0;
    for (int c = 0; c < img.width(); ++c)
        n += img.at(r, c).alpha != 0;
    return n;
}

// Every pixel is white or transparent black; a smoothed line may leave white
// where its coverage rounded to alpha 0. Reports whether any line pixel is
// partly covered.
inline ::testing::AssertionResult onlyWhiteLines(const fxhost::Image& img, bool* smoothed)
{
    *smoothed = false;
    int lines = 0;
    for (int r = 0; r < img.height(); ++r)
        for (int c = 0; c < img.width(); ++c) {
            const PF_Pixel p = img.at(r, c);
            const bool white = p.red == 255 && p.green == 255 && p.blue == 255;
            const bool black = !p.red && !p.green && !p.blue;
            if (p.alpha == 0) {
                if (!white && !black)
                    return ::testing::AssertionFailure()
                           << "colour under alpha 0 at " << r << ", " << c;
                continue;
            }
            if (!white)
                return ::testing::AssertionFailure() << "not white at " << r << ", " << c;
            *smoothed = *smoothed || p.alpha != 255;
            ++lines;
        }
    if (lines == 0)
        return ::testing::AssertionFailure() << "no line drawn";
    return ::testing::AssertionSuccess();
}

inline bool allPixels(const fxhost::Image& img, PF_Pixel p)
{
    for (int r = 0; r < img.height(); ++r)
        for (int c = 0; c < img.width(); ++c)
            if (img.at(r, c) != p)
                return false;
    return true;
}

// Every layer was checked out once in this order, then checked in once in
// the same order, failed check-outs included, and none is left out.
inline void expectCheckedOutAndIn(const fxhost::Host& host, const std::vector<int>& order)
{
    const std::vector<fxhost::CheckEvent>& log = host.checkLog();
    const size_t n = order.size();
    ASSERT_EQ(log.size(), 2 * n);
    for (size_t k = 0; k < n; ++k) {
        EXPECT_TRUE(log[k].checkout) << k;
        EXPECT_EQ(log[k].index, order[k]);
        EXPECT_FALSE(log[n + k].checkout) << k;
        EXPECT_EQ(log[n + k].index, order[k]);
    }
    EXPECT_EQ(host.checkedOut(), 0);
    EXPECT_EQ(host.badCheckins(), 0);
}

// A 3D plug-in loaded in the test host with a test card as its input. Every
// render is checked for written guard pixels and for the plug-in's layers
// checked out and in again in order.
class PluginRender : public ::testing::Test {
protected:
    // layers: the parameter indices checked out, in order; pad: padding
    // pixels at the end of every output row.
    PluginRender(const char* plugin, std::vector<int> layers, int width, int height, int pad)
        : plugin_(plugin), layers_(std::move(layers)), width_(width), height_(height), pad_(pad)
    {
    }
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(host.loadPlugin(plugin_, &err)) << err;
        ASSERT_EQ(host.paramsSetup(), PF_Err_NONE);
        host.input = fxhost::testcard(width_, height_);
    }
    void set(const std::string& key, const std::string& value)
    {
        std::string err;
        ASSERT_TRUE(host.set(key, value, &err)) << err;
    }
    // A render of the input's size, or of w x h, on an output filled first.
    fxhost::Image render() { return render(width_, height_); }
    fxhost::Image render(int w, int h)
    {
        fxhost::Image out(w, h, pad_);
        out.fill(fxhost::px(7, 7, 7, 7));
        EXPECT_EQ(host.render(out), PF_Err_NONE);
        EXPECT_TRUE(out.guardIntact());
        expectCheckedOutAndIn(host, layers_);
        return out;
    }
    // A wireframe render at quality: white lines only, smoothed only at high
    // quality.
    fxhost::Image whiteLinesAt(int quality)
    {
        host.quality = quality;
        const fxhost::Image out = render();
        bool smoothed = false;
        EXPECT_TRUE(onlyWhiteLines(out, &smoothed));
        EXPECT_EQ(smoothed, quality == PF_Quality_HI);
        return out;
    }
    // The check-out of layer index fails with error: the render returns it,
    // leaves out as filled and still checks every layer in.
    void expectFailedCheckOut(int index, PF_Err error, fxhost::Image out)
    {
        host.faults.failCheckoutIndex = index;
        host.faults.error = error;
        out.fill(fxhost::px(7, 7, 7, 7));
        EXPECT_EQ(host.render(out), error);
        EXPECT_TRUE(allPixels(out, fxhost::px(7, 7, 7, 7)));
        expectCheckedOutAndIn(host, layers_);
    }
    // The check-in of layer index fails with error: the render returns it
    // after writing more than minCovered pixels, and no layer stays out.
    void expectFailedCheckIn(int index, PF_Err error, fxhost::Image out, int minCovered)
    {
        host.faults.failCheckinIndex = index;
        host.faults.error = error;
        EXPECT_EQ(host.render(out), error);
        EXPECT_GT(silhouette(out).count, minCovered) << "the output was written";
        EXPECT_EQ(host.checkedOut(), 0);
    }

    fxhost::Host host;

private:
    const char* plugin_;
    std::vector<int> layers_;
    int width_, height_, pad_;
};

}  // namespace render3d
