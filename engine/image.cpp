/*
 * Implements both map kinds. Own maps hold a heap buffer of 4 or 8 bytes a pixel, channels in the
 * order red, green, blue, alpha, with 16-bit ones stored low byte first; host views read the
 * layer's pixels in place, as PF_Pixel or HostPixel16, stepping rows by rowbytes. Each accessor
 * checks bounds and a missing buffer, then answers zeros or does nothing. Both kinds sample
 * fractional positions through one bilinear template built on their integer float reader. A view
 * reads as 8 bits until fSetBitsPerChannel gives another depth.
 */
#include "engine/image.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

// The macros expand to 19 blocks of 16 consecutive floats, 0 through 303, so any byte value
// indexes inside the table.
const float IntToFloatArray[304] = {
#define R4(n) float(n), float(n + 1), float(n + 2), float(n + 3)
#define R16(n) R4(n), R4(n + 4), R4(n + 8), R4(n + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112), R16(128), R16(144),
    R16(160), R16(176), R16(192), R16(208), R16(224), R16(240), R16(256), R16(272), R16(288),
#undef R16
#undef R4
};

namespace {

// Little-endian 16-bit read and write, matching the low-byte-first layout of 16-bit own maps
// whatever the host's byte order.
inline unsigned int read16(const unsigned char* p) { return p[0] | (static_cast<unsigned int>(p[1]) << 8); }

inline void write16(unsigned char* p, unsigned int v)
{
    p[0] = static_cast<unsigned char>(v & 0xFFu);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFFu);
}

// Clamps a fractional position into [0, last] so the truncation and the four
// reads stay inside the image; NaN goes to 0.
inline float clampPosition(float v, int size)
{
    // With size 1, last is 0 and every position clamps to row or column 0.
    const float last = static_cast<float>(size - 1);
    if (!(v >= 0.0f))
        return 0.0f;
    return v > last ? last : v;
}

// The bilinear rule shared by both map kinds: down each column, then across.
template <class Map>
void bilinear(Map& m, float row, float col, float& r, float& g, float& b, float& a)
{
    // An empty or unallocated-size map has nothing to sample, so it answers transparent black
    // rather than reading index -1.
    if (m.width <= 0 || m.height <= 0) {
        r = g = b = a = 0.0f;
        return;
    }
    row = clampPosition(row, m.height);
    col = clampPosition(col, m.width);
    const int row0 = static_cast<int>(row);
    const int col0 = static_cast<int>(col);
    // The neighbour is held at the last row or column: in a map of height 4, row 3.0 gives row0 =
    // row1 = 3 and fr = 0.
    const int row1 = row0 + 1 < m.height - 1 ? row0 + 1 : m.height - 1;
    const int col1 = col0 + 1 < m.width - 1 ? col0 + 1 : m.width - 1;
    const float fr = row - static_cast<float>(row0);
    const float fc = col - static_cast<float>(col0);
    float p00[4], p01[4], p10[4], p11[4];
    m.fGetPixelAsFloats(row0, col0, p00[0], p00[1], p00[2], p00[3]);
    m.fGetPixelAsFloats(row0, col1, p01[0], p01[1], p01[2], p01[3]);
    m.fGetPixelAsFloats(row1, col0, p10[0], p10[1], p10[2], p10[3]);
    m.fGetPixelAsFloats(row1, col1, p11[0], p11[1], p11[2], p11[3]);
    float out[4];
    for (int c = 0; c < 4; ++c) {
        // Example: row 2.25 gives fr 0.25, so with p00 = 0.2 and p10 = 0.6 the column value A is
        // 0.2 + 0.4*0.25 = 0.3.
        const float A = p00[c] + (p10[c] - p00[c]) * fr;
        const float B = p01[c] + (p11[c] - p01[c]) * fr;
        out[c] = A + (B - A) * fc;
    }
    r = out[0];
    g = out[1];
    b = out[2];
    a = out[3];
}

inline bool inside(const CImageMap& m, int row, int col)
{
    return row >= 0 && row < m.height && col >= 0 && col < m.width;
}

