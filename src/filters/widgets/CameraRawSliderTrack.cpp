#include "filters/widgets/CameraRawSliderTrack.h"

#include <cmath>

namespace {

// The hue as a fraction of the circle: the fractional part of degrees / 360, never negative.
double hueFraction(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    const double turns = degrees / 360;
    const double fraction = turns - std::floor(turns);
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
    case 3:
        return {rgb(0.62, 0.62, 0.64), rgb(0.86, 0.18, 0.20)};
    case 5:
        return {rgb(0.55, 0.55, 0.56), hsv(value, 0.9, 0.9)};
    case 6:
        return {hsv(value, 0.55, 0.18), hsv(value, 0.35, 0.95)};
    case 7:
        return {first, second};
    case 8: {
        std::vector<QColor> stops;
        stops.reserve(13);
        for (int i = 0; i < 13; ++i)
            stops.push_back(hsv(value - 180 + 30 * i, 0.85, 0.9));
        return stops;
    }
    default:
        return {};
    }
}
