// Spot healing: the stroke's painted coverage becomes a hole that the healing kernel fills from
// the layer as it was before the stroke.
#include "tools/BrushStroke.h"

#include "document/ProjectError.h"
#include "filters/pixels/HealPixels.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/DocumentLimits.h"
#include "raster/RasterError.h"
#include "raster/RasterSnapshot.h"

#include <QPainter>
#include <QRandomGenerator>

#include <cstring>
#include <memory>
#include <new>

namespace {

// The kernel's ring around the hole is at most this wide.
constexpr int kWidestRing = 16;
// Bytes a heal holds per pixel: the work image and the hole mask over the region, the kernel's
// labels, scratch and four float values over its box.
constexpr long long kRegionBytes = 4 + 1;
constexpr long long kBoxBytes = 1 + 1 + 16;

} // namespace

void BrushStroke::heal()
{
    // Only healWork and applyHeal touch the stroke; run needs nothing but the work itself. If any
    // of them throws, the tiles still hold the pixels they had before.
    std::optional<HealWork> work = healWork();
    if (!work)
        return;
    work->run();
    applyHeal(*work);
}

std::optional<BrushStroke::HealWork> BrushStroke::healWork() const
{
    if (!settings.heal || onMask)
        return std::nullopt;
    QRectF painted;
    // Finds the smallest grid rectangle around the painted coverage, joining the bounds found in
    // each tile.
    for (const auto &[key, coverage] : coverageImages) {
        const auto tile = tiles.find(key);
        if (tile == tiles.end())
            continue;
        long bounds[4];
        heal_coverage_bounds(coverage.constBits(), coverage.width(), coverage.height(), coverage.bytesPerLine(),
                             bounds);
        // The right and bottom bounds are exclusive, so a tile with nothing painted shows up as an
        // empty range and is left out.
        if (bounds[2] <= bounds[0] || bounds[3] <= bounds[1])
            continue;
        // Bounds are relative to the tile; adding its corner puts them in grid pixels.
        const QRectF rect(tile->second.rect.x() + bounds[0], tile->second.rect.y() + bounds[1],
                          double(bounds[2] - bounds[0]), double(bounds[3] - bounds[1]));
        painted = painted.isEmpty() ? rect : painted.united(rect);
    }
    if (painted.isEmpty())
        return std::nullopt;
    // The surroundings given to the kernel grow with the hole. For a painted area of 100 by 40 the
    // margin is (100 + 32) * 3.2 = 422.4 pixels on each side, before the cut to the grid.
    const double margin = (std::max(painted.width(), painted.height()) + 32) * 3.2;
    const QRect region = painted.adjusted(-margin, -margin, margin, margin)
                             .intersected(QRectF(0, 0, tileGrid.width, tileGrid.height))
                             .toAlignedRect();
    if (region.isEmpty())
        return std::nullopt;

    // Nothing is allocated before the buffers are known to fit the budget the layers leave.
    const QRect box = painted.toAlignedRect().adjusted(-kWidestRing, -kWidestRing, kWidestRing, kWidestRing)
                          .intersected(region);
    // Widened before multiplying, as the product of two int sides could overflow.
    const long long regionPixels = (long long)region.width() * region.height();
    const long long boxPixels = (long long)box.width() * box.height();
    // For a region of 100 by 100 and a box of 40 by 40 this is 50,000 + 28,800 = 78,800 bytes.
    const long long neededBytes = regionPixels * kRegionBytes + boxPixels * kBoxBytes;
    // Converts bytes to budget pixels, rounded up so that a remainder still counts as one.
    const long long needed = (neededBytes + DocumentLimits::bytesPerBudgetedPixel - 1)
        / DocumentLimits::bytesPerBudgetedPixel;
    const long long layerPixels = (long long)(tileGrid.layerRect.width() * tileGrid.layerRect.height());
    // The region must fit a single surface, and the buffers must fit the budget left after the
    // layer's own pixels.
    if (regionPixels > DocumentLimits::maxSurfacePixels || needed > pixelBudget - layerPixels)
        throw ProjectError(ProjectError::overLimits);

    HealWork work;
    work.region = region;
    work.source = source;
    work.layerRect = tileGrid.layerRect;
    work.boxPixels = boxPixels;
    // The parentheses set the mask to zero, so places in the region that no coverage tile reaches
    // are not part of the hole. With nothrow a failed allocation gives null, which is reported as
    // a RasterError.
    unsigned char *mask = new (std::nothrow) unsigned char[size_t(regionPixels)]();
    if (!mask)
        throw RasterError(RasterError::renderFailed);
    // The array form of shared_ptr frees with delete[]. The raw pointer stays usable below because
    // work.mask keeps the buffer alive.
    work.mask = std::shared_ptr<unsigned char[]>(mask);
    for (const auto &[key, coverage] : coverageImages) {
        const auto tile = tiles.find(key);
        if (tile == tiles.end())
            continue;
        const QRect tileRect = tile->second.rect.toRect();
        // A tile can stick out of the region, so only the shared part is copied; without the cut
        // the writes would leave the mask.
        const QRect overlap = tileRect.intersected(region);
        // Rows are copied one by one since the mask is packed at the region's width while the
        // coverage has its own stride. Both hold one byte per pixel.
        for (int y = overlap.top(); y <= overlap.bottom(); ++y)
            std::memcpy(mask + size_t(y - region.y()) * size_t(region.width()) + size_t(overlap.x() - region.x()),
                        coverage.constScanLine(y - tileRect.y()) + (overlap.x() - tileRect.x()),
                        size_t(overlap.width()));
    }
    work.mode = int(settings.healMode);
    work.strength = float(settings.opacity);
    // Drawn here and kept in the work, so run itself uses no random source and gets its seed with
    // the other inputs.
    work.seed = QRandomGenerator::global()->generate();
    return work;
}

