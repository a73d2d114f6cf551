/*
 * Converts a turned box between its stored fields, points of the unit square and matrices.
 * unitToDocument builds a matrix from the fields, placing takes fields back out of one, and
 * following chains the two to carry a placement along with another box. In the matrices a flip is
 * a negative scale, while point and contains leave the flips out. x and y are the corner before
 * the turn, so scaled and placing work it out again from the centre.
 */
#include "document/LayerTransform.h"

#include "raster/BrushRaster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

bool inRange(double value, double low, double high)
{
    return value >= low && value <= high; // false for NaN
}

} // namespace

bool LayerTransform::samePlacement(const LayerTransform &other) const
{
    return x == other.x && y == other.y && width == other.width && height == other.height
        && angle == other.angle && flipX == other.flipX && flipY == other.flipY;
}

bool LayerTransform::isValid() const
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height)
        && std::isfinite(angle) && inRange(width, minSide, maxSide)
        && inRange(height, minSide, maxSide) && std::abs(x) <= maxOffset
        && std::abs(y) <= maxOffset;
}

QPointF LayerTransform::center() const
{
    return QPointF(x + width / 2, y + height / 2);
}

double LayerTransform::degrees() const
{
    // Only the returned value loses its whole turns: 750 gives 30 and -450 gives -90.
    return std::fmod(angle, 360.0);
}

double LayerTransform::radians() const
{
    return degrees() * std::numbers::pi / 180;
}

QPointF LayerTransform::point(QPointF unit) const
{
    const double theta = radians();
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double a = (unit.x() - 0.5) * width;
    const double b = (unit.y() - 0.5) * height;
    // A 100 x 50 box at (0, 0) turned by 90 has its corner (0, 0) at a = -50, b = -25, which lands
    // on (50, 25) + (25, -50) = (75, -25).
    return center() + QPointF(c * a - s * b, s * a + c * b);
}

bool LayerTransform::contains(QPointF p) const
{
    const QPointF d = p - center();
    const double theta = radians();
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    // Turns the offset back by theta, so the test is against an upright box of half sides.
    return std::abs(c * d.x() + s * d.y()) <= width / 2
        && std::abs(c * d.y() - s * d.x()) <= height / 2;
}

double LayerTransform::scalePercent(QSizeF pixels) const
{
    if (pixels.width() > 1)
        return width / pixels.width() * 100;
    return width * 100;
}

LayerTransform LayerTransform::scaled(double percent, QSizeF pixels) const
{
    const QPointF c = center();
    LayerTransform result = *this;
    result.width = pixels.width() * percent / 100;
    result.height = pixels.height() * percent / 100;
    // Keeps the centre: a box 100 wide at x = 0 that shrinks to 50 moves to x = 25.
    result.x = c.x() - result.width / 2;
    result.y = c.y() - result.height / 2;
    return result;
}

LayerTransform LayerTransform::rounded() const
{
    LayerTransform result = *this;
    // std::round rounds halves away from zero.
    result.x = std::round(x);
    result.y = std::round(y);
    result.width = std::round(width);
    result.height = std::round(height);
    result.angle = std::round(angle);
    // A side below 0.5 has just rounded to 0, which would leave unitToDocument without an inverse.
    if (result.width < minSide)
        result.width = minSide;
    if (result.height < minSide)
        result.height = minSide;
    return result;
}

QTransform LayerTransform::unitToDocument() const
{
    // Qt composes in reverse: a point is first moved by (-0.5, -0.5), then scaled, turned and
    // moved to the centre.
    const QPointF c = center();
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(degrees());
    // The origin is the box centre at this step, so a negative scale mirrors the raster without
    // moving the box.
    t.scale(flipX ? -width : width, flipY ? -height : height);
    t.translate(-0.5, -0.5);
    return t;
}

LayerTransform LayerTransform::placing(const QTransform &m) const
{
    // A horizontal flip gives the same matrix as a vertical flip plus a half turn, so flipX is
    // taken from this placement and its sign removed before the angle is read.
    const double sign = flipX ? -1.0 : 1.0;
    const double theta = std::atan2(sign * m.m12(), sign * m.m11());
    // The second row measured along the turned height axis. Any shear in the mapping is dropped,
    // as a box cannot hold it.
    const double signedHeight = std::cos(theta) * m.m22() - std::sin(theta) * m.m21();
    const QPointF c = m.map(QPointF(0.5, 0.5));

    LayerTransform result = *this;
    result.width = std::hypot(m.m11(), m.m12());
    result.height = std::abs(signedHeight);
    result.flipY = signedHeight < 0;
    // With a current angle of 350, an a of -5 becomes 355, since 355 / 360 rounds to one turn.
    const double a = theta * 180 / std::numbers::pi;
    // The angle equal to a modulo 360 nearest to the current one, so turn counts survive.
    result.angle = a + 360 * std::round((angle - a) / 360);
    result.x = c.x() - result.width / 2;
    result.y = c.y() - result.height / 2;
    return result;
}

LayerTransform LayerTransform::following(const LayerTransform &from, const LayerTransform &to) const
{
    if (from == to)
        return *this;
    if (from.width == to.width && from.height == to.height && from.angle == to.angle
        && from.flipX == to.flipX && from.flipY == to.flipY) {
        LayerTransform result = *this;
        result.x += to.x - from.x;
        result.y += to.y - from.y;
        return result;
    }
    bool invertible = false;
    const QTransform fromInverse = from.unitToDocument().inverted(&invertible);
    // A collapsed box gives no frame to carry anything along in; leave the placement where it is.
    if (!invertible)
        return *this;
    // Applied left to right: this unit square to the document, into the unit frame of the old box,
    // then out through the new box.
    return placing(unitToDocument() * fromInverse * to.unitToDocument());
}

// Declared with the raster helpers, which know no placements; defined here beside the placement.
QTransform BrushRaster::pixelToDocument(const LayerTransform &placement, int width, int height)
{
    // An empty raster has no pixels to map; treat it as one pixel rather than divide by zero.
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    const QPointF centre = placement.center();
    QTransform transform;
    transform.translate(centre.x(), centre.y());
    transform.rotate(placement.degrees());
    transform.scale((placement.flipX ? -placement.width : placement.width) / w,
                    (placement.flipY ? -placement.height : placement.height) / h);
    // This move acts first and puts the raster's middle at the origin. For 200 pixels in a box 100
    // wide, pixel edge 0 goes to -100, then to -50 at scale 0.5.
    transform.translate(-w / 2, -h / 2);
    return transform;
}
