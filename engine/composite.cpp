#include "engine/composite.h"
#include "engine/cpu.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include <emmintrin.h>

// The blend reads every channel as value / maximum in double precision:
// under it a source of full alpha at opacity 1 gives back its own bytes, and
// every listed case holds. Bytes take their quotients from a table of
// b / 255.0, which holds the very same doubles; a multiply by 1 / 255.0 would
// not.

namespace {

// One pixel's four channels in the order red, green, blue, alpha.
struct Channels {
    unsigned int r, g, b, a;
};

inline unsigned int read16(const unsigned char* p) { return p[0] | (static_cast<unsigned int>(p[1]) << 8); }

struct ByteQuotients {
    double v[256];
    ByteQuotients()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = i / 255.0;
    }
};

const double* byteQuotients()
{
    static const ByteQuotients table;
    return table.v;
}

// 8 bits a channel: own maps red, green, blue, alpha bytes; host PF_Pixel.
struct Depth8 {
    static constexpr size_t ownBytes = 4;
    static constexpr double max = 255.0;
    const double* q = byteQuotients();

    double quotient(unsigned int v) const { return q[v]; }
    static Channels own(const unsigned char* p) { return {p[0], p[1], p[2], p[3]}; }
    static const unsigned char* hostRow(const PF_LayerDef& l, int row)
    {
        return reinterpret_cast<const unsigned char*>(l.data + static_cast<ptrdiff_t>(row) * (l.rowbytes / 4));
    }
    static Channels host(const unsigned char* row, int col)
    {
        const PF_Pixel& px = reinterpret_cast<const PF_Pixel*>(row)[col];
        return {px.red, px.green, px.blue, px.alpha};
    }
    static void put(unsigned char* row, int col, const Channels& c)
    {
        reinterpret_cast<PF_Pixel*>(row)[col] =
            PF_Pixel{static_cast<uint8_t>(c.a & 0xFFu), static_cast<uint8_t>(c.r & 0xFFu),
                     static_cast<uint8_t>(c.g & 0xFFu), static_cast<uint8_t>(c.b & 0xFFu)};
    }
};

// 16 bits a channel, 0..32768: own maps low byte first; host HostPixel16.
struct Depth16 {
    static constexpr size_t ownBytes = 8;
    static constexpr double max = 32768.0;

    static double quotient(unsigned int v) { return v / max; }
    static Channels own(const unsigned char* p) { return {read16(p), read16(p + 2), read16(p + 4), read16(p + 6)}; }
    static const unsigned char* hostRow(const PF_LayerDef& l, int row)
    {
        return reinterpret_cast<const unsigned char*>(l.data) + static_cast<ptrdiff_t>(row) * (l.rowbytes / 8) * 8;
    }
    static Channels host(const unsigned char* row, int col)
    {
        HostPixel16 px;
        std::memcpy(&px, row + static_cast<size_t>(col) * 8, sizeof px);
        return {px.red, px.green, px.blue, px.alpha};
    }
    static void put(unsigned char* row, int col, const Channels& c)
    {
        const HostPixel16 px{static_cast<uint16_t>(c.a & 0xFFFFu), static_cast<uint16_t>(c.r & 0xFFFFu),
                             static_cast<uint16_t>(c.g & 0xFFFFu), static_cast<uint16_t>(c.b & 0xFFFFu)};
        std::memcpy(row + static_cast<size_t>(col) * 8, &px, sizeof px);
    }
};

inline double blendMode(CompositeType mode, double S, double L)
{
    switch (mode) {
    case compositeAdd: {
        const double s = S + L;
        return s < 1.0 ? s : 1.0;
    }
    case compositeDifference:
        return S > L ? S - L : L - S;
    case compositeMultiply:
        return S * L;
    default:
        return S;
    }
}

inline int minInt(int a, int b) { return a < b ? a : b; }

inline unsigned int truncated(double v) { return static_cast<unsigned int>(imageTrunc(v)); }

// With the opacity in 0..1 every blended value is finite and a few times max
// at most (quotients of 16-bit values reach 2), far inside the int range, so
// the plain conversion gives what imageTrunc gives.
template <bool Bounded>
inline unsigned int truncatedAs(double v)
{
    return Bounded ? static_cast<unsigned int>(static_cast<int>(v)) : truncated(v);
}

struct Area {
    int rows, cols;            // written part of the output
    int layerRows, layerCols;  // readable part of the layer
};

