#pragma once

#include "canvas/CanvasViewport.h"
#include "document/LayerTransform.h"

#include <QPointF>
#include <QSizeF>
#include <Qt>

#include <array>
#include <optional>

// What a pointer hit on the transform frame: kind 1 a handle or an edge (it resizes), kind 2 the
// rotation knob; the same numbers as a TransformDrag's kind. handle is 0..7, 0 for the knob.
struct TransformOverlayHit
{
    int kind = 1;
    int handle = 0;

    friend bool operator==(const TransformOverlayHit &, const TransformOverlayHit &) = default;
};

// The transform frame in view coordinates: eight handles numbered as LayerTransform::handles
// (corners even, edge middles odd, clockwise from the top left) and the rotation knob. Pure.
struct TransformOverlayGeometry
{
    // Pointer distances, view pixels, that still hit a handle, an edge or the knob.
    static constexpr double hitTolerance = 10;
    // The knob lies this many view pixels beyond the top edge middle, whatever the zoom.
    static constexpr double knobDistance = 28;

    std::array<QPointF, 8> handles{};
    QPointF rotationPoint;
    bool rotates = false; // a placement box has a knob, a distort quadrilateral none

    // The frame of a placement box (document coordinates) as the viewport shows it.
    TransformOverlayGeometry(const LayerTransform &box, const CanvasViewport &viewport, QSizeF documentSize);
    // The frame of distort corners (document coordinates: top-left, top-right, bottom-right,
    // bottom-left); the edge handles are the midpoints; no knob.
    TransformOverlayGeometry(const std::array<QPointF, 4> &corners, const CanvasViewport &viewport,
                             QSizeF documentSize);

    // The knob first, then the handles 0..7, then the edges top, right, bottom and left (an
    // edge gives its middle handle); the inside of the frame is no hit. Distances inclusive.
    std::optional<TransformOverlayHit> hit(QPointF viewPoint) const;
    // The resize arrow a handle shows, following the frame's turn on screen. Throws
    // std::logic_error for a handle outside 0..7.
    Qt::CursorShape resizeCursor(int handle) const;

    friend bool operator==(const TransformOverlayGeometry &, const TransformOverlayGeometry &) = default;
};
