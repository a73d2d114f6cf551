// Drawing the layers of a document into a painter: the canvas's answers to the compositing
// services about its layer ids, and what each layer shows.
#include "canvas/widgets/CanvasView.h"

#include "session/EditorSession.h"
#include "render/FrameComposer.h"
#include "render/FrameLayers.h"
#include "render/LayerRenderer.h"
#include "tools/BrushStroke.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr long long kRendererBudget = 200'000'000;
// Masks with a placement of their own are rendered at most this large while a transform edit
// is open, so that dragging stays quick.
constexpr double kTransformMaskSide = 2048;

} // namespace

void CanvasView::drawLayers(const CanvasDocument &document, double scale,
                            const std::function<QPointF(QPointF)> &mapping, QPainter &painter)
{
    if (const LayerHandle alone = session.maskAloneLayer(); alone && alone->mask) {
        // The mask-alone view: only the mask of that layer.
        drawMaskAlone(*alone, document, scale, mapping, painter);
        return;
    }
    // seam: handOnDraftEffects and EffectsPreviewCache::prepare run here once text drafts and
    // the effects preview cache exist.

    // A document that repeats a layer id is refused (and logged) here: nothing is drawn.
    const std::optional<FrameLayers> frame = FrameLayers::of(document);
    if (!frame)
        return;

    // The layers as the session displays them: the same display state the tools that sample the
    // picture draw with (EditorSession::drawLiveComposite).
    const FrameComposer::Display display = session.liveDisplay();
    std::vector<FrameComposer::Layer> layers;
    layers.reserve(frame->layersById.size());
    for (const auto &[id, handle] : frame->layersById) {
        const ImageLayer &layer = *handle;
        // seam: the typed text, the brush, gradient and pixel-move strokes, the liquify warp, the
        // layer effects, the shape transform and the levels and hue/saturation previews are drawn
        // in place of the stored pixels once they exist.
        FrameComposer::Layer entry = FrameComposer::layerOf(layer, layer.effectiveOpacity(frame->layersById), display);
        // An open filter edit's preview takes the place of the stored pixels, also of none.
        if (session.filterEdit) {
            if (std::optional<QImage> preview = session.filterEdit->previewImage(layer.id))
                entry.image = ImportedImage(std::move(*preview), QImage(), layer.name);
        }
        if (const std::optional<QImage> distortedMask = session.maskDistortPreview(layer))
            entry.framedMask = distortedMask;
        // A layer under a pending distort shows its warped preview, with its mask in that frame.
        if (layer.image) {
            if (std::optional<DistortPreview> distorted = session.distortPreview(layer)) {
                entry.image = ImportedImage(std::move(distorted->image), QImage(), layer.image->name);
                entry.transform = distorted->placement;
                entry.mask.reset();
                entry.maskPlacement.reset();
                entry.framedMask = std::move(distorted->mask);
            }
        }
        // The layer a brush stroke paints is drawn from the stroke; a group's or adjustment's
        // mask being painted clips with the stroke.
        if (const BrushStroke *stroke = session.brushStroke.get(); stroke && stroke->layer.id == layer.id) {
            if (stroke->onMask && (layer.isGroup || layer.adjustment)) {
                entry.liveMaskClip = liveFolderMaskClip(*stroke, scale, mapping);
            } else {
                const bool ownPlacement = stroke->onMask && stroke->layer.mask && stroke->layer.mask->placement;
                const LayerTransform placement =
                    ownPlacement ? session.displayedTransform(layer) : stroke->tileGrid.placement;
                entry.live = [this, stroke, painted = handle, placement, scale, mapping](QPainter &p,
                                                                              const LayerRenderer::Options &o) {
                    std::optional<QImage> mask;
                    if (!o.mask.isNull())
                        mask = o.mask;
                    drawStroke(*stroke, *painted, placement, mask, o, scale, mapping, p);
                };
            }
        }
        layers.push_back(std::move(entry));
    }

    FrameComposer::Options options;
    options.scale = scale;
    options.origin = mapping(QPointF(0, 0));
    options.boundMasks = true;
    if (session.transformEdit)
        options.maskSide = kTransformMaskSide;
    options.budget = kRendererBudget;
    options.tiledSnapshots = true;
    // seam: the shape draft and the new-text draft are drawn right above the active layer (the last argument), once brush
    // strokes, shapes and text drafts exist.
    FrameComposer::draw(layers, frame->ids, painter, options);
    // seam: a new-text draft not drawn above an active layer is drawn on top here.
}
