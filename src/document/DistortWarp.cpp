/*
 * Does the geometry of the four-corner distort, without touching pixels. The usability and
 * convexity tests judge a quadrilateral, and homography turns it into a matrix from the unit
 * square. Both carried and mapPath bring document points into unit coordinates first, then send
 * them through that matrix with project. Only mapPath checks the corners itself; homography and
 * carried take them as given.
 */
#include "document/DistortWarp.h"

#include <cmath>

namespace {

// Twice the signed area of the triangle the two vectors span; the sign tells which way b turns
// from a.
double cross(QPointF a, QPointF b)
{
    return a.x() * b.y() - a.y() * b.x();
}

// Projective mapping through m: ((m11 x + m21 y + m31) / w, (m12 x + m22 y + m32) / w) with
// w = m13 x + m23 y + m33.
QPointF project(const QTransform &m, QPointF p)
{
    const double w = m.m13() * p.x() + m.m23() * p.y() + m.m33();
    return QPointF((m.m11() * p.x() + m.m21() * p.y() + m.m31()) / w,
                   (m.m12() * p.x() + m.m22() * p.y() + m.m32()) / w);
}

} // namespace

DistortWarp::Corners DistortWarp::corners(const LayerTransform &box)
{
    return {box.point(QPointF(0, 0)), box.point(QPointF(1, 0)), box.point(QPointF(1, 1)),
            box.point(QPointF(0, 1))};
}

bool DistortWarp::isUsable(const Corners &p)
{
    for (const QPointF &corner : p) {
        // The finite test is needed beside the limit: a NaN compares false with everything and
        // would pass the range check alone.
        if (!std::isfinite(corner.x()) || !std::isfinite(corner.y())
            || std::abs(corner.x()) > maxCoordinate || std::abs(corner.y()) > maxCoordinate)
            return false;
    }
    // Taking absolute values ignores winding, which is why a bow-tie can pass. A 10 x 10 square
    // gives 100 for both triangles.
    return std::abs(cross(p[1] - p[0], p[2] - p[0])) > flatness
        && std::abs(cross(p[2] - p[0], p[3] - p[0])) > flatness;
}

bool DistortWarp::isConvex(const Corners &p)
{
    if (!isUsable(p))
        return false;
    // The turns at corners 1, 2, 3 and 0. A square gives four equal signs, a concave corner flips
    // one, and a bow-tie has two of each.
    const double turns[4] = {cross(p[1] - p[0], p[2] - p[1]), cross(p[2] - p[1], p[3] - p[2]),
                             cross(p[3] - p[2], p[0] - p[3]), cross(p[0] - p[3], p[1] - p[0])};
    bool positive = true;
    bool negative = true;
    for (const double turn : turns) {
        // Catches a straight angle at corner 0 or 2, which isUsable does not measure.
        if (std::abs(turn) <= flatness)
            return false;
        positive = positive && turn > 0;
        negative = negative && turn < 0;
    }
    return positive || negative;
}

QTransform DistortWarp::homography(const Corners &p)
{
    const double x0 = p[0].x(), y0 = p[0].y();
    const double x1 = p[1].x(), y1 = p[1].y();
    const double x2 = p[2].x(), y2 = p[2].y();
    const double x3 = p[3].x(), y3 = p[3].y();

    // Both sums are 0 exactly when the diagonals share a midpoint, as in a parallelogram; g and h
    // then stay 0.
    const double sx = x0 - x1 + x2 - x3;
    const double sy = y0 - y1 + y2 - y3;
    const double dx1 = x1 - x2, dx2 = x3 - x2;
    const double dy1 = y1 - y2, dy2 = y3 - y2;
    const double den = dx1 * dy2 - dx2 * dy1;

    double g = 0;
    double h = 0;
    // A parallelogram (or a degenerate quadrilateral) maps affinely.
    if ((std::abs(sx) > 1e-9 || std::abs(sy) > 1e-9) && std::abs(den) > 1e-12) {
        // Corners (0,0), (2,0), (1,1), (0,1) give sx = -1, sy = 0, den = -1, so g = 0 and h = 1.
        // Point (1,1) then has w = 2 and lands on (2/2, 2/2) = (1,1), its own corner.
        g = (sx * dy2 - dx2 * sy) / den;
        h = (dx1 * sy - sx * dy1) / den;
    }
    const double a = x1 - x0 + g * x1;
    const double b = x3 - x0 + h * x3;
    const double d = y1 - y0 + g * y1;
    const double e = y3 - y0 + h * y3;
    return QTransform(a, d, g, b, e, h, x0, y0, 1);
}

DistortWarp::Corners DistortWarp::carried(const LayerTransform &placement,
                                          const LayerTransform &box, const Corners &corners)
{
    // QTransform applies the latest call to a point first: unit points are centred on 0, scaled to
    // the box, rotated, then moved to its centre.
    QTransform unitToBox;
    const QPointF centre = box.center();
    unitToBox.translate(centre.x(), centre.y());
    unitToBox.rotate(box.degrees());
    unitToBox.scale(box.width, box.height);
    unitToBox.translate(-0.5, -0.5);
    const QTransform boxToUnit = unitToBox.inverted();
    const QTransform h = homography(corners);

    Corners result;
    const Corners from = DistortWarp::corners(placement);
    // A placement reaching outside the box gives unit points beyond 0..1, which the same matrix
    // extrapolates.
    for (size_t i = 0; i < 4; ++i)
        result[i] = project(h, boxToUnit.map(from[i]));
    return result;
}

std::optional<QPainterPath> DistortWarp::mapPath(const QPainterPath &path,
                                                 const QTransform &pixelToDocument, QSizeF size,
                                                 const LayerTransform &placement,
                                                 const Corners &corners)
{
    if (!isConvex(corners) || size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    const QTransform documentToPixel = pixelToDocument.inverted();
    const QTransform h = homography(corners);
    const auto map = [&](QPointF p) {
        const QPointF pixel = documentToPixel.map(p);
        double u = pixel.x() / size.width();
        double v = pixel.y() / size.height();
        // Pixel 0 of a flipped raster sits at the right of its box, while the corners follow the
        // unflipped box, so u is mirrored before projecting.
        if (placement.flipX)
            u = 1 - u;
        if (placement.flipY)
            v = 1 - v;
        return project(h, QPointF(u, v));
    };

    QPainterPath result;
    // A new QPainterPath starts as odd-even, so a winding path would fill differently without
    // this.
    result.setFillRule(path.fillRule());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            result.moveTo(map(element));
            break;
        case QPainterPath::LineToElement:
            result.lineTo(map(element));
            break;
        case QPainterPath::CurveToElement: {
            // A cubic is this element and the two data elements after it.
            const QPointF c1 = map(element);
            const QPointF c2 = map(path.elementAt(i + 1));
            const QPointF end = map(path.elementAt(i + 2));
            result.cubicTo(c1, c2, end);
            // Together with the loop's own step this passes the whole cubic: one starting at
            // element 1 continues at 4.
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break; // consumed with its curve
        }
    }
    return result;
}
