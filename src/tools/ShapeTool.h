#pragma once

#include "document/ShapeKind.h"

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The shape being dragged with the shape tool, in document pixels.
struct ShapeDraft
{
    ShapeKind kind = ShapeKind::rectangle; // the kind at the press
    QPointF start;                         // the press point, rounded to whole pixels
    QRectF rect;                           // the current box; (start, size 0) at the press
    std::optional<QPointF> lineEnd;        // a line's current end; none until the first drag
    double cornerRadius = 0;               // the radius at the press for a rectangle, else 0

    friend bool operator==(const ShapeDraft &, const ShapeDraft &) = default;
};

// A rounded rectangle re-rendered for the transform being dragged, at its pixel size.
struct ShapePreview
{
    QSizeF size;
    QImage image;
};

// The ellipse inscribed in rect, or for the other kinds the rectangle with its corners rounded by
// radius clamped to half of each side (plain when that is not positive).
QPainterPath path(ShapeKind kind, const QRectF &rect, double radius);

// The outline of a line from a to b of the given width with round caps; a circle of that
// diameter when the points are equal.
QPainterPath strokedLine(QPointF a, QPointF b, double width);
