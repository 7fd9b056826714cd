/*
 * Implements the guarded Image buffer and the image helpers. Each image is one vector: guard
 * pixels, then height rows of width pixels plus padding, then guard pixels. Every pixel outside
 * the visible area holds one fixed pattern, which guardIntact checks after a render. layer() hands
 * the same memory to a plug-in with rowbytes that include the padding. The file also draws the
 * procedural test card, converts between this byte order and libpng's RGBA through the simplified
 * png_image API, and parses "testcard:WxH" sources.
 */
#include "tools/fxhost/fxhost.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fxhost {

namespace {
// guardIntact compares guard and padding pixels against these exact bytes.
const PF_Pixel kGuard = {0xA5, 0x5A, 0xC3, 0x3C};
}

// Negative sizes clamp to 0 and the guard to at least one pixel, so data() stays inside the buffer
// even for an empty image. Only the visible area is then cleared to transparent black.
Image::Image(int width, int height, int padPixels, int guardPixels)
    : width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height),
      pad_(padPixels < 0 ? 0 : padPixels), guard_(guardPixels < 1 ? 1 : guardPixels)
{
    // For width 4, pad 2, height 3 and guard 16, the area is 18 pixels and the buffer holds 50;
    // pixel (1,0) is at buffer index 16+6.
    const size_t area = static_cast<size_t>(width_ + pad_) * height_;
    buf_.assign(area + 2 * static_cast<size_t>(guard_), kGuard);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            at(y, x) = PF_Pixel{0, 0, 0, 0};
}

// Writes only the visible area, so padding and guards keep their pattern.
void Image::fill(PF_Pixel p)
{
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            at(y, x) = p;
}

// Walks the whole buffer once. The first and last guard_ entries are guards. Inside the area, an
// entry is padding when its offset in the row is at least width_: with width 4 and pad 2, offsets
// 4 and 5 of every row.
bool Image::guardIntact() const
{
    const size_t stride = static_cast<size_t>(width_ + pad_);
    for (size_t i = 0; i < buf_.size(); ++i) {
        const bool inGuard = i < static_cast<size_t>(guard_) || i >= buf_.size() - guard_;
        bool inPad = false;
        if (!inGuard && pad_ > 0)
            inPad = (i - guard_) % stride >= static_cast<size_t>(width_);
        if ((inGuard || inPad) && buf_[i] != kGuard)
            return false;
    }
    return true;
}

// rowbytes includes padding, so rows must be stepped by rowbytes, not width*4. Every other field
// of the record stays zero.
PF_LayerDef Image::layer()
{
    PF_LayerDef l;
    std::memset(&l, 0, sizeof l);
    l.data = nullData ? nullptr : data();
    l.rowbytes = rowbytes();
    l.width = width_;
    l.height = height_;
    return l;
}

// Compares only visible pixels, so two images with different padding or guards can still match.
bool Image::samePixels(const Image& o) const
{
    if (o.width_ != width_ || o.height_ != height_)
        return false;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (at(y, x) != o.at(y, x))
                return false;
    return true;
}

Image testcard(int width, int height, int padPixels)
{
    Image img(width, height, padPixels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The width>1 test avoids dividing by zero for width 1. For width 640, x 639 gives u
            // 255 and x 320 gives 127.
            const int u = width > 1 ? x * 255 / (width - 1) : 0;
            const int v = height > 1 ? y * 255 / (height - 1) : 0;
            PF_Pixel p = {255, static_cast<uint8_t>(u), static_cast<uint8_t>(v),
                          static_cast<uint8_t>(255 - (u + v) / 2)};
            // A white disc, a dark bar, a grey checker band and a transparent corner.
            const double cx = width * 0.3, cy = height * 0.5, r = std::min(width, height) * 0.22;
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
                p = PF_Pixel{255, 240, 240, 230};
            if (x > width * 0.6 && x < width * 0.85 && y > height * 0.2 && y < height * 0.35)
                p = PF_Pixel{255, 20, 30, 60};
            // A checker of 8-pixel squares fills the bottom fifth.
            if (y > height * 0.8 && ((x / 8 + y / 8) & 1))
                p = PF_Pixel{255, 128, 128, 128};
            // Alpha is applied last, so it also covers any shape in the top-right strip.
            if (x > width * 0.85 && y < height * 0.15)
                p.alpha = 0;
            else if (x > width * 0.85 && y < height * 0.3)
                p.alpha = 128;
            img.at(y, x) = p;
        }
    }
    return img;
}

// Repacks the visible pixels into tightly packed R,G,B,A bytes, dropping padding. A row stride of
// 0 tells libpng the rows are packed.
bool writePng(const std::string& path, const Image& img, std::string* err)
{
    if (img.width() <= 0 || img.height() <= 0) {
        if (err) *err = "cannot write an empty image";
        return false;
    }
    png_image pi;
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    pi.width = img.width();
    pi.height = img.height();
    pi.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(static_cast<size_t>(img.width()) * img.height() * 4);
    size_t i = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const PF_Pixel& p = img.at(y, x);
            rgba[i++] = p.red;
            rgba[i++] = p.green;
            rgba[i++] = p.blue;
            rgba[i++] = p.alpha;
        }
    if (!png_image_write_to_file(&pi, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        if (err) *err = std::string("cannot write ") + path + ": " + pi.message;
        return false;
    }
    return true;
}

// libpng converts any PNG to 8-bit RGBA, and each pixel is then reordered into alpha, red, green,
// blue. img is replaced only on success, with no padding and the default guard.
bool readPng(const std::string& path, Image& img, std::string* err)
{
    png_image pi;
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) {
        if (err) *err = std::string("cannot read ") + path + ": " + pi.message;
        return false;
    }
    pi.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(pi));
    if (!png_image_finish_read(&pi, nullptr, rgba.data(), 0, nullptr)) {
        if (err) *err = std::string("cannot read ") + path + ": " + pi.message;
        png_image_free(&pi);
        return false;
    }
    Image out(static_cast<int>(pi.width), static_cast<int>(pi.height));
    size_t i = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x, i += 4)
            out.at(y, x) = PF_Pixel{rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]};
    img = out;
    return true;
}

// sscanf must return exactly 2: a trailing character fills tail and makes the count 3, so
// "testcard:64x48px" fails while "testcard:64x48" passes. Sizes of 0 are accepted and give an
// empty image. Any other source is read as a PNG path.
bool loadImage(const std::string& source, Image& img, std::string* err)
{
    if (source.rfind("testcard:", 0) == 0) {
        int w = 0, h = 0;
        char tail = 0;
        if (std::sscanf(source.c_str() + 9, "%dx%d%c", &w, &h, &tail) != 2 || w < 0 || h < 0 ||
            w > 16384 || h > 16384) {
            if (err) *err = "malformed test card size: " + source + " (want testcard:WxH)";
            return false;
        }
        img = testcard(w, h);
        return true;
    }
    return readPng(source, img, err);
}

}  // namespace fxhost
