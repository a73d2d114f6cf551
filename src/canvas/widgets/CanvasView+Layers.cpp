// Drawing the layers of a document into a painter: the canvas's answers to the compositing
// services about its layer ids, and what each layer shows.
#include "canvas/widgets/CanvasView.h"

#include "session/EditorSession.h"
#include "render/FrameComposer.h"
#include "render/FrameLayers.h"
#include "render/LayerRenderer.h"
#include "tools/BrushStroke.h"

#include <QPointer>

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
    handOnDraftEffects(document);
    session.effectsPreviewCache.prepare(document.layers.toVector());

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
        FrameComposer::Layer entry = FrameComposer::layerOf(layer, layer.effectiveOpacity(frame->layersById), display);
        // The Levels and Hue/Saturation previews are drawn in place of the stored pixels.
        if (session.levels) {
            if (std::optional<QImage> preview = session.levels->previewImage(layer.id))
                entry.image = ImportedImage(std::move(*preview), QImage(), layer.name);
        }
        if (session.hueSaturationEdit) {
            if (std::optional<QImage> preview = session.hueSaturationEdit->previewImage(layer.id))
                entry.image = ImportedImage(std::move(*preview), QImage(), layer.name);
        }
        // The text being typed into a layer is drawn in its place, with its effects.
        if (session.textDraft && session.textDraft->layerID == layer.id && layer.image) {
            entry.live = [this, typed = handle, mapping](QPainter &p, const LayerRenderer::Options &o) {
                drawTypedText(*typed, o, mapping, p);
            };
            layers.push_back(std::move(entry));
            continue;
        }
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
        // A layer under a smudge or liquify warp shows the warp's document-sized copy, cut by its
        // mask re-placed into that frame.
        if (const WarpStroke *warp = session.warpStroke.get(); warp && warp->layer.id == layer.id) {
            LayerTransform frame;
            frame.width = warp->width;
            frame.height = warp->height;
            frame.sampling = entry.transform.sampling;
            std::optional<QImage> clip;
            if (layer.mask)
                clip = layer.mask->clipImage(entry.maskPlacement.value_or(entry.transform), frame, warp->width,
                                             warp->height, kTransformMaskSide);
            entry.image = ImportedImage(warp->image, QImage(), layer.image ? layer.image->name : QString());
            entry.transform = frame;
            entry.mask.reset();
            entry.maskPlacement.reset();
            entry.framedMask = std::move(clip);
        }
        // A live shape being resized shows its re-rendered rounded rectangle.
        if (layer.image && session.transformEdit) {
            const QImage preview = session.shapeTransformPreview(layer, entry.transform);
            if (!preview.isNull())
                entry.image = ImportedImage(preview, QImage(), layer.image->name);
        }
        // The layer a brush stroke, a pixel move or a pending gradient paints is drawn from the
        // stroke; a group's or adjustment's mask being painted clips with the stroke.
        const BrushStroke *stroke = session.liveStroke();
        // (A gradient not filled yet shows the layer as it is: it is drawn as usual.)
        if (!stroke && session.gradientEdit && !session.gradientEdit->stroke->tiles.empty())
            stroke = session.gradientEdit->stroke.get();
        if (stroke && stroke->layer.id == layer.id) {
            if (const QImage reduced = reducedGradient(*stroke, layer, scale); !reduced.isNull()) {
                // A view that shows the grid at half its pixels or fewer draws the gradient's
                // halved fill, made with it off the window's thread, rather than halving every
                // tile of the stroke here after each fill.
                entry.image = ImportedImage(reduced, QImage(), layer.image ? layer.image->name : QString());
                const LayerSampling sampling = entry.transform.sampling;
                entry.transform = stroke->tileGrid.placement;
                entry.transform.sampling = sampling;
            } else if (stroke->onMask && (layer.isGroup || layer.adjustment)) {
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
    options.placedEffects = effectsHook(*frame, scale, LayerRenderer::deviceScale(painter));
    // The shape draft and new text are drawn right above the active layer, cut like it; above
    // everything when the active layer is not drawn.
    const std::optional<QUuid> active = session.shapeDraft ? session.activeLayerID : std::nullopt;
    const std::optional<QUuid> textActive = session.textDraft ? session.activeLayerID : std::nullopt;
    bool draftDrawn = false;
    bool textDrawn = false;
    FrameComposer::draw(layers, frame->ids, painter, options,
                        [&](QUuid id, QPainter &p, const QImage &clip) {
                            if (textActive && id == *textActive)
                                drawNewText(textDrawn, scale, mapping, p, clip);
                            if (!active || id != *active)
                                return;
                            drawShapeDraft(scale, mapping, p, clip);
                            draftDrawn = true;
                        });
    if (active && !draftDrawn && frame->layersById.count(*active))
        drawShapeDraft(scale, mapping, painter, QImage());
    drawNewText(textDrawn, scale, mapping, painter, QImage());
}

std::function<std::optional<FrameComposer::PlacedEffects>(const FrameComposer::Layer &, const std::optional<QImage> &)>
CanvasView::effectsHook(const FrameLayers &frame, double scale, double deviceScale)
{
    // Repaints the view when a render lands, while the view exists.
    const QPointer<CanvasView> view(this);
    std::function<void()> repaint = [view] {
        if (view)
            view->update();
    };
    return [this, &frame, repaint = std::move(repaint), density = scale * deviceScale](
               const FrameComposer::Layer &entry,
               const std::optional<QImage> &mask) -> std::optional<FrameComposer::PlacedEffects> {
        const auto found = frame.layersById.find(entry.id);
        if (found == frame.layersById.end())
            return std::nullopt;
        const ImageLayer &layer = *found->second;
        // Under a pending distort the entry shows the warped pixels; the effects are those of the
        // layer as it is, warped the same way.
        const bool distorted = layer.image && !(entry.image && *entry.image == *layer.image);
        std::optional<qint64> maskPreview;
        std::optional<QImage> shownMask = mask;
        LayerTransform transform = entry.transform;
        std::optional<LayerTransform> maskPlacement = entry.maskPlacement;
        if (distorted) {
            transform = session.displayedTransform(layer);
            maskPlacement = session.displayedMaskPlacement(layer);
            shownMask = layer.mask && !maskPlacement ? layer.mask->enabledImage() : std::nullopt;
        } else if (entry.framedMask) {
            // A mask being distorted: its preview raster is part of what is rendered.
            maskPreview = entry.framedMask->cacheKey();
        }
        const std::optional<EffectsPreviewCache::Result> effects = session.effectsPreviewCache.preview(
            layer, shownMask, transform, maskPlacement, repaint, density, maskPreview);
        if (!effects)
            return std::nullopt;
        if (!effects->transform) {
            if (std::optional<WarpedImage> warped = session.distortedEffects(layer, effects->image, effects->margins))
                return FrameComposer::PlacedEffects{std::move(warped->image), warped->placement};
        }
        if (distorted)
            return std::nullopt;
        return FrameComposer::PlacedEffects{
            effects->image, effects->transform
                                ? *effects->transform
                                : LayerEffectsRenderer::placed(transform, effects->image, effects->margins)};
    };
}
