/*
 * Builds the vector outlines of shapes, with degenerate radii and zero-length lines given a
 * defined result.
 */
#include "tools/ShapeTool.h"

#include <QPainterPathStroker>

QPainterPath path(ShapeKind kind, const QRectF &rect, double radius)
{
    QPainterPath result;
    if (kind == ShapeKind::ellipse) {
        result.addEllipse(rect);
        return result;
    }
    // Each minimum takes the halved side only when it is strictly smaller, so a NaN radius stays.
    const double halfWidth = rect.width() / 2;
    const double halfHeight = rect.height() / 2;
    // For a 100 x 20 rectangle and radius 30, r1 is 30 and r is 10. A NaN radius fails r > 0 and
    // gives plain corners.
    const double r1 = halfWidth < radius ? halfWidth : radius;
    const double r = halfHeight < r1 ? halfHeight : r1;
    if (r > 0)
        result.addRoundedRect(rect, r, r, Qt::AbsoluteSize);
    else
        result.addRect(rect);
    return result;
}

QPainterPath strokedLine(QPointF a, QPointF b, double width)
{
    // A zero-length line has no direction to stroke, so the circle its caps would form is built
    // directly.
    if (a == b) {
        QPainterPath dot;
        dot.addEllipse(QRectF(a.x() - width / 2, a.y() - width / 2, width, width));
        return dot;
    }
    QPainterPath line(a);
    line.lineTo(b);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(line);
}
