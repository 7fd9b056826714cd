// Duotoner's parameters, in registration order. The three colours share one
// persistent id, as stored projects have them.
#pragma once

#include "effects2d/frame/frame2d.h"
#include "host/entry.h"

namespace duotoner {

enum { kTint = 1, kHigh = 3, kLow = 4, kTintPosition = 5, kInputChannel = 6, kRoiGroup = 8, kMix = 14 };
// "Input Channel" choices.
enum { kLuma = 1, kRed = 2, kGreen = 3, kBlue = 4 };

constexpr fx::ParamRow kRows[] = {
    fx::color(1, "Tint Color", 255, 220, 165, 50),
    fx::groupStart(2, "Advanced Settings"),
    fx::color(1, "High Color", 255, 242, 222, 179),
    fx::color(1, "Low Color", 255, 29, 21, 5),
    fx::fixedSlider(5, "Tint Position", 0, 1, 0, 1, 0.5, 2),
    fx::popup(6, "Input Channel", 4, kLuma, "Luma|Red|Green|Blue"),
    fx::groupEnd(7, "Advanced Settings"),
    fx2d::roiStart(9),
    fx2d::useRoi(10),
    fx2d::corner1(11),
    fx2d::corner2(12),
    fx2d::roiSoften(13),
    fx2d::roiEnd(14),
    fx2d::mixWithOriginal(8),
};

}  // namespace duotoner
