// The layer a brush stroke paints, drawn from the stroke's live tiles while it is painted: its
// pixels, its linked or unlinked mask, a group's or adjustment's mask; the mask-alone view; and
// the view area each new piece of the stroke repaints.
#include "canvas/widgets/CanvasView.h"

#include "raster/BrushRaster.h"
#include "raster/RasterError.h"
#include "raster/RasterSnapshot.h"
#include "render/DownsampleCache.h"
#include "render/TiledLayerRenderer.h"
#include "session/EditorSession.h"
#include "tools/BrushStroke.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The identities of a layer's pixels and mask.
std::pair<std::optional<ImageIdentity>, std::optional<ImageIdentity>> identitiesOf(const ImageLayer &layer)
{
    // Missing pixels or a missing mask stay nullopt, so gaining or losing one also counts as a
    // difference when two results are compared.
    std::pair<std::optional<ImageIdentity>, std::optional<ImageIdentity>> result;
    if (layer.image)
        result.first = layer.image->identity();
    if (layer.mask)
        result.second = layer.mask->image.identity();
    return result;
}

} // namespace

// Finds or makes the one live effects surface, kept in effectsSurface. The view owns it: the
// returned pointer holds only until the surface is replaced or reset. Null when the layer has no
// visible, valid effects, and callers then draw without it.
LayerEffectsSurface *CanvasView::surfaceFor(const ImageLayer &layer, const LayerTransform &transform, QSize size,
                                            const QRectF &placement)
{
    const LayerEffects visible = layer.effects ? layer.effects->visible() : LayerEffects();
    if (visible.isEmpty() || !visible.isValid())
        return nullptr;
    // The surface works in the raster's own pixels: the document effects mapped through where the
    // raster is placed, so that a turned or scaled layer casts its shadow as the export does.
    const LayerEffects effects = LayerEffectsRenderer::mapped(visible, transform, size.width(), size.height());
    const QSizeF raster(size);
    // A surface is reused only while layer, mapped effects, raster size and placement all match.
    // Any difference, such as a stroke on another layer, replaces it and drops what it had
    // rendered.
    if (!effectsSurface || !effectsSurface->matches(layer.id, effects, raster, placement))
        effectsSurface = LayerEffectsSurface::make(layer.id, effects, raster, placement);
    return effectsSurface.get();
}

// Updates the effects surface for a stroke whose grid is the layer's own. The effects come from
// the layer, but the pixels and mask come from stroke.layer, the state the new patches are laid
// over.
LayerEffectsSurface *CanvasView::strokeSurface(const ImageLayer &layer, const BrushStroke &stroke,
                                               const std::optional<QImage> &mask)
{
    const BrushStroke::Grid &grid = stroke.tileGrid;
    LayerEffectsSurface *surface =
        surfaceFor(layer, grid.placement, QSize(grid.width, grid.height), grid.layerRect);
    if (!surface)
        return nullptr;
    // Kept for handOnStrokeSurface, which compares it with the layer after the stroke to tell a
    // committed stroke from a cancelled one.
    effectsSurfaceStart = identitiesOf(stroke.layer);
    const std::optional<ImportedImage> &pixels = stroke.layer.image;
    // Paint on the pixels is passed as patches over them, cut by the given mask. Paint on the mask
    // leaves the pixels alone and goes in as a MaskStroke instead, so the mask argument is not
    // used there.
    if (!stroke.onMask) {
        surface->update(pixels, stroke.patches(), mask, std::nullopt);
        return surface;
    }
    // The mask shares the layer's grid: its stroke is read in place.
    LayerEffectsSurface::MaskStroke painted;
    painted.patches = stroke.patches();
    std::optional<ImportedImage> before;
    if (stroke.layer.mask)
        before = stroke.layer.mask->image;
    // Gives the grey mask for any rectangle r the surface asks for. The old mask and the patches
    // are captured by value because the function is handed to the surface and must not lean on
    // this method's locals.
    painted.mask = [before = std::move(before), patches = painted.patches, frame = grid.layerRect](const QRectF &r) {
        QImage grey = BrushRaster::context(int(r.width()), int(r.height()), true);
        QPainter painter(&grey);
        if (!painter.isActive())
            throw RasterError(RasterError::renderFailed);
        // Moves grid coordinates to the small image's own origin: for r starting at x 256, a patch
        // at x 300 is drawn at 44.
        painter.translate(-r.topLeft());
        if (before)
            BrushRaster::draw(before->image(), frame, painter);
        // The patches come after the old mask so that the new paint replaces what lies under it;
        // those that miss r are skipped.
        for (const BrushPatch &patch : patches) {
            if (patch.rect.intersects(r))
                BrushRaster::draw(patch.image, patch.rect, painter);
        }
        return grey;
    };
    surface->update(pixels, {}, std::nullopt, std::move(painted));
    return surface;
}

