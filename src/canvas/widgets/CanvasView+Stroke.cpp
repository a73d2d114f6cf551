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

void CanvasView::drawStroke(const BrushStroke &stroke, const ImageLayer &layer, const LayerTransform &transform,
                            const std::optional<QImage> &mask, const LayerRenderer::Options &options, double scale,
                            const std::function<QPointF(QPointF)> &mapping, QPainter &painter)
{
    Q_UNUSED(mask); // seam: strokeSurface cuts the layer's live effects by this mask once LayerEffectsSurface exists
    const ImageLayer &painted = stroke.layer;
    QImage base;
    std::shared_ptr<const RasterSnapshot> snapshot;
    if (painted.image) {
        if (painted.image->snapshot)
            snapshot = painted.image->snapshot;
        else
            base = painted.image->fullImage;
    }
    const BrushStroke::Grid &grid = stroke.tileGrid;
    LayerRenderer::Options plain = options;
    plain.scale = scale;
    plain.mask = QImage();
    const QPointF centre = mapping(transform.center());
    const std::vector<BrushPatch> patches = stroke.patches();

    if (stroke.onMask) {
        const bool ownPlacement = painted.mask && painted.mask->placement;
        if (!ownPlacement) {
            // seam: strokeSurface draws the layer with live effects following the mask here once
            // LayerEffectsSurface exists.
            std::optional<ImportedImage> maskBase;
            if (painted.mask)
                maskBase = painted.mask->image;
            TiledLayerRenderer::drawMaskStroke(grid.width, grid.height, grid.layerRect, patches, maskBase, base,
                                               snapshot, transform, centre, painter, plain);
            return;
        }
        // A mask with a placement of its own cuts the layer's own pixels; without pixels there
        // is nothing to cut.
        if (!layer.image)
            return;
        const std::optional<QImage> preview = stroke.placedMaskPreview(grid.placement);
        // seam: placedMaskSurface draws the layer with live effects here once LayerEffectsSurface
        // exists.
        LayerRenderer::Options cut = options;
        cut.mask = preview.value_or(QImage());
        if (layer.image->snapshot)
            TiledLayerRenderer::drawRaster(layer.image->snapshot, transform, centre, painter, cut);
        else
            LayerRenderer::draw(layer.image->image(), transform, centre, painter, cut);
        return;
    }
    // seam: strokeSurface draws the layer with live effects, else the effects preview cache's
    // rendering from before the stroke lies under it, once LayerEffectsSurface exists.
    TiledLayerRenderer::drawStroke(grid.width, grid.height, grid.layerRect, patches, base, snapshot, transform,
                                   centre, painter, options);
}

std::function<void(const QPainter &, QImage &)>
CanvasView::liveFolderMaskClip(const BrushStroke &stroke, double scale,
                               const std::function<QPointF(QPointF)> &map) const
{
    return [&stroke, scale, map](const QPainter &painter, QImage &image) {
        QImage clip(image.size(), QImage::Format_Grayscale8);
        if (clip.isNull())
            throw RasterError(RasterError::renderFailed);
        clip.fill(0);
        const LayerTransform &placement = stroke.tileGrid.placement;
        LayerRenderer::BrushPreview preview;
        preview.patches = stroke.patches();
        preview.grid = QSize(stroke.tileGrid.width, stroke.tileGrid.height);
        preview.crop = stroke.tileGrid.layerRect;
        {
            QPainter clipPainter(&clip);
            if (!clipPainter.isActive())
                throw RasterError(RasterError::renderFailed);
            clipPainter.setTransform(painter.deviceTransform());
            const double s = LayerRenderer::deviceScale(clipPainter);
            QImage maskImage;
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
        target.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        target.drawImage(QRectF(image.rect()), BrushRaster::alphaView(clip), QRectF(clip.rect()));
    };
}

void CanvasView::drawMaskAlone(const ImageLayer &layer, const CanvasDocument &document, double scale,
                               const std::function<QPointF(QPointF)> &map, QPainter &painter)
{
    const LayerMask &mask = *layer.mask;
    const int level = int(std::lround(255 * LayerMask::background(mask.image.thumbnail)));
    painter.fillRect(QRectF(map(QPointF(0, 0)), QSizeF(document.width * scale, document.height * scale)),
                     QColor(level, level, level));
    LayerRenderer::Options options;
    options.scale = scale;
    const BrushStroke *stroke = session.liveStroke();
    if (stroke && stroke->onMask && stroke->layer.id == layer.id && stroke->layer.mask) {
        const ImportedImage &raster = stroke->layer.mask->image;
        const LayerTransform &placement = stroke->tileGrid.placement;
        LayerRenderer::BrushPreview preview;
        preview.patches = stroke->patches();
        preview.grid = QSize(stroke->tileGrid.width, stroke->tileGrid.height);
        preview.crop = stroke->tileGrid.layerRect;
        preview.snapshot = raster.snapshot;
        LayerRenderer::drawBrushPreview(raster.snapshot ? QImage() : raster.image(), placement,
                                        map(placement.center()), painter, options, preview);
        return;
    }
    const LayerTransform placement = session.displayedMaskPlacement(layer).value_or(session.displayedTransform(layer));
    // The grey picture, drawn as colour.
    const QImage grey = mask.image.image();
    if (grey.isNull())
        return;
    const QImage colour = grey.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (colour.isNull())
        throw RasterError(RasterError::renderFailed);
    LayerRenderer::draw(colour, placement, map(placement.center()), painter, options);
}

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
    // seam: EffectsPreviewCache::seed with the last effects surface raster, and the surface
    // dropped, once LayerEffectsSurface exists; without live effects surfaces there is none.
}
