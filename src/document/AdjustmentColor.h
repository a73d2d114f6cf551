#pragma once

// An RGB colour of the image adjustments, each channel 0..1 when valid.
struct AdjustmentColor
{
    double red = 0;
    double green = 0;
    double blue = 0;

    // Each component within 0..1 (a NaN is invalid).
    bool isValid() const;
    // Each component clamped into 0..1; a component that is not finite becomes 0.
    AdjustmentColor clamped() const;

    friend bool operator==(const AdjustmentColor &, const AdjustmentColor &) = default;
};
