#pragma once

#include "document/PaletteColor.h"
#include "document/ShapeKind.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <optional>

// The pixels of a shape layer, drawn from its description: the one drawing the shape tool, a
// resized shape and the Photoshop import share, so that all of them give identical pixels.
// Stateless; may run on any thread.
class ShapeRaster
{
public:
    // A new premultiplied RGBA image of the size (sides truncated), transparent, with the shape
    // drawn antialiased in the opaque colour: for a rectangle or an ellipse the shape filling the
    // whole image (corners rounded by cornerRadius, clamped to half of each side), for a line a
    // stroke of lineWidth (at least 1) with round caps from start to end (fractions of the size;
    // by default from the top-left to the bottom-right, inset by half the width). Throws
    // RasterError when the image cannot be allocated.
    static QImage image(ShapeKind kind, QSizeF size, const PaletteColor &color, double cornerRadius,
                        double lineWidth, std::optional<QPointF> start, std::optional<QPointF> end);
};
