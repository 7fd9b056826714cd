// Shared pieces of the window filters: argument checks, channel access and
// the sliding-window extreme along one line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/image.h"

namespace filters {

struct Frame {
    const unsigned char* src;  // null when the rows come from a host layer
    unsigned char* dst;
    const PF_Pixel* layer;     // an 8-bit host layer's first pixel, read as fillTextureMap copies it
    ptrdiff_t layerStride;     // its pixels from one row to the next
    int width;
    int height;
    int bytesPerPixel;  // 4, or 8 when deep
    bool deep;
    int radius;         // at most the larger side of the image less 1; 0 only from openSource or openLayer
};

// The radius a filter works with: 0 for none; a window reaching past the
// image on both sides (side: the larger one) holds no more samples.
int windowRadius(int radius, int side);

// Checks the source map and takes its size, with no destination yet
// (dst null) and a radius of 0 or less as 0. False when it has no pixels or
// another depth.
bool openSource(const CVornImageMap* src, int radius, bool deep, Frame& f);

// The same over the top-left width x height of an 8-bit host layer.
bool openLayer(const PF_LayerDef& layer, int width, int height, int radius, Frame& f);

// Host pixels (alpha, red, green, blue) as own 8-bit ones (red, green, blue,
// alpha).
void hostToOwn(const PF_Pixel* in, unsigned char* out, int n);

// Source row y into out, copied or converted from the layer.
void readRow(const Frame& f, int y, unsigned char* out);

// Checks the maps and the radius. Returns false when the call is done:
// nothing to filter (missing or mismatched maps, which are left alone), or a
// radius of 0 or less, which copies the source. Otherwise the radius is at
// least 1.
bool openFrame(CVornImageMap* src, CVornImageMap* dst, int radius, bool deep, Frame& f);

// Key channel 1..4 as the byte offset of its channel index 0..3; values
// outside 1..4 are taken as the nearest valid channel.
inline int keyIndex(int channel) { return channel < 1 ? 0 : (channel > 4 ? 3 : channel - 1); }

inline size_t pixelOffset(const Frame& f, int row, int col)
{
    return (static_cast<size_t>(row) * static_cast<size_t>(f.width) + static_cast<size_t>(col)) *
           static_cast<size_t>(f.bytesPerPixel);
}

// Channel c (0..3) of the pixel at p: a byte, or a 16-bit value low byte first.
inline unsigned int channelAt(const unsigned char* p, int c, bool deep)
{
    if (deep)
        return p[2 * c] | (static_cast<unsigned int>(p[2 * c + 1]) << 8);
    return p[c];
}

inline void putChannel(unsigned char* p, int c, bool deep, unsigned int v)
{
    if (deep) {
        p[2 * c] = static_cast<unsigned char>(v & 0xFFu);
        p[2 * c + 1] = static_cast<unsigned char>((v >> 8) & 0xFFu);
    } else {
        p[c] = static_cast<unsigned char>(v & 0xFFu);
    }
}

// The byte of channel c (0..3) of n 8-bit pixels from px, into keys[0 .. n - 1].
void extractKeys(const unsigned char* px, size_t n, int c, uint8_t* keys);

// out[i] = the best of in[i - r .. i + r] (clipped to 0 .. n - 1) along a line
// of n values spaced by the strides; better(a, b) says a beats b. queue needs
// room for n indices. Each value enters and leaves the queue once, so the cost
// does not depend on r.
template <class T, class Better>
void slidingBest(const T* in, ptrdiff_t inStride, int n, int r, T* out, ptrdiff_t outStride,
                 int* queue, Better better)
{
    int head = 0, tail = 0, next = 0;
    for (int i = 0; i < n; ++i) {
        const int last = i + r < n - 1 ? i + r : n - 1;
        for (; next <= last; ++next) {
            const T v = in[next * inStride];
            while (tail > head && !better(in[queue[tail - 1] * inStride], v))
                --tail;
            queue[tail++] = next;
        }
        while (queue[head] < i - r)
            ++head;
        out[i * outStride] = in[queue[head] * inStride];
    }
}

}  // namespace filters