// Channel values of an own pixel (given by its pixel index) times invMaxValue.
void ownFloats(const CVornImageMap& m, size_t index, float& r, float& g, float& b, float& a)
{
    // Pixel index times bytes per pixel; size_t keeps large maps from overflowing int.
    const unsigned char* p = m.data + index * static_cast<size_t>(m.bytesPerPixel);
    if (m.bytesPerPixel == 8) {
        r = static_cast<float>(read16(p)) * m.invMaxValue;
        g = static_cast<float>(read16(p + 2)) * m.invMaxValue;
        b = static_cast<float>(read16(p + 4)) * m.invMaxValue;
        a = static_cast<float>(read16(p + 6)) * m.invMaxValue;
    } else {
        r = static_cast<float>(p[0]) * m.invMaxValue;
        g = static_cast<float>(p[1]) * m.invMaxValue;
        b = static_cast<float>(p[2]) * m.invMaxValue;
        a = static_cast<float>(p[3]) * m.invMaxValue;
    }
}

}  // namespace

namespace {

// A map's buffer. Every render's maps are fresh memory, and a W x H map at
// 1080p is thousands of pages that each fault in on first touch; buffers of
// 2 MB and more start on a 2 MB boundary and ask the kernel for huge pages,
// so that they fault in a few large pages instead (where the system does
// not give huge pages this changes nothing). Freed with std::free.
unsigned char* mapBuffer(size_t size)
{
    // A 1080p 16-bit map is 1920*1080*8 = 16,588,800 bytes, well over the 2 MB threshold, so it
    // takes the aligned path.
    const size_t kHugePage = size_t(2) << 20;
    void* p = nullptr;
    if (size >= kHugePage) {
        if (posix_memalign(&p, kHugePage, size) != 0)
            throw std::bad_alloc();
        // The advised length is rounded down to whole 2 MB pages: a 5 MB buffer advises its first
        // 4 MB, and its tail stays in ordinary pages.
        madvise(p, size & ~(kHugePage - 1), MADV_HUGEPAGE);
    } else if (!(p = std::malloc(size))) {
        throw std::bad_alloc();
    }
    return static_cast<unsigned char*>(p);
}

}  // namespace

// ---------------------------------------------------------------- own maps

CVornImageMap::~CVornImageMap()
{
    std::free(data);
}

void CVornImageMap::allocate(int w, int h, int bytes)
{
    // Free any earlier buffer first, and keep an empty map if allocation throws.
    std::free(data);
    // Zeroing the size here means a throw from mapBuffer leaves width and height 0, so every
    // accessor treats the map as empty.
    data = nullptr;
    width = height = 0;
    widthF = heightF = 0.0f;
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(bytes) * static_cast<size_t>(h);
    // A zero-sized map still gets one byte, so data is non-null after allocation and only the size
    // checks guard it.
    data = mapBuffer(size > 0 ? size : 1);
    bytesPerPixel = bytes;
    width = w;
    height = h;
    widthF = static_cast<float>(w);
    heightF = static_cast<float>(h);
}

void CVornImageMap::fAllocMem(int w, int h)
{
    allocate(w, h, 4);
    bitsPerChannel = 8;
    maxValue = 255;
    maxValueF = 255.0f;
    invMaxValue = 1.0f / 255.0f;
}

void CVornImageMap::fAllocMem16(int w, int h)
{
    allocate(w, h, 8);
    bitsPerChannel = 16;
    // Full scale is 32768, not 65535; fSetPixelFromFloats and fAddAlphaAsFloats scale by it and
    // readers divide by it.
    maxValue = 32768;
    maxValueF = 32768.0f;
    invMaxValue = 1.0f / 32768.0f;
}

void CVornImageMap::fSetPixel(int col, int row, unsigned char v)
{
    if (!data || !inside(*this, row, col))
        return;
    unsigned char* p = data + (static_cast<size_t>(row) * width + col) * bytesPerPixel;
    // Writes v into every byte of the pixel, so in a 16-bit map each channel becomes v*257.
    std::memset(p, v, static_cast<size_t>(bytesPerPixel));
}

