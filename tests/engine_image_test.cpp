// Own image maps and host-layer views: addressing, truncation, saturation,
// bounds and the bilinear sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/image.h"

namespace {

// Pixels are stored row by row. The byte offset is (row * width + col) * bytesPerPixel, computed
// in size_t. For example, row 1, column 2 of a 4-wide 8-bit map starts at byte (1 * 4 + 2) * 4 =
// 24.
unsigned char* px(CVornImageMap& m, int row, int col)
{
    return m.data + (static_cast<size_t>(row) * m.width + col) * m.bytesPerPixel;
}

// A 16-bit channel is two bytes, low byte first. Channel c of the pixel starts at byte 2 * c.
unsigned int ch16(CVornImageMap& m, int row, int col, int c)
{
    const unsigned char* p = px(m, row, col) + 2 * c;
    return p[0] | (p[1] << 8);
}

// Copies the whole pixel buffer, width * height * bytesPerPixel bytes, so that a later state can
// be compared byte for byte.
std::vector<unsigned char> snapshot(const CVornImageMap& m)
{
    return std::vector<unsigned char>(m.data, m.data + static_cast<size_t>(m.width) * m.height * m.bytesPerPixel);
}

TEST(ImageMap, AllocationSetsTheDepthFields)
{
    CVornImageMap m8, m16, empty;
    m8.fAllocMem(3, 2);
    m16.fAllocMem16(3, 2);
    EXPECT_EQ(4, m8.bytesPerPixel);
    EXPECT_EQ(8, m8.bitsPerChannel);
    EXPECT_EQ(255, m8.maxValue);
    EXPECT_EQ(1.0f / 255.0f, m8.invMaxValue);
    EXPECT_EQ(3.0f, m8.widthF);
    EXPECT_EQ(2.0f, m8.heightF);
    EXPECT_EQ(8, m16.bytesPerPixel);
    // The 16-bit maximum is 32768, which is 2^15. That makes its reciprocal exactly 2^-15, so an
    // exact comparison works.
    EXPECT_EQ(32768, m16.maxValue);
    EXPECT_EQ(std::ldexp(1.0f, -15), m16.invMaxValue);

    // Clearing and destroying a map without pixels is harmless.
    empty.fZeroOutMap();
    EXPECT_EQ(nullptr, empty.data);
    EXPECT_EQ(0, empty.width);

    // A second allocation replaces the buffer (the sanitizer build checks for a leak).
    m8.fAllocMem(5, 5);
    EXPECT_EQ(5, m8.width);
    m8.fZeroOutMap();
    for (unsigned char b : snapshot(m8))
        ASSERT_EQ(0, b);
}

TEST(ImageMap, SetPixelTakesTheColumnFirstAndIgnoresOutside)
{
    CVornImageMap m;
    m.fAllocMem(4, 3);
    m.fZeroOutMap();
    const std::vector<unsigned char> blank = snapshot(m);
    // fSetPixel takes the column first, while fSetPixelFromFloats and fAddAlphaAsFloats take the
    // row first. The calls below swap the pair so that each pair lies outside in the same way for
    // all three. For example, {4, 0} is column 4 of a 4-wide map.
    const int outside[][2] = {{4, 0}, {-1, 0}, {0, 3}, {0, -1}, {1000000, 1000000}};
    for (const auto& cr : outside) {
        m.fSetPixel(cr[0], cr[1], 9);
        m.fSetPixelFromFloats(cr[1], cr[0], 1, 1, 1, 1);
        m.fAddAlphaAsFloats(cr[1], cr[0], 1, 1, 1, 1);
    }
    EXPECT_EQ(blank, snapshot(m));

    // fSetPixel writes the one value into every byte of the pixel, so all four channels read 77.
    m.fSetPixel(2, 1, 77);  // column 2, row 1
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(77, px(m, 1, 2)[c]);
    // The transposed position stays zero, which shows that the first argument was the column.
    EXPECT_EQ(0, px(m, 2, 1)[0]);

    CVornImageMap d;
    d.fAllocMem16(2, 2);
    d.fZeroOutMap();
    d.fSetPixel(1, 0, 0xAB);  // every byte of the 8-byte pixel
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(0xAB, px(d, 0, 1)[b]);
}

TEST(ImageMap, FloatsAreTruncatedNotRounded)
{
    struct Case {
        float v;
        unsigned int want8, want16;
    } cases[] = {{1.0f, 255, 32768}, {0.999f, 254, 32735}, {0.0f, 0, 0}, {0.5f, 127, 16384}};
    CVornImageMap m8, m16;
    m8.fAllocMem(1, 1);
    m16.fAllocMem16(1, 1);
    for (const Case& c : cases) {
        m8.fSetPixelFromFloats(0, 0, c.v, 0.0f, c.v, c.v);
        m16.fSetPixelFromFloats(0, 0, c.v, 0.0f, c.v, c.v);
        EXPECT_EQ(c.want8, px(m8, 0, 0)[0]) << c.v;
        EXPECT_EQ(0u, px(m8, 0, 0)[1]);
        EXPECT_EQ(c.want8, px(m8, 0, 0)[3]);
        EXPECT_EQ(c.want16, ch16(m16, 0, 0, 0)) << c.v;
        EXPECT_EQ(c.want16, ch16(m16, 0, 0, 3));
    }
    // Out-of-range values keep the low byte; NaN and infinities give a defined
    // value instead of an undefined conversion.
    m8.fSetPixelFromFloats(0, 0, 2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity());
    // 2.0 * 255 = 510 keeps its low byte, 254. -1.0 * 255 = -255 keeps 1. NaN in blue gives 0.
    EXPECT_EQ(510 & 0xFF, px(m8, 0, 0)[0]);
    EXPECT_EQ(-255 & 0xFF, px(m8, 0, 0)[1]);
    EXPECT_EQ(0, px(m8, 0, 0)[2]);
}

TEST(ImageMap, AddAlphaSaturatesAndReplacesColour)
{
    struct Case {
        float coverage;
        int want;
    } cases[] = {{0.5f, 255}, {0.2f, 251}, {0.0f, 200}, {1.0f, 255}};
    for (const Case& c : cases) {
        CVornImageMap m;
        m.fAllocMem(1, 1);
        unsigned char* p = px(m, 0, 0);
        p[0] = 10, p[1] = 20, p[2] = 30, p[3] = 200;
        m.fAddAlphaAsFloats(0, 0, 1.0f, 0.5f, 0.0f, c.coverage);
        EXPECT_EQ(255, p[0]);
        EXPECT_EQ(127, p[1]);
        EXPECT_EQ(0, p[2]);
        EXPECT_EQ(c.want, p[3]) << c.coverage;
    }
    CVornImageMap d;
    d.fAllocMem16(1, 1);
    d.fZeroOutMap();
    // Two additions of 0.75 make 1.5 * 32768. Alpha stops at the 16-bit maximum of 32768.
    d.fAddAlphaAsFloats(0, 0, 1, 1, 1, 0.75f);
    d.fAddAlphaAsFloats(0, 0, 1, 1, 1, 0.75f);
    EXPECT_EQ(32768u, ch16(d, 0, 0, 3));
    EXPECT_EQ(32768u, ch16(d, 0, 0, 0));
}

TEST(ImageMap, ReadsInEveryForm)
{
    CVornImageMap m;
    m.fAllocMem(2, 2);
    const unsigned char bytes[16] = {0, 51, 102, 255, 10, 20, 30, 40, 50, 60, 70, 80, 255, 128, 1, 0};
    std::memcpy(m.data, bytes, 16);
    int r, g, b, a;
    // fGetPixel takes the row first. Row 1, column 0 is pixel index 2, the bytes 50, 60, 70, 80.
    m.fGetPixel(1, 0, r, g, b, a);
    EXPECT_EQ(50, r);
    EXPECT_EQ(80, a);
    float fr, fg, fb, fa;
    m.fGetPixelAsFloats(0, 1, fr, fg, fb, fa);
    // Floats are the byte times the reciprocal of 255, not the byte divided by 255. The test
    // compares that exact product.
    EXPECT_EQ(10.0f * (1.0f / 255.0f), fr);
    EXPECT_EQ(40.0f * (1.0f / 255.0f), fa);
    // A single index counts pixels row by row. Index 3 of this 2 x 2 map is the last pixel.
    m.fGetPixelAsFloats(3, fr, fg, fb, fa);  // index row * width + col
    EXPECT_EQ(255.0f * (1.0f / 255.0f), fr);
    EXPECT_EQ(128.0f * (1.0f / 255.0f), fg);

    CVornImageMap d;
    d.fAllocMem16(1, 1);
    // Read as little-endian 16-bit channels, these bytes are red 0x8000, green 0x1234, blue 0 and
    // alpha 0x01FF.
    const unsigned char deep[8] = {0x00, 0x80, 0x34, 0x12, 0x00, 0x00, 0xFF, 0x01};
    std::memcpy(d.data, deep, 8);
    d.fGetPixel(0, 0, r, g, b, a);
    EXPECT_EQ(0x80, r);  // high byte of each 16-bit channel
    EXPECT_EQ(0x12, g);
    EXPECT_EQ(0x01, a);
    d.fGetPixelAsFloats(0, 0, fr, fg, fb, fa);
    // 0x8000 is the 16-bit maximum, so red reads exactly 1.
    EXPECT_EQ(1.0f, fr);
    EXPECT_EQ(0x1234 * std::ldexp(1.0f, -15), fg);

    // Positions outside the map read as zeros instead of past the buffer.
    m.fGetPixelAsFloats(2, 0, fr, fg, fb, fa);
    EXPECT_EQ(0.0f, fr + fg + fb + fa);
    m.fGetPixelAsFloats(4, fr, fg, fb, fa);
    EXPECT_EQ(0.0f, fr + fg + fb + fa);
    m.fGetPixel(-1, 0, r, g, b, a);
    EXPECT_EQ(0, r + g + b + a);
}

TEST(ImageMap, BilinearSample)
{
    CVornImageMap m;
    m.fAllocMem(3, 2);
    // Red: row 0 = 0, 30, 60; row 1 = 90, 120, 150. Green constant 200.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) {
            unsigned char* p = px(m, row, col);
            p[0] = static_cast<unsigned char>(90 * row + 30 * col);
            p[1] = 200, p[2] = 0, p[3] = 255;
        }
    auto red = [](int v) { return static_cast<float>(v) * (1.0f / 255.0f); };
    float r, g, b, a;

