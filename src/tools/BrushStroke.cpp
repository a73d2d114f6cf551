/*
 * Paints one stroke into tiles cut from a pixel grid over a layer or its mask. The constructor
 * fixes that grid, the paint colour and the source pixels; the first segments that reach a tile
 * create it from the source. renderContinuous then updates coverage for settled segments and the
 * provisional tail, and publish rebuilds the affected boxes as initial pixels plus paint through
 * coverage. patches hands out the published results. The tile, coverage and repaint-box maps share
 * one key, row times columns plus column, so the grid width must not change once tiles exist.
 */
#include "tools/BrushStroke.h"

#include "raster/DocumentLimits.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/RasterError.h"
#include "document/ProjectError.h"
#include "raster/RasterSnapshot.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"

#include <QPainter>
#include <QScopeGuard>

#include <cmath>
#include <cstring>

namespace {

// Grid sides are cast to int, so this bound must stay below 2,147,483,647 with room for the tile
// rounding in columns().
constexpr double maxGridSide = 1'000'000'000;
constexpr double maxBrushSize = 2100;
constexpr double minOpacity = 0.01;

[[noreturn]] void overLimits()
{
    throw ProjectError(ProjectError::overLimits);
}

// The whole-pixel rectangle holding r: floor of left and top, ceiling of right and bottom.
QRectF outward(const QRectF &r)
{
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

// A side taken from a placement, rounded; raised to 1 when asked.
double placedSide(double side, bool raise)
{
    // A side of 0.4 rounds to 0. When raised it becomes 1; otherwise the 0 stays and grid()
    // rejects it.
    const double rounded = std::round(side);
    return raise ? std::max(rounded, 1.0) : rounded;
}

} // namespace

// Finds the pixel size and placement of what is painted, maps the canvas back into those pixels,
// and takes the union of both as the grid. The placement is then enlarged to match, so existing
// pixels keep their scale and position in the document.
BrushStroke::Grid BrushStroke::grid(const ImageLayer &layer, bool onMask, const BrushSettings &settings,
                                    const QRectF &canvasRect, bool wholeCanvas)
{
    LayerTransform placement = layer.transform;
    double w = 0;
    double h = 0;
    // A mask without its own placement falls through to the layer's image or placement, so it is
    // painted on the layer's pixel grid.
    if (onMask && layer.mask && layer.mask->placement) {
        placement = *layer.mask->placement;
        const QSize pixels = layer.mask->image.size();
        // An image of at most 2 x 2 pixels counts as solid: a 1 x 1 mask placed at 300.4 by 200
        // gets 300 x 200 pixels to paint on.
        if (pixels.width() > 2 || pixels.height() > 2) {
            w = pixels.width();
            h = pixels.height();
        } else { // a solid mask takes the size of its placement
            w = placedSide(placement.width, true);
            h = placedSide(placement.height, true);
        }
    } else if (layer.image) {
        const QSize pixels = layer.image->size();
        w = pixels.width();
        h = pixels.height();
    } else {
        w = placedSide(placement.width, false);
        h = placedSide(placement.height, false);
    }
    // Written as a negated range so that NaN, which fails every comparison, is rejected too. It
    // also makes the int casts and the divisions by pixel size below valid.
    if (!(w >= 1 && w <= DocumentLimits::maxSide && h >= 1 && h <= DocumentLimits::maxSide))
        overLimits();
    if (!placement.isValid() || !canvasRect.isValid() || !std::isfinite(canvasRect.width())
        || !std::isfinite(canvasRect.height()))
        overLimits();

    const int pixelWidth = int(w);
    const int pixelHeight = int(h);
    const QTransform toPlacement = BrushRaster::pixelToDocument(placement, pixelWidth, pixelHeight);
    bool invertible = false;
    const QTransform fromPlacement = toPlacement.inverted(&invertible);
    if (!invertible)
        overLimits();

    const QRectF own(0, 0, pixelWidth, pixelHeight);
    // Layer pixels grow to the canvas, while a mask keeps its own extent unless wholeCanvas is
    // set. For an unrotated 100 x 100 layer shown 1:1 at document (50, 20) on a 400 x 300 canvas,
    // the canvas spans (-50, -20) to (350, 280) in layer pixels, so the grid is 400 x 300 with
    // origin (-50, -20).
    const QRectF extent = onMask && !wholeCanvas ? own : outward(fromPlacement.mapRect(canvasRect)).united(own);
    if (!(extent.width() >= 1 && extent.width() <= maxGridSide && extent.height() >= 1
          && extent.height() <= maxGridSide))
        overLimits();

    Grid grid;
    const QPointF origin = extent.topLeft();
    grid.width = int(extent.width());
    grid.height = int(extent.height());
    // The union contains pixel (0, 0), so the origin is never positive and the layer starts at a
    // non-negative offset, (50, 20) in the case above.
    grid.layerRect = QRectF(-origin.x(), -origin.y(), pixelWidth, pixelHeight);
    // Qt applies the left factor first: a grid pixel is shifted into layer pixels, then mapped to
    // the document.
    grid.toDocument = QTransform::fromTranslate(origin.x(), origin.y()) * toPlacement;
    grid.placement = placement;
    // Document units per pixel are kept: 100 pixels shown 200 units wide become 800 units for a
    // grid of 400 pixels.
    grid.placement.width = extent.width() * placement.width / pixelWidth;
    grid.placement.height = extent.height() * placement.height / pixelHeight;
    // The mapped centre stays the middle of the area even when the transform rotates or flips it;
    // a mapped corner need not remain the top-left.
    const QPointF centre = toPlacement.map(origin + QPointF(extent.width() / 2, extent.height() / 2));
    grid.placement.x = centre.x() - grid.placement.width / 2;
    grid.placement.y = centre.y() - grid.placement.height / 2;

    if (!(std::isfinite(settings.size) && settings.size >= 1 && settings.size <= maxBrushSize))
        overLimits();
    if (!(std::isfinite(settings.hardness) && settings.hardness >= 0 && settings.hardness <= 1))
        overLimits();
    if (!(std::isfinite(settings.opacity) && settings.opacity >= minOpacity && settings.opacity <= 1))
        overLimits();
    return grid;
}

// The grid is computed as an argument of the delegated constructor, so a limit error is thrown
// before any member is built.
BrushStroke::BrushStroke(const ImageLayer &layer, bool onMask, const BrushSettings &settings, QSizeF canvasSize,
                         bool wholeCanvas)
    : BrushStroke(layer, onMask, settings, QRectF(QPointF(0, 0), canvasSize),
                  grid(layer, onMask, settings, QRectF(QPointF(0, 0), canvasSize), wholeCanvas))
{
}

BrushStroke::BrushStroke(const ImageLayer &layer, bool onMask, const BrushSettings &settings, const QRectF &canvasRect,
                         Grid grid)
    : layer(layer), onMask(onMask), settings(settings), canvasRect(canvasRect), tileGrid(std::move(grid))
{
    // The background level is read from a grey thumbnail, so other formats are converted first and
    // a null one is passed as it is. Without a mask maskFill stays 1, and new tiles start at 255.
    if (onMask && layer.mask) {
        const QImage &thumbnail = layer.mask->image.thumbnail;
        maskFill = LayerMask::background(thumbnail.isNull() || thumbnail.format() == QImage::Format_Grayscale8
                                             ? thumbnail
                                             : thumbnail.convertToFormat(QImage::Format_Grayscale8));
    }
    pixelBudget = DocumentLimits::documentPixelBudget();
    // With no image or mask to paint on, source stays empty: initialTile returns its bare raster
    // and grownBounds starts from the first tile alone.
    if (onMask) {
        if (layer.mask)
            source = layer.mask->image;
    } else if (layer.image) {
        source = *layer.image;
    }
    const float red = float(settings.color.red);
    // A mask takes the red component as its grey level: a colour of (0.2, 0.8, 0.5) paints grey
    // 0.2.
    color = onMask ? QColor::fromRgbF(red, red, red) : QColor::fromRgbF(red, float(settings.color.green), float(settings.color.blue));
}

double BrushStroke::spacingFraction(double hardness)
{
    // A step, not a blend: at size 200 the spacing is 3 for hardness 1 and 5 for 0.99.
    return hardness >= 1 ? 0.015 : 0.025;
}

int BrushStroke::columns() const
{
    // Rounds up so that a partial last tile counts: a width of 600 gives 3 columns, and column 1
    // of row 2 has key 7.
    return (tileGrid.width + tileSide - 1) / tileSide;
}

QRectF BrushStroke::grownBounds(const std::optional<QRectF> &bounds, const QRectF &rect) const
{
    // The first tile of a stroke with a source is joined to the whole layer rectangle, because the
    // result must hold both. With a limit of 30,000, a layer starting at 0 cannot gain a tile
    // whose right edge is at 30,208.
    const QRectF candidate = bounds ? bounds->united(rect) : source ? tileGrid.layerRect.united(rect) : rect;
    if (candidate.width() > DocumentLimits::maxSide || candidate.height() > DocumentLimits::maxSide
        || candidate.width() * candidate.height() > double(pixelBudget))
        overLimits();
    return candidate;
}

QRectF BrushStroke::tileRect(long long column, long long row) const
{
    const double left = double(column) * tileSide;
    const double top = double(row) * tileSide;
    // In a grid 600 wide, column 2 starts at 512 and is 88 wide. Column 3 would start at 768 with
    // width -168, which the check below refuses.
    const QRectF rect(left, top, std::min(tileGrid.width - left, double(tileSide)),
                      std::min(tileGrid.height - top, double(tileSide)));
    if (!(rect.width() > 0 && rect.height() > 0))
        throw std::logic_error("a tile lies outside its grid");
    return rect;
}

QImage BrushStroke::initialTile(const QRectF &rect, const QRectF &layerRect, const std::optional<ImportedImage> &source,
                                bool onMask, double maskFill)
{
    QImage raster = BrushRaster::context(int(rect.width()), int(rect.height()), onMask);
    // memset works because a mask raster has one byte per pixel. A fill of 0.5 gives 127.5,
    // rounded to 128.
    if (onMask)
        std::memset(raster.bits(), int(std::lround(255 * maskFill)), size_t(raster.sizeInBytes()));
    if (!source)
        return raster;
    QPainter painter(&raster);
    // Drawing is relative to the tile: a layer at (50, 20) seen from the tile at (256, 0) lies at
    // (-206, 20).
    const QRectF target = layerRect.translated(-rect.topLeft());
    if (source->snapshot) {
        source->snapshot->draw(target, painter);
        return raster;
    }
    const QImage image = source->image();
    const QRectF overlap = rect.intersected(layerRect);
    // An image with a side under 3 pixels is drawn whole, stretched over layerRect, which covers
    // the solid masks of grid(). Without overlap the target lies outside the tile.
    if (image.width() >= 3 && image.height() >= 3 && !overlap.isEmpty()) {
        // Only the overlap is drawn, so a tile costs at most one tile of source pixels.
        const double sx = image.width() / layerRect.width();
        const double sy = image.height() / layerRect.height();
        const QRectF inLayer = overlap.translated(-layerRect.topLeft());
        const QRectF from =
            outward(QRectF(inLayer.x() * sx, inLayer.y() * sy, inLayer.width() * sx, inLayer.height() * sy));
        // The target is derived from the rounded source rectangle, not from the overlap, or the
        // pixels would shift. At half scale an overlap from 51 to 100 maps to 25.5 to 50, is
        // widened to 25 to 50, and is drawn at 50 to 100.
        const QRectF to(from.x() / sx + layerRect.x() - rect.x(), from.y() / sy + layerRect.y() - rect.y(),
                        from.width() / sx, from.height() / sy);
        BrushRaster::draw(image, to, painter, from);
    } else {
        BrushRaster::draw(image, target, painter);
    }
    return raster;
}

void BrushStroke::allocateTile(long long key, long long column, long long row)
{
    if (tiles.count(key))
        return;
    const QRectF rect = tileRect(column, row);
    const QRectF candidate = grownBounds(paintedBounds, rect);
    const QImage raster = initialTile(rect, tileGrid.layerRect, source, onMask, maskFill);
    // Stored only after the limit check and the raster, both of which can throw.
    paintedBounds = candidate;
    // pixels and initial start out sharing the same bytes; publish separates them before writing.
    tiles.emplace(key, Tile{rect, raster, std::nullopt, raster});
}

void BrushStroke::renderContinuous(const std::vector<BrushSegment> &settled, const std::vector<BrushSegment> &pending)
{
    const std::set<long long> pendingNow = continuousKeys(pending);
    std::set<long long> keys = continuousKeys(settled);
    keys.insert(pendingNow.begin(), pendingNow.end());
    // Tiles of the previous tail are redrawn even if no new segment touches them; otherwise the
    // withdrawn tail would stay visible there.
    keys.insert(pendingKeys.begin(), pendingKeys.end());

    // Only what the new segments, the new tail and the withdrawn tail reach changes.
    const QRect pendingReach = reach(pending);
    const QRect area = reach(settled).united(pendingReach).united(m_pendingReach);

    const long long perRow = columns();
    std::vector<BrushCoverage::Work> work;
    work.reserve(keys.size());
    std::map<long long, QRect> boxes;
    for (const long long key : keys) {
        // The key is split back into column and row. If a later tile breaks a limit, tiles already
        // made here remain unpublished and patches() leaves them out.
        allocateTile(key, key % perRow, key / perRow);
        const Tile &tile = tiles.at(key);
        const int width = int(tile.rect.width());
        const int height = int(tile.rect.height());
        auto image = coverageImages.find(key);
        if (image == coverageImages.end())
            image = coverageImages.emplace(key, BrushRaster::context(width, height, true)).first;
        auto cells = coverageTiles.find(key);
        if (cells == coverageTiles.end())
            cells = coverageTiles.emplace(key, BrushCoverage::tile(width, height)).first;
        // Moves the area into tile pixels and clips it: an area 100 wide starting at x 200 becomes
        // 0 to 44 in the tile at 256.
        const QRect box = area.translated(-tile.rect.topLeft().toPoint()).intersected(QRect(0, 0, width, height));
        boxes[key] = box;
        // The pointers stay valid while more tiles are added, since std::map does not move its
        // elements. An empty box stands for the whole tile, here and in publish.
        work.push_back(BrushCoverage::Work{&cells->second, tile.rect.topLeft(), tile.rect.size(), &image->second,
                                           box.isEmpty() ? QRect(0, 0, width, height) : box});
    }

    BrushCoverage::render(work, settled, pending, tileGrid.toDocument, settings, canvasRect.size());
    // Replaced only after rendering, because the key set and area above need the tail of the
    // previous call.
    pendingKeys = pendingNow;
    m_pendingReach = pendingReach;
    for (const auto &[key, box] : boxes)
        m_repaintBoxes[key] = box;
    publish(keys);
}

QImage BrushStroke::selectionCoverage(const Tile &tile) const
{
    if (!selectionClip)
        return {};
    return PixelAdjust::coverage(*selectionClip, int(tile.rect.width()), int(tile.rect.height()),
                                 QTransform::fromTranslate(tile.rect.x(), tile.rect.y()) * tileGrid.toDocument);
}

namespace {

// One tile of a publish: its pixels inside the box are rebuilt from the initial pixels and then
// painted through the coverage.
struct Fill
{
    // Borrowed from the stroke's map, like the coverage below, so both must stay in place until
    // the publish ends.
    BrushStroke::Tile *tile;
    const QImage *coverage;
    QImage clip;
    QImage clone; // the clone source's pixels for the tile; null paints the flat colour
    bool keepInitial; // the paint has no pixels for this tile: the box shows the initial pixels
    QRect box;
};

// A read-only view of the box of a grey raster, sharing its bytes.
QImage greyView(const QImage &grey, const QRect &box)
{
    // The full row stride is kept so that each row of the view skips to the next: box (10, 2) with
    // a stride of 256 starts at byte 522. The box must lie inside the raster, and the raster must
    // outlive the view.
    return QImage(grey.constBits() + qsizetype(box.y()) * grey.bytesPerLine() + box.x(), box.width(), box.height(),
                  grey.bytesPerLine(), QImage::Format_Grayscale8);
}

} // namespace

// Works in two phases: the loop prepares every tile and may throw, then the tiles are recomposed
// in parallel. Each key needs a tile and a coverage image already.
void BrushStroke::publish(const std::set<long long> &keys)
{
    changedArea.reset();

    QColor paint = color;
    double opacity = settings.opacity;
    // Heal and erase apply to layer pixels only, and heal wins when both are set. On a mask
    // neither changes the paint.
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    if (!onMask && settings.heal) { // the healing preview: a translucent dark trace
        paint = QColor::fromRgbF(0.12f, 0.12f, 0.12f);
        opacity = 0.45;
    } else if (!onMask && settings.erase) {
        mode = QPainter::CompositionMode_DestinationOut;
    }
    const bool usesClone = clone && (!onMask || cloneOnMask);

    std::vector<Fill> fills;
    fills.reserve(keys.size());
    std::vector<std::pair<Tile *, std::optional<QImage>>> withdrawn;
    withdrawn.reserve(keys.size());
    auto restore = qScopeGuard([&] {
        for (auto &[tile, image] : withdrawn)
            tile->published = std::move(image);
    });
    for (const long long key : keys) {
        Tile &tile = tiles.at(key);
        const QRect whole(0, 0, int(tile.rect.width()), int(tile.rect.height()));
        const auto boxed = m_repaintBoxes.find(key);
        QRect box = whole;
        if (boxed != m_repaintBoxes.end()) {
            if (!boxed->second.isEmpty())
                box = boxed->second;
            // A box serves one publish; a later one without a new box recomposes the whole tile.
            m_repaintBoxes.erase(boxed);
        }
        // The tile's own writable pixels: nobody else may see them change. The first publish
        // makes the private copy of the initial pixels. Nothing is written before every tile
        // has its copy, so a failure puts the published images back as they were.
        withdrawn.emplace_back(&tile, std::move(tile.published));
        // A moved-from optional still holds a value, so it has to be cleared explicitly.
        tile.published.reset();
        // QImage shares bytes between copies. Copying here turns a failed allocation into an
        // exception while the guard can still restore; a detach inside bits() would come too late.
        if (!tile.pixels.isDetached()) {
            QImage own = tile.pixels.copy();
            if (own.isNull())
                throw RasterError(RasterError::renderFailed);
            tile.pixels = std::move(own);
        }

        QImage clip;
        if (selectionClip) {
            // A cached entry is reused without comparing it with selectionClip.
            auto cached = m_selectionCoverages.find(key);
            if (cached == m_selectionCoverages.end())
                cached = m_selectionCoverages.emplace(key, selectionCoverage(tile)).first;
            clip = cached->second;
        }
        QImage clonePixelsOfTile = usesClone ? clonePixels(key, tile) : QImage();
        // A null piece means the source misses this tile. Without the flag, recompose would read
        // it as no clone at all and paint the flat colour.
        const bool keepInitial = usesClone && clonePixelsOfTile.isNull();
        fills.push_back(Fill{&tile, &coverageImages.at(key), clip, std::move(clonePixelsOfTile), keepInitial, box});

        // mapRect returns a bounding box, so under rotation changedArea covers more than the
        // pixels that changed.
        const QRectF changed = tileGrid.toDocument.mapRect(QRectF(box).translated(tile.rect.topLeft()))
                                   .intersected(canvasRect);
        if (!changed.isEmpty())
            changedArea = changedArea ? changedArea->united(changed) : changed;
    }
    // From here recompose gives each tile its new published image, which the guard must not
    // replace with the old one.
    restore.dismiss();

    auto recompose = [&](Fill &fill) {
        Tile &tile = *fill.tile;
        const QRect &box = fill.box;
        const int bytesPerPixel = onMask ? 1 : 4;
        uchar *pixels = tile.pixels.bits();
        const uchar *initial = tile.initial.constBits();
        // Starting from the initial pixels applies the paint once: white over black at opacity 0.5
        // stays near 128 however often the tile is published, instead of climbing to 191.
        for (int y = box.top(); y < box.top() + box.height(); ++y)
            std::memcpy(pixels + qsizetype(y) * tile.pixels.bytesPerLine() + qsizetype(box.x()) * bytesPerPixel,
                        initial + qsizetype(y) * tile.initial.bytesPerLine() + qsizetype(box.x()) * bytesPerPixel,
                        size_t(box.width()) * size_t(bytesPerPixel));
        if (!fill.clone.isNull()) {
            QImage target(pixels + qsizetype(box.y()) * tile.pixels.bytesPerLine() + qsizetype(box.x()) * bytesPerPixel,
                          box.width(), box.height(), tile.pixels.bytesPerLine(), tile.pixels.format());
            // Clone pixels are four bytes wide even when the target is a mask: at box x 10 the
            // source offset is 40 bytes and the grey target's is 10.
            const QImage from(fill.clone.constBits() + qsizetype(box.y()) * fill.clone.bytesPerLine() + qsizetype(box.x()) * 4,
                              box.width(), box.height(), fill.clone.bytesPerLine(), fill.clone.format());
            fillClone(from, greyView(*fill.coverage, box), settings.opacity, target,
                      fill.clip.isNull() ? QImage() : greyView(fill.clip, box), cloneReplaces);
        } else if (!fill.keepInitial)
            BrushRaster::fill(paint, greyView(*fill.coverage, box), QRectF(box), opacity, tile.pixels, mode,
                              fill.clip.isNull() ? QImage() : greyView(fill.clip, box));
        tile.published = tile.pixels;
    };
    // One pool item per tile: the tiles' boxes differ in size.
    ParallelBands::forEach(qint64(fills.size()), [&](qint64 i) { recompose(fills[size_t(i)]); });
}

std::vector<BrushPatch> BrushStroke::patches() const
{
    std::vector<BrushPatch> result;
    result.reserve(tiles.size());
    for (const auto &[key, tile] : tiles)
        if (tile.published)
            result.push_back(BrushPatch{tile.rect, *tile.published});
    return result;
}
