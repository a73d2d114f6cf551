// The stroke's whole-area edits (fill and clear through the selection) and the selected pixels
// lifted out of the layer and moved by an offset.
#include "tools/BrushStroke.h"

#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/RasterError.h"
#include "raster/RasterSnapshot.h"

#include <QPainter>

#include <cmath>

namespace {

// The whole-pixel rectangle holding r: floor of left and top, ceiling of right and bottom.
QRectF outward(const QRectF &r)
{
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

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
    QColor opaque = colour;
    opaque.setAlpha(255);
    paintCanvas(false, [&](QPainter &painter) { painter.fillRect(canvasRect, opaque); });
}

void BrushStroke::clearPixels()
{
    paintCanvas(true, [&](QPainter &painter) {
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.fillRect(canvasRect, Qt::black);
    });
}

bool BrushStroke::liftSelection()
{
    if (onMask || !source || !selectionClip || !selectionClip->coverage)
        return false;
    const QTransform fromDocument = tileGrid.toDocument.inverted();
    const QRectF from = outward(fromDocument.mapRect(selectionClip->rect)).intersected(tileGrid.layerRect);
    if (from.width() < 1 || from.height() < 1)
        return false;

    QImage image = BrushRaster::context(int(from.width()), int(from.height()), false);
    const QImage coverage = PixelAdjust::coverage(*selectionClip, image.width(), image.height(),
                                                  QTransform::fromTranslate(from.x(), from.y()) * tileGrid.toDocument);
    {
        QPainter painter(&image);
        const QRectF target = tileGrid.layerRect.translated(-from.topLeft());
        if (source->snapshot)
            source->snapshot->draw(target, painter);
        else
            BrushRaster::draw(source->image(), target, painter);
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
    const QPointF d = fromDocument.map(QPointF(offset.width(), offset.height())) - fromDocument.map(QPointF(0, 0))
        + lifted->rect.topLeft();
    const double fx = std::floor(d.x());
    const double fy = std::floor(d.y());
    const QImage moved = (d.x() == fx && d.y() == fy)
        ? lifted->image
        : BrushRaster::shiftedByFraction(lifted->image, d.x() - fx, d.y() - fy);

    const QRectF area = outward(lifted->rect.united(QRectF(d, lifted->rect.size())))
                            .intersected(QRectF(0, 0, tileGrid.width, tileGrid.height));
    std::set<long long> keys = movedKeys;
    if (!area.isEmpty()) {
        const long long perRow = columns();
        const long long lastRow = ((long long)std::ceil(area.bottom()) - 1) / tileSide;
        const long long lastColumn = ((long long)std::ceil(area.right()) - 1) / tileSide;
        for (long long row = (long long)area.top() / tileSide; row <= lastRow; ++row) {
            for (long long column = (long long)area.left() / tileSide; column <= lastColumn; ++column) {
                allocateTile(row * perRow + column, column, row);
                keys.insert(row * perRow + column);
            }
        }
    }

    for (const long long key : keys) {
        Tile &tile = tiles.at(key);
        QImage canvas = privateCopy(tile.initial);
        {
            QPainter painter(&canvas);
            const QRectF whole(0, 0, canvas.width(), canvas.height());
            if (!duplicate) {
                // The same per-tile coverage publish uses, made once per stroke.
                auto cut = m_selectionCoverages.find(key);
                if (cut == m_selectionCoverages.end())
                    cut = m_selectionCoverages.emplace(key, selectionCoverage(tile)).first;
                painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
                painter.drawImage(whole, BrushRaster::alphaView(cut->second));
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
            painter.drawImage(QPointF(fx - tile.rect.x(), fy - tile.rect.y()), moved);
        }
        tile.pixels = canvas;
        tile.published = canvas;
    }
    movedKeys = std::move(keys);
    changedArea = canvasRect;
}
