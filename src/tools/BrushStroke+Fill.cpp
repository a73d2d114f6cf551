// The stroke's whole-area edits (fill and clear through the selection) and the selected pixels
// lifted out of the layer and moved by an offset.
#include "tools/BrushStroke.h"

#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"
#include "raster/RasterError.h"
#include "raster/RasterSnapshot.h"

#include <QPainter>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The whole-pixel rectangle holding r: floor of left and top, ceiling of right and bottom.
QRectF outwardPixels(const QRectF &r)
{
    // For example, a rectangle from 1.2 to 3.5 becomes 1 to 4, width 3. An edge at -0.5 goes to
    // -1, because floor rounds down where an integer cast would cut towards zero.
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

// copy gives a null image when memory runs out, and also when it is asked to copy a null image.
// Both cases become an exception here, so a caller can paint on the result without checking it.
QImage privateCopy(const QImage &image)
{
    QImage copy = image.copy();
    if (copy.isNull())
        throw RasterError(RasterError::renderFailed);
    return copy;
}

} // namespace

void BrushStroke::fill(const QColor &colour)
{
    // The alpha passed in is dropped and the fill covers in full. Partial cover comes only from
    // the selection, which paintCanvas mixes in after the painting.
    QColor opaque = colour;
    opaque.setAlpha(255);
    // False lets the fill reach tiles outside the layer's present rectangle.
    paintCanvas(false, [&](QPainter &painter) { painter.fillRect(canvasRect, opaque); });
}

void BrushStroke::clearPixels()
{
    // True limits the work to tiles that the layer's own rectangle reaches, as there is nothing to
    // erase beyond it.
    paintCanvas(true, [&](QPainter &painter) {
        // Destination-out keeps the destination times one minus the source alpha. Opaque black has
        // alpha 1, so nothing remains; only its alpha counts, not its colour.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.fillRect(canvasRect, Qt::black);
    });
}

bool BrushStroke::liftSelection()
{
    // Lifting needs layer pixels and a selection with a coverage. Without them, or on a mask, it
    // returns false and leaves an earlier lift as it was.
    if (onMask || !source || !selectionClip || !selectionClip->coverage)
        return false;
    const QTransform fromDocument = tileGrid.toDocument.inverted();
    // The selection is given in document coordinates while the lift is kept in grid pixels.
    // Rounding outward keeps edge pixels that are only partly covered, and the cut to the layer
    // avoids lifting empty space.
    const QRectF from = outwardPixels(fromDocument.mapRect(selectionClip->rect)).intersected(tileGrid.layerRect);
    if (from.width() < 1 || from.height() < 1)
        return false;

    QImage image = BrushRaster::context(int(from.width()), int(from.height()), false);
    // Qt applies the left factor of a product first: a pixel of the lift moves by the corner of
    // from into the grid, then from the grid to the document.
    const QImage coverage = PixelAdjust::coverage(*selectionClip, image.width(), image.height(),
                                                  QTransform::fromTranslate(from.x(), from.y()) * tileGrid.toDocument);
    {
        // The inner scope ends this painter before the image is stored in lifted. Copying a QImage
        // that is still being painted on would force a deep copy.
        QPainter painter(&image);
        // The layer is shifted so that the corner of from falls on 0,0. With the layer at 100,50
        // and from at 130,60 it is drawn at -30,-10.
        const QRectF target = tileGrid.layerRect.translated(-from.topLeft());
        if (source->snapshot)
            source->snapshot->draw(target, painter);
        else
            BrushRaster::draw(source->image(), target, painter);
        // Destination-in multiplies the drawn pixels by the coverage's alpha, so a half selected
        // pixel is lifted at half its alpha.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(QRectF(0, 0, image.width(), image.height()), BrushRaster::alphaView(coverage));
    }
    lifted = Lifted{image, from};
    return true;
}