// Own byte pixels to host pixels: the own RGBA word rotated by one byte is
// the host's ARGB. A plain loop, so that it is vectorised: one body, built
// for AVX2 and for the baseline.
inline __attribute__((always_inline)) void rotateWordsBody(const unsigned char* s, unsigned char* o, int n)
{
    for (int i = 0; i < n; ++i) {
        uint32_t w;
        std::memcpy(&w, s + static_cast<size_t>(i) * 4, 4);
        w = (w << 8) | (w >> 24);
        std::memcpy(o + static_cast<size_t>(i) * 4, &w, 4);
    }
}

FX_TARGET_AVX2 void rotateWordsAvx2(const unsigned char* s, unsigned char* o, int n) { rotateWordsBody(s, o, n); }
void rotateWordsBaseline(const unsigned char* s, unsigned char* o, int n) { rotateWordsBody(s, o, n); }

using RotateWords = void (*)(const unsigned char*, unsigned char*, int);

RotateWords rotateWordsForm() { return cpuHasAvx2() ? rotateWordsAvx2 : rotateWordsBaseline; }

// Opacity 1 without a mask, when the quotient times 255 gives every byte
// back: a source pixel of alpha 255 is then written as it is. Writes the
// pixels from x on in whole eights of alpha 255 and returns the first column
// after them.
inline int copyOpaqueRun(RotateWords rotateWords, const unsigned char* s, PF_Pixel* o, int x, int cols)
{
    int end = x;
    const __m128i full = _mm_set1_epi32(255);
    for (; end + 8 <= cols; end += 8) {
        const __m128i* p = reinterpret_cast<const __m128i*>(s + static_cast<size_t>(end) * 4);
        const __m128i both = _mm_and_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(both, 24), full)) != 0xFFFF)
            break;
    }
    rotateWords(s + static_cast<size_t>(x) * 4, reinterpret_cast<unsigned char*>(o + x), end - x);
    return end;
}

// Bytes at weight a = 0 (a source alpha, mask or opacity of 0): the blend
// is then the layer alone, trunc(q[l] * q[la] * 255) for each colour byte l
// and trunc((1 - (1 - q[la])) * 255) for the alpha, whatever the mode, as the
// source term is an exact 0 and the layer's weight an exact 1. Worked out
// once for every layer byte and alpha.
struct LayerAlone {
    unsigned char colour[256][256];  // [layer alpha][layer byte]
    unsigned char alpha[256];
    bool opaquePasses;  // at layer alpha 255 every byte and the alpha come back as they are

    LayerAlone()
    {
        const double* q = byteQuotients();
        for (int la = 0; la < 256; ++la) {
            for (int v = 0; v < 256; ++v)
                colour[la][v] = static_cast<unsigned char>(truncated(q[v] * q[la] * 255.0) & 0xFFu);
            alpha[la] = static_cast<unsigned char>(truncated((1.0 - (1.0 - q[la]) * 1.0) * 255.0) & 0xFFu);
        }
        opaquePasses = alpha[255] == 255;
        for (int v = 0; v < 256; ++v)
            opaquePasses = opaquePasses && colour[255][v] == v;
    }
};

const LayerAlone& layerAlone()
{
    static const LayerAlone table;
    return table;
}

// Pixels at weight 0 over an opaque layer, four at a time, when the layer
// passes through such a blend unchanged: writes the layer pixels and returns
// the first column from x on, below end, that is not part of such a run of
// four. zeroWeight tells whether every pixel has weight 0 already (opacity
// 0); otherwise a source alpha 0, or a mask red 0 when m is given, gives it.
inline int layerPassRun(const unsigned char* s, const unsigned char* m, const unsigned char* l, PF_Pixel* o,
                        int x, int end, bool zeroWeight)
{
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= end; x += 4) {
        const __m128i lay = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + static_cast<size_t>(x) * 4));
        // Host pixels hold the alpha in their first byte.
        __m128i ok = _mm_cmpeq_epi32(_mm_and_si128(lay, low), low);
        if (!zeroWeight) {
            const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + static_cast<size_t>(x) * 4));
            __m128i weightless = _mm_cmpeq_epi32(_mm_srli_epi32(src, 24), zero);
            if (m) {
                const __m128i mk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + static_cast<size_t>(x) * 4));
                weightless = _mm_or_si128(weightless, _mm_cmpeq_epi32(_mm_and_si128(mk, low), zero));
            }
            ok = _mm_and_si128(ok, weightless);
        }
        if (_mm_movemask_epi8(ok) != 0xFFFF)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), lay);
    }
    return x;
}

