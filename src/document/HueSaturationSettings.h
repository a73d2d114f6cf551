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

    // Colorize at hue 0, saturation 25: what the editor switches to when colorize is turned on.
    static HueSaturationSettings colorizeStart();

    // The current range's shifts; 0 when it has no entry. The setters create an all-zero entry
    // first when there is none.
    double hue() const;
    double saturation() const;
    double lightness() const;
    void setHue(double value);
    void setSaturation(double value);
    void setLightness(double value);
    // The current range's band, or its default band.
    HueBand band() const;
    void setBand(const HueBand &band);
    // No colorize and every shift exactly 0 (a NaN is not).
    bool isIdentity() const;
    // How strongly a hue belongs to a range: 1 for Master, else its band's weight, inverted for
    // the current range when invertRange is set.
    double weight(ColorRange range, double hue) const;

    friend bool operator==(const HueSaturationSettings &, const HueSaturationSettings &) = default;
};
