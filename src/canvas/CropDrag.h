#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>

// One mouse drag of the crop tool, kept by the canvas from press to release. Pure.
struct CropDrag
{
    enum Kind : int { draw = 0, move = 1, resize = 2 };

    QPointF start;    // document point where the drag began
    QRectF startRect; // the visible crop rectangle when the drag began
    int kind = draw;
    int handle = 0;   // resize: index into LayerTransform::handles

    // The crop rectangle with the pointer at point (document coordinates), snapped to whole
    // pixels: a new rectangle from start, startRect moved, or startRect resized by its handle
    // (keeping its proportions when a ratio is given). Throws std::logic_error "unknown crop
    // drag" for any other kind.
    QRectF updated(QPointF point, std::optional<double> ratio, bool fromCentre) const;
};
