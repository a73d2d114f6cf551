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
#include <stdexcept>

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

double angleDegrees(const CameraRawGeometryGuide &guide)
{
    return std::atan2(guide.end.y() - guide.start.y(), guide.end.x() - guide.start.x()) * 180 / pi;
}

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

std::array<double, 3> CameraRawGeometrySettings::effectiveCorrections() const
{
    if (upright == CameraRawUpright::off)
        return {vertical, horizontal, rotate};
    double v = 0;
    double h = 0;
    double r = 0;
    if (!guides.empty() && length(guides[0]) > 0.0001) {
        r = -angleDegrees(guides[0]);
        if (r > 45)
            r -= 90;
        else if (r < -45)
            r += 90;
        if (guides.size() >= 2 && length(guides[1]) > 0.0001) {
            const double a2 = angleDegrees(guides[1]);
            if (std::abs(a2) > 45)
                v = a2 > 0 ? 25 : -25;
            else
                h = a2 > 0 ? 25 : -25;
        }
    }
    return {vertical + v, horizontal + h, rotate + r};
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
    const std::array<double, 3> e = n.effectiveCorrections();
    const std::array<QPointF, 4> corners = n.outputCorners(W, H, e[0], e[1], e[2]);
    QPolygonF target;
    for (const QPointF &p : corners)
        target << QPointF(p.x(), H - p.y());
    if (!drawable(target))
        fold();
    const QPolygonF source(QRectF(0, 0, W, H));
    QPolygonF sourceQuad;
    sourceQuad << source[0] << source[1] << source[2] << source[3];
    QTransform transform;
    if (!QTransform::quadToQuad(sourceQuad, target, transform))
        fold();

    QImage canvas = BrushRaster::context(W, H, false);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setTransform(transform);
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
