// Surface colour before lighting: flat colour, texel lookup by texture mode,
// and the area-averaged lookup over a pixel's texels.
#include "engine/texture.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <typeinfo>

#include "engine/image.h"

#include <emmintrin.h>

namespace {

void flatColor(vornColor* color, float opacity, const objct* object) {
    const Surface_info* surface = object->surface;
    if (surface) {
        color->r = surface->color.r;
        color->g = surface->color.g;
        color->b = surface->color.b;
    } else {
        color->r = color->g = color->b = 0.0f;
    }
    color->a = opacity;
}

bool hasPixels(const CImageMap* map) {
    return map && map->width > 0 && map->height > 0;
}

// A texel position clamped into 0..last. No rounding; NaN counts as below.
float clampPosition(float value, int lastIndex) {
    if (!(value >= 0.0f)) return 0.0f;
    float last = static_cast<float>(lastIndex);
    return value < last ? value : last;
}

// map as an 8-bit host layer with pixels, to be read in place; else null.
const CAEImageMap* hostLayer8(CImageMap* map) {
    if (typeid(*map) != typeid(CAEImageMap)) return nullptr;
    const CAEImageMap* view = static_cast<const CAEImageMap*>(map);
    if (view->bitsPerChannel == 16 || !view->layer->data) return nullptr;
    return view;
}

// A host pixel's channels (alpha, red, green, blue) each times inv, as
// fGetPixelAsFloats gives them: a byte is exactly its float.
__m128 texelLanes(const PF_Pixel* data, ptrdiff_t stride, int row, int col, __m128 inv) {
    std::int32_t bytes;
    std::memcpy(&bytes, &data[static_cast<ptrdiff_t>(row) * stride + col], sizeof bytes);
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    return _mm_mul_ps(_mm_cvtepi32_ps(wide), inv);
}

// The bilinear texel at (row, col), both inside the map, of an 8-bit host
// layer read in place, its four channels side by side: each lane takes the
// operations of fGetPixelAsFloats in their order. False for any other map.
bool hostBilinear(CImageMap* map, float row, float col, float out[4]) {
    const CAEImageMap* view = hostLayer8(map);
    if (!view) return false;
    const PF_Pixel* data = view->layer->data;
    const ptrdiff_t stride = view->layer->rowbytes / 4;
    const int row0 = static_cast<int>(row);
    const int col0 = static_cast<int>(col);
    const int row1 = row0 + 1 < map->height - 1 ? row0 + 1 : map->height - 1;
    const int col1 = col0 + 1 < map->width - 1 ? col0 + 1 : map->width - 1;
    const __m128 fr = _mm_set1_ps(row - static_cast<float>(row0));
    const __m128 fc = _mm_set1_ps(col - static_cast<float>(col0));
    const __m128 inv = _mm_set1_ps(view->invMaxValue);
    const __m128 p00 = texelLanes(data, stride, row0, col0, inv);
    const __m128 p01 = texelLanes(data, stride, row0, col1, inv);
    const __m128 p10 = texelLanes(data, stride, row1, col0, inv);
    const __m128 p11 = texelLanes(data, stride, row1, col1, inv);
    const __m128 a = _mm_add_ps(p00, _mm_mul_ps(_mm_sub_ps(p10, p00), fr));
    const __m128 b = _mm_add_ps(p01, _mm_mul_ps(_mm_sub_ps(p11, p01), fr));
    float argb[4];
    _mm_storeu_ps(argb, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fc)));
    out[0] = argb[1];
    out[1] = argb[2];
    out[2] = argb[3];
    out[3] = argb[0];
    return true;
}

// Bilinear texel at (col, row) after clamping; alpha times opacity.
void sampleClamped(vornColor* color, CImageMap* map, float col, float row, float opacity) {
    float c = clampPosition(col, map->width - 1);
    float r = clampPosition(row, map->height - 1);
    float texel[4];
    if (hostBilinear(map, r, c, texel)) {
        color->r = texel[0];
        color->g = texel[1];
        color->b = texel[2];
        color->a = opacity * texel[3];
        return;
    }
    float red, green, blue, alpha;
    map->fGetPixelAsFloats(r, c, red, green, blue, alpha);
    color->r = red;
    color->g = green;
    color->b = blue;
    color->a = opacity * alpha;
}

