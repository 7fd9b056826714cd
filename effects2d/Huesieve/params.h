// Huesieve's parameters, in registration order.
#pragma once

#include "host/entry.h"

namespace huesieve {

// These are indices into params[] and also the ids of kRows; 7 is the group start, and index 0 is
// the input layer that render reads as params[0].
enum {
    kColor = 1, kSpread = 2, kFalloff = 3, kStrength = 4, kChannel = 5, kInvert = 6,
    kUse2nd = 8, kColor2 = 9, kSpread2 = 10, kFalloff2 = 11, kChannel2 = 12,
    kUse3rd = 13, kColor3 = 14, kSpread3 = 15, kFalloff3 = 16, kChannel3 = 17,
    kUse4th = 18, kColor4 = 19, kSpread4 = 20, kFalloff4 = 21, kChannel4 = 22,
};

// "Channel To Match" choices.
enum {
    // One-based in kChannelChoices order, from 1 to 14; distance() treats any value it does not
    // list, kHLS included, as HLS.
    kHLS = 1, kHL, kHS, kLS, kH, kL, kS, kRGB, kRG, kRB, kGB, kR, kG, kB
};

// Fourteen choices, matching the count of 14 that each channel popup passes.
constexpr char kChannelChoices[] = "HLS|HL|HS|LS|H|L|S|RGB|RG|RB|GB|R|G|B";

// Each row's first argument equals its enum index; rows 7 and 23 wrap slots 2 to 4 in a group.
constexpr fx::ParamRow kRows[] = {
    fx::color(1, "Color To Keep", 255, 220, 165, 50),
    fx::fixedSlider(2, "Spread", 0, 1, 0, 1, 0.125, 1),
    fx::fixedSlider(3, "Falloff", 0, 1, 0, 1, 0.125, 1),
    fx::fixedSlider(4, "Strength", 0, 1, 0, 1, 1, 1),
    fx::popup(5, "Channel To Match", 14, kHLS, kChannelChoices),
    fx::checkbox(6, "Invert", "", false),
    fx::groupStart(7, "More Colors"),
    fx::checkbox(8, "", "Use 2nd Keep Color", false),
    fx::color(9, "2nd Keep Color", 255, 220, 165, 50),
    fx::fixedSlider(10, "Spread", 0, 1, 0, 1, 0.125, 1),
    fx::fixedSlider(11, "Falloff", 0, 1, 0, 1, 0.125, 1),
    fx::popup(12, "2nd Channel To Match", 14, kHLS, kChannelChoices),
    fx::checkbox(13, "", "Use 3rd Keep Color", false),
    fx::color(14, "3rd Keep Color", 255, 220, 165, 50),
    fx::fixedSlider(15, "Spread", 0, 1, 0, 1, 0.125, 1),
    fx::fixedSlider(16, "Falloff", 0, 1, 0, 1, 0.125, 1),
    fx::popup(17, "3rd Channel To Match", 14, kHLS, kChannelChoices),
    fx::checkbox(18, "", "Use 4th Keep Color", false),
    fx::color(19, "4th Keep Color", 255, 220, 165, 50),
    fx::fixedSlider(20, "Spread", 0, 1, 0, 1, 0.125, 1),
    fx::fixedSlider(21, "Falloff", 0, 1, 0, 1, 0.125, 1),
    fx::popup(22, "4th Channel To Match", 14, kHLS, kChannelChoices),
    fx::groupEnd(23, "More Colors"),
};

// Parameter indices of the four keep-colour slots; slot 0 is always in use.
struct SlotParams {
    // Never read for slot 0, because render tests i == 0 before it indexes params with this field.
    int use;  // check box, 0 for slot 0
    int color, spread, falloff, channel;
};

// render reads slot i's colour, spread, falloff and channel from entry i.
constexpr SlotParams kSlots[4] = {
    {0, kColor, kSpread, kFalloff, kChannel},
    {kUse2nd, kColor2, kSpread2, kFalloff2, kChannel2},
    {kUse3rd, kColor3, kSpread3, kFalloff3, kChannel3},
    {kUse4th, kColor4, kSpread4, kFalloff4, kChannel4},
};

}  // namespace huesieve