// True when the four pixels from x on are an opaque source pixel (under a
// mask red of 255 when m is given) over a layer pixel of alpha 255: each then
// blends at the weight every such pixel shares.
inline bool commonQuad(const unsigned char* s, const unsigned char* m, const unsigned char* l, int x)
{
    const __m128i full = _mm_set1_epi32(0xFF);
    auto at = [x](const unsigned char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + static_cast<size_t>(x) * 4));
    };
    // Own pixels hold the alpha in their last byte, host pixels in their first.
    __m128i ok = _mm_and_si128(_mm_cmpeq_epi32(_mm_srli_epi32(at(s), 24), full),
                               _mm_cmpeq_epi32(_mm_and_si128(at(l), full), full));
    if (m)
        ok = _mm_and_si128(ok, _mm_cmpeq_epi32(_mm_and_si128(at(m), full), full));
    return _mm_movemask_epi8(ok) == 0xFFFF;
}

// The pair-table indices (source byte << 8) | layer byte of the four pixels
// from x on: red, green, blue and a spare at index[4 k ..] for pixel k.
inline void quadPairs(const unsigned char* s, const unsigned char* l, int x, uint16_t index[16])
{
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + static_cast<size_t>(x) * 4));
    // Host ARGB moved down a byte lines up with own RGBA.
    const __m128i lay =
        _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l + static_cast<size_t>(x) * 4)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index), _mm_unpacklo_epi8(lay, src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index + 8), _mm_unpackhi_epi8(lay, src));
}

// What every row of one composite shares, found once.
struct Job {
    Area area;
    PF_LayerDef* out;
    const PF_LayerDef* layer;
    const CImageMap* mask;  // null when the mask rows come with each row, or without a mask
    int maskBytes = 0;      // 4 or 8 bytes a mask pixel; 0 without a mask
    const unsigned char* maskRow = nullptr;  // of the row being written
    double opa;
    void (*row)(Job&, int, const unsigned char*);
    RotateWords rotateWords = rotateWordsForm();  // chosen once a composite
    // Byte tables (see the blend below).
    const LayerAlone* alone = nullptr;
    bool layerPasses = false, zeroOpacity = false, passOpaque = false;
    double common = 0.0, commonKeep = 0.0;
    unsigned int commonAlpha = 0;
    // (source byte << 8) | layer byte: 0x100 | the colour byte once worked out,
    // 0 before; made on the first pixel that needs it.
    std::vector<uint16_t> pairs;
};

template <class D>
void copyRow(Job& j, int y, const unsigned char* s)
{
    unsigned char* o = const_cast<unsigned char*>(D::hostRow(*j.out, y));
    if (std::is_same<D, Depth8>::value) {
        j.rotateWords(s, o, j.area.cols);
        return;
    }
    for (int x = 0; x < j.area.cols; ++x, s += D::ownBytes)
        D::put(o, x, D::own(s));
}

// The blend for one depth, mode and mask choice, so the inner loop carries
// no branches on them. Mask is Depth8 or Depth16 for the mask's depth, or void.
template <class D, CompositeType Mode, class Mask, bool Bounded>
struct Blend {
    static constexpr bool masked = !std::is_void<Mask>::value;
    using MaskDepth = typename std::conditional<masked, Mask, Depth8>::type;
    // Bytes at an opacity in 0..1 have results of their own in tables: the
    // layer alone at weight 0, and by (source, layer) byte pairs for opaque
    // layer pixels at the weight an opaque source has without a mask or
    // under a full one, which most pixels share.
    static constexpr bool byteTables = std::is_same<D, Depth8>::value && Bounded;

    // One channel's blend of source value s over layer value l (both raw).
    static unsigned int channel(const D& depth, unsigned int s, unsigned int l, double la, double a, double keep)
    {
        const double L = depth.quotient(l) * la;
        return truncatedAs<Bounded>((blendMode(Mode, depth.quotient(s), L) * a + L * keep) * D::max);
    }

    static void start(Job& j)
    {
        const D depth;
        const MaskDepth maskDepth;
        j.row = &row;
        j.alone = byteTables ? &layerAlone() : nullptr;
        j.layerPasses = byteTables && j.alone->opaquePasses;
        j.zeroOpacity = j.opa == 0.0;
        if (byteTables) {
            j.common = depth.quotient(255) * j.opa;
            if (masked)
                j.common = j.common * maskDepth.quotient(255);
            j.commonKeep = 1.0 - j.common;
            j.commonAlpha = truncatedAs<Bounded>((1.0 - (1.0 - depth.quotient(255)) * j.commonKeep) * D::max);
        }
        j.passOpaque = false;
        if constexpr (std::is_same<D, Depth8>::value && Mode == compositeNormal && !masked) {
            j.passOpaque = j.opa == 1.0;
            for (unsigned int v = 0; v < 256 && j.passOpaque; ++v)
                j.passOpaque = truncated(depth.quotient(v) * 255.0) == v;
        }
    }

