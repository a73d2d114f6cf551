#pragma once

// An RGB colour of the image adjustments, each channel 0..1 when valid.
struct AdjustmentColor
{
    double red = 0;
    double green = 0;
    double blue = 0;

    friend bool operator==(const AdjustmentColor &, const AdjustmentColor &) = default;
};