void BrushStroke::moveLifted(QSizeF offset, bool duplicate)
{
    if (!lifted || !selectionClip)
        return;
    const QTransform fromDocument = tileGrid.toDocument.inverted();
    // The offset is a vector, so the mapped origin is subtracted to remove the transform's
    // translation. If a grid pixel covers two document units, an offset of 10 moves the lift by 5.
    // Adding the lift's corner makes d an absolute place in the grid, not a step from the last
    // move.
    const QPointF d = fromDocument.map(QPointF(offset.width(), offset.height())) - fromDocument.map(QPointF(0, 0))
        + lifted->rect.topLeft();
    const double fx = std::floor(d.x());
    const double fy = std::floor(d.y());
    // The position is split into whole pixels and a remainder from 0 up to 1: 12.25 gives 12 and
    // 0.25, and -0.25 gives -1 and 0.75. A whole position uses the lifted image as it is, without
    // resampling.
    const QImage moved = (d.x() == fx && d.y() == fy)
        ? lifted->image
        : BrushRaster::shiftedByFraction(lifted->image, d.x() - fx, d.y() - fy);

    // Only the place the pixels showed last goes back to the base and only their new place is
    // drawn; the first step (or a change of the duplicate flag) restores whole tiles.
    const QRectF grid(0, 0, tileGrid.width, tileGrid.height);
    // Cutting to the grid keeps the row and column numbers below from going negative or past the
    // last tile.
    const QRect shown = QRectF(fx, fy, moved.width(), moved.height()).intersected(grid).toAlignedRect();
    // The flag decides whether a base has the selection cut out of it, so the stored bases are of
    // no use once it changes.
    const bool whole = liftBasesDuplicate != duplicate;
    if (whole) {
        liftBases.clear();
        liftBasesDuplicate = duplicate;
    }
    // On a whole restore the lifted rectangle itself is included, so the hole appears there even
    // when the pixels have already moved far away.
    const QRect restore = whole ? lifted->rect.intersected(grid).toAlignedRect() : liftShown.value_or(QRect());

    // Tiles drawn on by earlier moves join a whole restore, or they would keep pixels painted over
    // the old bases.
    std::set<long long> touched = whole ? movedKeys : std::set<long long>();
    const long long perRow = columns();
    for (const QRect &area : {restore, shown}) {
        if (area.isEmpty())
            continue;
        // QRect's bottom and right are the last pixels inside, so they are divided without
        // subtracting one.
        for (long long row = area.top() / tileSide; row <= (long long)area.bottom() / tileSide; ++row) {
            for (long long column = area.left() / tileSide; column <= (long long)area.right() / tileSide; ++column) {
                allocateTile(row * perRow + column, column, row);
                touched.insert(row * perRow + column);
            }
        }
    }

    // The bases and the tiles' own rasters are made here, one thread; the pixels then move in
    // parallel, one tile each.
    std::vector<long long> keys(touched.begin(), touched.end());
    for (const long long key : keys) {
        Tile &tile = tiles.at(key);
        if (!liftBases.count(key)) {
            QImage base = tile.initial;
            if (!duplicate) {
                // Coverages are kept apart from the bases and survive a change of the flag, so
                // each tile's coverage is worked out once.
                auto cut = m_selectionCoverages.find(key);
                if (cut == m_selectionCoverages.end())
                    cut = m_selectionCoverages.emplace(key, selectionCoverage(tile)).first;
                // The cut is made on a copy, because tile.initial must stay as it was before the
                // stroke. With duplicate set the base is simply the initial image.
                base = privateCopy(tile.initial);
                QPainter painter(&base);
                painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
                painter.drawImage(QRectF(0, 0, base.width(), base.height()), BrushRaster::alphaView(cut->second));
            }
            liftBases.emplace(key, std::move(base));
        }
        // After a move, published shares its buffer with pixels. Letting it go first means detach
        // has to copy only if something else still holds the image. A null image after detach
        // means the allocation failed.
        tile.published.reset();
        tile.pixels.detach();
        if (tile.pixels.isNull())
            throw RasterError(RasterError::renderFailed);
    }
    ParallelBands::forEach(qint64(keys.size()), [&](qint64 index) {
        Tile &tile = tiles.at(keys[size_t(index)]);
        const QImage &base = liftBases.at(keys[size_t(index)]);
        const QRect tileRect = tile.rect.toAlignedRect();
        // The area to restore, in the tile's own coordinates: the whole tile, or just the part of
        // the last shown place that falls in it.
        const QRect back = (whole ? tileRect : restore.intersected(tileRect)).translated(-tileRect.topLeft());
        // The byte offsets come from the base's depth and are used on both images, so a tile's
        // pixels and its base must agree in size and depth.
        const size_t bytes = size_t(back.width()) * size_t(base.depth() / 8);
        for (int y = back.top(); y <= back.bottom() && !back.isEmpty(); ++y)
            std::memcpy(tile.pixels.scanLine(y) + size_t(back.left()) * (base.depth() / 8),
                        base.constScanLine(y) + size_t(back.left()) * (base.depth() / 8), bytes);
        // Drawing follows the restore, since the old and new places usually overlap and the copy
        // would otherwise wipe out the moved pixels.
        if (shown.intersects(tileRect)) {
            QPainter painter(&tile.pixels);
            painter.drawImage(QPointF(fx - tileRect.x(), fy - tileRect.y()), moved);
        }
    });
    for (const long long key : keys) {
        Tile &tile = tiles.at(key);
        // Published only after the parallel part has ended, so the shared image already holds its
        // final pixels for this move.
        tile.published = tile.pixels;
        movedKeys.insert(key);
    }
    // The next move with the same flag restores exactly this rectangle.
    liftShown = shown;
    changedArea = canvasRect;
}
