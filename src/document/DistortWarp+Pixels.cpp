// The pixel half of the four-corner warp: colour rasters, grey masks and the trimmed form.
#include "document/DistortWarp.h"

#include "raster/RasterError.h"
#include "raster/AlphaKernels.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"

#include <QPainter>
#include <QPolygonF>
#include <QRegion>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

const QString unusableCornersMessage =
    QStringLiteral("The corners don\u2019t enclose an area that can be distorted.");
const QString oversizedWarpMessage =
    QStringLiteral("The distorted layer would exceed 30,000 pixels per side or 200 megapixels.");

// Up to this many pixels (a 2048-pixel preview) one painter on the calling thread is quicker:
// the raster engine spreads its own fills over the pool, which it cannot do inside a pool band.
constexpr qint64 onePainterPixels = 2048 * 2048;

// Paints into the surface with antialiasing and smooth pixmap transformation on, in surface
// coordinates; a large surface in row bands on the pool (paintInBands). The surface must not be
// shared: its bytes are written through views of the bands.
void paintSurface(QImage &surface, const std::function<void(QPainter &)> &paint)
{
    QPainter painter(&surface);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (qint64(surface.width()) * surface.height() <= onePainterPixels
        || !paintInBands(painter, surface.rect(), QTransform(), paint))
        paint(painter);
}

// The affine map taking the three source points onto the three target points; the caller has
// made sure the source triangle is not flat.
QTransform affineMap(const std::array<QPointF, 3> &from, const std::array<QPointF, 3> &to)
{
    const QPointF u1 = from[1] - from[0], u2 = from[2] - from[0];
    const QPointF v1 = to[1] - to[0], v2 = to[2] - to[0];
    const double det = u1.x() * u2.y() - u2.x() * u1.y();
    const double l11 = (v1.x() * u2.y() - v2.x() * u1.y()) / det;
    const double l12 = (v2.x() * u1.x() - v1.x() * u2.x()) / det;
    const double l21 = (v1.y() * u2.y() - v2.y() * u1.y()) / det;
    const double l22 = (v2.y() * u1.x() - v1.y() * u2.x()) / det;
    const double dx = to[0].x() - (l11 * from[0].x() + l12 * from[0].y());
    const double dy = to[0].y() - (l21 * from[0].x() + l22 * from[0].y());
    return QTransform(l11, l21, l12, l22, dx, dy);
}

// The pixels whose centre lies inside the triangle, as one-pixel-high spans cut to the surface.
// A row centre meets an edge when it lies in the edge's y range, its upper end included and
// its lower end excluded, so horizontal edges add no crossing.
QRegion triangleSpans(const std::array<QPointF, 3> &p, int width, int height)
{
    const double top = std::min({p[0].y(), p[1].y(), p[2].y()});
    const double bottom = std::max({p[0].y(), p[1].y(), p[2].y()});
    std::vector<QRect> spans;
    const int first = std::max(0, int(std::ceil(top - 0.5)));
    for (int y = first; y + 0.5 < bottom && y < height; ++y) {
        const double centre = y + 0.5;
        double left = 0, right = 0;
        bool crossed = false;
        for (int i = 0; i < 3; ++i) {
            QPointF a = p[size_t(i)], b = p[size_t((i + 1) % 3)];
            if (a.y() == b.y())
                continue;
            if (a.y() > b.y())
                std::swap(a, b);
            if (centre < a.y() || centre >= b.y())
                continue;
            const double x = a.x() + (centre - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
            left = crossed ? std::min(left, x) : x;
            right = crossed ? std::max(right, x) : x;
            crossed = true;
        }
        if (!crossed)
            continue;
        const int from = std::max(0, int(std::ceil(left - 0.5)));
        const int to = std::min(width, int(std::ceil(right - 0.5))); // one past the last column
        if (to > from)
            spans.emplace_back(from, y, to - from, 1);
    }
    QRegion region;
    if (!spans.empty())
        region.setRects(spans.data(), int(spans.size()));
    return region;
}

} // namespace

