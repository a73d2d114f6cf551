#pragma once

#include <QString>

#include <array>
#include <optional>

// The kinds of adjustment layer. rawValue is both the display name and the stored name.
enum class AdjustmentKind : qint32 {
    hueSaturation = 0,
    levels = 1,
    curves = 2,
    exposure = 3,
    gradientMap = 4,
    grain = 5,
    addNoise = 6,
    gaussianBlur = 7,
    motionBlur = 8,
    invert = 9,
    blackWhite = 10,
    colorBalance = 11,
};

inline constexpr std::array<AdjustmentKind, 12> allAdjustmentKinds{
    AdjustmentKind::hueSaturation, AdjustmentKind::levels,     AdjustmentKind::curves,
    AdjustmentKind::exposure,      AdjustmentKind::gradientMap, AdjustmentKind::grain,
    AdjustmentKind::addNoise,      AdjustmentKind::gaussianBlur, AdjustmentKind::motionBlur,
    AdjustmentKind::invert,        AdjustmentKind::blackWhite, AdjustmentKind::colorBalance};

// "Hue/Saturation", "Levels", ... "Color Balance"; throws std::logic_error
// "unknown adjustment kind" for any other value.
QString rawValue(AdjustmentKind kind);

// The kind whose rawValue equals the text exactly (case-sensitive, untrimmed), or empty.
std::optional<AdjustmentKind> adjustmentKind(const QString &name);

// False only for Invert, which has no settings to edit.
bool isEditable(AdjustmentKind kind);
