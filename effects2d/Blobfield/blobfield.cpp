// Draws up to five merging blobs in the tint colour: the summed field of the
// globs cut at "Cutoff" gives the alpha, anti-aliased by subdividing the
// pixel cells on the boundary at high quality. The map is then optionally
// inverted, softened and copied or composited over the input.
#include "effects2d/Blobfield/field.h"
#include "effects2d/Blobfield/params.h"
#include "effects2d/filters/boxrows.h"
#include "effects2d/frame/frame2d.h"
#include "engine/composite.h"
#include "engine/image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <emmintrin.h>

namespace blobfield {

namespace {

// Entries 0..4 from "Glob 1".."Glob 5"; y is taken over the pixel aspect
// ratio (num / den), the radius scaled by the horizontal downsample.
void setUpGlobs(PF_InData* in_data, PF_ParamDef* params[], float aspectNum, float aspectDen,
                CGlob* entries)
{
    const float downNum = static_cast<float>(in_data->downsample_x.num);
    const float downDen = static_cast<float>(in_data->downsample_x.den);
    for (int k = 0; k < kGlobRows; ++k) {
        const PF_PointDef& centre = params[kGlob1 + 2 * k]->u.td;
        const PF_Fixed radius = params[kGlob1 + 2 * k + 1]->u.fd.value;
        CGlob& e = entries[k];
        e.x = fx2d::fixedToFloat(centre.x_value);
        e.y = fx2d::fixedToFloat(centre.y_value) * aspectDen / aspectNum;
        e.radius = fx2d::fixedToFloat(radius) * downNum / downDen;
        e.radiusSq = e.radius * e.radius;
        e.active = radius != 0;
    }
}

// The cells 1 .. W of a row of corners, closed by the corners top[j - 1],
// top[j], bottom[j - 1] and bottom[j]: four at a time where all their
// corners are inside (or all outside), each by cell(j) otherwise.
template <class Cell>
void cellRow(const float* top, const float* bottom, int W, unsigned char* row, uint32_t insideWord,
             uint32_t outsideWord, Cell cell)
{
    int j = 1;
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    for (; j + 3 <= W; j += 4) {
        const __m128 tl = _mm_loadu_ps(top + j - 1), tr = _mm_loadu_ps(top + j);
        const __m128 bl = _mm_loadu_ps(bottom + j - 1), br = _mm_loadu_ps(bottom + j);
        const __m128 agree = _mm_and_ps(_mm_cmpeq_ps(tl, tr), _mm_and_ps(_mm_cmpeq_ps(tl, bl), _mm_cmpeq_ps(tl, br)));
        const __m128 in = _mm_and_ps(agree, _mm_cmpeq_ps(tl, one)), out = _mm_and_ps(agree, _mm_cmpeq_ps(tl, zero));
        if (_mm_movemask_ps(in) == 0xF || _mm_movemask_ps(out) == 0xF) {
            const __m128i w = _mm_set1_epi32(static_cast<int>(_mm_movemask_ps(in) == 0xF ? insideWord : outsideWord));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + static_cast<size_t>(j - 1) * 4), w);
            continue;
        }
        for (int k = 0; k < 4; ++k)
            cell(j + k);
    }
    for (; j <= W; ++j)
        cell(j);
}

