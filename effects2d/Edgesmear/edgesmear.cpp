// Repeats the row or column a chosen fraction in from one edge over the band
// between it and that edge; every other pixel is copied.
#include "effects2d/Edgesmear/params.h"
#include "engine/fixed.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace edgesmear {

namespace {

inline const PF_Pixel* pixelAt(const PF_LayerDef& l, int row, int col)
{
    return l.data + static_cast<ptrdiff_t>(l.rowbytes >> 2) * row + col;
}

PF_Err render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output)
{
    const int W = output->width, H = output->height;
    const int edge = params[kStreakEdge]->u.pd.value;
    const unsigned int amount = static_cast<unsigned int>(params[kAmount]->u.fd.value);
    const PF_LayerDef& in = params[0]->u.ld;
    if (W <= 0 || H <= 0 || !output->data || !in.data)
        return PF_Err_NONE;

    const bool horizontal = edge == kTop || edge == kBottom;  // a row is repeated
    const int N = horizontal ? H : W;
    CFixed fixed;
    const int k = static_cast<int>(fixed.fMultiply(static_cast<unsigned int>(N - 1) << 16, amount) >> 16);
    int L;
    switch (edge) {
    case kTop: L = k; break;
    case kBottom: L = H - 1 - k; break;
    case kLeft: L = k; break;
    default: L = W - 1 - k; break;
    }

    // Capture the line before writing, so input and output may be one buffer.
    const int len = horizontal ? W : H;
    std::vector<int> red(len), green(len), blue(len), alpha(len);
    for (int i = 0; i < len; ++i) {
        const PF_Pixel* p = horizontal ? pixelAt(in, L, i) : pixelAt(in, i, L);
        red[i] = p->red;
        green[i] = p->green;
        blue[i] = p->blue;
        alpha[i] = p->alpha;
    }

    // Output in plain row order: per row, the band is a run of line pixels and
    // the rest a copy of the input row.
    auto fromLine = [&](int i) {
        return PF_Pixel{static_cast<uint8_t>(alpha[i]), static_cast<uint8_t>(red[i]),
                        static_cast<uint8_t>(green[i]), static_cast<uint8_t>(blue[i])};
    };
    for (int y = 0; y < H; ++y) {
        PF_Pixel* out = output->data + static_cast<ptrdiff_t>(output->rowbytes >> 2) * y;
        const PF_Pixel* src = pixelAt(in, y, 0);
        int bandBegin = 0, bandEnd = 0;  // [bandBegin, bandEnd) of this row is band
        switch (edge) {
        case kTop: bandEnd = y <= L ? W : 0; break;
        case kBottom: bandEnd = y >= L ? W : 0; break;
        case kLeft: bandEnd = L + 1; break;
        default: bandBegin = L; bandEnd = W; break;
        }
        std::memmove(out, src, sizeof(PF_Pixel) * static_cast<size_t>(bandBegin));
        if (horizontal) {
            for (int x = bandBegin; x < bandEnd; ++x)
                out[x] = fromLine(x);
        } else {
            const PF_Pixel p = fromLine(y);
            for (int x = bandBegin; x < bandEnd; ++x)
                out[x] = p;
        }
        std::memmove(out + bandEnd, src + bandEnd, sizeof(PF_Pixel) * static_cast<size_t>(W - bandEnd));
    }
    return PF_Err_NONE;
}

}  // namespace

}  // namespace edgesmear

FX_PLUGIN("Edgesmear", edgesmear::kRows, edgesmear::render)
