#pragma once

#include "document/LevelRange.h"
#include "document/LevelsChannel.h"

#include <array>

// The complete Levels adjustment: the channel being shown and edited, and the ranges indexed by
// LevelsChannel (master at rgb, then red, green, blue). Each colour's own range applies first,
// the master range second.
struct LevelsSettings
{
    LevelsChannel channel = LevelsChannel::rgb;
    std::array<LevelRange, 4> ranges{};

    friend bool operator==(const LevelsSettings &, const LevelsSettings &) = default;
};
