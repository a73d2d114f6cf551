#include "filters/CameraRawGeometry.h"

#include "filters/ImageAdjustmentPixels.h"
#include "raster/AlphaKernels.h"
#include "raster/BrushRaster.h"
#include "raster/RasterError.h"

#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

constexpr double pi = 3.141592653589793;

double length(const CameraRawGeometryGuide &guide)
{
    return std::hypot(guide.end.x() - guide.start.x(), guide.end.y() - guide.start.y());
}

bool readable(const CameraRawGeometryGuide &guide)
{
    return length(guide) > 0.01;
}

// The angle of a line on the picture in degrees, y downwards, folded into (-90, 90] so that it
// does not depend on which end the line starts at: positive when its right end is lower.
double lineAngle(QPointF start, QPointF end)
{
    double a = std::atan2(end.y() - start.y(), end.x() - start.x()) * 180 / pi;
    if (a > 90)
        a -= 180;
    else if (a <= -90)
        a += 180;
    return a;
}

// How far a line lies off the nearer of the horizontal and the vertical, in degrees: positive
// when it is turned clockwise on the picture.
double tilt(double angle)
{
    if (angle > 45)
        return angle - 90;
    if (angle < -45)
        return angle + 90;
    return angle;
}

// A guide's two ends in the picture's pixels.
std::pair<QPointF, QPointF> inPixels(const CameraRawGeometryGuide &guide, double width, double height)
{
    return {QPointF(guide.start.x() * width, guide.start.y() * height),
            QPointF(guide.end.x() * width, guide.end.y() * height)};
}

// The total keystone a second guide may ask for: twice a slider's reach.
constexpr double keystoneReach = 200;

// Strictly convex, in either turning direction, and enclosing at least one pixel: a quad that
// crosses itself or collapses would let the projective map erase the picture.
bool drawable(const QPolygonF &quad)
{
    double area = 0;
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const QPointF a = quad[i];
        const QPointF b = quad[(i + 1) % 4];
        const QPointF c = quad[(i + 2) % 4];
        const double cross = (b.x() - a.x()) * (c.y() - b.y()) - (b.y() - a.y()) * (c.x() - b.x());
        if (!(std::abs(cross) > 1e-9))
            return false;
        const int s = cross > 0 ? 1 : -1;
        if (sign != 0 && s != sign)
            return false;
        sign = s;
        area += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(area) / 2 >= 1;
}

[[noreturn]] void fold()
{
    throw std::logic_error("the geometry's corners fold");
}

} // namespace

CameraRawGeometrySettings CameraRawGeometrySettings::normalized() const
{
    CameraRawGeometrySettings n = *this;
    for (double *v : {&n.vertical, &n.horizontal, &n.aspect, &n.scale, &n.offsetX, &n.offsetY})
        *v = ImageAdjustmentPixels::clamp(*v, -100, 100, 0);
    n.rotate = ImageAdjustmentPixels::clamp(rotate, -45, 45, 0);
    n.guides.clear();
    std::copy_if(guides.begin(), guides.end(), std::back_inserter(n.guides), readable);
    return n;
}

bool CameraRawGeometrySettings::usesGuides() const
{
    return upright == CameraRawUpright::guided && std::any_of(guides.begin(), guides.end(), readable);
}

bool CameraRawGeometrySettings::adjusts() const
{
    if (usesGuides())
        return true;
    for (const double v : {vertical, horizontal, rotate, aspect, scale, offsetX, offsetY})
        if (!(v == 0))
            return true;
    return false;
}

