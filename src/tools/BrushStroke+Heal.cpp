// Spot healing: the stroke's painted coverage becomes a hole that the healing kernel fills from
// the layer as it was before the stroke.
#include "tools/BrushStroke.h"

#include "document/ProjectError.h"
#include "filters/pixels/HealPixels.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/RasterError.h"
#include "raster/RasterSnapshot.h"

#include <QPainter>
#include <QRandomGenerator>

#include <cstring>
#include <memory>
#include <new>

void BrushStroke::heal()
{
    if (!settings.heal || onMask)
        return;
    QRectF painted;
    for (const auto &[key, coverage] : coverageImages) {
        const auto tile = tiles.find(key);
        if (tile == tiles.end())
            continue;
        long bounds[4];
        heal_coverage_bounds(coverage.constBits(), coverage.width(), coverage.height(), coverage.bytesPerLine(),
                             bounds);
        if (bounds[2] <= bounds[0] || bounds[3] <= bounds[1])
            continue;
        const QRectF rect(tile->second.rect.x() + bounds[0], tile->second.rect.y() + bounds[1],
                          double(bounds[2] - bounds[0]), double(bounds[3] - bounds[1]));
        painted = painted.isEmpty() ? rect : painted.united(rect);
    }
    if (painted.isEmpty())
        return;
    const double margin = (std::max(painted.width(), painted.height()) + 32) * 3.2;
    const QRect region = painted.adjusted(-margin, -margin, margin, margin)
                             .intersected(QRectF(0, 0, tileGrid.width, tileGrid.height))
                             .toAlignedRect();
    if (region.isEmpty())
        return;

    QImage work = BrushRaster::context(region.width(), region.height(), false);
    if (source) {
        QPainter painter(&work);
        const QRectF target = tileGrid.layerRect.translated(-region.topLeft());
        if (source->snapshot)
            source->snapshot->draw(target, painter);
        else
            BrushRaster::draw(source->image(), target, painter);
    }
    const size_t maskBytes = size_t(region.width()) * size_t(region.height());
    std::unique_ptr<unsigned char[]> mask(new (std::nothrow) unsigned char[maskBytes]());
    if (!mask)
        throw RasterError(RasterError::renderFailed);
    for (const auto &[key, coverage] : coverageImages) {
        const auto tile = tiles.find(key);
        if (tile == tiles.end())
            continue;
        const QRect tileRect = tile->second.rect.toRect();
        const QRect overlap = tileRect.intersected(region);
        for (int y = overlap.top(); y <= overlap.bottom(); ++y)
            std::memcpy(mask.get() + size_t(y - region.y()) * size_t(region.width()) + size_t(overlap.x() - region.x()),
                        coverage.constScanLine(y - tileRect.y()) + (overlap.x() - tileRect.x()),
                        size_t(overlap.width()));
    }
    const unsigned seed = QRandomGenerator::global()->generate();
    if (spot_heal(work.bits(), mask.get(), region.width(), region.height(), work.bytesPerLine(),
                  int(settings.healMode), float(settings.opacity), seed)
        != 0)
        throw ProjectError(ProjectError::overLimits);

    // Every tile is made before any changes, so a failure leaves them all as they were.
    std::map<long long, QImage> healed;
    for (const auto &[key, coverage] : coverageImages) {
        const auto tile = tiles.find(key);
        if (tile == tiles.end())
            continue;
        const Tile &t = tile->second;
        QImage canvas = t.initial.copy();
        if (canvas.isNull())
            throw RasterError(RasterError::renderFailed);
        {
            QPainter painter(&canvas);
            BrushRaster::draw(work, QRectF(region.x() - t.rect.x(), region.y() - t.rect.y(), work.width(), work.height()),
                              painter);
        }
        if (selectionClip)
            canvas = PixelAdjust::blend(canvas, t.initial, *selectionClip,
                                        QTransform::fromTranslate(t.rect.x(), t.rect.y()) * tileGrid.toDocument, false);
        healed.emplace(key, std::move(canvas));
    }
    for (auto &[key, canvas] : healed) {
        Tile &tile = tiles.at(key);
        tile.pixels = canvas;
        tile.published = canvas;
    }
}
