#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The navigator's picture of the document: the document fitted and centred in the navigator's
// box (letterboxed on the longer side), and conversions between navigator and document points.
struct NavigatorGeometry
{
    QSizeF documentSize; // document pixels
    QSizeF boxSize;      // navigator pixels

    // Where the picture lies in the box; the null rectangle when any side is not positive.
    QRectF imageRect() const;
    // Navigator pixels per document pixel; 0 when there is no picture.
    double scale() const;
    // A document rectangle in navigator coordinates.
    QRectF thumbnailRect(const QRectF &documentRect) const;
    // The document point under a navigator point, kept inside the document; (0, 0) without a
    // picture.
    QPointF documentPoint(QPointF navigatorPoint) const;
};
