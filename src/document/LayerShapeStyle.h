#pragma once

#include "document/ShapeKind.h"

#include <QPointF>

#include <optional>

// The description of a shape layer, stored with the project. Line ends are fractions of the
// layer image's width and height. Compared field by field: numbers exactly, the optional line
// ends with Qt's fuzzy point equality.
struct LayerShapeStyle
{
    ShapeKind kind = ShapeKind::rectangle;
    double red = 0; // fill colour, 0..1
    double green = 0;
    double blue = 0;
    double cornerRadius = 0;          // pixels; rectangles only, 0 otherwise
    std::optional<double> lineWidth;  // pixels; lines only
    std::optional<QPointF> start;     // lines only
    std::optional<QPointF> end;       // lines only

    friend bool operator==(const LayerShapeStyle &a, const LayerShapeStyle &b);
};
