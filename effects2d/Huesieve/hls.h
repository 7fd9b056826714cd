// Hue, lightness and saturation: conversion from and to red, green and blue,
// all channels floats 0..1, hue a fraction of the full turn.
#pragma once

namespace huesieve {

void convertRGBtoHLS(float r, float g, float b, float* h, float* l, float* s);
void convertHLStoRGB(float h, float l, float s, float* r, float* g, float* b);
// One channel from the two intermediate values of convertHLStoRGB.
float Value(float m1, float m2, float hue);
// Distance of two hues around the circle, scaled to 0..1.
float hueDiff(float a, float b);

}  // namespace huesieve
