// Mattemaker's parameters, in registration order.
#pragma once

#include "host/entry.h"

namespace mattemaker {

// Indices into params[]; index 0 is the effect's input layer.
enum { kSourceLayer = 1, kInputChannel = 2, kInvertAlpha = 3, kGradient = 4, kCutoff = 5, kFalloff = 6 };
// "Input Channel" choices.
enum { kLuma = 1, kRed = 2, kGreen = 3, kBlue = 4, kAlpha = 5 };

constexpr fx::ParamRow kRows[] = {
    fx::layer(1, "Source Alpha Layer", -1),
    fx::popup(2, "Input Channel", 5, kLuma, "Luma|Red|Green|Blue|Alpha"),
    fx::checkbox(3, "", "Invert Alpha", false),
    fx::checkbox(4, "", "Alpha as Gradient", false),
    fx::fixedSlider(5, "Cutoff", 0, 1, 0, 1, 0.5, 1),
    fx::fixedSlider(6, "Falloff", 0, 1, 0, 1, 0.5, 1),
};
// Six; render passes it to fx::hostInput to find the effect's own layer and compare it with the
// checked-out source.
constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

}  // namespace mattemaker
