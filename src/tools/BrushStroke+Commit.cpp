/*
 * Turns the tiles of a stroke into the new raster and placement of a layer or mask. There are two
 * routes. commitInput gathers a self-contained record, shifted so that the committed bounds start
 * at the origin, which render then paints onto a canvas; paintSnapshot instead builds a raster
 * snapshot straight from the source and patches. Both rest on committedBounds, and a grid
 * rectangle becomes a layer placement through transform.
 */
#include "tools/BrushStroke.h"

#include "document/LayerMask.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/RasterError.h"
#include "raster/AlphaKernels.h"
#include "raster/RasterSnapshot.h"
#include "raster/BrushRaster.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace {

// Whole-pixel snapping; magnitudes of 2^52 and more are whole already.
double snapDown(double v)
{
    return std::abs(v) >= 4503599627370496.0 ? v : std::floor(v);
}

double snapUp(double v)
{
    return std::abs(v) >= 4503599627370496.0 ? v : std::ceil(v);
}

} // namespace

// Without painted bounds the layer's own rectangle is used. The edges are rounded outwards
// separately, so x = 10.3 with width 5.2 becomes 10 to 16 and no painted pixel is cut off.
QRectF BrushStroke::committedBounds() const
{
    const QRectF r = paintedBounds ? *paintedBounds : tileGrid.layerRect;
    const double left = snapDown(r.x());
    const double top = snapDown(r.y());
    const double right = snapUp(r.x() + r.width());
    const double bottom = snapUp(r.y() + r.height());
    return QRectF(left, top, right - left, bottom - top);
}

// Keeps the layer's scale per grid unit: if a grid 100 wide is placed 200 wide, a rectangle 50
// wide becomes 100. The position follows from the mapped centre, and the other placement members
// are carried over.
LayerTransform BrushStroke::transform(const QRectF &rect) const
{
    LayerTransform placed = tileGrid.placement;
    const QPointF centre = tileGrid.toDocument.map(rect.center());
    placed.width = rect.width() * tileGrid.placement.width / tileGrid.width;
    placed.height = rect.height() * tileGrid.placement.height / tileGrid.height;
    placed.x = centre.x() - placed.width / 2;
    placed.y = centre.y() - placed.height / 2;
    return placed;
}

LayerTransform BrushStroke::committedTransform() const
{
    return transform(committedBounds());
}

QRectF BrushStroke::gridRect(const QRectF &rect, QSizeF displacement) const
{
    const QTransform inverse = tileGrid.toDocument.inverted();
    // Subtracting the mapped origin cancels the translation, leaving the displacement as a pure
    // vector in grid units.
    const QPointF v = inverse.map(QPointF(displacement.width(), displacement.height())) - inverse.map(QPointF(0, 0));
    return QRectF(rect.topLeft() - v, rect.size());
}

QRectF BrushStroke::alphaBounds(const QImage &rgba)
{
    if (rgba.isNull())
        return QRectF();
    // Left, top, exclusive right and exclusive bottom; a box without area is returned as an empty
    // rectangle.
    size_t box[4] = {0, 0, 0, 0};
    brush_alpha_bounds(rgba.constBits(), size_t(rgba.width()), size_t(rgba.height()), size_t(rgba.bytesPerLine()),
                       box);
    if (box[2] > box[0] && box[3] > box[1])
        return QRectF(double(box[0]), double(box[1]), double(box[2] - box[0]), double(box[3] - box[1]));
    return QRectF();
}

BrushCommit::Input BrushStroke::commitInput() const
{
    const QRectF bounds = committedBounds();
    // Patches and layer rectangle must move by the same shift, or they would no longer line up on
    // the canvas.
    const QPointF shift = -bounds.topLeft();
    BrushCommit::Input input;
    input.size = QSize(int(bounds.width()), int(bounds.height()));
    input.source = source;
    input.patches = patches();
    for (BrushPatch &patch : input.patches)
        patch.rect.translate(shift);
    input.onMask = onMask;
    input.name = layer.name;
    input.layerRect = tileGrid.layerRect.translated(shift);
    input.maskFill = maskFill;
    return input;
}

