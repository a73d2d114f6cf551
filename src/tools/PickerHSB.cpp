/*
 * Converts between RGB and hue, saturation and brightness by dividing the hue circle into six
 * sectors of 60 degrees. setRGB leaves a field untouched where the colour does not determine it,
 * so its result depends on the earlier value.
 */
#include "tools/PickerHSB.h"

#include <algorithm>
#include <cmath>

PickerHSB::PickerHSB(const PaletteColor &color)
{
    setRGB(color);
}

PaletteColor PickerHSB::rgb() const
{
    // Negative hues wrap upwards and 360 becomes 0.
    const double h = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0);
    const double sixths = h / 60.0;
    const double c = saturation * brightness;
    // The middle channel, rising and falling across sectors: hue 90 gives sixths 1.5 and x = c /
    // 2, so red is half of green before m is added.
    const double x = c * (1.0 - std::abs(std::fmod(sixths, 2.0) - 1.0));
    const double m = brightness - c;
    // A non-finite hue has no sector; sector 0 keeps the conversion defined.
    const int sector = sixths >= 0 && sixths < 6 ? int(sixths) : 0;
    double r = 0, g = 0, b = 0;
    switch (sector) {
    case 0: r = c; g = x; break;
    case 1: r = x; g = c; break;
    case 2: g = c; b = x; break;
    case 3: g = x; b = c; break;
    case 4: r = x; b = c; break;
    default: r = c; b = x; break;
    }
    return {r + m, g + m, b + m};
}

void PickerHSB::setRGB(const PaletteColor &color)
{
    const double max = std::max({color.red, color.green, color.blue});
    const double min = std::min({color.red, color.green, color.blue});
    const double delta = max - min;
    brightness = max;
    if (max > 0)
        saturation = delta / max;
    // Written as a negation so that a NaN difference also leaves the hue alone.
    if (!(delta > 0))
        return;
    double sixths;
    if (color.red == max)
        sixths = (color.green - color.blue) / delta;
    else if (color.green == max)
        sixths = (color.blue - color.red) / delta + 2.0;
    else
        sixths = (color.red - color.green) / delta + 4.0;
    hue = sixths * 60.0;
    // Red 1, green 0, blue 0.5 gives -0.5 sixths, or -30 degrees, stored as 330.
    if (hue < 0)
        hue += 360.0;
}