    static void row(Job& j, int y, const unsigned char* s)
    {
        const D depth;
        const MaskDepth maskDepth;
        const Area& area = j.area;
        const double opa = j.opa;
        const LayerAlone* alone = j.alone;
        // The runs read a mask's red as its first byte: 8-bit masks only.
        const bool runs = j.layerPasses && (!masked || std::is_same<MaskDepth, Depth8>::value);
        // Fours at the shared weight go to the pair table directly; a weight
        // of 0 has its own table.
        const bool quads = byteTables && j.common != 0.0 && (!masked || std::is_same<MaskDepth, Depth8>::value);
        const double opaqueLayer = depth.quotient(255);
        auto pairAt = [&](unsigned int index) {
            uint16_t& slot = j.pairs[index];
            if (!slot)
                slot = static_cast<uint16_t>(
                    0x100u | (channel(depth, index >> 8, index & 0xFFu, opaqueLayer, j.common, j.commonKeep) & 0xFFu));
            return slot & 0xFFu;
        };
        auto pair = [&](unsigned int sv, unsigned int lv) { return pairAt((sv << 8) | lv); };

        const unsigned char* m = masked ? j.maskRow : nullptr;
        unsigned char* o = const_cast<unsigned char*>(D::hostRow(*j.out, y));
        const unsigned char* l = y < area.layerRows ? D::hostRow(*j.layer, y) : nullptr;
        const int inside = l ? minInt(area.cols, area.layerCols) : 0;
        int nextRun = 0, nextQuad = 0;
        for (int x = 0; x < area.cols; ++x) {
            const unsigned char* sp = s + static_cast<size_t>(x) * D::ownBytes;
            if (j.passOpaque && sp[3] == 255) {
                const int next = copyOpaqueRun(j.rotateWords, s, reinterpret_cast<PF_Pixel*>(o), x, area.cols);
                if (next > x) {
                    x = next - 1;
                    continue;
                }
                D::put(o, x, D::own(sp));
                continue;
            }
            if (runs && x >= nextRun && x + 4 <= inside) {
                const int next = layerPassRun(s, m, l, reinterpret_cast<PF_Pixel*>(o), x, inside, j.zeroOpacity);
                if (next > x) {
                    x = next - 1;
                    continue;
                }
                nextRun = x + 4;  // these four are no run: look again past them
            }
            if (quads && x >= nextQuad && x + 4 <= inside) {
                if (commonQuad(s, m, l, x)) {
                    if (j.pairs.empty())
                        j.pairs.assign(65536, 0);
                    uint16_t index[16];
                    quadPairs(s, l, x, index);
                    for (int k = 0; k < 4; ++k) {
                        const uint16_t* i = index + 4 * k;
                        D::put(o, x + k, Channels{pairAt(i[0]), pairAt(i[1]), pairAt(i[2]), j.commonAlpha});
                    }
                    x += 3;
                    continue;
                }
                nextQuad = x + 4;
            }
            const Channels sc = D::own(sp);
            const Channels lc = x < inside ? D::host(l, x) : Channels{0, 0, 0, 0};
            double a = depth.quotient(sc.a) * opa;
            if (masked)
                a = a * maskDepth.quotient(MaskDepth::own(m + static_cast<size_t>(x) * MaskDepth::ownBytes).r);
            Channels result;
            if (byteTables && a == 0.0) {
                const unsigned char* row = alone->colour[lc.a];
                result = Channels{row[lc.r], row[lc.g], row[lc.b], alone->alpha[lc.a]};
            } else if (byteTables && a == j.common && lc.a == 255) {
                if (j.pairs.empty())
                    j.pairs.assign(65536, 0);
                result = Channels{pair(sc.r, lc.r), pair(sc.g, lc.g), pair(sc.b, lc.b), j.commonAlpha};
            } else {
                const double la = depth.quotient(lc.a);
                const double keep = 1.0 - a;
                result.r = channel(depth, sc.r, lc.r, la, a, keep);
                result.g = channel(depth, sc.g, lc.g, la, a, keep);
                result.b = channel(depth, sc.b, lc.b, la, a, keep);
                result.a = truncatedAs<Bounded>((1.0 - (1.0 - la) * keep) * D::max);
            }
            D::put(o, x, result);
        }
    }
};