BrushStroke::PaintedRaster BrushStroke::paintSnapshot() const
{
    QRectF bounds;
    if (onMask) {
        // A mask has a value everywhere, so it is not trimmed to visible pixels.
        bounds = committedBounds();
    } else {
        // Without a source the bounds start empty and grow from the visible pixels of the tiles.
        if (source)
            bounds = tileGrid.layerRect;
        for (const auto &[key, tile] : tiles) {
            // A tile inside the bounds found so far cannot widen them: skip reading its pixels.
            if (!bounds.isEmpty() && bounds.contains(tile.rect))
                continue;
            const QRectF visible = alphaBounds(tile.pixels);
            if (!visible.isEmpty())
                bounds = bounds.isEmpty() ? visible.translated(tile.rect.topLeft())
                                          : bounds.united(visible.translated(tile.rect.topLeft()));
        }
        // Nothing is visible, so the committed bounds keep the raster from having no size.
        if (bounds.isEmpty())
            bounds = committedBounds();
    }
    const std::shared_ptr<const RasterSnapshot> snapshot =
        RasterSnapshot::replacing(source, tileGrid.layerRect, patches(), bounds, onMask, maskFill);
    return PaintedRaster{ImportedImage(snapshot, snapshot->thumbnail(), layer.name), transform(bounds), bounds};
}

BrushCommit::Output BrushCommit::render(const Input &input)
{
    QImage canvas = BrushRaster::context(input.size.width(), input.size.height(), input.onMask);
    // Pixels that neither the source nor a patch covers keep this value; a maskFill of 0.5 gives
    // 128.
    if (input.onMask)
        std::memset(canvas.bits(), int(std::lround(255 * input.maskFill)), size_t(canvas.sizeInBytes()));
    {
        // The enclosing block ends the painter before the canvas is read. The source is drawn
        // first so that the patches land on top of it.
        QPainter painter(&canvas);
        if (input.source) {
            if (input.source->snapshot)
                input.source->snapshot->draw(input.layerRect, painter);
            else
                BrushRaster::draw(input.source->image(), input.layerRect, painter);
        }
        for (const BrushPatch &patch : input.patches)
            BrushRaster::draw(patch.image, patch.rect, painter);
    }

    const QRectF full(0, 0, canvas.width(), canvas.height());
    if (input.onMask)
        return Output{LayerMask::assetFrom(canvas), full};

    // A painted layer shrinks to its visible pixels; one that became transparent keeps its size.
    const QRectF visible = BrushStroke::alphaBounds(canvas);
    // An empty rectangle means no visible pixel was found.
    const QRectF chosen = visible.width() > 0 && visible.height() > 0 ? visible : full;
    QImage result = canvas;
    if (chosen != full) {
        // The bounds are whole pixels, so toRect does not round anything away.
        result = canvas.copy(chosen.toRect());
        if (result.isNull())
            throw RasterError(RasterError::renderFailed);
    }
    return Output{ImportedImage(result, PixelAdjust::thumbnail(result), input.name), chosen};
}

ImportedImage BrushCommit::expandMask(const ImportedImage &mask, const Input &input, const QRectF &frame)
{
    if (frame == input.layerRect)
        return mask;
    QImage expanded = BrushRaster::context(int(frame.width()), int(frame.height()), true);
    // White fills the part of the frame that the old mask does not reach.
    std::memset(expanded.bits(), 255, size_t(expanded.sizeInBytes()));
    {
        QPainter painter(&expanded);
        // Both rectangles are relative to the committed bounds: a layer at (30, 20) in a frame at
        // (-10, 0) lands at (40, 20).
        const QRectF target(input.layerRect.topLeft() - frame.topLeft(), input.layerRect.size());
        if (mask.snapshot)
            mask.snapshot->draw(target, painter);
        else
            BrushRaster::draw(mask.image(), target, painter);
    }
    return LayerMask::assetFrom(expanded);
}