void CVornImageMap::fSetPixelFromFloats(int row, int col, float r, float g, float b, float a)
{
    if (!data || !inside(*this, row, col))
        return;
    unsigned char* p = data + (static_cast<size_t>(row) * width + col) * bytesPerPixel;
    const float ch[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c) {
        // Scales to the channel range and truncates: 0.5 in an 8-bit map gives 127.5, stored as
        // 127.
        const unsigned int v = static_cast<unsigned int>(imageTrunc(ch[c] * maxValueF));
        if (bytesPerPixel == 8)
            write16(p + 2 * c, v & 0xFFFFu);
        else
            p[c] = static_cast<unsigned char>(v & 0xFFu);
    }
}

void CVornImageMap::fGetPixel(int row, int col, int& r, int& g, int& b, int& a)
{
    if (!data || !inside(*this, row, col)) {
        r = g = b = a = 0;
        return;
    }
    const unsigned char* p = data + (static_cast<size_t>(row) * width + col) * bytesPerPixel;
    if (bytesPerPixel == 8) {
        // The high byte brings 16-bit channels to a byte scale; full value 32768 reads as 128.
        r = static_cast<int>(read16(p) >> 8);
        g = static_cast<int>(read16(p + 2) >> 8);
        b = static_cast<int>(read16(p + 4) >> 8);
        a = static_cast<int>(read16(p + 6) >> 8);
    } else {
        r = p[0];
        g = p[1];
        b = p[2];
        a = p[3];
    }
}

void CVornImageMap::fGetPixelAsFloats(int row, int col, float& r, float& g, float& b, float& a)
{
    if (!data || !inside(*this, row, col)) {
        r = g = b = a = 0.0f;
        return;
    }
    ownFloats(*this, static_cast<size_t>(row) * width + col, r, g, b, a);
}

void CVornImageMap::fGetPixelAsFloats(int index, float& r, float& g, float& b, float& a)
{
    if (!data || index < 0 || static_cast<size_t>(index) >= static_cast<size_t>(width) * height) {
        r = g = b = a = 0.0f;
        return;
    }
    ownFloats(*this, static_cast<size_t>(index), r, g, b, a);
}

void CVornImageMap::fAddAlphaAsFloats(int row, int col, float r, float g, float b, float coverage)
{
    if (!data || !inside(*this, row, col))
        return;
    unsigned char* p = data + (static_cast<size_t>(row) * width + col) * bytesPerPixel;
    const float ch[3] = {r, g, b};
    // Colour channels are overwritten, while coverage is added to the existing alpha and saturated
    // at full scale: alpha 200 plus coverage 0.5 (127) gives 327, stored as 255.
    const unsigned int add = static_cast<unsigned int>(imageTrunc(coverage * maxValueF));
    if (bytesPerPixel == 8) {
        for (int c = 0; c < 3; ++c)
            write16(p + 2 * c, static_cast<unsigned int>(imageTrunc(ch[c] * maxValueF)) & 0xFFFFu);
        const unsigned int sum = read16(p + 6) + (add & 0xFFFFu);
        write16(p + 6, sum < 32768u ? sum : 32768u);
    } else {
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<unsigned char>(static_cast<unsigned int>(imageTrunc(ch[c] * maxValueF)) & 0xFFu);
        const unsigned int sum = p[3] + (add & 0xFFu);
        p[3] = static_cast<unsigned char>(sum < 255u ? sum : 255u);
    }
}

void CVornImageMap::fGetPixelAsFloats(float row, float col, float& r, float& g, float& b, float& a)
{
    bilinear(*this, row, col, r, g, b, a);
}

void CVornImageMap::fZeroOutMap()
{
    // Size comes from the current dimensions and bytesPerPixel, so it covers exactly the buffer
    // allocate made.
    if (data)
        std::memset(data, 0, static_cast<size_t>(height) * width * bytesPerPixel);
}

// ---------------------------------------------------------------- host views

CAEImageMap::CAEImageMap(PF_LayerDef& l) : layer(&l)
{
    // Negative host dimensions become 0, so inside() rejects every position and bilinear answers
    // zeros.
    width = l.width > 0 ? l.width : 0;
    height = l.height > 0 ? l.height : 0;
    widthF = static_cast<float>(width);
    heightF = static_cast<float>(height);
    // A zero-width layer gives lastColF of -1.
    lastColF = static_cast<float>(width - 1);
    lastRowF = static_cast<float>(height - 1);
}

