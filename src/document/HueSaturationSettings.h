#pragma once

#include "document/ColorRange.h"
#include "document/HueBand.h"
#include "document/RangeAdjustment.h"

#include <map>

// The Hue/Saturation adjustment. `range` is the range the editor addresses (and the one
// `invertRange` applies to); a range without an adjustment entry has no effect, a range without
// a band entry uses its default band. Field names are also the manifest keys. Equal when every
// field and every map entry is exactly equal.
struct HueSaturationSettings
{
    ColorRange range = ColorRange::master;
    bool colorize = false;
    bool invertRange = false;
    std::map<ColorRange, RangeAdjustment> adjustments;
    std::map<ColorRange, HueBand> bands;

    // All seven default bands, and one adjustment entry (hue, saturation, lightness) for `range`.
    HueSaturationSettings(double hue, double saturation, double lightness, bool colorize,
                          ColorRange range);

    friend bool operator==(const HueSaturationSettings &, const HueSaturationSettings &) = default;
};
