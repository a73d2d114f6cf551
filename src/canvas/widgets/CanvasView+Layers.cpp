// Drawing the layers of a document into a painter: the canvas's answers to the compositing
// services about its layer ids, and what each layer shows.
#include "canvas/widgets/CanvasView.h"

#include "document/EditorSession.h"
#include "document/FolderMaskClip.h"
#include "render/DownsampleCache.h"
#include "render/FrameLayers.h"
#include "render/LayerRenderer.h"
#include "render/LiveMaskRenderer.h"
#include "render/TiledLayerRenderer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr long long kRendererBudget = 200'000'000;
// Masks with a placement of their own are rendered at most this large while a transform edit
// is open, so that dragging stays quick.
constexpr double kTransformMaskSide = 2048;

// Draws the mask of the layer alone, as grey, at its placement.
void drawMask(const ImageLayer &layer, const LayerTransform &placement, double scale,
              const std::function<QPointF(QPointF)> &mapping, QPainter &painter)
{
    const QImage grey = layer.mask->image.image();
    if (grey.isNull())
        return;
    const QImage colour = grey.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (colour.isNull())
        return;
    LayerRenderer::Options options;
    options.scale = scale;
    LayerRenderer::draw(colour, placement, mapping(placement.center()), painter, options);
}

} // namespace