std::array<double, 3> CameraRawGeometrySettings::effectiveCorrections(int width, int height) const
{
    if (upright == CameraRawUpright::off || guides.empty() || !(length(guides[0]) > 0.0001))
        return {vertical, horizontal, rotate};
    const double W = width > 0 ? width : 1;
    const double H = height > 0 ? height : 1;

    // The warp is the keystone, then the turn about the centre, then aspect and scale, which
    // keep level lines level and plumb lines plumb. The first guide levels or plumbs its line
    // as the keystone leaves it: a positive rotate turns the picture counter-clockwise, which
    // undoes a clockwise tilt.
    CameraRawGeometrySettings keystoneOnly = *this;
    keystoneOnly.aspect = 0;
    keystoneOnly.scale = 0;
    const std::pair<QPointF, QPointF> first = inPixels(guides[0], W, H);
    const auto levelling = [&](double v2, double h2) {
        const std::optional<QTransform> t = keystoneOnly.warpTransform(width, height, v2, h2, 0);
        return t ? tilt(lineAngle(t->map(first.first), t->map(first.second)))
                 : tilt(lineAngle(first.first, first.second));
    };
    double v = 0;
    double h = 0;
    double r = levelling(vertical, horizontal);
    if (guides.size() < 2 || !(length(guides[1]) > 0.0001))
        return {vertical, horizontal, rotate + r};

    // The second guide's line as the whole warp draws it.
    const std::pair<QPointF, QPointF> second = inPixels(guides[1], W, H);
    const auto warped = [&](double v2, double h2, double turn) -> std::optional<double> {
        const std::optional<QTransform> t = warpTransform(width, height, v2, h2, turn);
        if (!t)
            return std::nullopt;
        return lineAngle(t->map(second.first), t->map(second.second));
    };
    if (std::abs(lineAngle(second.first, second.second)) <= 45) {
        // Near-horizontal: keystones keep horizontal lines horizontal, so the line's lean left
        // after the rotation sets the horizontal amount in proportion, 100 for 45 degrees,
        // positive when its right end is lower.
        if (const std::optional<double> angle = warped(vertical, horizontal, rotate + r))
            h = std::clamp(tilt(*angle) / 45 * 100, -100.0, 100.0);
        return {vertical, horizontal + h, rotate + levelling(vertical, horizontal + h)};
    }

    // Near-vertical: the vertical keystone that stands it upright (the top edge widened or
    // narrowed until the line's ends sit above one another), searched within the reach; when
    // none within it stands the line upright, the one that comes nearest, if it halves the lean.
    // The keystone changes the first guide's line and the turn the second's, so the two are
    // settled in turn until they agree.
    const auto standUpright = [&](double turn) {
        const auto lean = [&](double dv) -> std::optional<double> {
            const std::optional<double> angle = warped(vertical + dv, horizontal, turn);
            if (!angle)
                return std::nullopt;
            return tilt(*angle);
        };
        const double lo = -keystoneReach - vertical;
        const double hi = keystoneReach - vertical;
        const std::optional<double> atZero = lean(0);
        double best = 0;
        double bestLean = atZero ? std::abs(*atZero) : std::numeric_limits<double>::infinity();
        std::optional<std::pair<double, double>> bracket; // the sign change nearest to 0
        constexpr int steps = 80;
        double previousAt = lo;
        std::optional<double> previous = lean(lo);
        for (int i = 1; i <= steps; ++i) {
            const double at = lo + (hi - lo) * i / steps;
            const std::optional<double> here = lean(at);
            if (here && std::abs(*here) < bestLean) {
                best = at;
                bestLean = std::abs(*here);
            }
            if (here && previous && ((*previous <= 0) != (*here <= 0))) {
                const double nearness = std::min(std::abs(previousAt), std::abs(at));
                if (!bracket || nearness < std::min(std::abs(bracket->first), std::abs(bracket->second)))
                    bracket = std::pair(previousAt, at);
            }
            previousAt = at;
            previous = here;
        }
        if (bracket) {
            auto [left, right] = *bracket;
            const bool leftNegative = *lean(left) <= 0;
            for (int i = 0; i < 60; ++i) {
                const double middle = (left + right) / 2;
                const std::optional<double> m = lean(middle);
                if (!m)
                    break;
                if ((*m <= 0) == leftNegative)
                    left = middle;
                else
                    right = middle;
            }
            return (left + right) / 2;
        }
        return atZero && bestLean <= std::abs(*atZero) / 2 ? best : 0.0;
    };
    for (int round = 0; round < 8; ++round) {
        v = standUpright(rotate + r);
        const double settled = levelling(vertical + v, horizontal);
        const bool agreed = std::abs(settled - r) < 1e-6;
        r = settled;
        if (agreed)
            break;
    }
    v = standUpright(rotate + r);
    return {vertical + v, horizontal + h, rotate + r};
}