// trunc(x) for a texel index, with x kept where the conversion is defined
// (beyond -1 .. limit + 1 only the side matters for the box clamp).
int truncIndex(float x, int limit) {
    if (x != x) return 0;
    float lo = -1.0f;
    float hi = static_cast<float>(limit) + 1.0f;
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    return static_cast<int>(x);
}

int clampInt(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The sums of the texels in columns c0..c1, rows r0..r1 (inside the map),
// column by column, of an 8-bit host layer read in place: each channel is
// its byte times invMaxValue and each sum starts at 0 and takes the texels
// in the same order, as through fGetPixelAsFloats. False for any other map.
bool sumHostTexels(CImageMap* map, int c0, int c1, int r0, int r1, float sum[4]) {
    const CAEImageMap* view = hostLayer8(map);
    if (!view) return false;
    const PF_Pixel* data = view->layer->data;
    const ptrdiff_t stride = view->layer->rowbytes / 4;
    // Four channels side by side: a product and a sum per lane round as the
    // one-channel forms do.
    const __m128 inv = _mm_set1_ps(view->invMaxValue);
    __m128 acc = _mm_setzero_ps();  // alpha, red, green, blue
    for (int c = c0; c <= c1; ++c)
        for (int r = r0; r <= r1; ++r) acc = _mm_add_ps(acc, texelLanes(data, stride, r, c, inv));
    float argb[4];
    _mm_storeu_ps(argb, acc);
    sum[0] = argb[1];
    sum[1] = argb[2];
    sum[2] = argb[3];
    sum[3] = argb[0];
    return true;
}

}  // namespace

void procedural_shader(vornColor* color, float opacity, objct* object, vornPoint* point,
                       vornPoint* normal, Trace_info* topLeft, Trace_info* topRight,
                       Trace_info* bottomLeft, Trace_info* bottomRight) {
    CImageMap* tex = object->texture;
    const int mode = object->texMode;
    if (!hasPixels(tex) || mode < texStandard || mode > texSwappedFlipped + texMinifyOffset) {
        flatColor(color, opacity, object);
        return;
    }

    const float u = object->hitU;
    const float v = object->hitV;
    const float W = tex->widthF;
    const float H = tex->heightF;

    if (mode <= texSwappedFlipped) {
        float col, row;
        switch (mode) {
            case texStandard:          col = u * W;          row = (1.0f - v) * H; break;
            case texFlipped:           col = (1.0f - u) * W; row = (1.0f - v) * H; break;
            case texUpsideDown:        col = u * W;          row = v * H;          break;
            case texUpsideDownFlipped: col = (1.0f - u) * W; row = v * H;          break;
            case texSwappedFlippedAlt: col = (1.0f - v) * W; row = u * H;          break;
            case texSwappedRotated:    col = (1.0f - v) * W; row = (1.0f - u) * H; break;
            case texSwapped:           col = v * W;          row = u * H;          break;
            case texSwappedFlipped:    col = (1.0f - v) * W; row = u * H;          break;
            default:  // 25 and 27 name no lookup
                flatColor(color, opacity, object);
                return;
        }
        sampleClamped(color, tex, col, row, opacity);
        return;
    }

    // Minified codes: the box of the four corners' texels.
    Trace_info* corners[4] = {topLeft, topRight, bottomLeft, bottomRight};
    for (Trace_info* c : corners) {
        if (!c) {
            flatColor(color, opacity, object);
            return;
        }
    }
    float s[4], t[4];
    for (int i = 0; i < 4; ++i) {
        const float cu = corners[i]->hitU;
        const float cv = corners[i]->hitV;
        switch (mode - texMinifyOffset) {
            case texStandard:          s[i] = cu;        t[i] = cv;        break;
            case texFlipped:           s[i] = 1.0f - cu; t[i] = cv;        break;
            case texUpsideDown:        s[i] = cu;        t[i] = 1.0f - cv; break;
            case texUpsideDownFlipped: s[i] = 1.0f - cu; t[i] = 1.0f - cv; break;
            case texSwappedFlippedAlt: s[i] = 1.0f - cv; t[i] = 1.0f - cu; break;
            case texSwappedRotated:    s[i] = 1.0f - cv; t[i] = cu;        break;
            case texSwapped:           s[i] = cv;        t[i] = 1.0f - cu; break;
            case texSwappedFlipped:    s[i] = cv;        t[i] = cu;        break;
            default:  // 35 and 37 name no lookup
                flatColor(color, opacity, object);
                return;
        }
    }
    calcHiQualityTexMapping(color, tex, point, normal, s[0], t[0], s[1], t[1], s[2], t[2], s[3],
                            t[3]);
}

