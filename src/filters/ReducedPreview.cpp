/*
 * Makes smaller rasters for live previews and limits work to the part a view shows. Each reduced
 * image travels with a transform from its own pixels to the document, so that clips and regions
 * still line up. A visible region is mapped back to a pixel rectangle, and that part alone is
 * adjusted and set into a full-size raster.
 */
#include "filters/ReducedPreview.h"

#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"
#include "raster/RasterError.h"
#include "render/DownsampleCache.h"
#include "raster/RasterSnapshot.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

ReducedPreview ReducedPreview::of(const ImportedImage &source, const LayerTransform &placement, int side)
{
    const QSize size = source.size();
    const QTransform sourceToDocument = BrushRaster::pixelToDocument(placement, size.width(), size.height());
    const double f = double(side) / std::max(size.width(), size.height());
    // The negated test also sends an empty source, where the division gives infinity, down the
    // unreduced path. A 16000 × 4000 source with side 8000 gives f = 0.5 and goes on to become
    // 8000 × 2000.
    if (!(f < 1))
        return ReducedPreview{source.image(), sourceToDocument, sourceToDocument};
    // A very thin raster would otherwise lose a dimension: 20000 × 1 at f = 0.4 truncates to a
    // height of 0.
    const int w = std::max(1, int(size.width() * f));
    const int h = std::max(1, int(size.height() * f));
    QImage image = BrushRaster::context(w, h, false);
    {
        QPainter painter(&image);
        const QRectF target(0, 0, w, h);
        if (source.snapshot)
            source.snapshot->draw(target, painter);
        else
            BrushRaster::draw(source.image(), target, painter);
    }
    // The transform is derived from the rounded size, not from f, so the reduced raster still
    // fills the placement exactly.
    return ReducedPreview{image, sourceToDocument, BrushRaster::pixelToDocument(placement, w, h)};
}

ReducedPreview ReducedPreview::atLevel(const QImage &source, const QTransform &sourceToDocument, int level)
{
    if (level <= 0)
        return ReducedPreview{source, sourceToDocument, sourceToDocument};
    const ReducedImage reduced = DownsampleCache::shared().imageAtLevel(source, level);
    // The level the cache returned is used, not the one asked for, so the scale matches the image
    // in hand. Level 2 makes one pixel span 4 source pixels; the product scales up to source
    // pixels first, then maps to the document.
    const double step = std::ldexp(1.0, reduced.level);
    return ReducedPreview{reduced.image, sourceToDocument, QTransform::fromScale(step, step) * sourceToDocument};
}

int ReducedPreview::reducingLevel(const ImportedImage &source, const LayerTransform &placement, double zoom,
                                  QSize preview)
{
    const QSize pixels = source.size();
    if (source.snapshot || pixels.isEmpty())
        return 0;
    // As the canvas picks a level: by the smaller of the two drawing scales.
    const double across = zoom * placement.width / pixels.width();
    const double down = zoom * placement.height / pixels.height();
    const int level = DownsampleCache::level(std::min(across, down));
    // Halving rounds up, so a partial last pixel counts: a side of 1001 at level 2 gives 251. Both
    // sides must come out below the preview's, or the level is refused.
    const auto reduced = [level](int side) { return (qint64(side) + (qint64(1) << level) - 1) >> level; };
    if (level == 0 || reduced(pixels.width()) >= preview.width() || reduced(pixels.height()) >= preview.height())
        return 0;
    return level;
}

