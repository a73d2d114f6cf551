// Whole-area fills of a stroke: the gradient of the gradient tool, painted over every tile of the
// canvas through the common canvas painter.
#include "tools/BrushStroke.h"

#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"
#include "raster/RasterError.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

QString rawValue(GradientShape shape)
{
    switch (shape) {
    case GradientShape::linear:
        return QStringLiteral("Linear");
    case GradientShape::radial:
        return QStringLiteral("Radial");
    }
    throw std::logic_error("unknown gradient shape");
}

void BrushStroke::paintCanvas(bool withinLayer, const std::function<void(QPainter &)> &painter)
{
    QRectF area = canvasRect;
    if (selectionClip)
        area = area.intersected(selectionClip->rect);
    if (area.isEmpty())
        return;
    bool invertible = false;
    const QTransform fromDocument = tileGrid.toDocument.inverted(&invertible);
    if (!invertible)
        return;
    const QRectF mapped = fromDocument.mapRect(area);
    const double left = std::floor(mapped.left());
    const double top = std::floor(mapped.top());
    QRectF grid = QRectF(left, top, std::ceil(mapped.right()) - left, std::ceil(mapped.bottom()) - top)
                      .intersected(QRectF(0, 0, tileGrid.width, tileGrid.height));
    if (withinLayer)
        grid = grid.intersected(tileGrid.layerRect);
    if (grid.isEmpty())
        return;

    // Tiles are made in order on this thread (they may throw before anything changes), then
    // painted in parallel, one painter each.
    const long long perRow = (tileGrid.width + tileSide - 1) / tileSide;
    const long long firstRow = (long long)(grid.top()) / tileSide;
    const long long lastRow = ((long long)(std::ceil(grid.bottom())) - 1) / tileSide;
    const long long firstColumn = (long long)(grid.left()) / tileSide;
    const long long lastColumn = ((long long)(std::ceil(grid.right())) - 1) / tileSide;
    std::vector<Tile *> work;
    for (long long row = firstRow; row <= lastRow; ++row) {
        for (long long column = firstColumn; column <= lastColumn; ++column) {
            const long long key = row * perRow + column;
            allocateTile(key, column, row);
            work.push_back(&tiles.at(key));
        }
    }
    ParallelBands::forEach(qint64(work.size()), [&](qint64 index) {
        Tile &tile = *work[size_t(index)];
        QImage canvas;
        if (source) {
            canvas = tile.initial.copy();
            if (canvas.isNull())
                throw RasterError(RasterError::renderFailed);
        } else {
            canvas = BrushRaster::context(int(tile.rect.width()), int(tile.rect.height()), onMask);
        }
        {
            QPainter p(&canvas);
            p.setTransform(fromDocument * QTransform::fromTranslate(-tile.rect.x(), -tile.rect.y()));
            p.setClipRect(canvasRect, Qt::ReplaceClip);
            painter(p);
        }
        if (selectionClip) {
            const QTransform toDocument = QTransform::fromTranslate(tile.rect.x(), tile.rect.y()) * tileGrid.toDocument;
            canvas = PixelAdjust::blend(canvas, tile.initial, *selectionClip, toDocument, onMask);
        }
        tile.pixels = canvas;
        tile.published = canvas;
    });
    changedArea = canvasRect;
}

void BrushStroke::fillGradient(GradientShape shape, QPointF start, QPointF end, const std::array<QColor, 2> &colors,
                               double opacity)
{
    QGradient gradient;
    if (shape == GradientShape::radial) {
        const double radius = std::hypot(end.x() - start.x(), end.y() - start.y());
        gradient = QRadialGradient(start, radius, start);
    } else {
        gradient = QLinearGradient(start, end);
    }
    gradient.setStops({{0.0, colors[0]}, {1.0, colors[1]}});
    const double clamped = std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0);
    paintCanvas(false, [&](QPainter &p) {
        p.setOpacity(clamped);
        p.fillRect(canvasRect, QBrush(gradient));
    });
}
