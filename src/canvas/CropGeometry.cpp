/*
 * Builds, rounds and checks crop rectangles; create passes its result through snapped but does not
 * apply the limits that valid tests.
 */
#include "canvas/CropGeometry.h"

#include <algorithm>
#include <cmath>

QRectF CropGeometry::snapped(const QRectF &rect)
{
    const QRectF n = rect.normalized();
    const double left = std::round(n.x());
    const double top = std::round(n.y());
    // The edges are rounded, not the size: x 0.4 with width 10.2 gives edges 0 and 11, so a width
    // of 11.
    const double right = std::round(n.x() + n.width());
    const double bottom = std::round(n.y() + n.height());
    return QRectF(left, top, std::max(right - left, 1.0), std::max(bottom - top, 1.0));
}

bool CropGeometry::valid(const QRectF &rect)
{
    const QRectF n = rect.normalized();
    // Written so that a NaN fails every comparison and so the whole test.
    return n.width() >= 1 && n.width() <= maxSide && n.height() >= 1 && n.height() <= maxSide
        && std::abs(n.x()) <= maxOffset && std::abs(n.y()) <= maxOffset;
}

QRectF CropGeometry::create(QPointF anchor, QPointF point, std::optional<double> ratio, bool fromCentre)
{
    double dx = point.x() - anchor.x();
    double dy = point.y() - anchor.y();
    double w = std::abs(dx);
    double h = std::abs(dy);
    if (ratio && *ratio > 0) {
        const double r = *ratio;
        // The leading side is kept and the other follows: at ratio 2, a drag of 100 by 30 becomes
        // 100 by 50, and 50 by 40 becomes 80 by 40.
        if (w > r * h) {
            // The width leads.
            dy = dy < 0 ? -(w / r) : w / r;
            h = std::abs(dy);
        } else {
            const double m = r * h;
            dx = dx < 0 ? -m : m;
            w = std::abs(m);
        }
    }
    // Here w and h reach from the centre to an edge, so the full sides are twice as long.
    if (fromCentre)
        return snapped(QRectF(anchor.x() - w, anchor.y() - h, 2 * w, 2 * h));
    return snapped(QRectF(std::min(anchor.x() + dx, anchor.x()), std::min(anchor.y() + dy, anchor.y()), w, h));
}
