/*
 * Turns a drag into a rectangle whose width and height are never negative, whichever way the
 * pointer went.
 */
#include "tools/DragBox.h"

#include <cmath>

QRectF DragBox::rect(QPointF anchor, QPointF current, bool square, bool fromCenter)
{
    double dx = std::round(current.x()) - anchor.x();
    double dy = std::round(current.y()) - anchor.y();
    double w = std::abs(dx);
    double h = std::abs(dy);
    if (square) {
        const double side = std::max(w, h);
        w = h = side;
        // A drag from (10, 10) to (13.6, 8) gives 4 and -2, squared to 4 and -4.
        dx = dx < 0 ? -side : side;
        dy = dy < 0 ? -side : side;
    }
    if (fromCenter)
        return QRectF(anchor.x() - w, anchor.y() - h, 2 * w, 2 * h);
    return QRectF(std::min(anchor.x() + dx, anchor.x()), std::min(anchor.y() + dy, anchor.y()), w, h);
}
