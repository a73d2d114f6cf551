#pragma once

#include <QImage>
#include <QRectF>

// One painted tile of a brush stroke: its rectangle in the stroke's grid pixels and the tile's
// image, pixel for pixel with the rectangle (premultiplied RGBA for colour strokes, 8-bit grey
// for mask strokes).
struct BrushPatch
{
    QRectF rect;
    QImage image;
};
