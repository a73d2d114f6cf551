/*
 * Runs a pass on an offscreen image and paints that image back over the painter's visible device
 * pixels. The visible rectangle is grown by the margin and the image size is checked against the
 * budget. The pass then runs under a transform that maps its own coordinates into the image, and
 * the result is drawn in device pixels with the painter's state saved around it.
 */
#include "render/AdjustmentSurface.h"

#include "raster/Logging.h"
#include "render/LayerRenderer.h"
#include "raster/RasterScratch.h"
#include "raster/BrushRaster.h"

#include <cmath>

void AdjustmentSurface::draw(QPainter &painter, const std::function<void(QPainter &)> &pass, double margin,
                             long long budget)
{
    const QRect device(QPoint(0, 0), LayerRenderer::deviceSize(painter));
    const QTransform toDevice = painter.deviceTransform();
    const QRectF visible = toDevice.mapRect(BrushRaster::visibleRect(painter)).intersected(QRectF(device));
    if (visible.isEmpty())
        return;
    const QRect shown = visible.toAlignedRect().intersected(device);
    if (shown.isEmpty())
        return;
    QRect area = shown;
    if (margin > 0) {
        // The margin is in painter units, so the rectangle is grown in painter space and mapped
        // back. The area may then reach past the device's edges.
        const QRectF grown = toDevice.inverted().mapRect(QRectF(shown)).adjusted(-margin, -margin, margin, margin);
        area = toDevice.mapRect(grown).toAlignedRect();
    }

    double scale = 1;
    QSize size = area.size();
    if (qint64(area.width()) * area.height() > budget) {
        // At a device scale of 2, an area of 1000 × 600 becomes a surface of 500 × 300, a quarter
        // of the pixels.
        scale = 1 / LayerRenderer::deviceScale(painter);
        const auto side = [scale](int pixels) {
            const double scaled = std::round(pixels * scale);
            return std::isfinite(scaled) ? int(std::clamp(scaled, 1.0, 1e9)) : 1;
        };
        size = QSize(side(area.width()), side(area.height()));
        if (qint64(size.width()) * size.height() > budget) {
            qCWarning(lcRendering) << "an adjustment surface passes its pixel budget:" << area.size();
            return;
        }
    }
    QImage surface = RasterScratch::take(size.width(), size.height(), QImage::Format_RGBA8888_Premultiplied);
    if (surface.isNull()) {
        qCWarning(lcRendering) << "an adjustment surface could not be allocated:" << area.size();
        return;
    }
    {
        // The inner scope ends this painter before the surface is drawn.
        QPainter p(&surface);
        if (!p.isActive()) {
            qCWarning(lcRendering) << "an adjustment surface could not be allocated:" << area.size();
            return;
        }
        // Applied left to right: to device pixels, then the area's corner to the origin, then down
        // to the surface's resolution.
        p.setTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()) * QTransform::fromScale(scale, scale));
        pass(p);
    }
    painter.save();
    const QTransform world = painter.worldTransform();
    // Chosen so that the whole device transform becomes the identity, cancelling also what it
    // holds beyond the world transform; area can then be given in device pixels.
    painter.setWorldTransform(toDevice == world ? QTransform() : toDevice.inverted() * world);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale != 1);
    painter.drawImage(QRectF(area), surface);
    painter.restore();
}
