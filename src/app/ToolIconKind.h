#pragma once

// The mode variant of a tool's glyph, chosen from the session's tool modes.
enum class ToolIconKind : int {
    plain = 0,
    ellipticalMarquee = 1,
    polygonalLasso = 2,
    eraser = 3,
    objectSelection = 4,
};