    // At (0.5, 0.5) all four neighbours weigh 0.25, so the sample is their mean.
    m.fGetPixelAsFloats(0.5f, 0.5f, r, g, b, a);  // mean of the top-left 2 x 2
    EXPECT_FLOAT_EQ((red(0) + red(30) + red(90) + red(120)) / 4.0f, r);
    EXPECT_FLOAT_EQ(red(200), g);

    // At the last row and column there is no neighbour beyond, and the stored value comes back
    // exactly.
    m.fGetPixelAsFloats(1.0f, 2.0f, r, g, b, a);  // last pixel exactly
    EXPECT_EQ(red(150), r);
    EXPECT_EQ(1.0f, a);

    m.fGetPixelAsFloats(0.25f, 2.0f, r, g, b, a);  // rows 0 and 1 of the last column only
    // The column fraction is 0, so only the last column is blended between its two rows. The exact
    // comparison fixes the form lo + (hi - lo) * t: 60 + 90 * 0.25 = 82.5, over 255.
    EXPECT_EQ(red(60) + (red(150) - red(60)) * 0.25f, r);

    // The same rule on a host view of the same pixels.
    PF_Pixel host[6];
    for (int i = 0; i < 6; ++i) {
        const unsigned char* p = m.data + i * 4;
        // The host pixel lists alpha first, then red, green and blue. The map's RGBA bytes are
        // reordered into it.
        host[i] = PF_Pixel{p[3], p[0], p[1], p[2]};
    }
    // The fields are the pixels, the bytes per row (12), the width (3) and the height (2).
    PF_LayerDef ld{host, 3 * 4, 3, 2, 0};
    CAEImageMap view(ld);
    view.fSetBitsPerChannel(8);
    float vr, vg, vb, va;
    // The view must match the map exactly at whole and fractional positions alike.
    for (float row : {0.0f, 0.3f, 0.5f, 1.0f})
        for (float col : {0.0f, 0.7f, 1.5f, 2.0f}) {
            m.fGetPixelAsFloats(row, col, r, g, b, a);
            view.fGetPixelAsFloats(row, col, vr, vg, vb, va);
            EXPECT_EQ(r, vr);
            EXPECT_EQ(a, va);
        }

