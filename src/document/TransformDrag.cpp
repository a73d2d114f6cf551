/*
 * Turns the pointer position of a drag into a new transform box or new distort corners. Each call
 * works from the box, corners and press point saved at the start, not from the previous result, so
 * repeated moves add up no rounding error and returning to the press undoes a plain move. Resizing
 * is worked out along the box's own axes and then rotated back into document space.
 */
#include "document/TransformDrag.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Shift keeps only the dominant axis; a tie keeps the horizontal move.
QPointF constrained(QPointF d, bool shift)
{
    if (!shift)
        return d;
    return std::abs(d.y()) <= std::abs(d.x()) ? QPointF(d.x(), 0) : QPointF(0, d.y());
}

LayerTransform moved(LayerTransform box, QPointF d)
{
    box.x += d.x();
    box.y += d.y();
    return box;
}

} // namespace

LayerTransform TransformDrag::updated(QPointF point, bool locksRatio, bool shift, bool alt) const
{
    LayerTransform result = start;
    switch (kind) {
    case move:
        result = moved(start, constrained(point - press, shift));
        break;
    case rotate: {
        const QPointF c = start.center();
        const double now = std::atan2(point.y() - c.y(), point.x() - c.x());
        const double then = std::atan2(press.y() - c.y(), press.x() - c.x());
        double angle = start.angle + (now - then) * 180 / std::numbers::pi;
        // The total angle is snapped, not the change: a box at 10 degrees turned by 30 goes to 45,
        // not to 40.
        if (shift)
            angle = std::round(angle / rotationStepDegrees) * rotationStepDegrees;
        result.angle = angle;
        break;
    }
    case resize: {
        if (handle < 0 || handle >= int(LayerTransform::handles.size()))
            break;
        const QPointF h = LayerTransform::handles[size_t(handle)];
        const double hx = h.x();
        const double hy = h.y();
        const QPointF anchor = alt ? QPointF(0.5, 0.5) : QPointF(1 - hx, 1 - hy);
        // With alt the anchor is the centre, so the distance to the handle is only half the size
        // and has to be doubled.
        const double k = alt ? 2 : 1;
        const QPointF a = start.point(anchor);
        // Adding the pointer's travel to the handle's own position keeps the box from jumping when
        // the press was slightly off the handle.
        const QPointF v = start.point(h) + (point - press) - a;

        const double theta = start.radians();
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        // Rotates the anchor-to-handle vector by minus theta, giving its parts along the box's
        // width (u) and height (w).
        const double u = c * v.x() + s * v.y();
        const double w = c * v.y() - s * v.x();

        const double w0 = start.width;
        const double h0 = start.height;
        // The factor is 1 for a handle at 1 and -1 for one at 0, so the size is positive until the
        // handle crosses the anchor. A handle at 0.5 leaves this side unchanged. Dragging the
        // right edge of a 100 wide box out by 20 gives 120, or 2 * 70 = 140 with alt.
        const double signedWidth = hx == 0.5 ? w0 : k * u * (2 * hx - 1);
        const double signedHeight = hy == 0.5 ? h0 : k * w * (2 * hy - 1);

        double width = 0;
        double height = 0;
        // Shift inverts the ratio lock, so equal flags mean free resizing.
        if (locksRatio == shift) {
            width = std::max(std::abs(signedWidth), 1.0);
            height = std::max(std::abs(signedHeight), 1.0);
        } else {
            double scale = 0;
            if (hx == 0.5)
                scale = std::max(std::abs(signedHeight), 1.0) / h0;
            else if (hy == 0.5)
                scale = std::max(std::abs(signedWidth), 1.0) / w0;
            else // the signed size projected on the diagonal; the shorter side stays at least 1
                scale = std::max((signedWidth * w0 + signedHeight * h0) / (w0 * w0 + h0 * h0),
                                 1 / std::min(w0, h0));
            width = scale * w0;
            height = scale * h0;
        }

        // Crossing the anchor toggles the starting flip, so a box that was already mirrored
        // becomes unmirrored.
        result.flipX = start.flipX != (signedWidth < 0);
        result.flipY = start.flipY != (signedHeight < 0);

        // Offset from the anchor to the new centre along the box's axes. It changes sign after a
        // crossing because the box then lies on the anchor's other side; with alt it is zero and
        // the centre stays put.
        double ox = (0.5 - anchor.x()) * width;
        double oy = (0.5 - anchor.y()) * height;
        if (signedWidth < 0)
            ox = -ox;
        if (signedHeight < 0)
            oy = -oy;
        const QPointF centre = a + QPointF(c * ox - s * oy, s * ox + c * oy);
        result.width = width;
        result.height = height;
        // x and y place the unrotated box around the centre, so they must be derived from the
        // final width and height.
        result.x = centre.x() - width / 2;
        result.y = centre.y() - height / 2;
        break;
    }
    default:
        break;
    }
    return result.isValid() ? result : start;
}

std::optional<std::array<QPointF, 4>> TransformDrag::corners(QPointF point, bool shift) const
{
    if (!startCorners)
        return std::nullopt;
    const QPointF d = constrained(point - press, shift);
    std::array<QPointF, 4> result = *startCorners;
    if (kind == move) {
        for (QPointF &corner : result)
            corner += d;
        return result;
    }
    if (kind != distort || handle < 0 || handle >= int(LayerTransform::handles.size()))
        return std::nullopt;
    // Even handles are corners and odd ones the edge to the next corner: handle 3 moves corners 1
    // and 2, and handle 7 wraps round to move 3 and 0.
    const size_t corner = size_t(handle / 2);
    result[corner] += d;
    if (handle % 2 == 1)
        result[(corner + 1) % 4] += d;
    return result;
}
