#pragma once

#include "document/SelectionClip.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

// The selection of a document: a vector outline in document pixels (x right, y down, origin at
// the canvas's top-left; it may reach beyond the canvas), rendered smooth when `antialiased`, and
// softened by `feather` pixels (a Gaussian of standard deviation feather / 2). Pixels are derived
// on demand through `clip`.
//
// A plain value; the read operations only build new images, so a background job may call them on
// its own copy. Coverage images that cannot be allocated throw RasterError(renderFailed).
class DocumentSelection
{
public:
    DocumentSelection(QPainterPath path = {}, bool antialiased = true, double feather = 0)
        : path(std::move(path)), antialiased(antialiased), feather(feather)
    {
    }
    DocumentSelection(const DocumentSelection &) = default;
    DocumentSelection &operator=(const DocumentSelection &) = default;
    // QPainterPath's own move is not noexcept in Qt 6.4, which would make every vector of
    // documents (the undo history) copy whole documents when it grows. Swapping never throws.
    DocumentSelection(DocumentSelection &&other) noexcept
        : antialiased(other.antialiased), feather(other.feather)
    {
        path.swap(other.path);
    }
    DocumentSelection &operator=(DocumentSelection &&other) noexcept
    {
        path.swap(other.path);
        antialiased = other.antialiased;
        feather = other.feather;
        return *this;
    }

    QPainterPath path;
    bool antialiased = true;
    double feather = 0;

    // Equal paths (QPainterPath equality), equal feather and equal antialias flag.
    friend bool operator==(const DocumentSelection &, const DocumentSelection &) = default;

    // True when the path is empty or its bounding rectangle has no width or no height, so a path
    // that only encloses a line is empty.
    bool isEmpty() const;

    // The path filled white into a zero grey raster of width x height (the path is drawn as it is,
    // so callers translate it first), smooth when antialiased or feathered, then blurred with edge
    // clamping when feathered.
    QImage coverage(int width, int height) const;

    // The path's bounding rectangle grown by ceil(2 x feather) on every side: room for the blur.
    QRectF coverageBounds() const;

    // The selection rendered for one pixel operation on a canvas of the given size: the whole-pixel
    // rectangle of coverageBounds grown by 1, cut to the canvas, with the coverage over it; a zero
    // rectangle without coverage when the selection touches no pixel of the canvas.
    SelectionClip clip(QSizeF canvasSize) const;
};
