// Quietpix's parameters, in registration order. "Smooth Style" and "Input
// Channel" both carry id 2 (id 1 is unused): projects store these ids.
#pragma once

#include "effects2d/frame/frame2d.h"
#include "host/entry.h"

namespace quietpix {

enum { kSmoothStyle = 1, kInputChannel = 2, kSampleSize = 3, kMix = 4 };
enum { kMedian = 1, kHigh = 2, kLow = 3, kHiLoAvg = 4 };

constexpr fx::ParamRow kRows[] = {
    fx::popup(2, "Smooth Style", 4, kHigh, "Median|High|Low|Hi-Lo Avg"),
    fx::popup(2, "Input Channel", 4, 1, "Red|Green|Blue|Alpha"),
    fx::slider(3, "Sample Size", 0, 15, 0, 15, 1),
    fx2d::mixWithOriginal(4),
};

}  // namespace quietpix