// The counterpart of strokeSurface for a mask with its own placement. The mask's grid is then not
// the layer's, so the surface works in the layer's pixels and is told how the patches map into
// them. Null without pixels or without visible effects.
LayerEffectsSurface *CanvasView::placedMaskSurface(const ImageLayer &layer, const BrushStroke &stroke,
                                                   const QImage &placedMask)
{
    const std::optional<ImportedImage> &pixels = stroke.layer.image;
    if (!pixels)
        return nullptr;
    const QSize size = pixels->size();
    const QRectF frame(QPointF(0, 0), QSizeF(size));
    LayerEffectsSurface *surface = surfaceFor(layer, stroke.layer.transform, size, frame);
    if (!surface)
        return nullptr;
    effectsSurfaceStart = identitiesOf(stroke.layer);
    // From the mask's grid pixels to the layer's pixels, through the document.
    const BrushStroke::Grid &grid = stroke.tileGrid;
    const QTransform layerToDocument = BrushRaster::pixelToDocument(stroke.layer.transform, size.width(), size.height());
    const QTransform maskToDocument = BrushRaster::pixelToDocument(grid.placement, grid.width, grid.height);
    LayerEffectsSurface::MaskStroke painted;
    painted.patches = stroke.patches();
    // Qt applies the left factor of a product first: a mask pixel goes to the document, then back
    // into the layer's pixels. Swapping the factors would put the patches in the wrong place.
    painted.transform = maskToDocument * layerToDocument.inverted();
    painted.mask = [placedMask, frame](const QRectF &r) {
        QImage grey = BrushRaster::context(int(r.width()), int(r.height()), true);
        QPainter painter(&grey);
        if (!painter.isActive())
            throw RasterError(RasterError::renderFailed);
        painter.translate(-r.topLeft());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The mask picture is stretched over the whole layer frame, so it need not have the
        // layer's size: one 500 pixels wide over a 1000 pixel layer is drawn at twice its size,
        // hence the smooth transform.
        painter.drawImage(frame, placedMask, QRectF(placedMask.rect()));
        return grey;
    };
    surface->update(pixels, {}, std::nullopt, std::move(painted));
    return surface;
}

// Draws the rendered effects raster, which is larger than the layer by its margins and so needs a
// placement of its own. The surface must have a raster in shown, since it is dereferenced
// unchecked; drawStroke tests this with drawable.
void CanvasView::drawSurface(LayerEffectsSurface &surface, const LayerTransform &transform,
                             const LayerRenderer::Options &options, const std::function<QPointF(QPointF)> &mapping,
                             QPainter &painter)
{
    const LayerTransform placed = LayerEffectsRenderer::placed(transform, *surface.shown, surface.margins);
    // Remembered so that handOnStrokeSurface can seed the preview cache with exactly the placement
    // last drawn.
    surface.placed = placed;
    LayerRenderer::draw(*surface.shown, placed, mapping(placed.center()), painter, options);
}