QRect ReducedPreview::covering(QSize size, const QTransform &toDocument, std::optional<QRectF> region, int margin)
{
    const QRect whole(QPoint(0, 0), size);
    if (!region || region->isEmpty() || !toDocument.isInvertible())
        return whole;
    const QRectF mapped = toDocument.inverted().mapRect(*region);
    if (!std::isfinite(mapped.left()) || !std::isfinite(mapped.top()) || !std::isfinite(mapped.right())
        || !std::isfinite(mapped.bottom()))
        return whole;
    // Bounding the value first keeps the cast to int defined and leaves room for adding the
    // margin.
    const auto clamped = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
    // Edges round outward, and the − 1 turns the far edges into QRect's inclusive corners. A span
    // of 10.2 to 19.5 with margin 2 covers pixels 8 to 21. A region beside the image leaves an
    // empty rectangle after the intersection.
    const QRect outward(QPoint(clamped(std::floor(mapped.left())) - margin, clamped(std::floor(mapped.top())) - margin),
                        QPoint(clamped(std::ceil(mapped.right())) + margin - 1,
                               clamped(std::ceil(mapped.bottom())) + margin - 1));
    return outward.intersected(whole);
}

namespace {

// Copies raw 4-byte pixels without checking bounds or formats: callers must pass rectangles that
// lie inside both images.
void copyRows(const QImage &from, QPoint fromAt, QImage &to, QPoint toAt, QSize size)
{
    const uchar *source = from.constBits();
    uchar *target = to.bits();
    const qsizetype fromLine = from.bytesPerLine();
    const qsizetype toLine = to.bytesPerLine();
    const size_t rowBytes = size_t(size.width()) * 4;
    parallelBands(size.height(), 2 * qint64(rowBytes), [&](int top, int count) {
        for (int y = top; y < top + count; ++y)
            std::memcpy(target + (toAt.y() + y) * toLine + qsizetype(toAt.x()) * 4,
                        source + (fromAt.y() + y) * fromLine + qsizetype(fromAt.x()) * 4, rowBytes);
    });
}

} // namespace

QImage copiedPart(const QImage &image, QRect part)
{
    // Cropping comes first, so only the part's pixels are converted.
    if (image.format() != QImage::Format_RGBA8888_Premultiplied)
        return BrushRaster::copy(image.copy(part));
    QImage copied = BrushRaster::context(part.width(), part.height(), false);
    copyRows(image, part.topLeft(), copied, QPoint(0, 0), part.size());
    return copied;
}

QImage placedPart(const QImage &rendered, QRect part, QSize whole)
{
    QImage placed = BrushRaster::context(whole.width(), whole.height(), false);
    if (part.isEmpty())
        return placed;
    // A mismatch has to stop here, because the row copy would read past the rendered image or
    // misread its pixels.
    if (rendered.size() != part.size() || rendered.format() != QImage::Format_RGBA8888_Premultiplied)
        throw RasterError(RasterError::renderFailed);
    copyRows(rendered, QPoint(0, 0), placed, part.topLeft(), part.size());
    return placed;
}

QImage ReducedPreview::adjustedPart(const QImage &image, QRect part,
                                    const std::function<void(uchar *, int, int, qsizetype)> &adjust)
{
    if (part == image.rect()) {
        QImage adjusted = BrushRaster::copy(image);
        adjust(adjusted.bits(), adjusted.width(), adjusted.height(), adjusted.bytesPerLine());
        return adjusted;
    }
    // The crop covers its own whole rectangle, so the nested call takes the branch above, which
    // converts and adjusts it; placedPart then sets it back at its position.
    if (image.format() != QImage::Format_RGBA8888_Premultiplied)
        return placedPart(adjustedPart(image.copy(part), QRect(QPoint(0, 0), part.size()), adjust), part, image.size());
    QImage placed = BrushRaster::context(image.width(), image.height(), false);
    if (part.isEmpty())
        return placed;
    copyRows(image, part.topLeft(), placed, part.topLeft(), part.size());
    const qsizetype line = placed.bytesPerLine();
    // The callback gets the part's first pixel and size but the full raster's stride, so it must
    // step rows by that stride and not by the part's width.
    adjust(placed.bits() + part.y() * line + qsizetype(part.x()) * 4, part.width(), part.height(), line);
    return placed;
}
