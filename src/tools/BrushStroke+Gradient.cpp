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
#include <optional>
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
    // Reached only by a value that is none of the enumerators handled above, such as one cast from
    // a bad integer.
    throw std::logic_error("unknown gradient shape");
}

namespace {

// The tiles of the grid that the canvas area (cut to the selection's rectangle, and to the
// layer's own pixels when asked) reaches, as column and row ranges; none when it reaches none.
struct TileSpan
{
    // The default last row and column lie before the first ones, so loops over an untouched span
    // run zero times.
    long long perRow = 0;
    long long firstRow = 0;
    long long lastRow = -1;
    long long firstColumn = 0;
    long long lastColumn = -1;
};

// The area is cut in document coordinates first, then mapped to the grid and cut again to the grid
// and, if asked, the layer. Each stage that leaves nothing returns nullopt, which callers treat as
// no work.
std::optional<TileSpan> canvasTiles(const BrushStroke &stroke, bool withinLayer)
{
    QRectF area = stroke.canvasRect;
    if (stroke.selectionClip)
        area = area.intersected(stroke.selectionClip->rect);
    if (area.isEmpty())
        return std::nullopt;
    // A transform that squeezes the grid to a line or point has no inverse, so no tile can be
    // found for the area.
    bool invertible = false;
    const QTransform fromDocument = stroke.tileGrid.toDocument.inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    const QRectF mapped = fromDocument.mapRect(area);
    // Rounded outward, so a tile touched by only a fraction of a pixel still counts.
    const double left = std::floor(mapped.left());
    const double top = std::floor(mapped.top());
    QRectF grid = QRectF(left, top, std::ceil(mapped.right()) - left, std::ceil(mapped.bottom()) - top)
                      .intersected(QRectF(0, 0, stroke.tileGrid.width, stroke.tileGrid.height));
    if (withinLayer)
        grid = grid.intersected(stroke.tileGrid.layerRect);
    if (grid.isEmpty())
        return std::nullopt;
    const long long side = BrushStroke::tileSide;
    TileSpan span;
    // Rounded up so that a partial last column counts. With a side of 256 and a width of 600 this
    // is 855 / 256 = 3 columns.
    span.perRow = (stroke.tileGrid.width + side - 1) / side;
    span.firstRow = (long long)(grid.top()) / side;
    // The bottom edge is exclusive, hence the minus one. With a side of 256, a bottom of 512 ends
    // in row 1 and a bottom of 513 in row 2.
    span.lastRow = ((long long)(std::ceil(grid.bottom())) - 1) / side;
    span.firstColumn = (long long)(grid.left()) / side;
    span.lastColumn = ((long long)(std::ceil(grid.right())) - 1) / side;
    return span;
}

// One tile painted over its pixels before the stroke (or over nothing, on a stroke without a
// source) through painterFn in document coordinates, clipped to the canvas; the selection mixes
// the result with the pixels before. Any thread.
QImage paintedTile(const QImage &initial, const QRectF &rect, bool fromSource, bool onMask,
                   const QTransform &gridToDocument, const QRectF &canvasRect,
                   const std::optional<SelectionClip> &selectionClip, const std::function<void(QPainter &)> &painterFn)
{
    QImage canvas;
    if (fromSource) {
        // The painting goes on a copy, as initial is still needed for the selection blend and for
        // later repaints.
        canvas = initial.copy();
        if (canvas.isNull())
            throw RasterError(RasterError::renderFailed);
    } else {
        canvas = BrushRaster::context(int(rect.width()), int(rect.height()), onMask);
    }
    {
        QPainter p(&canvas);
        // The painter takes document coordinates: they go first to the grid, then to the tile by
        // subtracting its corner. Swapping the factors would subtract the corner in document
        // units.
        p.setTransform(gridToDocument.inverted() * QTransform::fromTranslate(-rect.x(), -rect.y()));
        // Set after the transform, because Qt reads a clip rectangle in the painter's coordinates
        // at the time of the call.
        p.setClipRect(canvasRect, Qt::ReplaceClip);
        painterFn(p);
    }
    // The blend needs the opposite direction, from the tile's pixels to the document, to find the
    // selection's value at each pixel.
    if (selectionClip) {
        const QTransform toDocument = QTransform::fromTranslate(rect.x(), rect.y()) * gridToDocument;
        canvas = PixelAdjust::blend(canvas, initial, *selectionClip, toDocument, onMask);
    }
    return canvas;
}

std::function<void(QPainter &)> gradientPainter(GradientShape shape, QPointF start, QPointF end,
                                                const std::array<QColor, 2> &colors, double opacity,
                                                const QRectF &canvasRect)
{
    QGradient gradient;
    if (shape == GradientShape::radial) {
        // The end point lies on the circle where the second colour is reached: from 0,0 to 3,4 the
        // radius is 5. The focal point equals the centre, so the rings are concentric.
        const double radius = std::hypot(end.x() - start.x(), end.y() - start.y());
        gradient = QRadialGradient(start, radius, start);
    } else {
        // Assigning to the base type loses nothing, because QGradient itself stores the kind and
        // the points of its subclasses.
        gradient = QLinearGradient(start, end);
    }
    gradient.setStops({{0.0, colors[0]}, {1.0, colors[1]}});
    // NaN and infinite opacities become 0 before the clamp, which would let NaN through. An
    // opacity of 1.7 becomes 1.
    const double clamped = std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0);
    // The values are captured by copy, since the returned function outlives this call and its
    // arguments.
    return [gradient, clamped, canvasRect](QPainter &p) {
        p.setOpacity(clamped);
        p.fillRect(canvasRect, QBrush(gradient));
    };
}

} // namespace

