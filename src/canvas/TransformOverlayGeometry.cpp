/*
 * Places the transform frame's handles in view coordinates once, at construction, and answers hit
 * tests and cursor choices from those points alone. A frame therefore goes stale when the box, the
 * viewport or the document size changes and has to be built again.
 */
#include "canvas/TransformOverlayGeometry.h"


#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

TransformOverlayGeometry::TransformOverlayGeometry(const LayerTransform &box, const CanvasViewport &viewport,
                                                   QSizeF documentSize)
    : rotates(true)
{
    for (size_t i = 0; i < handles.size(); ++i)
        handles[i] = viewport.viewPoint(box.point(LayerTransform::handles[i]), documentSize);
    const double a = box.radians();
    // The offset is added after the mapping to the view, which keeps it free of the zoom. At angle
    // 0 it is (0, -28), straight up; at 90 degrees it is (28, 0), to the right.
    rotationPoint = handles[1] + knobDistance * QPointF(std::sin(a), -std::cos(a));
}

TransformOverlayGeometry::TransformOverlayGeometry(const std::array<QPointF, 4> &corners,
                                                   const CanvasViewport &viewport, QSizeF documentSize)
    : rotates(false)
{
    for (size_t k = 0; k < corners.size(); ++k)
        handles[2 * k] = viewport.viewPoint(corners[k], documentSize);
    // A second loop, because a midpoint needs both its corners placed: handle 7 lies between
    // corners 6 and 0, which the modulo wraps to.
    for (size_t k = 0; k < corners.size(); ++k)
        handles[2 * k + 1] = (handles[2 * k] + handles[(2 * k + 2) % 8]) * 0.5;
    rotationPoint = handles[1];
}

std::optional<TransformOverlayHit> TransformOverlayGeometry::hit(QPointF viewPoint) const
{
    // The knob is tested only when the frame has one; otherwise rotationPoint merely repeats
    // handle 1 and would turn a resize into a rotation.
    if (rotates && distance(viewPoint, rotationPoint) <= hitTolerance)
        return TransformOverlayHit{2, 0};
    for (int i = 0; i < int(handles.size()); ++i) {
        if (distance(viewPoint, handles[size_t(i)]) <= hitTolerance)
            return TransformOverlayHit{1, i};
    }
    for (int edge = 0; edge < 4; ++edge) {
        const QPointF a = handles[size_t(2 * edge)];
        const QPointF b = handles[size_t((2 * edge + 2) % 8)];
        const QPointF ab = b - a;
        const double squared = QPointF::dotProduct(ab, ab);
        // An edge whose ends coincide has no direction, and the division below would fail.
        if (!(squared > 0))
            continue;
        // t is how far along the edge the pointer's foot falls, 0 at a and 1 at b; beyond the ends
        // only the corner handles count.
        const double t = QPointF::dotProduct(viewPoint - a, ab) / squared;
        if (t >= 0 && t <= 1 && distance(viewPoint, a + t * ab) <= hitTolerance)
            return TransformOverlayHit{1, 2 * edge + 1};
    }
    return std::nullopt;
}

Qt::CursorShape TransformOverlayGeometry::resizeCursor(int handle) const
{
    if (handle < 0 || handle > 7)
        throw std::logic_error("a transform frame has no handle " + std::to_string(handle));
    constexpr double pi = std::numbers::pi;
    static constexpr std::array<double, 8> base{pi / 4, pi / 2, 3 * pi / 4, 0, pi / 4, pi / 2, 3 * pi / 4, 0};
    const double e = std::atan2(handles[2].y() - handles[0].y(), handles[2].x() - handles[0].x());
    // The top edge's angle on screen plus the handle's own direction, in steps of 45 degrees.
    // Handle 0 gives 1, a falling diagonal, on an upright frame and 2, vertical, after a 45 degree
    // turn.
    const double steps = std::round((e + base[size_t(handle)]) / (pi / 4));
    if (!std::isfinite(steps))
        return Qt::SizeAllCursor;
    // An arrow looks the same after half a turn, so four shapes are enough. fmod keeps the sign,
    // hence the added 4: -1 becomes 3.
    const int k = int(std::fmod(std::fmod(steps, 4) + 4, 4));
    static constexpr std::array<Qt::CursorShape, 4> shapes{Qt::SizeHorCursor, Qt::SizeFDiagCursor,
                                                           Qt::SizeVerCursor, Qt::SizeBDiagCursor};
    return shapes[size_t(k)];
}
