/*
 * Both previews run through one helper that sizes and allocates an image, works out the
 * document-to-pixel scale and hands a painter to a callback. The callback fills the background
 * first, then draws the raster over it. Painting is in real pixels of the doubled image, because
 * the pixel ratio is set only on the finished pixmap.
 */
#include "render/CanvasThumbnail.h"

#include "raster/Logging.h"
#include "document/LayerMask.h"
#include "raster/RasterError.h"
#include "render/LayerRenderer.h"
#include "raster/BrushRaster.h"

#include <QPainter>

#include <cmath>
#include <functional>

namespace {

// Draws the raster through its placement at scale s, the transform's centre landing on
// centre × s.
void place(QPainter &painter, const QImage &image, const LayerTransform &transform, double scale)
{
    LayerRenderer::Options options;
    options.scale = scale;
    LayerRenderer::draw(image, transform, transform.center() * scale, painter, options);
}

QPixmap render(QSizeF document, double side, const std::function<void(QPainter &, double, QRect)> &paint)
{
    const QSize logical = CanvasThumbnail::fittedSize(document, side);
    const QSize pixels(int(std::round(2.0 * logical.width())), int(std::round(2.0 * logical.height())));
    try {
        QImage image = BrushRaster::context(pixels.width(), pixels.height(), false);
        // Taken from the rounded width and used for both axes: a 300 × 200 document at side 40
        // gives 40 × 27 logical, 80 × 54 pixels and scale 80 / 300 ≈ 0.267, so the document covers
        // about 53.3 of the 54 rows.
        const double scale = document.width() > 0 ? pixels.width() / document.width() : 1.0;
        {
            // The inner scope ends the painter before the image is converted.
            QPainter painter(&image);
            paint(painter, scale, image.rect());
        }
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(2.0);
        return pixmap;
    } catch (const RasterError &e) {
        qCWarning(lcRendering) << "a thumbnail could not be allocated:" << pixels << e.what();
        // The fallback keeps the size and ratio of a successful result, so a layout built on it
        // does not shift.
        QPixmap empty(pixels);
        empty.fill(Qt::transparent);
        empty.setDevicePixelRatio(2.0);
        return empty;
    }
}

} // namespace

QSize CanvasThumbnail::fittedSize(QSizeF document, double side)
{
    const double w = document.width();
    const double h = document.height();
    // Written as !(w > 0) so that NaN, which fails every comparison, is caught along with zero and
    // negative sizes.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return QSize(int(side), int(side));
    const double f = side / std::max(w, h);
    return QSize(std::max(1, int(std::round(w * f))), std::max(1, int(std::round(h * f))));
}

QPixmap CanvasThumbnail::layer(const QImage &image, const LayerTransform &transform, QSizeF document,
                               double side)
{
    return render(document, side, [&](QPainter &painter, double scale, QRect all) {
        painter.fillRect(all, QColor::fromRgbF(0.22f, 0.22f, 0.22f, 1));
        constexpr int cell = 12;
        const QColor light = QColor::fromRgbF(0.32f, 0.32f, 0.32f, 1);
        // Rounded up so that partial cells reach the edges: 80 × 54 pixels take 7 columns and 5
        // rows, and the painter clips the overhang.
        const int rows = (all.height() + cell - 1) / cell;
        const int columns = (all.width() + cell - 1) / cell;
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < columns; ++j) {
                if ((i + j) % 2 == 0)
                    painter.fillRect(QRect(cell * j, cell * i, cell, cell), light);
            }
        }
        if (!image.isNull())
            place(painter, image, transform, scale);
    });
}

QPixmap CanvasThumbnail::mask(const QImage &mask, const LayerTransform &transform, QSizeF document,
                              double side)
{
    return render(document, side, [&](QPainter &painter, double scale, QRect all) {
        const float level = float(LayerMask::background(mask));
        painter.fillRect(all,
                         QColor::fromRgbF(level, level, level, 1));
        place(painter, mask, transform, scale);
    });
}
