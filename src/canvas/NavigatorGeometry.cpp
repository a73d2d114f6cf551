/*
 * Fits the document into the navigator's box and converts both ways with the same scale and
 * offset, both derived from the fitted picture on each call, so nothing needs updating when a size
 * changes.
 */
#include "canvas/NavigatorGeometry.h"

#include <algorithm>

QRectF NavigatorGeometry::imageRect() const
{
    // The negated test also turns away NaN sizes.
    if (!(documentSize.width() > 0 && documentSize.height() > 0 && boxSize.width() > 0 && boxSize.height() > 0))
        return QRectF();
    // The smaller ratio makes both sides fit: 200 x 100 in a 100 x 100 box gives 0.5 and a picture
    // at (0, 25).
    const double s = std::min(boxSize.height() / documentSize.height(), boxSize.width() / documentSize.width());
    const QSizeF size = documentSize * s;
    return QRectF(QPointF((boxSize.width() - size.width()) * 0.5, (boxSize.height() - size.height()) * 0.5), size);
}

double NavigatorGeometry::scale() const
{
    if (!(documentSize.width() > 0))
        return 0;
    return imageRect().width() / documentSize.width();
}

QRectF NavigatorGeometry::thumbnailRect(const QRectF &r) const
{
    const double s = scale();
    const QPointF t = imageRect().topLeft();
    return QRectF(t + r.topLeft() * s, r.size() * s);
}

QPointF NavigatorGeometry::documentPoint(QPointF p) const
{
    const double s = scale();
    if (!(s > 0))
        return QPointF(0, 0);
    const QPointF d = (p - imageRect().topLeft()) / s;
    return QPointF(std::clamp(d.x(), 0.0, documentSize.width()), std::clamp(d.y(), 0.0, documentSize.height()));
}
