/*
 * Converts between red-green-blue and hue-lightness-saturation, and measures hue distance across
 * the wrap. huesieve.cpp converts its keep colours with these functions and its pixels with a
 * lane-wise copy of the same rules, so the two must stay in step.
 */
#include "effects2d/Huesieve/hls.h"

#include <cmath>

namespace huesieve {

void convertRGBtoHLS(float r, float g, float b, float* h, float* l, float* s)
{
    const float mx = std::fmax(r, std::fmax(g, b));
    const float mn = std::fmin(r, std::fmin(g, b));
    *l = (mx + mn) * 0.5f;
    // Grey: d would be 0, so hue and saturation are both set to 0.
    if (mx == mn) {
        *s = 0.0f;
        *h = 0.0f;
        return;
    }
    const float d = mx - mn;
    *s = *l <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
    float hue;
    if (r == mx)
        hue = (g - b) / d;
    else if (g == mx)
        hue = 2.0f + (b - r) / d;
    else
        hue = 4.0f + (r - g) / d;
    hue = hue / 6.0f;
    // When red is largest and blue is above green, the hue goes negative: 1, 0, 0.5 gives -0.083,
    // which wraps to 0.917.
    if (hue < 0.0f)
        hue = hue + 1.0f;
    *h = hue;
}

// The breakpoints are the stored single-precision constants, not exact sixths.
float Value(float m1, float m2, float hue)
{
    if (hue > 1.0f)
        hue = hue - 1.0f;
    if (hue < 0.0f)
        hue = hue + 1.0f;
    if (hue < 0.1666666f)
        return m1 + (m2 - m1) * hue * 6.0f;
    if (hue < 0.5f)
        return m2;
    if (hue < 0.6666667f)
        return m1 + (m2 - m1) * (0.6666667f - hue) / 0.1666666f;
    return m1;
}

void convertHLStoRGB(float h, float l, float s, float* r, float* g, float* b)
{
    if (s == 0.0f) {
        *r = *g = *b = l;
        return;
    }
    const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float m1 = 2.0f * l - m2;
    *r = Value(m1, m2, h + 0.3333f);
    *g = Value(m1, m2, h);
    *b = Value(m1, m2, h - 0.3333f);
}

float hueDiff(float a, float b)
{
    float e = std::fabs(a - b);
    // Across the wrap: 0.9 and 0.1 give 0.2, which is returned as 0.4.
    if (e > 0.5f)
        e = a > b ? 1.0f - a + b : 1.0f - b + a;
    return 2.0f * e;
}

}  // namespace huesieve
