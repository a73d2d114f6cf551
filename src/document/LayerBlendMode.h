#pragma once

#include <QString>

#include <array>
#include <optional>

// How a layer composes onto what lies below it. Stored in projects by name; the values are
// the menu and cycling order.
enum class LayerBlendMode : int {
    normal,
    darken,
    multiply,
    colorBurn,
    linearBurn,
    lighten,
    screen,
    colorDodge,
    linearDodge,
    overlay,
    softLight,
    hardLight,
    vividLight,
    linearLight,
    pinLight,
    hardMix,
    difference,
    exclusion,
    subtract,
    divide,
    hue,
    saturation,
    color,
    luminosity,
};

// The stored name ("Normal" … "Luminosity"); throws std::out_of_range outside 0..23.
QString rawValue(LayerBlendMode mode);
// The mode with exactly this name (case-sensitive); none for any other text.
std::optional<LayerBlendMode> layerBlendMode(const QString &name);
// The menu group, 0 to 5.
int blendGroup(LayerBlendMode mode);

extern const std::array<LayerBlendMode, 24> allLayerBlendModes;
