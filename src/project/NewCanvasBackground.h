#pragma once

#include <QColor>
#include <QString>

#include <optional>

// What a new canvas starts with: nothing, or a white or black Background layer.
enum class NewCanvasBackground : int {
    transparent = 0,
    white = 1,
    black = 2,
};

// "Transparent canvas", "White canvas", "Black canvas". Throws std::logic_error for a value
// outside the table, as does color.
QString title(NewCanvasBackground background);
// Transparent, white, black, then transparent again.
NewCanvasBackground next(NewCanvasBackground background);
// The opaque fill of the Background layer; none for a transparent canvas.
std::optional<QColor> color(NewCanvasBackground background);
