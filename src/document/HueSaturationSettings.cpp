/*
 * Keeps shifts and hue bands in two maps keyed by colour range, while the getters, setters and
 * band() act on the currently selected range. Reads use find() and insert nothing, so looking at a
 * range never alters what the defaulted equality compares. Writes go through operator[], which
 * adds a missing entry. weight() instead takes its range as an argument and consults the selected
 * one only to decide on inversion.
 */
#include "document/HueSaturationSettings.h"

HueSaturationSettings::HueSaturationSettings(double hue, double saturation, double lightness,
                                             bool colorize, ColorRange range)
    : range(range), colorize(colorize)
{
    for (const ColorRange each : allColorRanges)
        bands.emplace(each, defaultBand(each));
    adjustments[range] = RangeAdjustment{hue, saturation, lightness};
}

HueSaturationSettings HueSaturationSettings::colorizeStart()
{
    return HueSaturationSettings(0, 25, 0, true, ColorRange::master);
}

double HueSaturationSettings::hue() const
{
    const auto found = adjustments.find(range);
    return found == adjustments.end() ? 0 : found->second.hue;
}

double HueSaturationSettings::saturation() const
{
    const auto found = adjustments.find(range);
    return found == adjustments.end() ? 0 : found->second.saturation;
}

double HueSaturationSettings::lightness() const
{
    const auto found = adjustments.find(range);
    return found == adjustments.end() ? 0 : found->second.lightness;
}

void HueSaturationSettings::setHue(double value)
{
    adjustments[range].hue = value;
}

void HueSaturationSettings::setSaturation(double value)
{
    adjustments[range].saturation = value;
}

void HueSaturationSettings::setLightness(double value)
{
    adjustments[range].lightness = value;
}

HueBand HueSaturationSettings::band() const
{
    const auto found = bands.find(range);
    return found == bands.end() ? defaultBand(range) : found->second;
}

void HueSaturationSettings::setBand(const HueBand &band)
{
    bands[range] = band;
}

bool HueSaturationSettings::isIdentity() const
{
    if (colorize)
        return false;
    // Checks the shifts of every range, not just the selected one. Bands and invertRange are
    // ignored, since they only weigh shifts.
    for (const auto &[each, shift] : adjustments) {
        if (!(shift.hue == 0 && shift.saturation == 0 && shift.lightness == 0))
            return false;
    }
    return true;
}

double HueSaturationSettings::weight(ColorRange of, double hue) const
{
    // Returning here keeps invertRange from turning Master's weight into 0 when Master is
    // selected.
    if (of == ColorRange::master)
        return 1;
    const auto found = bands.find(of);
    const double w = (found == bands.end() ? defaultBand(of) : found->second).weight(hue);
    // With invertRange set, a band weight of 0.25 becomes 0.75 for the selected range; other
    // ranges keep 0.25.
    return invertRange && of == range ? 1 - w : w;
}