    // Positions beyond the map, and NaN, are held at its edge.
    m.fGetPixelAsFloats(-3.0f, 9.0f, r, g, b, a);
    EXPECT_EQ(red(60), r);
    m.fGetPixelAsFloats(std::numeric_limits<float>::quiet_NaN(), 5.5f, r, g, b, a);
    EXPECT_EQ(red(60), r);
    CVornImageMap empty;
    empty.fGetPixelAsFloats(0.5f, 0.5f, r, g, b, a);
    EXPECT_EQ(0.0f, r);
}

TEST(ImageView, ReadsTheHostLayerByItsOwnStride)
{
    // Two rows of two pixels, each row padded to three pixels.
    PF_Pixel host[6] = {{255, 0, 128, 255}, {1, 2, 3, 4},     {7, 7, 7, 7},
                        {50, 60, 70, 80},   {90, 100, 110, 120}, {7, 7, 7, 7}};
    // Rows are 12 bytes apart but only two pixels wide. Row 1 therefore starts at host[3], and
    // host[2] and host[5] are padding that is never read.
    PF_LayerDef ld{host, 3 * 4, 2, 2, 0};
    CAEImageMap view(ld);
    view.fSetBitsPerChannel(8);
    // The view owns no buffer of its own, so data is null and bytesPerPixel is 0. Its last row and
    // column, as floats, are height - 1 and width - 1.
    EXPECT_EQ(nullptr, view.data);
    EXPECT_EQ(0, view.bytesPerPixel);
    EXPECT_EQ(1.0f, view.lastRowF);
    EXPECT_EQ(1.0f, view.lastColF);

    float r, g, b, a;
    // host[0] is {255, 0, 128, 255} in alpha, red, green, blue order, so red is 0 and blue and
    // alpha are 1.
    view.fGetPixelAsFloats(0, 0, r, g, b, a);
    EXPECT_EQ(0.0f, r);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, g);
    EXPECT_EQ(1.0f, b);
    EXPECT_EQ(1.0f, a);

    int ir, ig, ib, ia;
    // Row 1, column 0 is host[3]: its alpha field is 50 and its red field is 60.
    view.fGetPixel(1, 0, ir, ig, ib, ia);
    EXPECT_EQ(60, ir);
    EXPECT_EQ(50, ia);
    // The index is counted in pixels of the width, not of the stride: 3 = 1 * 2 + 1 addresses
    // host[4].
    view.fGetPixelAsFloats(3, r, g, b, a);  // row 1, col 1
    EXPECT_EQ(100.0f * view.invMaxValue, r);

    // Writes and clearing leave the host's pixels alone.
    std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(host),
                                      reinterpret_cast<unsigned char*>(host) + sizeof host);
    view.fSetPixel(0, 0, 9);
    view.fSetPixelFromFloats(0, 0, 1, 1, 1, 1);
    view.fAddAlphaAsFloats(1, 1, 0, 0, 0, 1);
    view.fZeroOutMap();
    EXPECT_EQ(0, std::memcmp(before.data(), host, sizeof host));

    // A layer without pixels reads as zeros.
    PF_LayerDef none{nullptr, 0, 4, 4, 0};
    CAEImageMap nothing(none);
    nothing.fGetPixelAsFloats(1, 1, r, g, b, a);
    EXPECT_EQ(0.0f, r + g + b + a);
}

