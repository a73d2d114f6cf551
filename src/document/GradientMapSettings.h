#pragma once

#include "document/AdjustmentColor.h"

#include <QImage>

#include <utility>

// Gradient map: tones run from shadows (darkest) to highlights (brightest), or the other way
// round when reversed.
struct GradientMapSettings
{
    AdjustmentColor shadows{0, 0, 0};
    AdjustmentColor highlights{1, 1, 1};
    bool reversed = false;

    // Both colours valid.
    bool isValid() const;
    // Both colours clamped, reversed kept.
    GradientMapSettings normalized() const;
    // The colours in drawing order, darkest tone first: (shadows, highlights), or the other way
    // round when reversed.
    std::pair<AdjustmentColor, AdjustmentColor> ends() const;

    // A premultiplied RGBA copy of the image whose colours are mapped by luminance onto the
    // gradient between the ends; alpha unchanged. Invalid settings throw
    // ProjectError(invalidProject).
    QImage apply(const QImage &image) const;

    friend bool operator==(const GradientMapSettings &, const GradientMapSettings &) = default;
};
