#pragma once

#include <QString>

#include <array>

// The hue ranges of Hue/Saturation, stored and shown by name.
enum class ColorRange : qint32 {
    master = 0,
    reds = 1,
    yellows = 2,
    greens = 3,
    cyans = 4,
    blues = 5,
    magentas = 6,
};

inline constexpr std::array<ColorRange, 7> allColorRanges{
    ColorRange::master, ColorRange::reds,  ColorRange::yellows, ColorRange::greens,
    ColorRange::cyans,  ColorRange::blues, ColorRange::magentas};

// "Master", "Reds", ... "Magentas"; throws std::logic_error "no such colour range" otherwise.
QString rawValue(ColorRange range);
