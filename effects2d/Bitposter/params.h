// Bitposter's parameters, in registration order.
#pragma once

#include "effects2d/frame/frame2d.h"
#include "host/entry.h"

namespace bitposter {

// Parameter indices, matching each row's position and id in kRows below; kRoi is the
// region-of-interest group's start row.
enum { kAction = 1, kAmount = 2, kSoften = 3, kRoi = 4, kMix = 10 };
// The "Action" popup's values, 1 to 8 in menu order.
enum {
    kReduceColors = 1,
    kMaskOutLower,
    kMaskOutHigher,
    kOrInLower,
    kOrInHigher,
    kShiftLeft,
    kShiftRight,
    kInvert
};

// "Amount" runs 0 to 15 with 6 as default; bitposter.h clamps values outside that range.
constexpr fx::ParamRow kRows[] = {
    fx::popup(1, "Action", 8, kReduceColors,
              "Reduce Colors|Mask Out Lower|Mask Out Higher|Or In Lower|Or In Higher|"
              "Shift Left|Shift Right|Invert"),
    fx::slider(2, "Amount", 0, 15, 0, 15, 6),
    fx2d::soften(3, 1),
    fx2d::roiStart(4),
    fx2d::useRoi(5),
    fx2d::corner1(6),
    fx2d::corner2(7),
    fx2d::roiSoften(8),
    fx2d::roiEnd(9),
    fx2d::mixWithOriginal(10),
};

}  // namespace bitposter
