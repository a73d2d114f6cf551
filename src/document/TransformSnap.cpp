/*
 * Finds how far a moved box must shift to meet guide lines. box reduces the placement's corners to
 * upright bounds, and offset tests three positions of those bounds per axis through nearest. The
 * axes are independent, so a box may snap in x and stay free in y.
 */
#include "document/TransformSnap.h"

#include "document/DistortWarp.h"

#include <algorithm>
#include <cmath>

namespace {

struct AxisSnap
{
    double delta = 0;
    std::optional<double> line;
};

AxisSnap nearest(const std::array<double, 3> &candidates, const std::vector<double> &lines,
                 double threshold)
{
    AxisSnap taken;
    for (const double candidate : candidates) {
        for (const double line : lines) {
            const double delta = line - candidate;
            if (std::abs(delta) > threshold)
                continue;
            // A missing line, not a zero delta, marks that nothing is taken yet. With a left edge
            // at 98, a right edge at 198 and lines at 100 and 200, both are 2 away; the strict
            // comparison keeps the left edge's match.
            if (!taken.line || std::abs(delta) < std::abs(taken.delta)) {
                taken.delta = delta;
                taken.line = line;
            }
        }
    }
    return taken;
}

} // namespace

QRectF TransformSnap::box(const LayerTransform &placement)
{
    const DistortWarp::Corners corners = DistortWarp::corners(placement);
    double left = corners[0].x(), right = left, top = corners[0].y(), bottom = top;
    for (const QPointF &corner : corners) {
        left = std::min(left, corner.x());
        right = std::max(right, corner.x());
        top = std::min(top, corner.y());
        bottom = std::max(bottom, corner.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

TransformSnap::Offset TransformSnap::offset(const QRectF &box, const std::vector<double> &xs,
                                            const std::vector<double> &ys, double threshold)
{
    const AxisSnap x = nearest({box.left(), box.left() + box.width() / 2, box.right()}, xs, threshold);
    const AxisSnap y = nearest({box.top(), box.top() + box.height() / 2, box.bottom()}, ys, threshold);
    return Offset{QPointF(x.delta, y.delta), x.line, y.line};
}
