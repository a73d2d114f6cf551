#pragma once

#include <QString>

#include <array>

// The Levels channels, stored by name: the master range and the three colours.
enum class LevelsChannel : qint32 { rgb = 0, red = 1, green = 2, blue = 3 };

inline constexpr std::array<LevelsChannel, 4> allLevelsChannels{
    LevelsChannel::rgb, LevelsChannel::red, LevelsChannel::green, LevelsChannel::blue};

// "RGB", "Red", "Green" or "Blue"; throws std::logic_error "no such channel" for any other value.
QString rawValue(LevelsChannel channel);
