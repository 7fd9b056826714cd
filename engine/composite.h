// Writes an own image map into a host output image: a plain copy, or a blend
// over the host's input layer with a mode, an opacity and an optional mask.
#pragma once

#include "engine/image.h"
#include "host/pf.h"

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
