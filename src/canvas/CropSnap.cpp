#include "canvas/CropSnap.h"

#include "document/LayerTransform.h"

#include <cmath>

namespace {

// The target nearest to value within threshold; a later one replaces only when strictly nearer.
std::optional<double> nearest(double value, const std::vector<double> &targets, double threshold)
{
    std::optional<double> best;
    double bestDistance = 0;
    for (const double t : targets) {
        const double d = std::abs(t - value);
        if (d > threshold)
            continue;
        if (!best || d < bestDistance) {
            best = t;
            bestDistance = d;
        }
    }
    return best;
}

// The smaller offset that puts one of the two edges on a target; 0 when neither reaches one.
double shift(double first, double second, const std::vector<double> &targets, double threshold)
{
    const std::optional<double> a = nearest(first, targets, threshold);
    const std::optional<double> b = nearest(second, targets, threshold);
    if (a && b)
        return std::abs(*b - second) < std::abs(*a - first) ? *b - second : *a - first;
    if (a)
        return *a - first;
    if (b)
        return *b - second;
    return 0;
}

// Pulls the edge nearer the pointer (the low one on a tie) onto a target, the other edge
// staying; low and size are the rectangle's origin and side on this axis.
void snapEdges(double &low, double &size, double pointer, const std::vector<double> &targets, double threshold)
{
    const double high = low + size;
    if (std::abs(pointer - high) >= std::abs(pointer - low)) {
        const std::optional<double> t = nearest(low, targets, threshold);
        if (t && high > *t) {
            low = *t;
            size = high - *t;
        }
    } else {
        const std::optional<double> t = nearest(high, targets, threshold);
        if (t && *t > low)
            size = *t - low;
    }
}

// Mirrors the edge on the pointer's side about the centre c.
void mirror(double &low, double &size, double pointer, double c)
{
    const double d = pointer >= c ? low + size - c : c - low;
    if (d >= 0.5) {
        low = c - d;
        size = 2 * d;
    }
}

} // namespace

double CropSnap::thresholdAt(double scale)
{
    return scale < 0.0001 ? 80000 : 8 / scale;
}

QRectF CropSnap::apply(QRectF rect, const CropDrag &drag, QPointF point, std::optional<double> ratio,
                       bool fromCentre) const
{
    if (!(threshold > 0))
        return rect;
    if (drag.kind == CropDrag::move) {
        const double dx = shift(rect.left(), rect.right(), x, threshold);
        const double dy = shift(rect.top(), rect.bottom(), y, threshold);
        return rect.translated(dx, dy);
    }
    if (ratio)
        return rect; // a ratio-held rectangle is never bent
    bool snapX = true;
    bool snapY = true;
    if (drag.kind == CropDrag::resize && drag.handle >= 0 && drag.handle < int(LayerTransform::handles.size())) {
        const QPointF h = LayerTransform::handles[std::size_t(drag.handle)];
        snapX = h.x() != 0.5;
        snapY = h.y() != 0.5;
    }
    double left = rect.x(), width = rect.width(), top = rect.y(), height = rect.height();
    if (snapX)
        snapEdges(left, width, point.x(), x, threshold);
    if (snapY)
        snapEdges(top, height, point.y(), y, threshold);
    if (fromCentre) {
        const QPointF c = drag.kind == CropDrag::draw ? drag.start : drag.startRect.center();
        if (snapX)
            mirror(left, width, point.x(), c.x());
        if (snapY)
            mirror(top, height, point.y(), c.y());
    }
    return QRectF(left, top, width, height);
}