void BrushStroke::paintCanvas(bool withinLayer, const std::function<void(QPainter &)> &painter)
{
    // With no tile reached the call returns before changedArea is set, so the stroke stays as it
    // was.
    const std::optional<TileSpan> span = canvasTiles(*this, withinLayer);
    if (!span)
        return;
    // Tiles are made in order on this thread (they may throw before anything changes), then
    // painted in parallel, one painter each.
    std::vector<Tile *> work;
    for (long long row = span->firstRow; row <= span->lastRow; ++row) {
        for (long long column = span->firstColumn; column <= span->lastColumn; ++column) {
            const long long key = row * span->perRow + column;
            allocateTile(key, column, row);
            // The pointers are used after further tiles have been added, so tiles must be a
            // container that keeps its elements in place on insertion.
            work.push_back(&tiles.at(key));
        }
    }
    ParallelBands::forEach(qint64(work.size()), [&](qint64 index) {
        Tile &tile = *work[size_t(index)];
        // Painting starts from the pixels before the stroke, not from tile.pixels. A second fill
        // therefore replaces the first in the tiles it reaches and does not build up on it.
        const QImage canvas = paintedTile(tile.initial, tile.rect, source.has_value(), onMask, tileGrid.toDocument,
                                          canvasRect, selectionClip, painter);
        // Both images share one buffer until one is written to. A worker writes only to its own
        // tile, so no lock is needed.
        tile.pixels = canvas;
        tile.published = canvas;
    });
    changedArea = canvasRect;
}

void BrushStroke::fillGradient(GradientShape shape, QPointF start, QPointF end, const std::array<QColor, 2> &colors,
                               double opacity)
{
    // The work is split in three: gradientWork reads the stroke, run computes from the work's own
    // fields, and applyGradient writes the result back. A caller can take the steps separately, in
    // that order.
    GradientWork work = gradientWork(shape, start, end, colors, opacity);
    work.run();
    applyGradient(std::move(work));
}

BrushStroke::GradientWork BrushStroke::gradientWork(GradientShape shape, QPointF start, QPointF end,
                                                    const std::array<QColor, 2> &colors, double opacity) const
{
    GradientWork work;
    work.source = source;
    work.layerRect = tileGrid.layerRect;
    work.onMask = onMask;
    work.maskFill = maskFill;
    work.gridToDocument = tileGrid.toDocument;
    work.canvasRect = canvasRect;
    work.selectionClip = selectionClip;
    work.shape = shape;
    work.start = start;
    work.end = end;
    work.colors = colors;
    work.opacity = opacity;
    // The bounds grow in the work's copy and reach the stroke only in applyGradient, so a work
    // that is dropped changes nothing.
    work.paintedBounds = paintedBounds;
    const std::optional<TileSpan> span = canvasTiles(*this, false);
    if (!span)
        return work;
    // The tiles to add are checked in order against the limits before any work is done.
    for (long long row = span->firstRow; row <= span->lastRow; ++row) {
        for (long long column = span->firstColumn; column <= span->lastColumn; ++column) {
            const long long key = row * span->perRow + column;
            const auto existing = tiles.find(key);
            if (existing != tiles.end()) {
                // The piece takes the tile's pixels from before the stroke, so the gradient
                // replaces what the stroke has painted there so far.
                work.pieces.push_back({key, existing->second.rect, existing->second.initial, {}});
                continue;
            }
            const QRectF rect = tileRect(column, row);
            work.paintedBounds = grownBounds(work.paintedBounds, rect);
            // The initial image is left null here, which tells run to make it.
            work.pieces.push_back({key, rect, {}, {}});
        }
    }
    return work;
}

qint64 BrushStroke::GradientWork::pixelCount() const
{
    // Counts whole tiles, including parts outside the canvas or the selection: two tiles of 256 by
    // 256 give 131,072.
    qint64 count = 0;
    for (const Piece &piece : pieces)
        count += qint64(piece.rect.width()) * qint64(piece.rect.height());
    return count;
}

void BrushStroke::GradientWork::run()
{
    const std::function<void(QPainter &)> painter = gradientPainter(shape, start, end, colors, opacity, canvasRect);
    ParallelBands::forEach(qint64(pieces.size()), [&](qint64 index) {
        Piece &piece = pieces[size_t(index)];
        // A null initial marks a tile the stroke did not have yet. It is made here, inside the
        // parallel part, from the layer data copied into the work.
        if (piece.initial.isNull())
            piece.initial = initialTile(piece.rect, layerRect, source, onMask, maskFill);
        piece.pixels = paintedTile(piece.initial, piece.rect, source.has_value(), onMask, gridToDocument, canvasRect,
                                   selectionClip, painter);
    });
}

void BrushStroke::applyGradient(GradientWork &&work)
{
    for (GradientWork::Piece &piece : work.pieces) {
        // Pixels are null if run has not handled the piece; skipping it keeps an empty image out
        // of the tiles.
        if (piece.pixels.isNull())
            continue;
        // Looked up again rather than remembered, so a tile added after gradientWork was called is
        // updated, not inserted twice.
        const auto existing = tiles.find(piece.key);
        if (existing == tiles.end()) {
            tiles.emplace(piece.key, Tile{piece.rect, piece.pixels, piece.pixels, piece.initial});
        } else {
            // The tile's initial stays untouched, so a further gradient again starts from the
            // pixels before the stroke.
            existing->second.pixels = piece.pixels;
            existing->second.published = piece.pixels;
        }
    }
    if (work.paintedBounds)
        paintedBounds = work.paintedBounds;
    if (!work.pieces.empty())
        changedArea = canvasRect;
}
