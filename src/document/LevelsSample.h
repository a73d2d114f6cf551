#pragma once

#include <QString>

#include <array>

// The Levels eyedroppers: the sampled colour becomes the black point, mid grey or the white point.
enum class LevelsSample : qint32 { black = 0, gray = 1, white = 2 };

inline constexpr std::array<LevelsSample, 3> allLevelsSamples{LevelsSample::black, LevelsSample::gray,
                                                              LevelsSample::white};

// "Black", "Gray" or "White"; throws std::logic_error "no such sample" for any other value.
QString rawValue(LevelsSample sample);
