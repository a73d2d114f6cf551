#pragma once

#include <cmath>

// The sRGB transfer curve, written once.

// An sRGB-encoded value (0 to 1) as linear light.
inline double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Linear light as its sRGB encoding, clamped to 0 to 1 (NaN gives 0).
inline double linearToSrgb(double x)
{
    if (!(x > 0))
        return 0;
    if (x >= 1)
        return 1;
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
}
