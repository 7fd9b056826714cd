// Image maps: four channels red, green, blue, alpha addressed by row and
// column, either an own buffer (CVornImageMap) or a read-only view of a host
// layer (CAEImageMap). The engine reaches every image through the eight
// virtual operations of CImageMap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/pf.h"

// Entry i is i; the 8-bit host view converts bytes to floats through it.
extern const float IntToFloatArray[304];

// Float to int, truncating towards zero; NaN gives 0 and values beyond int
// saturate, so no conversion is ever out of range. Callers keep the low byte
// (or low 16 bits) of the result where a channel is stored.
inline int imageTrunc(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483648.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

inline int imageTrunc(double v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

// The host's 16-bit pixel: four channels 0..32768 in the order alpha, red,
// green, blue.
struct HostPixel16 {
    uint16_t alpha;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

class CImageMap {
public:
    int bytesPerPixel = 0;         // 4 (8-bit own map), 8 (16-bit own map), 0 in a view
    unsigned char* data = nullptr; // own pixel buffer; null until allocated, always null in a view
    int width = 0;
    int height = 0;
    float widthF = 0.0f;
    float heightF = 0.0f;

    // fSetPixel alone takes the column first; every other operation the row.
    virtual void fSetPixel(int col, int row, unsigned char v) = 0;
    virtual void fSetPixelFromFloats(int row, int col, float r, float g, float b, float a) = 0;
    virtual void fGetPixel(int row, int col, int& r, int& g, int& b, int& a) = 0;
    virtual void fGetPixelAsFloats(int row, int col, float& r, float& g, float& b, float& a) = 0;
    // index = row * width + col
    virtual void fGetPixelAsFloats(int index, float& r, float& g, float& b, float& a) = 0;
    virtual void fAddAlphaAsFloats(int row, int col, float r, float g, float b, float coverage) = 0;
    // Bilinear sample at a fractional position.
    virtual void fGetPixelAsFloats(float row, float col, float& r, float& g, float& b, float& a) = 0;
    virtual void fZeroOutMap() = 0;

protected:
    // Maps are created and destroyed as their concrete class; no virtual
    // destructor, so deleting through the base is not allowed.
    CImageMap() = default;
    ~CImageMap() = default;
    CImageMap(const CImageMap&) = default;
    CImageMap& operator=(const CImageMap&) = default;
};

class CVornImageMap final : public CImageMap {
public:
    int bitsPerChannel = 0;
    int maxValue = 0;           // 255 or 32768
    float maxValueF = 0.0f;
    float invMaxValue = 0.0f;

    CVornImageMap() = default;
    ~CVornImageMap();  // frees the buffer: nothing of a map outlives it
    CVornImageMap(const CVornImageMap&) = delete;
    CVornImageMap& operator=(const CVornImageMap&) = delete;

    // 8 bits a channel, bytes red, green, blue, alpha; contents not cleared.
    void fAllocMem(int width, int height);
    // 16 bits a channel (0..32768, low byte first); contents not cleared.
    void fAllocMem16(int width, int height);

    void fSetPixel(int col, int row, unsigned char v) override;
    void fSetPixelFromFloats(int row, int col, float r, float g, float b, float a) override;
    void fGetPixel(int row, int col, int& r, int& g, int& b, int& a) override;
    void fGetPixelAsFloats(int row, int col, float& r, float& g, float& b, float& a) override;
    void fGetPixelAsFloats(int index, float& r, float& g, float& b, float& a) override;
    void fAddAlphaAsFloats(int row, int col, float r, float g, float b, float coverage) override;
    void fGetPixelAsFloats(float row, float col, float& r, float& g, float& b, float& a) override;
    void fZeroOutMap() override;

private:
    void allocate(int w, int h, int bytes);
};

class CAEImageMap final : public CImageMap {
public:
    int bitsPerChannel = 8;
    int maxValue = 255;
    float maxValueF = 255.0f;
    float invMaxValue = 1.0f / 255.0f;
    float lastRowF = 0.0f;      // height - 1
    float lastColF = 0.0f;      // width - 1
    PF_LayerDef* layer = nullptr;  // the host's; never freed here

    explicit CAEImageMap(PF_LayerDef& layer);
    ~CAEImageMap() = default;

    // 16 gives maximum 32768, any other n 2^n - 1.
    void fSetBitsPerChannel(int bits);

    // Writes do nothing: the host's pixels are read-only here.
    void fSetPixel(int col, int row, unsigned char v) override;
    void fSetPixelFromFloats(int row, int col, float r, float g, float b, float a) override;
    void fGetPixel(int row, int col, int& r, int& g, int& b, int& a) override;
    void fGetPixelAsFloats(int row, int col, float& r, float& g, float& b, float& a) override;
    void fGetPixelAsFloats(int index, float& r, float& g, float& b, float& a) override;
    void fAddAlphaAsFloats(int row, int col, float r, float g, float b, float coverage) override;
    void fGetPixelAsFloats(float row, float col, float& r, float& g, float& b, float& a) override;
    void fZeroOutMap() override;
};
