#pragma once

#include <QString>

#include <array>

// The Hue/Saturation eyedroppers (also the colour-range selection's): centre the range on the
// sampled colour, widen it to include it, or narrow it to exclude it.
enum class HueSampleMode : qint32 { sample = 0, add = 1, remove = 2 };

inline constexpr std::array<HueSampleMode, 3> allHueSampleModes{HueSampleMode::sample, HueSampleMode::add,
                                                                HueSampleMode::remove};

// "Sample", "Add" or "Remove"; throws std::logic_error "no such sample mode" for other values.
QString rawValue(HueSampleMode mode);
// The help text of the mode's button; throws as rawValue.
QString help(HueSampleMode mode);