// Draws the layer being painted by the first way that applies. A mask stroke on the layer's grid,
// a mask stroke with its own placement and a pixel stroke each try the live effects surface first,
// and fall back to drawing without live effects when there is none or it has nothing to show yet.
void CanvasView::drawStroke(const BrushStroke &stroke, const ImageLayer &layer, const LayerTransform &transform,
                            const std::optional<QImage> &mask, const LayerRenderer::Options &options, double scale,
                            const std::function<QPointF(QPointF)> &mapping, QPainter &painter)
{
    const ImageLayer &painted = stroke.layer;
    QImage base;
    std::shared_ptr<const RasterSnapshot> snapshot;
    // At most one of snapshot and base is set: tiles are read from the snapshot if there is one,
    // otherwise from the full image. Both stay empty for a layer without pixels.
    if (painted.image) {
        if (painted.image->snapshot)
            snapshot = painted.image->snapshot;
        else
            base = painted.image->fullImage;
    }
    const BrushStroke::Grid &grid = stroke.tileGrid;
    // The effects raster holds the layer cut by its mask already.
    LayerRenderer::Options plain = options;
    plain.scale = scale;
    plain.mask = QImage();
    const QPointF centre = mapping(transform.center());
    const auto drawable = [](const LayerEffectsSurface *surface) { return surface && surface->shown; };

    if (stroke.onMask) {
        const bool ownPlacement = painted.mask && painted.mask->placement;
        // Without a placement of its own the mask lies on the layer's grid, so pixels, old mask
        // and patches can be combined tile by tile with no resampling between them.
        if (!ownPlacement) {
            if (LayerEffectsSurface *surface = strokeSurface(layer, stroke, std::nullopt); drawable(surface)) {
                drawSurface(*surface, transform, plain, mapping, painter);
                return;
            }
            // Stays empty when the stroke is on a layer that had no mask before it.
            std::optional<ImportedImage> maskBase;
            if (painted.mask)
                maskBase = painted.mask->image;
            TiledLayerRenderer::drawMaskStroke(grid.width, grid.height, grid.layerRect, stroke.patches(), maskBase,
                                               base, snapshot, transform, centre, painter, plain);
            return;
        }
        // A mask with a placement of its own cuts the layer's own pixels; without pixels there
        // is nothing to cut.
        if (!layer.image)
            return;
        // The mask as painted so far, or nullopt when there is no preview; the layer is then drawn
        // with a null mask image.
        const std::optional<QImage> preview = stroke.placedMaskPreview(grid.placement);
        if (preview) {
            if (LayerEffectsSurface *surface = placedMaskSurface(layer, stroke, *preview); drawable(surface)) {
                drawSurface(*surface, transform, plain, mapping, painter);
                return;
            }
        }
        LayerRenderer::Options cut = options;
        cut.mask = preview.value_or(QImage());
        if (layer.image->snapshot)
            TiledLayerRenderer::drawRaster(layer.image->snapshot, transform, centre, painter, cut);
        else
            LayerRenderer::draw(layer.image->image(), transform, centre, painter, cut);
        return;
    }
    if (LayerEffectsSurface *surface = strokeSurface(layer, stroke, mask); drawable(surface)) {
        drawSurface(*surface, transform, plain, mapping, painter);
        return;
    }
    // Without live effects, the effects from before the stroke lie under it.
    if (const std::optional<EffectsPreviewCache::Result> before = session.effectsPreviewCache.rendered(layer.id)) {
        const LayerTransform placed =
            before->transform ? *before->transform
                              : LayerEffectsRenderer::placed(layer.transform, before->image, before->margins);
        LayerRenderer::draw(before->image, placed, mapping(placed.center()), painter, plain);
    }
    // Takes options, not plain: these are the layer's raw pixels, which no mask has cut yet, so
    // the caller's mask must still apply.
    TiledLayerRenderer::drawStroke(grid.width, grid.height, grid.layerRect, stroke.patches(), base, snapshot,
                                   transform, centre, painter, options);
}

// Returns a function that cuts an image by a group's mask as it is being painted. The stroke is
// captured by reference and must outlive the function; its patches are read anew at each call.
std::function<void(const QPainter &, QImage &)>
CanvasView::liveFolderMaskClip(const BrushStroke &stroke, double scale,
                               const std::function<QPointF(QPointF)> &map) const
{
    return [&stroke, scale, map](const QPainter &painter, QImage &image) {
        QImage clip(image.size(), QImage::Format_Grayscale8);
        if (clip.isNull())
            throw RasterError(RasterError::renderFailed);
        // A new QImage holds undefined pixels. Zero means hidden, so whatever the mask drawing
        // does not reach is clipped away.
        clip.fill(0);
        const LayerTransform &placement = stroke.tileGrid.placement;
        LayerRenderer::BrushPreview preview;
        preview.patches = stroke.patches();
        preview.grid = QSize(stroke.tileGrid.width, stroke.tileGrid.height);
        preview.crop = stroke.tileGrid.layerRect;
        {
            // The inner block ends this painter before the clip is read as an image further down.
            QPainter clipPainter(&clip);
            if (!clipPainter.isActive())
                throw RasterError(RasterError::renderFailed);
            // With the painter's device transform the mask lands on the same pixels as the content
            // already drawn in the image.
            clipPainter.setTransform(painter.deviceTransform());
            const double s = LayerRenderer::deviceScale(clipPainter);
            QImage maskImage;
            // The old mask is either a snapshot, whose reduced base goes into the preview, or a
            // whole image, which goes in as maskImage. Without an old mask both stay empty and the
            // patches are drawn alone.
            if (stroke.layer.mask) {
                const ImportedImage &raster = stroke.layer.mask->image;
                if (raster.snapshot) {
                    const RasterSnapshot &snapshot = *raster.snapshot;
                    preview.snapshot = raster.snapshot;
                    if (!snapshot.base.isNull())
                        preview.base = DownsampleCache::shared().imageDrawnAt(
                            snapshot.base, scale * placement.width * snapshot.bounds.width()
                                               / std::max(1, snapshot.width) * s / std::max(1, snapshot.base.width()));
                } else {
                    const QImage full = raster.image();
                    // A whole image spans the full placement, so no share for the bounds enters
                    // here.
                    maskImage = DownsampleCache::shared().imageDrawnAt(
                        full, scale * placement.width * s / std::max(1, full.width()));
                }
            }
            LayerRenderer::Options options;
            options.scale = scale;
            LayerRenderer::drawBrushPreview(maskImage, placement, map(placement.center()), clipPainter, options,
                                            preview);
        }
        QPainter target(&image);
        if (!target.isActive())
            throw RasterError(RasterError::renderFailed);
        // DestinationIn multiplies what is in the image by the source's alpha, so the grey clip is
        // viewed as alpha: where the mask is 128, an alpha of 200 becomes about 100.
        target.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        target.drawImage(QRectF(image.rect()), BrushRaster::alphaView(clip), QRectF(clip.rect()));
    };
}

