#include "effects2d/filters/filters.h"
#include "effects2d/filters/filterutil.h"

#include <cstring>
#include <emmintrin.h>

namespace filters {

bool openFrame(CVornImageMap* src, CVornImageMap* dst, int radius, bool deep, Frame& f)
{
    const int bpp = deep ? 8 : 4;
    if (!src || !dst || src == dst || !src->data || !dst->data || src->bytesPerPixel != bpp ||
        dst->bytesPerPixel != bpp || dst->width != src->width || dst->height != src->height ||
        src->width <= 0 || src->height <= 0)
        return false;
    if (radius <= 0) {
        std::memcpy(dst->data, src->data,
                    static_cast<size_t>(src->width) * static_cast<size_t>(src->height) * bpp);
        return false;
    }
    // A window reaching past the image on both sides holds no more samples.
    const int side = src->width > src->height ? src->width : src->height;
    f.src = src->data;
    f.dst = dst->data;
    f.width = src->width;
    f.height = src->height;
    f.bytesPerPixel = bpp;
    f.deep = deep;
    f.radius = radius < side - 1 ? radius : (side > 1 ? side - 1 : 1);
    return true;
}

void extractKeys(const unsigned char* px, size_t n, int c, uint8_t* keys)
{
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

}  // namespace filters

void insertVal(int* values, int count, int position, int value)
{
    if (!values || position < 0)
        return;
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
        const ptrdiff_t stride = ld.rowbytes >> 2;
        unsigned char* out = map.data;
        // Host ARGB to own RGBA: the same (little-endian) word rotated by one byte.
        for (int j = 0; j < h; ++j) {
            const PF_Pixel* row = ld.data + stride * j;
            for (int i = 0; i < w; ++i, out += 4) {
                uint32_t v;
                std::memcpy(&v, row + i, 4);
                v = (v >> 8) | (v << 24);
                std::memcpy(out, &v, 4);
            }
        }
        return;
    }
    map.fAllocMem16(w, h);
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
