#pragma once

#include "document/LevelsSettings.h"
#include "filters/LevelsJob.h"

#include <QString>

#include <array>

// The automatic Levels modes.
enum class LevelsAuto : qint32 { contrast = 0, color = 1, colorNeutralMidtones = 2 };

inline constexpr std::array<LevelsAuto, 3> allLevelsAutos{LevelsAuto::contrast, LevelsAuto::color,
                                                          LevelsAuto::colorNeutralMidtones};

// "Contrast", "Color" or "Color + neutral midtones"; throws std::logic_error "no such mode".
QString rawValue(LevelsAuto mode);

// Complete settings (channel RGB) from the red, green and blue histograms, clipping 0.1 % of the
// weight at each end: one black and white point for all colours (Contrast), one per colour
// (Color), plus a gamma per colour that takes its mean tone to mid grey. A channel with no weight,
// or whose weight lies in one bin, takes no part.
LevelsSettings settings(LevelsAuto mode, const LevelsHistograms &histograms);
