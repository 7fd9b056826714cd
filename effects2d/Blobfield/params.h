// Blobfield's parameters, in registration order. All five radius rows carry
// id 2: projects store these ids.
#pragma once

#include "effects2d/frame/frame2d.h"
#include "host/entry.h"

namespace blobfield {

enum {
    kGlob1 = 1,  // "Glob k" at 2k - 1, its radius at 2k
    kCutoff = 11,
    kTintColor = 12,
    kInvert = 13,
    kSoften = 14,
    kMix = 15,
    kCompositing = 16,
    kCompositeMode = 17
};
constexpr int kGlobRows = 5;

constexpr fx::ParamRow kRows[] = {
    fx::point(1, "Glob 1", 40, 50),
    fx::fixedSlider(2, "Glob 1 Radius", 0, 2000, 0, 200, 50, 2),
    fx::point(3, "Glob 2", 45, 50),
    fx::fixedSlider(2, "Glob 2 Radius", 0, 2000, 0, 200, 50, 2),
    fx::point(5, "Glob 3", 50, 50),
    fx::fixedSlider(2, "Glob 3 Radius", 0, 2000, 0, 200, 50, 2),
    fx::point(7, "Glob 4", 55, 50),
    fx::fixedSlider(2, "Glob 4 Radius", 0, 2000, 0, 200, 50, 2),
    fx::point(9, "Glob 5", 60, 50),
    fx::fixedSlider(2, "Glob 5 Radius", 0, 2000, 0, 200, 50, 2),
    fx::fixedSlider(11, "Cutoff", 0, 20, 0, 20, 0.75, 2),
    fx::color(12, "Tint Color", 255, 220, 165, 50),
    fx::checkbox(13, "", "Invert", false),
    fx2d::soften(14),
    fx2d::mixWithOriginal(15),
    fx2d::compositing(16),
    fx2d::compositeMode(17),
};

}  // namespace blobfield
