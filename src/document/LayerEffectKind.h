#pragma once

#include <QString>

#include <array>

// The six layer effects, in the order the layer list shows them.
enum class LayerEffectKind : int {
    stroke = 0,
    dropShadow = 1,
    colorOverlay = 2,
    innerShadow = 3,
    outerGlow = 4,
    innerGlow = 5,
};

inline constexpr std::array<LayerEffectKind, 6> allLayerEffectKinds{
    LayerEffectKind::stroke,     LayerEffectKind::dropShadow, LayerEffectKind::colorOverlay,
    LayerEffectKind::innerShadow, LayerEffectKind::outerGlow,  LayerEffectKind::innerGlow};

// The display name ("Stroke" ... "Inner Glow"), which also ends every effect undo title.
// Throws std::logic_error "unknown effect kind" for a value outside 0 to 5.
QString rawValue(LayerEffectKind kind);

// Throws std::logic_error "unknown effect kind" for a value outside 0 to 5.
void checkLayerEffectKind(LayerEffectKind kind);