void calcHiQualityTexMapping(vornColor* color, CImageMap* map, vornPoint* /*point*/,
                             vornPoint* /*normal*/, float s0, float t0, float s1, float t1,
                             float s2, float t2, float s3, float t3) {
    if (!hasPixels(map)) {
        *color = vornColor{0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    const float W = map->widthF;
    const float H = map->heightF;
    const float s[4] = {s0, s1, s2, s3};
    const float t[4] = {t0, t1, t2, t3};
    int cMin = 0, cMax = 0, rMin = 0, rMax = 0;
    for (int i = 0; i < 4; ++i) {
        int c = truncIndex(s[i] * W, map->width);
        int r = truncIndex((1.0f - t[i]) * H, map->height);
        if (i == 0 || c < cMin) cMin = c;
        if (i == 0 || c > cMax) cMax = c;
        if (i == 0 || r < rMin) rMin = r;
        if (i == 0 || r > rMax) rMax = r;
    }
    // Clamped into the map: a box wholly beyond an edge becomes that edge's
    // nearest texels instead of an empty box.
    const int c0 = clampInt(cMin, 0, map->width - 1);
    const int c1 = clampInt(cMax, 0, map->width - 1);
    const int r0 = clampInt(rMin, 0, map->height - 1);
    const int r1 = clampInt(rMax, 0, map->height - 1);

    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const int count = (c1 - c0 + 1) * (r1 - r0 + 1);
    if (!sumHostTexels(map, c0, c1, r0, r1, sum)) {
        for (int c = c0; c <= c1; ++c) {
            for (int r = r0; r <= r1; ++r) {
                float red, green, blue, alpha;
                map->fGetPixelAsFloats(r, c, red, green, blue, alpha);
                sum[0] += red;
                sum[1] += green;
                sum[2] += blue;
                sum[3] += alpha;
            }
        }
    }
    const float sumR = sum[0], sumG = sum[1], sumB = sum[2], sumA = sum[3];
    const float inv = 1.0f / static_cast<float>(count);
    color->r = sumR * inv;
    color->g = sumG * inv;
    color->b = sumB * inv;
    color->a = sumA * inv;
}

bool needToMinify(const Trace_info& topLeft, const Trace_info& topRight,
                  const Trace_info& bottomLeft, const Trace_info& bottomRight,
                  const Options_info& options, const objct& /*object*/) {
    const Trace_info* c[4] = {&topLeft, &topRight, &bottomLeft, &bottomRight};
    if (options.splitOnObjectEdges) {
        for (int i = 1; i < 4; ++i) {
            if (c[i]->objectId != c[0]->objectId) return false;
        }
    }
    for (const Trace_info* x : c) {
        if (x->objectId == -1 || !x->minifiable) return false;
    }
    if (!(fabsf(topLeft.hitU - bottomRight.hitU) <= 0.25f) ||
        !(fabsf(topRight.hitU - bottomLeft.hitU) <= 0.25f) ||
        !(fabsf(topLeft.hitV - bottomRight.hitV) <= 0.25f) ||
        !(fabsf(topRight.hitV - bottomLeft.hitV) <= 0.25f)) {
        return false;
    }
    for (const Trace_info* x : c) {
        if (x->transparent || x->reflective || x->reflectionMapped || x->depth != 0) return false;
    }
    return true;
}

void calcLoQualityTexMapping(vornColor* color, float s, float t, float opacity, CImageMap* map,
                             vornPoint* /*point*/, vornPoint* /*normal*/) {
    if (!hasPixels(map)) {
        *color = vornColor{0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    sampleClamped(color, map, s * map->widthF, (1.0f - t) * map->heightF, opacity);
}