WarpedImage DistortWarp::warp(const QImage &image, const LayerTransform &placement,
                              const Corners &corners, bool grey, std::optional<double> maxSide)
{
    if (!isUsable(corners))
        throw RasterError(RasterError::unusableGeometry, unusableCornersMessage.toStdString());

    double minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
    for (const QPointF &corner : corners) {
        minX = std::min(minX, corner.x());
        maxX = std::max(maxX, corner.x());
        minY = std::min(minY, corner.y());
        maxY = std::max(maxY, corner.y());
    }
    const double left = std::floor(minX), top = std::floor(minY);
    const double boundsWidth = std::ceil(maxX) - left, boundsHeight = std::ceil(maxY) - top;
    if (boundsWidth < 1 || boundsHeight < 1 || boundsWidth > DistortWarp::maxSide
        || boundsHeight > DistortWarp::maxSide || boundsWidth * boundsHeight > double(maxPixels))
        throw RasterError(RasterError::tooLarge, oversizedWarpMessage.toStdString());

    LayerTransform bounds;
    bounds.x = left;
    bounds.y = top;
    bounds.width = boundsWidth;
    bounds.height = boundsHeight;
    bounds.sampling = placement.sampling;

    // A solid mask is stretched, never resampled.
    if (grey && image.width() == 1 && image.height() == 1)
        return {image, bounds};

    double scale = 1;
    if (maxSide && std::isfinite(*maxSide) && *maxSide > 0)
        scale = std::min(1.0, *maxSide / std::max(boundsWidth, boundsHeight));
    const int surfaceWidth = std::max(1, int(std::ceil(boundsWidth * scale)));
    const int surfaceHeight = std::max(1, int(std::ceil(boundsHeight * scale)));
    QImage surface = BrushRaster::context(surfaceWidth, surfaceHeight, grey);
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {surface, bounds};

    // The image's top-left, top-right, bottom-right and bottom-left land on these corners; a
    // flip swaps the sides the image's edges go to.
    static constexpr int order[4] = {0, 1, 3, 2};
    const int fx = placement.flipX ? 1 : 0, fy = placement.flipY ? 1 : 0;
    const int targetIndex[4] = {order[2 * fy + fx], order[2 * fy + (1 - fx)],
                                order[2 * (1 - fy) + (1 - fx)], order[2 * (1 - fy) + fx]};
    std::array<QPointF, 4> target;
    for (int i = 0; i < 4; ++i)
        target[size_t(i)] = (corners[size_t(targetIndex[i])] - QPointF(left, top)) * scale;

    const double w = image.width(), h = image.height();
    const std::array<QPointF, 4> source = {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)};

    if (isConvex(corners)) {
        QTransform map;
        const QPolygonF from{source[0], source[1], source[2], source[3]};
        const QPolygonF to{target[0], target[1], target[2], target[3]};
        if (!QTransform::quadToQuad(from, to, map))
            throw RasterError(RasterError::renderFailed);
        paintSurface(surface, [&](QPainter &painter) {
            painter.setTransform(map, true);
            painter.drawImage(QPointF(0, 0), image);
        });
        return {surface, bounds};
    }

    // A bow-tie or concave quadrilateral: two triangles of the diagonal from corner 0 to corner 2,
    // the second drawn over the first.
    struct Triangle
    {
        QTransform map;
        QRegion clip;
    };
    std::vector<Triangle> triangles;
    const std::array<std::array<int, 3>, 2> halves = {{{0, 1, 2}, {0, 2, 3}}};
    for (const auto &half : halves) {
        const std::array<QPointF, 3> from = {source[size_t(half[0])], source[size_t(half[1])],
                                             source[size_t(half[2])]};
        const std::array<QPointF, 3> to = {target[size_t(half[0])], target[size_t(half[1])],
                                           target[size_t(half[2])]};
        const QPointF u1 = from[1] - from[0], u2 = from[2] - from[0];
        if (std::abs(u1.x() * u2.y() - u2.x() * u1.y()) <= 1e-9)
            continue;
        triangles.push_back({affineMap(from, to), triangleSpans(to, surfaceWidth, surfaceHeight)});
    }
    paintSurface(surface, [&](QPainter &painter) {
        for (const Triangle &triangle : triangles) {
            painter.save();
            painter.setClipRegion(triangle.clip);
            painter.setTransform(triangle.map, true);
            BrushRaster::draw(image, QRectF(0, 0, w, h), painter);
            painter.restore();
        }
    });
    return {surface, bounds};
}

TrimmedWarp DistortWarp::warpTrimmed(const QImage &image, const LayerTransform &placement,
                                     const Corners &corners)
{
    const WarpedImage warped = warp(image, placement, corners, false, std::nullopt);
    const QImage &raster = warped.image;
    const QRect whole = raster.rect();
    size_t alphaBox[4] = {0, 0, 0, 0};
    brush_alpha_bounds(raster.constBits(), size_t(raster.width()), size_t(raster.height()),
                       size_t(raster.bytesPerLine()), alphaBox);
    const QRect content = QRect(QPoint(int(alphaBox[0]), int(alphaBox[1])),
                                 QSize(int(alphaBox[2] - alphaBox[0]), int(alphaBox[3] - alphaBox[1])));
    if (alphaBox[2] == 0 || content == whole)
        return {raster, warped.placement, whole};

    QImage cropped = BrushRaster::context(content.width(), content.height(), false);
    const qsizetype rowBytes = qsizetype(content.width()) * 4;
    for (int y = 0; y < content.height(); ++y)
        std::memcpy(cropped.scanLine(y), raster.constScanLine(content.top() + y) + qsizetype(content.left()) * 4,
                    size_t(rowBytes));
    LayerTransform placed = warped.placement;
    placed.x += content.left();
    placed.y += content.top();
    placed.width = content.width();
    placed.height = content.height();
    return {cropped, placed, content};
}

WarpedImage DistortWarp::warpMask(const QImage &mask, const LayerTransform &placement,
                                  const Corners &corners, double background,
                                  std::optional<double> maxSide)
{
    WarpedImage warped = warp(mask, placement, corners, true, maxSide);
    if (!(background > 0) || warped.image.cacheKey() == mask.cacheKey())
        return warped;

    const QImage &raster = warped.image;
    QImage result = BrushRaster::context(raster.width(), raster.height(), true);
    result.fill(uint(std::lround(std::min(background, 1.0) * 255)));
    const double sx = raster.width() / warped.placement.width;
    const double sy = raster.height() / warped.placement.height;
    const QPointF origin(warped.placement.x, warped.placement.y);
    QPolygonF quad;
    for (const QPointF &corner : corners)
        quad << QPointF((corner.x() - origin.x()) * sx, (corner.y() - origin.y()) * sy);
    QPainterPath outline;
    outline.addPolygon(quad);
    outline.closeSubpath();

    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(outline);
    BrushRaster::draw(raster, QRectF(result.rect()), painter);
    painter.end();
    warped.image = result;
    return warped;
}