template <class D, class Mask, bool Bounded>
void startBlend(Job& j, CompositeType mode)
{
    switch (mode) {
    case compositeAdd: Blend<D, compositeAdd, Mask, Bounded>::start(j); break;
    case compositeDifference: Blend<D, compositeDifference, Mask, Bounded>::start(j); break;
    case compositeMultiply: Blend<D, compositeMultiply, Mask, Bounded>::start(j); break;
    default: Blend<D, compositeNormal, Mask, Bounded>::start(j); break;
    }
}

template <class D, class Mask>
void startBlend(Job& j, CompositeType mode)
{
    if (j.opa >= 0.0 && j.opa <= 1.0)
        startBlend<D, Mask, true>(j, mode);
    else
        startBlend<D, Mask, false>(j, mode);
}

template <class D>
void start(Job& j, long compose, CompositeType mode)
{
    if (compose == 0)
        j.row = &copyRow<D>;
    else if (!j.maskBytes)
        startBlend<D, void>(j, mode);
    else if (j.maskBytes == 8)
        startBlend<D, Depth16>(j, mode);
    else
        startBlend<D, Depth8>(j, mode);
}

}  // namespace

struct CompositeRows::Impl : Job {};

CompositeRows::CompositeRows(int width, int height, int bytesPerPixel, CImageMap* mask, PF_LayerDef* out,
                             PF_LayerDef& layer, long compose, CompositeType mode, float opacity, bool deep16)
{
    // A mask of another size than the source is not one: ignore it.
    if (mask && (!mask->data || mask->width < width || mask->height < height ||
                 (mask->bytesPerPixel != 4 && mask->bytesPerPixel != 8)))
        mask = nullptr;
    setUp(width, height, bytesPerPixel, mask, mask ? mask->bytesPerPixel : 0, out, layer, compose, mode, opacity,
          deep16);
}

CompositeRows::CompositeRows(int width, int height, int bytesPerPixel, int maskBytesPerPixel, PF_LayerDef* out,
                             PF_LayerDef& layer, long compose, CompositeType mode, float opacity, bool deep16)
{
    setUp(width, height, bytesPerPixel, nullptr,
          maskBytesPerPixel == 4 || maskBytesPerPixel == 8 ? maskBytesPerPixel : 0, out, layer, compose, mode,
          opacity, deep16);
}

void CompositeRows::setUp(int width, int height, int bytesPerPixel, const CImageMap* mask, int maskBytes,
                          PF_LayerDef* out, PF_LayerDef& layer, long compose, CompositeType mode, float opacity,
                          bool deep16)
{
    // Nowhere to write; a source of the other depth would be read past its end.
    if (!out || !out->data || bytesPerPixel != (deep16 ? 8 : 4))
        return;

    job_.reset(new Impl);
    Job& j = *job_;
    // Stay inside the output; outside the layer it blends like transparent black.
    j.area.rows = minInt(height, out->height);
    j.area.cols = minInt(width, out->width);
    j.area.layerRows = layer.data ? layer.height : 0;
    j.area.layerCols = layer.data ? layer.width : 0;
    j.out = out;
    j.layer = &layer;
    j.mask = mask;
    j.maskBytes = maskBytes;
    j.opa = opacity;
    if (deep16)
        start<Depth16>(j, compose, mode);
    else
        start<Depth8>(j, compose, mode);
}

CompositeRows::~CompositeRows() = default;

int CompositeRows::rows() const { return job_ ? job_->area.rows : 0; }

void CompositeRows::row(int y, const unsigned char* src)
{
    if (!job_ || y < 0 || y >= job_->area.rows)
        return;
    const CImageMap* mask = job_->mask;
    job_->maskRow = mask ? mask->data + static_cast<size_t>(y) * static_cast<size_t>(mask->width) * job_->maskBytes
                         : nullptr;
    job_->row(*job_, y, src);
}

void CompositeRows::row(int y, const unsigned char* src, const unsigned char* maskRow)
{
    if (!job_ || y < 0 || y >= job_->area.rows)
        return;
    job_->maskRow = maskRow;
    job_->row(*job_, y, src);
}

void compositeFcn(CImageMap* src, CImageMap* mask, PF_LayerDef* out, PF_LayerDef& layer,
                  long compose, CompositeType mode, float opacity, bool deep16)
{
    if (!src || !src->data)
        return;
    CompositeRows rows(src->width, src->height, src->bytesPerPixel, mask, out, layer, compose, mode, opacity, deep16);
    const size_t rowBytes = static_cast<size_t>(src->width) * static_cast<size_t>(src->bytesPerPixel);
    for (int y = 0; y < rows.rows(); ++y)
        rows.row(y, src->data + static_cast<size_t>(y) * rowBytes);
}
