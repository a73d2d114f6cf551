/*
 * Finds where a raster has visible pixels and crops it to that area. Bands are scanned in
 * parallel, and their boxes are joined under a mutex into one rectangle. Trimming uses that
 * rectangle both to cut the image and to work out a placement that leaves the content where it
 * was.
 */
#include "filters/PixelFilter.h"

#include "raster/RasterError.h"
#include "raster/AlphaKernels.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"

#include <QMutex>

#include <algorithm>

std::optional<QRect> PixelFilter::contentBounds(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    const QImage pixels = image.format() == QImage::Format_RGBA8888_Premultiplied ? image : BrushRaster::copy(image);
    return boundsInBands(pixels, brush_alpha_bounds);
}

std::optional<QRect> PixelFilter::boundsInBands(const QImage &pixels, const BoundsKernel &kernel)
{
    const qsizetype width = pixels.width();
    const qsizetype height = pixels.height();
    if (width < 1 || height < 1)
        return std::nullopt;
    const qsizetype bytesPerLine = pixels.bytesPerLine();
    const uchar *bits = pixels.constBits();

    // The starting box is inside out, so the first real box replaces every side. A found box has a
    // right edge of at least 1, which lets right == 0 stand for nothing found.
    size_t left = size_t(width), top = size_t(height), right = 0, bottom = 0;
    QMutex join;
    parallelBands(int(height), bytesPerLine, [&](int y0, int rows) {
        const qsizetype y1 = y0 + rows;
        size_t box[4] = {0, 0, 0, 0};
        kernel(bits + y0 * bytesPerLine, size_t(width), size_t(y1 - y0), size_t(bytesPerLine), box);
        // Joining an empty band's zeros would pull left and top to 0.
        if (box[2] == 0)
            return;
        const QMutexLocker lock(&join);
        left = std::min(left, box[0]);
        right = std::max(right, box[2]);
        // The kernel counts rows from the band's start, so y0 is added back: row 3 of a band
        // starting at 128 is row 131.
        top = std::min(top, box[1] + size_t(y0));
        bottom = std::max(bottom, box[3] + size_t(y0));
    });
    if (right == 0)
        return std::nullopt;
    // QRect takes inclusive corners: half-open edges 3 and 7 become 3 and 6, a width of 4.
    return QRect(QPoint(int(left), int(top)), QPoint(int(right) - 1, int(bottom) - 1));
}

std::pair<QImage, LayerTransform> PixelFilter::trimmed(const QImage &image, const LayerTransform &placement)
{
    const std::optional<QRect> bounds = contentBounds(image);
    if (!bounds || *bounds == image.rect())
        return {image, placement};
    QImage crop = image.copy(*bounds);
    if (crop.isNull())
        throw RasterError(RasterError::renderFailed);

    LayerTransform result = placement;
    result.width = bounds->width() * placement.width / image.width();
    result.height = bounds->height() * placement.height / image.height();
    const QPointF centre(bounds->x() + bounds->width() / 2.0, bounds->y() + bounds->height() / 2.0);
    // The centre is mapped because it stays the centre under rotation and flips, whereas a corner
    // would move.
    const QPointF documentCentre = placement.unitToDocument().map(
        QPointF(centre.x() / image.width(), centre.y() / image.height()));
    result.x = documentCentre.x() - result.width / 2;
    result.y = documentCentre.y() - result.height / 2;
    return {std::move(crop), result};
}