void CAEImageMap::fSetBitsPerChannel(int bits)
{
    bitsPerChannel = bits;
    // Other depths give 2^bits - 1: 10 bits gives 1023, so a stored 1023 reads back as 1.0.
    if (bits == 16)
        maxValue = 32768;
    else if (bits > 0 && bits < 31)
        maxValue = (1 << bits) - 1;
    else
        maxValue = 255;  // no such depth; read as 8 bits rather than shift out of range
    maxValueF = static_cast<float>(maxValue);
    // invMaxValue is refreshed here, so floats read afterwards use the new depth.
    invMaxValue = 1.0f / maxValueF;
}

// Writes to the host layer do nothing; the engine writes results through its own maps instead.
void CAEImageMap::fSetPixel(int, int, unsigned char) {}
void CAEImageMap::fSetPixelFromFloats(int, int, float, float, float, float) {}
void CAEImageMap::fAddAlphaAsFloats(int, int, float, float, float, float) {}
void CAEImageMap::fZeroOutMap() {}

void CAEImageMap::fGetPixel(int row, int col, int& r, int& g, int& b, int& a)
{
    if (!layer->data || !inside(*this, row, col)) {
        r = g = b = a = 0;
        return;
    }
    if (bitsPerChannel == 16) {
        HostPixel16 px;
        const unsigned char* base = reinterpret_cast<const unsigned char*>(layer->data);
        // rowbytes divided by the 8-byte pixel gives the row stride in pixels; memcpy reads the
        // pixel without relying on the buffer's alignment.
        std::memcpy(&px, base + (static_cast<ptrdiff_t>(row) * (layer->rowbytes / 8) + col) * 8, sizeof px);
        r = px.red >> 8;
        g = px.green >> 8;
        b = px.blue >> 8;
        a = px.alpha >> 8;
    } else {
        // Same stride rule with 4-byte PF_Pixel units, indexing the layer's data directly.
        const PF_Pixel& px = layer->data[static_cast<ptrdiff_t>(row) * (layer->rowbytes / 4) + col];
        r = px.red;
        g = px.green;
        b = px.blue;
        a = px.alpha;
    }
}

void CAEImageMap::fGetPixelAsFloats(int row, int col, float& r, float& g, float& b, float& a)
{
    if (!layer->data || !inside(*this, row, col)) {
        r = g = b = a = 0.0f;
        return;
    }
    if (bitsPerChannel == 16) {
        HostPixel16 px;
        const unsigned char* base = reinterpret_cast<const unsigned char*>(layer->data);
        std::memcpy(&px, base + (static_cast<ptrdiff_t>(row) * (layer->rowbytes / 8) + col) * 8, sizeof px);
        r = static_cast<float>(px.red) * invMaxValue;
        g = static_cast<float>(px.green) * invMaxValue;
        b = static_cast<float>(px.blue) * invMaxValue;
        a = static_cast<float>(px.alpha) * invMaxValue;
    } else {
        const PF_Pixel& px = layer->data[static_cast<ptrdiff_t>(row) * (layer->rowbytes / 4) + col];
        // Table lookup turns each byte into a float before scaling by invMaxValue.
        r = IntToFloatArray[px.red] * invMaxValue;
        g = IntToFloatArray[px.green] * invMaxValue;
        b = IntToFloatArray[px.blue] * invMaxValue;
        a = IntToFloatArray[px.alpha] * invMaxValue;
    }
}

void CAEImageMap::fGetPixelAsFloats(int index, float& r, float& g, float& b, float& a)
{
    // The width check also keeps the division below from dividing by zero.
    if (width <= 0 || index < 0 || static_cast<size_t>(index) >= static_cast<size_t>(width) * height) {
        r = g = b = a = 0.0f;
        return;
    }
    // Splits the flat index back into a row and column, then reuses the bounds-checked reader:
    // index 1925 in a 1920-wide layer is row 1, column 5.
    fGetPixelAsFloats(index / width, index % width, r, g, b, a);
}

void CAEImageMap::fGetPixelAsFloats(float row, float col, float& r, float& g, float& b, float& a)
{
    // Same clamping and interpolation as own maps, reading through the view's integer float
    // reader.
    bilinear(*this, row, col, r, g, b, a);
}
