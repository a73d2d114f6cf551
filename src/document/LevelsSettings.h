#pragma once

#include "document/LevelRange.h"
#include "document/LevelsChannel.h"
#include "document/LevelsSample.h"

#include <array>

// The complete Levels adjustment: the channel being shown and edited, and the ranges indexed by
// LevelsChannel (master at rgb, then red, green, blue). Each colour's own range applies first,
// the master range second.
struct LevelsSettings
{
    LevelsChannel channel = LevelsChannel::rgb;
    std::array<LevelRange, 4> ranges{};

    // The range of `channel`, exactly as stored.
    LevelRange current() const;
    // Stores the range, normalised, as the range of `channel`.
    void setCurrent(const LevelRange &range);
    // Each of the four ranges normalises to exactly the identity; `channel` does not matter.
    bool isIdentity() const;
    // For a colour channel (red, green or blue): the master range's transfer of the channel
    // range's transfer of x (0..1).
    double apply(double x, LevelsChannel channel) const;
    // A copy with the master range reset and the eyedropper's point of each colour range moved to
    // the straight colour (red, green, blue, each 0..1): Black and White set that input point,
    // Gray the gamma that takes the colour to mid grey.
    LevelsSettings sampling(const std::array<double, 3> &color, LevelsSample sample) const;

    friend bool operator==(const LevelsSettings &, const LevelsSettings &) = default;
};
