/*
 * Ties each adjustment kind to its text in a single switch; the reverse lookup compares its input
 * with that switch's results, so the two directions cannot disagree. A kind added to the enum
 * needs a case here and an entry in allAdjustmentKinds, or its name will not be found again.
 */
#include "document/AdjustmentKind.h"

#include <stdexcept>

QString rawValue(AdjustmentKind kind)
{
    switch (kind) {
    case AdjustmentKind::hueSaturation:
        return QStringLiteral("Hue/Saturation");
    case AdjustmentKind::levels:
        return QStringLiteral("Levels");
    case AdjustmentKind::curves:
        return QStringLiteral("Curves");
    case AdjustmentKind::exposure:
        return QStringLiteral("Exposure");
    case AdjustmentKind::gradientMap:
        return QStringLiteral("Gradient Map");
    case AdjustmentKind::grain:
        return QStringLiteral("Grain");
    case AdjustmentKind::addNoise:
        return QStringLiteral("Add Noise");
    case AdjustmentKind::gaussianBlur:
        return QStringLiteral("Gaussian Blur");
    case AdjustmentKind::motionBlur:
        return QStringLiteral("Motion Blur");
    case AdjustmentKind::invert:
        return QStringLiteral("Invert");
    case AdjustmentKind::blackWhite:
        return QStringLiteral("Black & White");
    case AdjustmentKind::colorBalance:
        return QStringLiteral("Color Balance");
    }
    // Reached only by a value outside the enumerators, such as an integer cast to the enum.
    throw std::logic_error("unknown adjustment kind");
}

std::optional<AdjustmentKind> adjustmentKind(const QString &name)
{
    // "Gaussian Blur" matches at the eighth entry; "gaussian blur" matches none and gives an empty
    // result.
    for (const AdjustmentKind kind : allAdjustmentKinds) {
        if (rawValue(kind) == name)
            return kind;
    }
    return std::nullopt;
}

bool isEditable(AdjustmentKind kind)
{
    return kind != AdjustmentKind::invert;
}