void BrushStroke::HealWork::run()
{
    pixels = BrushRaster::context(region.width(), region.height(), false);
    if (source) {
        QPainter painter(&pixels);
        // The layer is placed relative to the region's corner, so pixel 0,0 of the image matches
        // byte 0 of the mask.
        const QRectF target = layerRect.translated(-region.topLeft());
        if (source->snapshot)
            source->snapshot->draw(target, painter);
        else
            BrushRaster::draw(source->image(), target, painter);
    }
    // The kernel changes the pixels in place and returns zero on success; any other result ends
    // the heal before a tile is touched.
    if (spot_heal(pixels.bits(), mask.get(), region.width(), region.height(), pixels.bytesPerLine(), mode, strength,
                  seed)
        != 0)
        throw ProjectError(ProjectError::overLimits);
}

void BrushStroke::applyHeal(const HealWork &work)
{
    // Every tile is made before any changes, so a failure leaves them all as they were.
    std::map<long long, QImage> healed;
    for (const auto &[key, coverage] : coverageImages) {
        const auto tile = tiles.find(key);
        if (tile == tiles.end())
            continue;
        const Tile &t = tile->second;
        // Starts from the pixels before the stroke, so what the brush showed while painting
        // disappears from the healed tile.
        QImage canvas = t.initial.copy();
        if (canvas.isNull())
            throw RasterError(RasterError::renderFailed);
        {
            QPainter painter(&canvas);
            // The whole region is drawn at its offset from the tile, and the canvas edge cuts off
            // the rest. A region at x 300 lands at x 44 in a tile at x 256.
            BrushRaster::draw(work.pixels,
                              QRectF(work.region.x() - t.rect.x(), work.region.y() - t.rect.y(), work.pixels.width(),
                                     work.pixels.height()),
                              painter);
        }
        // The selection limits the healed pixels too; outside it the blend brings back the initial
        // ones.
        if (selectionClip)
            canvas = PixelAdjust::blend(canvas, t.initial, *selectionClip,
                                        QTransform::fromTranslate(t.rect.x(), t.rect.y()) * tileGrid.toDocument, false);
        healed.emplace(key, std::move(canvas));
    }
    // These keys were found in tiles above, so at does not throw here, and the assignments only
    // share image buffers.
    for (auto &[key, canvas] : healed) {
        Tile &tile = tiles.at(key);
        tile.pixels = canvas;
        tile.published = canvas;
    }
}