PF_Err render(PF_InData* in_data, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output)
{
    const int W = output->width, H = output->height;
    PF_LayerDef& in = params[0]->u.ld;
    const long compose = params[kCompositing]->u.bd.value;
    // The input is read only when compositing over it.
    if (W <= 0 || H <= 0 || !output->data || (compose && !fx2d::layerCovers(in, W, H)))
        return PF_Err_NONE;

    const float aspectNum = static_cast<float>(in_data->pixel_aspect_ratio.num);
    const float aspectDen = static_cast<float>(in_data->pixel_aspect_ratio.den);
    CGlob entries[kGlobEntries];
    setUpGlobs(in_data, params, aspectNum, aspectDen, entries);
    const PF_Pixel tint = params[kTintColor]->u.cd.value;
    const float red = tint.red / 255.0f, green = tint.green / 255.0f, blue = tint.blue / 255.0f;
    const float cutoff = fx2d::fixedToFloat(params[kCutoff]->u.fd.value);
    const bool invert = params[kInvert]->u.bd.value != 0;
    // Choices 1..4 are the modes 0..3; anything else blends as Normal.
    const int choice = params[kCompositeMode]->u.pd.value;
    const CompositeType mode =
        choice >= 1 && choice <= 4 ? static_cast<CompositeType>(choice - 1) : compositeNormal;

    // Samples span the layer: column 0 at x = 0, the last at about x = W;
    // rows likewise in the aspect-scaled space of the globs' y. A single
    // column or row takes the whole span as its step.
    const float stepX = static_cast<float>(W) / static_cast<float>(std::max(W - 1, 1));
    const float stepY = static_cast<float>(H) * aspectDen / aspectNum /
                        static_cast<float>(std::max(H - 1, 1));
    std::vector<float> xs(static_cast<size_t>(W) + 1);
    xs[0] = 0.0f;
    for (int j = 1; j <= W; ++j)
        xs[j] = xs[j - 1] + stepX;

    // What fSetPixelFromFloats stores, with the colour's bytes found once.
    const unsigned char colour[3] = {fx2d::channelByte(red * 255.0f), fx2d::channelByte(green * 255.0f),
                                     fx2d::channelByte(blue * 255.0f)};
    auto word = [&](float a) {
        return colour[0] | (static_cast<uint32_t>(colour[1]) << 8) | (static_cast<uint32_t>(colour[2]) << 16) |
               (static_cast<uint32_t>(fx2d::channelByte((invert ? 1.0f - a : a) * 255.0f)) << 24);
    };
    // A row's pixels set one at a time or all to one value.
    auto put = [](unsigned char* row, int col, uint32_t v) { std::memcpy(row + static_cast<size_t>(col) * 4, &v, 4); };
    auto fill = [W](unsigned char* row, uint32_t v) {
        for (int col = 0; col < W; ++col)
            std::memcpy(row + static_cast<size_t>(col) * 4, &v, 4);
    };
    // Inside values are 0 or 1: their pixels, found once.
    const uint32_t outsideWord = word(0.0f), insideWord = word(1.0f);

    const RowField field(entries, xs.data(), W + 1);
    std::vector<float> previous(static_cast<size_t>(W) + 1), current(static_cast<size_t>(W) + 1);
    const bool low = in_data->quality == PF_Quality_LO;
    float y = 0.0f;  // of the next sample row
    int corners = 0;  // corner rows done (anti-aliased)
    bool previousFlat = false;
    // Row i of the glob map; the rows are made in order.
    auto makeRow = [&](int i, unsigned char* row) {
        if (low) {
            const bool flat = field.row(y, cutoff, current.data());
            y += stepY;
            if (flat) {
                fill(row, current[0] == 1.0f ? insideWord : outsideWord);
                return;
            }
            for (int j = 0; j < W; ++j)
                put(row, j, current[j] == 1.0f ? insideWord : current[j] == 0.0f ? outsideWord : word(current[j]));
            return;
        }
        // Corners one row and one column beyond the pixels; each corner's
        // inside value is found once and shared by the four cells around it.
        // Corner row i + 1 closes the cells of pixel row i.
        for (; corners <= i + 1; ++corners, y += stepY) {
            const bool flat = field.row(y, cutoff, current.data());
            // Between two rows out of every glob's reach all corners agree.
            if (corners >= 1 && flat && previousFlat) {
                fill(row, current[0] == 1.0f ? insideWord : outsideWord);
                std::swap(previous, current);
                continue;
            }
            previousFlat = flat;
            if (corners >= 1)
                cellRow(previous.data(), current.data(), W, row, insideWord, outsideWord, [&](int j) {
                    const float tl = previous[j - 1], tr = previous[j], bl = current[j - 1], br = current[j];
                    // A cell whose corners agree is covered as its corners say.
                    if (tl == tr && tl == bl && tl == br) {
                        put(row, j - 1, tl == 1.0f ? insideWord : tl == 0.0f ? outsideWord : word(tl));
                        return;
                    }
                    float weight = 0.0f, sum = 0.0f;
                    sumUpArea(0, entries, cutoff, xs[j], xs[j] - stepX, y, y - stepY, tl, tr, bl, br, &weight,
                              &sum);
                    put(row, j - 1, word(sum / weight));
                });
            std::swap(previous, current);
        }
    };

    // "Mix With Original" is registered but not read: the blobs go on at full weight.
    // The map is softened and composited as its rows come, never held whole.
    CompositeRows composite(W, H, 4, nullptr, output, in, compose, mode, 1.0f, false);
    auto take = [&](int i, const unsigned char* row) { composite.row(i, row); };
    filters::softenRows(W, H, params[kSoften]->u.sd.value, makeRow, take);
    return PF_Err_NONE;
}

}  // namespace

}  // namespace blobfield

FX_PLUGIN("Blobfield", blobfield::kRows, blobfield::render)
