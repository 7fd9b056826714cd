/*
 * Sets up the Frame that the window filters read: openSource and openLayer check a map or a host
 * layer, take its size and clamp the radius through windowRadius, and openFrame adds the
 * destination and ends the call early when there is nothing to filter. The remaining helpers
 * convert host pixels to own byte order, pull one channel out as keys, read one source row from
 * either kind of frame, and copy a whole layer into a map, so readRow on a layer matches what
 * fillTextureMap copies.
 */
#include "effects2d/filters/filters.h"
#include "effects2d/filters/filterutil.h"

#include <cstring>
#include <emmintrin.h>

namespace filters {

int windowRadius(int radius, int side)
{
    // Examples: radius 3 with side 10 stays 3; radius 5 with side 4 becomes 3; with side 1 any
    // positive radius becomes 1, so openFrame never sees a positive radius turn into 0.
    return radius <= 0 ? 0 : (radius < side - 1 ? radius : (side > 1 ? side - 1 : 1));
}

bool openSource(const CVornImageMap* src, int radius, bool deep, Frame& f)
{
    const int bpp = deep ? 8 : 4;
    if (!src || !src->data || src->bytesPerPixel != bpp || src->width <= 0 || src->height <= 0)
        return false;
    const int side = src->width > src->height ? src->width : src->height;
    f.src = src->data;
    f.dst = nullptr;
    f.layer = nullptr;
    f.layerStride = 0;
    f.width = src->width;
    f.height = src->height;
    f.bytesPerPixel = bpp;
    f.deep = deep;
    f.radius = windowRadius(radius, side);
    return true;
}

bool openLayer(const PF_LayerDef& layer, int width, int height, int radius, Frame& f)
{
    if (!layer.data || width <= 0 || height <= 0 || width > layer.width || height > layer.height)
        return false;
    const int side = width > height ? width : height;
    f.src = nullptr;
    f.dst = nullptr;
    f.layer = layer.data;
    // layer points at 4-byte PF_Pixel values, so the byte stride divided by 4 counts pixels per
    // row.
    f.layerStride = layer.rowbytes >> 2;
    f.width = width;
    f.height = height;
    f.bytesPerPixel = 4;
    f.deep = false;
    f.radius = windowRadius(radius, side);
    return true;
}

bool openFrame(CVornImageMap* src, CVornImageMap* dst, int radius, bool deep, Frame& f)
{
    if (!dst || src == dst || !dst->data || !openSource(src, radius, deep, f) ||
        dst->bytesPerPixel != f.bytesPerPixel || dst->width != f.width || dst->height != f.height)
        return false;
    f.dst = dst->data;
    // A radius of 0 copies the source whole and returns false, so the caller stops without running
    // a filter.
    if (f.radius == 0) {
        std::memcpy(f.dst, f.src, static_cast<size_t>(f.width) * static_cast<size_t>(f.height) * f.bytesPerPixel);
        return false;
    }
    return true;
}

void extractKeys(const unsigned char* px, size_t n, int c, uint8_t* keys)
{
    // Each 32-bit pixel read low byte first holds channel c in bits 8c..8c+7; shifting and masking
    // leaves it in the low byte, and since every value is at most 255 the two saturating packs
    // keep it exact, 16 pixels per step.
    const __m128i shift = _mm_cvtsi32_si128(8 * c), low = _mm_set1_epi32(0xFF);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i* p = reinterpret_cast<const __m128i*>(px + 4 * i);
        __m128i q[4];
        for (int g = 0; g < 4; ++g)
            q[g] = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(p + g), shift), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + i),
                         _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3])));
    }
    for (; i < n; ++i)
        keys[i] = px[4 * i + c];
}

void hostToOwn(const PF_Pixel* in, unsigned char* out, int n)
{
    // The same (little-endian) word rotated by one byte.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // Bytes A R G B read as a little-endian word give B<<24 | G<<16 | R<<8 | A; shifting right
        // by 8 and moving A to the top stores the bytes R G B A, four pixels per step.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         _mm_or_si128(_mm_srli_epi32(v, 8), _mm_slli_epi32(v, 24)));
    }
    for (; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        v = (v >> 8) | (v << 24);
        std::memcpy(out + 4 * i, &v, 4);
    }
}

void readRow(const Frame& f, int y, unsigned char* out)
{
    // pixelOffset(f, 1, 0) is one row's bytes, width times bytesPerPixel.
    if (f.src)
        std::memcpy(out, f.src + pixelOffset(f, y, 0), pixelOffset(f, 1, 0));
    else
        hostToOwn(f.layer + f.layerStride * y, out, f.width);
}

}  // namespace filters

void insertVal(int* values, int count, int position, int value)
{
    if (!values || position < 0)
        return;
    // Moving entries from the top down keeps each one from being overwritten before it moves;
    // values[count] is written, hence the extra slot.
    for (int k = count; k > position; --k)
        values[k] = values[k - 1];
    values[position] = value;
}

void fillTextureMap(PF_ParamDef layer, CVornImageMap& map, bool deep, long kind)
{
    const PF_LayerDef& ld = layer.u.ld;
    if (!ld.data)
        return;
    const int w = ld.width > 0 ? ld.width : 0;
    const int h = ld.height > 0 ? ld.height : 0;
    if (kind != 4) {
        // Only the size is taken; a map that holds pixels keeps the size of its buffer.
        if (!map.data) {
            map.width = w;
            map.height = h;
        }
        return;
    }
    if (!deep) {
        map.fAllocMem(w, h);
        for (int j = 0; j < h; ++j)
            filters::hostToOwn(ld.data + (ld.rowbytes >> 2) * static_cast<ptrdiff_t>(j),
                               map.data + static_cast<size_t>(j) * static_cast<size_t>(w) * 4, w);
        return;
    }
    map.fAllocMem16(w, h);
    // Deep host pixels take 8 bytes, so the byte stride divided by 8 counts pixels per row.
    const ptrdiff_t stride = ld.rowbytes >> 3;
    const unsigned char* base = reinterpret_cast<const unsigned char*>(ld.data);
    unsigned char* out = map.data;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i, out += 8) {
            HostPixel16 px;
            std::memcpy(&px, base + (stride * j + i) * 8, sizeof px);
            filters::putChannel(out, 0, true, px.red);
            filters::putChannel(out, 1, true, px.green);
            filters::putChannel(out, 2, true, px.blue);
            filters::putChannel(out, 3, true, px.alpha);
        }
    }
}
