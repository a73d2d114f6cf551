/*
 * Turns a track description into gradient colours for the slider's groove. Fixed ramps are given
 * as RGB, while hue-based ones go through hsv(), which wraps the angle, so callers may add or
 * subtract degrees freely.
 */
#include "filters/widgets/CameraRawSliderTrack.h"

#include <cmath>
#include <stdexcept>

namespace {

// The hue as a fraction of the circle: the fractional part of degrees / 360, never negative.
double hueFraction(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    const double turns = degrees / 360;
    const double fraction = turns - std::floor(turns);
    // -90 gives -0.25 + 1 = 0.75. A tiny negative angle can round up to exactly 1, which is the
    // same hue as 0.
    return fraction < 1 ? fraction : 0;
}

QColor hsv(double degrees, double saturation, double value)
{
    return QColor::fromHsvF(float(hueFraction(degrees)), float(saturation), float(value));
}

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

} // namespace

std::vector<QColor> CameraRawSliderTrack::colors() const
{
    switch (kind) {
    case temperature:
        return {rgb(0.22, 0.46, 0.95), rgb(0.98, 0.82, 0.18)};
    case tint:
        return {rgb(0.28, 0.70, 0.34), rgb(0.70, 0.40, 0.64)};
    case saturation:
        return {rgb(0.62, 0.62, 0.64), rgb(0.86, 0.18, 0.20)};
    case hueShift:
        return {hsv(value - 50, 0.85, 0.9), hsv(value + 50, 0.85, 0.9)};
    case colorStrength:
        return {rgb(0.55, 0.55, 0.56), hsv(value, 0.9, 0.9)};
    case colorLightness:
        return {hsv(value, 0.55, 0.18), hsv(value, 0.35, 0.95)};
    case twoColors:
        return {first, second};
    case hueWheel: {
        std::vector<QColor> stops;
        stops.reserve(13);
        // The hue itself is stop 6, in the middle; the first and last stops are a full turn apart
        // and share a colour.
        for (int i = 0; i < 13; ++i)
            stops.push_back(hsv(value - 180 + 30 * i, 0.85, 0.9));
        return stops;
    }
    case plain:
        return {};
    }
    // Reached because kind is a plain int and can hold values outside the enum.
    throw std::logic_error("unknown slider track");
}
