#pragma once

#include "document/CurvePoint.h"
#include "document/LevelsChannel.h"

#include <vector>

// The Curves adjustment: point lists for the composite, red, green and blue (in that order) and
// the channel the curves editor shows, which takes part in equality but not in the result.
// The default is the identity: each list holds (0, 0) and (255, 255).
struct CurvesSettings
{
    LevelsChannel channel = LevelsChannel::rgb;
    std::vector<std::vector<CurvePoint>> channels{
        {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}, {{0, 0}, {255, 255}}};

    friend bool operator==(const CurvesSettings &, const CurvesSettings &) = default;
};
