#pragma once

#include <QString>

// The canvas tools, in the order of the tool rail. Stored and compared as the integers 0 to 14;
// 15 stands for no tool, which has neither a label nor an icon.
enum class NavigationTool : int {
    move = 0,
    marquee = 1,
    lasso = 2,
    magic = 3,
    crop = 4,
    brush = 5,
    spotHealing = 6,
    cloneStamp = 7,
    smear = 8,
    gradient = 9,
    shape = 10,
    type = 11,
    eyedropper = 12,
    hand = 13,
    zoom = 14,
    none = 15,
};

// The tool rail's tooltip. Throws std::logic_error "no tool has no label" for none and any
// value outside 0 to 14.
QString label(NavigationTool tool);
// Brush, Spot Healing Brush, Clone Stamp and Smear.
bool isBrushTool(NavigationTool tool);
// Marquee, Lasso and Magic.
bool isSelectionTool(NavigationTool tool);