TEST(ImageView, ChannelDepths)
{
    struct Case {
        int bits, maxValue;
    } cases[] = {{8, 255}, {16, 32768}, {10, 1023}, {1, 1}, {0, 255}, {40, 255}};
    PF_Pixel p{0, 0, 0, 0};
    PF_LayerDef ld{&p, 4, 1, 1, 0};
    for (const Case& c : cases) {
        CAEImageMap view(ld);
        view.fSetBitsPerChannel(c.bits);
        EXPECT_EQ(c.maxValue, view.maxValue) << c.bits;
        EXPECT_EQ(1.0f / static_cast<float>(c.maxValue), view.invMaxValue);
    }

    // The 16-bit host pixel is also ordered alpha, red, green, blue. Alpha 32768 reads as 1.0 and
    // red 16384 as 0.5. The integer reads return high bytes: blue 0x1234 gives 0x12 and alpha
    // gives 0x80.
    HostPixel16 deep[2] = {{32768, 16384, 0, 0x1234}, {0, 0, 0, 0}};
    PF_LayerDef ld16{reinterpret_cast<PF_Pixel*>(deep), 2 * 8, 2, 1, 0};
    CAEImageMap view(ld16);
    view.fSetBitsPerChannel(16);
    float r, g, b, a;
    view.fGetPixelAsFloats(0, 0, r, g, b, a);
    EXPECT_EQ(0.5f, r);
    EXPECT_EQ(1.0f, a);
    int ir, ig, ib, ia;
    view.fGetPixel(0, 0, ir, ig, ib, ia);
    EXPECT_EQ(0x12, ib);
    EXPECT_EQ(0x80, ia);
}

TEST(ImageMap, IntToFloatTable)
{
    // The table maps each index from 0 to 303 to the same value as a float.
    for (int i = 0; i < 304; ++i)
        ASSERT_EQ(static_cast<float>(i), IntToFloatArray[i]);
}

}  // namespace
