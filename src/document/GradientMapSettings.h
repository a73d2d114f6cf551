#pragma once

#include "document/AdjustmentColor.h"

// Gradient map: tones run from shadows (darkest) to highlights (brightest), or the other way
// round when reversed.
struct GradientMapSettings
{
    AdjustmentColor shadows{0, 0, 0};
    AdjustmentColor highlights{1, 1, 1};
    bool reversed = false;

    friend bool operator==(const GradientMapSettings &, const GradientMapSettings &) = default;
};
