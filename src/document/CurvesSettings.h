#pragma once

#include "document/CurvePoint.h"
#include "document/LevelsChannel.h"

#include <QImage>

#include <cstddef>
#include <vector>

// The Curves adjustment: point lists for the composite, red, green and blue (in that order) and
// the channel the curves editor shows, which takes part in equality but not in the result.
// The default is the identity: each list holds (0, 0) and (255, 255).
struct CurvesSettings
{
    LevelsChannel channel = LevelsChannel::rgb;
    std::vector<std::vector<CurvePoint>> channels{
        {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}};

    // Exactly four lists of 2 to 32 points each, every list from x 0 to x 255 with x strictly
    // increasing and every y within 0..255. A NaN anywhere makes the curves invalid.
    bool isValid() const;
    // The curve of the list `channel` (0 RGB, 1 red, 2 green, 3 blue) at input level x, within
    // 0..255, by monotone piecewise cubic interpolation; flat outside the first and last points.
    // A channel past the last list throws std::out_of_range. The list holds at least two points.
    double value(double x, size_t channel) const;

    // A premultiplied RGBA copy of the image with each colour channel sent through its own curve
    // and then the composite one; alpha unchanged. Invalid curves throw
    // ProjectError(invalidProject).
    QImage apply(const QImage &image) const;

    friend bool operator==(const CurvesSettings &, const CurvesSettings &) = default;
};
