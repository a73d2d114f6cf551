#pragma once

// The Hue/Saturation shifts of one range: hue in degrees, saturation and lightness percent-like.
struct RangeAdjustment
{
    double hue = 0;
    double saturation = 0;
    double lightness = 0;

    friend bool operator==(const RangeAdjustment &, const RangeAdjustment &) = default;
};
