#include "document/HueSaturationSettings.h"

HueSaturationSettings::HueSaturationSettings(double hue, double saturation, double lightness,
                                             bool colorize, ColorRange range)
    : range(range), colorize(colorize)
{
    for (const ColorRange each : allColorRanges)
        bands.emplace(each, defaultBand(each));
    adjustments[range] = RangeAdjustment{hue, saturation, lightness};
}
