/*
 * Rejects values outside the effect enumeration and maps the valid ones to display names.
 */
#include "document/LayerEffectKind.h"

#include <stdexcept>

void checkLayerEffectKind(LayerEffectKind kind)
{
    const int value = static_cast<int>(kind);
    if (value < 0 || value > 5)
        throw std::logic_error("unknown effect kind");
}

QString rawValue(LayerEffectKind kind)
{
    // Must come before the switch, which has no default: a cast value such as 9 would otherwise
    // reach the last return and be named "Inner Glow".
    checkLayerEffectKind(kind);
    switch (kind) {
    case LayerEffectKind::stroke:
        return QStringLiteral("Stroke");
    case LayerEffectKind::dropShadow:
        return QStringLiteral("Drop Shadow");
    case LayerEffectKind::colorOverlay:
        return QStringLiteral("Color Overlay");
    case LayerEffectKind::innerShadow:
        return QStringLiteral("Inner Shadow");
    case LayerEffectKind::outerGlow:
        return QStringLiteral("Outer Glow");
    case LayerEffectKind::innerGlow:
        break;
    }
    return QStringLiteral("Inner Glow");
}
