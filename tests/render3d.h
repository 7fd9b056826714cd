// Helpers of the 3D plug-ins' render tests: what a rendered image covers,
// whether it holds only white lines, and the host's record of check-outs.
#pragma once

#include "tools/fxhost/fxhost.h"

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace render3d