std::optional<QTransform> CameraRawGeometrySettings::warpTransform(int width, int height, double vertical,
                                                                   double horizontal, double rotate) const
{
    const double H = height;
    const std::array<QPointF, 4> corners = outputCorners(width, height, vertical, horizontal, rotate);
    QPolygonF target;
    for (const QPointF &p : corners)
        target << QPointF(p.x(), H - p.y());
    if (!drawable(target))
        return std::nullopt;
    const QPolygonF source(QRectF(0, 0, width, height));
    QPolygonF sourceQuad;
    sourceQuad << source[0] << source[1] << source[2] << source[3];
    QTransform transform;
    if (!QTransform::quadToQuad(sourceQuad, target, transform))
        return std::nullopt;
    return transform;
}

std::array<QPointF, 4> CameraRawGeometrySettings::outputCorners(int width, int height, double vertical,
                                                                double horizontal, double rotate) const
{
    const double W = width;
    const double H = height;
    const double k = projection == CameraRawProjection::perspective ? 1.0 : 0.55;
    const double pv = vertical / 100 * W * 0.18 * k;
    // The bottom keystone scales with the height: held within 0.45 W so that on a tall picture
    // the bottom corners cannot cross (no change while H < 2.5 W).
    const double ph = std::clamp(horizontal / 100 * H * 0.18 * k, -0.45 * W, 0.45 * W);
    const double ox = offsetX / 100 * W * 0.15;
    const double oy = offsetY / 100 * H * 0.15;
    std::array<QPointF, 4> corners{QPointF(ox - pv, H + oy), QPointF(W + pv + ox, H + oy),
                                   QPointF(W + ph + ox, oy), QPointF(ox - ph, oy)};
    const QPointF c(W * 0.5 + ox, H * 0.5 + oy);
    const double theta = rotate * pi / 180;
    const double cosT = std::cos(theta);
    const double sinT = std::sin(theta);
    for (QPointF &p : corners) {
        const double dx = p.x() - c.x();
        const double dy = p.y() - c.y();
        p = QPointF(c.x() + dx * cosT - dy * sinT, c.y() + dx * sinT + dy * cosT);
    }
    const double a = aspect / 200 + 1;
    if (a != 1)
        for (QPointF &p : corners)
            p = QPointF(c.x() + (p.x() - c.x()) * a, c.y() + (p.y() - c.y()) / a);
    // At scale -100 every corner would meet the centre: the picture is kept at 5 % or more.
    const double s = std::max(scale / 100 + 1, 0.05);
    if (s != 1)
        for (QPointF &p : corners)
            p = c + (p - c) * s;
    return corners;
}

QImage CameraRawGeometrySettings::apply(const QImage &image) const
{
    const CameraRawGeometrySettings n = normalized();
    const int W = image.width();
    const int H = image.height();
    if (!n.adjusts() || W <= 0 || H <= 0)
        return image;
    const std::array<double, 3> e = n.effectiveCorrections(W, H);
    const std::optional<QTransform> transform = n.warpTransform(W, H, e[0], e[1], e[2]);
    if (!transform)
        fold();

    QImage canvas = BrushRaster::context(W, H, false);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setTransform(*transform);
        painter.drawImage(QRectF(0, 0, W, H), image);
    }
    if (!n.constrainCrop)
        return canvas;

    size_t box[4];
    brush_alpha_bounds(canvas.constBits(), size_t(W), size_t(H), size_t(canvas.bytesPerLine()), box);
    const qint64 boxWidth = qint64(box[2]) - qint64(box[0]);
    const qint64 boxHeight = qint64(box[3]) - qint64(box[1]);
    if (boxWidth <= 0 || boxHeight <= 0 || (boxWidth == W && boxHeight == H))
        return canvas;
    const QImage kept = canvas.copy(int(box[0]), int(box[1]), int(boxWidth), int(boxHeight));
    if (kept.isNull())
        throw RasterError(RasterError::renderFailed);
    QImage fitted = BrushRaster::context(W, H, false);
    const double u = std::min(double(H) / boxHeight, double(W) / boxWidth);
    const QRectF rect((W - boxWidth * u) * 0.5, (H - boxHeight * u) * 0.5, boxWidth * u, boxHeight * u);
    QPainter painter(&fitted);
    BrushRaster::draw(kept, rect, painter);
    return fitted;
}
