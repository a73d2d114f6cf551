#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// One preset canvas size of the new-canvas sheet. The tables are built once and never change; a
// preset is known by its index in `all`.
struct CanvasPreset
{
    QString name;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Screens, devices, social formats.
    static const std::vector<std::vector<CanvasPreset>> groups;
    // The presets of the groups in group order.
    static const std::vector<CanvasPreset> all;
};