void CanvasView::drawLayers(const CanvasDocument &document, double scale,
                            const std::function<QPointF(QPointF)> &mapping, QPainter &painter)
{
    if (const LayerHandle alone = session.maskAloneLayer()) {
        // The mask-alone view: only the mask of that layer.
        drawMask(*alone, alone->maskTransform(), scale, mapping, painter);
        return;
    }
    // seam: handOnDraftEffects and EffectsPreviewCache::prepare run here once text drafts and
    // the effects preview cache exist.

    // A document that repeats a layer id is refused (and logged) here: nothing is drawn.
    const std::optional<FrameLayers> frame = FrameLayers::of(document);
    if (!frame)
        return;
    const std::map<QUuid, LayerHandle> &layersById = frame->layersById;
    const double deviceScale = LayerRenderer::deviceScale(painter);

    const auto find = [&layersById](QUuid id) -> const ImageLayer * {
        const auto found = layersById.find(id);
        return found == layersById.end() ? nullptr : found->second.get();
    };
    const auto parentOf = [&find](QUuid id) -> std::optional<QUuid> {
        const ImageLayer *layer = find(id);
        return layer ? layer->parentID : std::nullopt;
    };
    const auto blendModeOf = [&](QUuid id) {
        const ImageLayer *layer = find(id);
        return layer ? session.displayedBlendMode(*layer) : LayerBlendMode::normal;
    };

    const auto drawOne = [&](QUuid id, QPainter &p, const QImage &clip) {
        const ImageLayer *found = find(id);
        if (!found)
            return;
        const ImageLayer &layer = *found;
        // seam: the typed text, the brush, gradient and pixel-move strokes, the liquify warp, the
        // layer effects, the shape transform and the filter, levels and hue/saturation previews
        // are drawn in place of the stored pixels once they exist.
        if (!layer.image)
            return;
        const LayerTransform placement = session.displayedTransform(layer);
        // A layer under a pending distort shows its warped preview with its mask in that frame.
        const std::optional<DistortPreview> distorted = session.distortPreview(layer);

        std::optional<QImage> mask;
        const std::optional<LayerTransform> maskPlacement = session.displayedMaskPlacement(layer);
        if (distorted) {
            // The preview carries its own mask, in its own frame.
        } else if (layer.mask && maskPlacement) {
            double limit = std::exp2(std::ceil(
                std::log2(std::max(64.0, std::max(placement.width, placement.height) * scale * deviceScale))));
            if (session.transformEdit)
                limit = std::min(limit, kTransformMaskSide);
            const QSize size = layer.image->size();
            mask = layer.mask->clipImage(maskPlacement, placement, size.width(), size.height(), limit);
        } else if (layer.mask) {
            mask = layer.mask->enabledImage();
        }
        if (const std::optional<QImage> distortedMask = session.maskDistortPreview(layer))
            mask = distortedMask;

        LayerRenderer::Options options;
        options.scale = scale;
        options.opacity = layer.effectiveOpacity(layersById);
        options.blendMode = session.displayedBlendMode(layer);
        options.mask = mask.value_or(QImage());
        options.folderClip = clip;
        if (distorted) {
            options.mask = distorted->mask.value_or(QImage());
            LayerRenderer::draw(distorted->image, distorted->placement, mapping(distorted->placement.center()), p,
                                options);
            return;
        }
        // A snapshot (committed brush work) is drawn from its base and cached pieces, never
        // flattened.
        if (layer.image->snapshot)
            TiledLayerRenderer::drawRaster(layer.image->snapshot, placement, mapping(placement.center()), p, options);
        else
            LayerRenderer::draw(layer.image->image(), placement, mapping(placement.center()), p, options);
    };

    LiveMaskRenderer renderer(
        [&find](QUuid id) -> std::optional<QUuid> {
            const ImageLayer *layer = find(id);
            return layer ? layer->maskSourceID : std::nullopt;
        },
        [&](QUuid id, QPainter &p, const QImage &clip) {
            drawOne(id, p, clip);
            // seam: the shape draft and the new-text draft are drawn right above the active
            // layer here once they exist.
        },
        kRendererBudget);
    renderer.adjustment = [&find](QUuid id) -> std::optional<LayerAdjustment> {
        const ImageLayer *layer = find(id);
        return layer ? layer->adjustment : std::nullopt;
    };
    renderer.adjustmentOpacity = [&](QUuid id) {
        const ImageLayer *layer = find(id);
        return layer ? layer->effectiveOpacity(layersById) : 1.0;
    };
    renderer.documentScale = scale;
    const QPointF origin = mapping(QPointF(0, 0));
    renderer.documentRect = [origin, scale](const QRectF &r) {
        return QRectF((r.x() - origin.x()) / scale, (r.y() - origin.y()) / scale, r.width() / scale,
                      r.height() / scale);
    };
    renderer.adjustmentClip = [&](QUuid id, const QPainter &p, QImage &image) {
        const ImageLayer *layer = find(id);
        if (!layer || !layer->mask)
            return;
        std::optional<QImage> mask = layer->mask->enabledImage();
        if (!mask)
            return;
        // seam: a mask being painted clips with the live stroke once brush strokes exist.
        const FolderMaskClip clip{std::move(*mask), layer->transform};
        clip.apply(mapping(layer->transform.center()), p, image, scale);
    };

    renderer.prepareStacks(frame->ids, parentOf, blendModeOf);

    const auto groupClip = [&](QUuid id) -> std::optional<FolderMaskClip::Clip> {
        const ImageLayer *group = find(id);
        if (!group || !group->mask || !group->mask->enabled)
            return std::nullopt;
        // seam: a group mask being painted clips with the live stroke once brush strokes exist.
        const LayerTransform placement = session.displayedTransform(*group);
        const QImage full = group->mask->image.image();
        const QImage reduced = DownsampleCache::shared().imageDrawnAt(
            full, scale * placement.width * deviceScale / std::max(1, full.width()));
        const QPointF centre = mapping(placement.center());
        return FolderMaskClip::Clip([clip = FolderMaskClip{reduced, placement}, centre, scale](
                                        const QPainter &p, QImage &image) { clip.apply(centre, p, image, scale); });
    };

    FolderMaskClip::draw(frame->ids, parentOf, groupClip, painter,
                         [&](QUuid id, const QImage &clip) { renderer.drawComposite(id, painter, clip); });
    // seam: a new-text draft not drawn above an active layer is drawn on top here.
}