// Shows the mask as a grey picture in place of the document. The layer must have a mask: it is
// dereferenced without a check.
void CanvasView::drawMaskAlone(const ImageLayer &layer, const CanvasDocument &document, double scale,
                               const std::function<QPointF(QPointF)> &map, QPainter &painter)
{
    const LayerMask &mask = *layer.mask;
    // The document area is first filled with the mask's background grey, so that the part outside
    // the mask's placement is not left bare. A background of 1 gives level 255, white.
    const int level = int(std::lround(255 * LayerMask::background(mask.image.thumbnail)));
    painter.fillRect(QRectF(map(QPointF(0, 0)), QSizeF(document.width * scale, document.height * scale)),
                     QColor(level, level, level));
    LayerRenderer::Options options;
    options.scale = scale;
    const BrushStroke *stroke = session.liveStroke();
    // While this very mask is painted, its old raster and the stroke's patches are drawn together.
    // A stroke on pixels, on another layer or on a layer that had no mask goes on to the stored
    // mask below.
    if (stroke && stroke->onMask && stroke->layer.id == layer.id && stroke->layer.mask) {
        const ImportedImage &raster = stroke->layer.mask->image;
        const LayerTransform &placement = stroke->tileGrid.placement;
        LayerRenderer::BrushPreview preview;
        preview.patches = stroke->patches();
        preview.grid = QSize(stroke->tileGrid.width, stroke->tileGrid.height);
        preview.crop = stroke->tileGrid.layerRect;
        preview.snapshot = raster.snapshot;
        // The old mask is passed once only: through preview.snapshot when it has one, otherwise as
        // a full image.
        LayerRenderer::drawBrushPreview(raster.snapshot ? QImage() : raster.image(), placement,
                                        map(placement.center()), painter, options, preview);
        return;
    }
    // A mask without a placement of its own lies where its layer is shown.
    const LayerTransform placement = session.displayedMaskPlacement(layer).value_or(session.displayedTransform(layer));
    // The grey picture, drawn as colour.
    const QImage grey = mask.image.image();
    // Without a picture the background fill alone stands for the mask.
    if (grey.isNull())
        return;
    const QImage colour = grey.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (colour.isNull())
        throw RasterError(RasterError::renderFailed);
    LayerRenderer::draw(colour, placement, map(placement.center()), painter, options);
}

// The view area to repaint for the newest piece of the stroke, or nullopt when there is no live
// stroke, no document or nothing changed.
std::optional<QRect> CanvasView::strokeDirtyRect() const
{
    const BrushStroke *stroke = session.liveStroke();
    if (!stroke || !session.document || !stroke->changedArea)
        return std::nullopt;
    // Grown by what the layer's effects and the blurring adjustments above reach.
    return strokeRepaintRect(*stroke->changedArea, stroke->layer);
}

void CanvasView::handOnStrokeSurface()
{
    // A pending gradient paints through a stroke of its own until it is committed.
    const bool painting = session.liveStroke() || (session.gradientEdit && session.gradientEdit->stroke);
    // While paint is still going on the surface is in use and must stay. Past this point it is
    // dropped in every case, whether or not its picture is handed on.
    if (painting || !effectsSurface)
        return;
    // The committed layer keeps the effects it showed while its own render is made. A layer
    // that holds its pixels and mask from before the stroke (a cancelled stroke) keeps the
    // preview it had: the surface shows paint that is gone.
    bool changed = true;
    // If the document is gone or no longer holds the layer, no comparison is made and the surface
    // counts as changed.
    if (session.document) {
        for (const ImageLayer &layer : session.document->layers) {
            if (layer.id == effectsSurface->layer)
                changed = identitiesOf(layer) != effectsSurfaceStart;
        }
    }
    // Both values are needed: placed is set by drawSurface, so a surface that was rendered but
    // never drawn is not handed on.
    if (changed && effectsSurface->shown && effectsSurface->placed)
        session.effectsPreviewCache.seed(effectsSurface->layer, *effectsSurface->shown, *effectsSurface->placed);
    effectsSurface.reset();
}
