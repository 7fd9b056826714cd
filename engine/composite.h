// Writes an own image map into a host output image: a plain copy, or a blend
// over the host's input layer with a mode, an opacity and an optional mask.
#pragma once

#include "engine/image.h"
#include "host/pf.h"

#include <memory>

// Values follow the "Composite Mode" popup (1-based there); any other value
// blends like compositeNormal.
enum CompositeType : int {
    compositeNormal = 0,
    compositeAdd = 1,
    compositeDifference = 2,
    compositeMultiply = 3
};

// src and mask are own maps (mask may be null; its red channel weights the
// source). compose 0 copies src into out; otherwise src is blended over layer
// with weight opacity. deep16 selects 16-bit channels in every image.
void compositeFcn(CImageMap* src, CImageMap* mask, PF_LayerDef* out, PF_LayerDef& layer,
                  long compose, CompositeType mode, float opacity, bool deep16);

// compositeFcn a row at a time, for a source whose rows are made one by one:
// set up with the source's width, height and bytes per pixel and the same
// arguments, then row(y, pixels) for y from 0 to rows() - 1 writes output
// row y as compositeFcn would from a source holding those rows.
class CompositeRows {
public:
    CompositeRows(int width, int height, int bytesPerPixel, CImageMap* mask, PF_LayerDef* out, PF_LayerDef& layer,
                  long compose, CompositeType mode, float opacity, bool deep16);
    // The same with the mask's rows given with each row (row(y, pixels,
    // maskRow)), maskBytesPerPixel 4 or 8; any other value means no mask.
    CompositeRows(int width, int height, int bytesPerPixel, int maskBytesPerPixel, PF_LayerDef* out,
                  PF_LayerDef& layer, long compose, CompositeType mode, float opacity, bool deep16);
    ~CompositeRows();
    CompositeRows(const CompositeRows&) = delete;
    CompositeRows& operator=(const CompositeRows&) = delete;

    // Rows it writes: none when there is nothing to write to.
    int rows() const;
    void row(int y, const unsigned char* pixels);
    // Row y of a composite whose mask rows come with each row: maskRow holds
    // the mask's pixels of that row.
    void row(int y, const unsigned char* pixels, const unsigned char* maskRow);

private:
    void setUp(int width, int height, int bytesPerPixel, const CImageMap* mask, int maskBytes, PF_LayerDef* out,
               PF_LayerDef& layer, long compose, CompositeType mode, float opacity, bool deep16);
    struct Impl;
    std::unique_ptr<Impl> job_;
};
