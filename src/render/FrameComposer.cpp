#include "render/FrameComposer.h"

#include "document/FolderMaskClip.h"
#include "render/DownsampleCache.h"
#include "render/LayerRenderer.h"
#include "render/LiveMaskRenderer.h"
#include "raster/RasterSnapshot.h"
#include "render/TiledLayerRenderer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace {

using Index = std::map<QUuid, const FrameComposer::Layer *>;

// The grey image that cuts the layer's pixels: its mask at its placement, re-placed into the
// layer's frame when it has a placement of its own; none without an enabled mask.
std::optional<QImage> layerMask(const FrameComposer::Layer &layer, const QSize &pixels, double drawnScale,
                                const FrameComposer::Options &options)
{
    if (layer.framedMask)
        return layer.framedMask;
    if (!layer.mask)
        return std::nullopt;
    if (!layer.maskPlacement)
        return layer.mask->enabledImage();
    std::optional<double> limit = options.maskSide;
    if (options.boundMasks) {
        const double side = std::max(layer.transform.width, layer.transform.height) * drawnScale;
        double bound = std::exp2(std::ceil(std::log2(std::max(64.0, side))));
        if (!std::isfinite(bound))
            bound = 64;
        limit = std::min(limit.value_or(bound), bound);
    }
    return layer.mask->clipImage(layer.maskPlacement, layer.transform, pixels.width(), pixels.height(), limit);
}

// The layer's enabled mask when it is a grey snapshot that follows the layer and the frame is
// drawn tiled: it is drawn from its base and cached pieces rather than flattened. None otherwise
// (masks with a placement of their own, or cut in the pixels' frame, are images).
std::shared_ptr<const RasterSnapshot> tiledMask(const FrameComposer::Layer &layer,
                                                const FrameComposer::Options &options)
{
    if (!options.tiledSnapshots || layer.framedMask || !layer.mask || !layer.mask->enabled || layer.maskPlacement)
        return nullptr;
    const std::shared_ptr<const RasterSnapshot> &snapshot = layer.mask->image.snapshot;
    return snapshot && snapshot->grey ? snapshot : nullptr;
}

bool hasVisibleEffects(const LayerEffects &effects)
{
    const LayerEffects v = effects.visible();
    return v.stroke || v.shadow || v.colorOverlay || v.innerShadow || v.outerGlow || v.innerGlow;
}

} // namespace

decltype(FrameComposer::Options::effects) FrameComposer::cachedEffects(bool strict)
{
    return [strict](const QImage &pixels, const std::optional<QImage> &mask, const LayerEffects &effects,
                    const LayerTransform &placement) {
        return LayerEffectsRenderer::cached(pixels, mask, effects, placement, strict);
    };
}

FrameComposer::Layer FrameComposer::layerOf(const ImageLayer &layer, double opacity, const Display &display)
{
    Layer entry;
    entry.id = layer.id;
    entry.parentID = layer.parentID;
    entry.maskSourceID = layer.maskSourceID;
    entry.image = layer.image;
    entry.transform = display.transform ? display.transform(layer) : layer.transform;
    entry.mask = layer.mask;
    if (display.maskPlacement)
        entry.maskPlacement = display.maskPlacement(layer);
    else if (layer.mask)
        entry.maskPlacement = layer.mask->placement;
    entry.opacity = opacity;
    entry.blendMode = display.blendMode ? display.blendMode(layer) : layer.blendMode;
    entry.adjustment = layer.adjustment;
    entry.effects = layer.effects;
    return entry;
}

void FrameComposer::draw(const CanvasDocument &document, QPainter &painter, const Options &options,
                         const Display &display)
{
    // Every layer by id, hidden ones too: they still answer as mask sources and parents.
    const LayerList::Handles &handles = document.layers.handles();
    std::map<QUuid, LayerHandle> byId;
    for (const LayerHandle &handle : handles) {
        if (!byId.emplace(handle->id, handle).second)
            throw std::logic_error("a document repeats a layer id");
    }
    std::vector<Layer> layers;
    layers.reserve(handles.size());
    for (const LayerHandle &handle : handles)
        layers.push_back(layerOf(*handle, handle->effectiveOpacity(byId), display));

    const LayerList drawn = document.renderLayers();
    std::vector<QUuid> order;
    order.reserve(drawn.size());
    for (const ImageLayer &layer : drawn)
        order.push_back(layer.id);
    draw(layers, order, painter, options);
}

void FrameComposer::draw(const std::vector<Layer> &layers, const std::vector<QUuid> &order, QPainter &painter,
                         const Options &options,
                         const std::function<void(QUuid, QPainter &, const QImage &clip)> &drawn)
{
    Index index;
    for (const Layer &layer : layers)
        index.try_emplace(layer.id, &layer); // the first of a repeated id is kept
    const auto find = [&index](QUuid id) -> const Layer * {
        const auto found = index.find(id);
        return found == index.end() ? nullptr : found->second;
    };
    const double scale = options.scale;
    const QPointF origin = options.origin;
    const auto mapping = [origin, scale](QPointF p) { return QPointF(origin.x() + p.x() * scale, origin.y() + p.y() * scale); };
    const double deviceScale = LayerRenderer::deviceScale(painter);

    const auto parentOf = [&find](QUuid id) -> std::optional<QUuid> {
        const Layer *layer = find(id);
        return layer ? layer->parentID : std::nullopt;
    };
    const auto blendModeOf = [&find](QUuid id) {
        const Layer *layer = find(id);
        return layer ? layer->blendMode : LayerBlendMode::normal;
    };

    // A layer a stroke is painting: the stroke draws it, through the layer's mask as an image.
    const auto drawLive = [&](const Layer &layer, QPainter &p, const QImage &clip) {
        const QSize size = layer.image ? layer.image->size()
                                       : QSize(int(std::lround(layer.transform.width)),
                                               int(std::lround(layer.transform.height)));
        const std::optional<QImage> mask = layerMask(layer, size, scale * deviceScale, options);
        LayerRenderer::Options drawing;
        drawing.scale = scale;
        drawing.opacity = layer.opacity;
        drawing.blendMode = layer.blendMode;
        drawing.mask = mask.value_or(QImage());
        drawing.folderClip = clip;
        layer.live(p, drawing);
    };

    // One layer's pixels: placed by its transform, cut by its own mask and by the coverage handed
    // in (group masks, a live mask source), at its effective opacity and blend mode.
    const auto drawPixels = [&](QUuid id, QPainter &p, const QImage &clip) {
        const Layer *found = find(id);
        if (found && found->live) {
            drawLive(*found, p, clip);
            return;
        }
        if (!found || !found->image)
            return;
        const Layer &layer = *found;
        if (options.placedEffects && layer.effects && hasVisibleEffects(*layer.effects)) {
            const std::optional<QImage> mask = layerMask(layer, layer.image->size(), scale * deviceScale, options);
            if (const std::optional<PlacedEffects> placed = options.placedEffects(layer, mask)) {
                LayerRenderer::Options drawing;
                drawing.scale = scale;
                drawing.opacity = layer.opacity;
                drawing.blendMode = layer.blendMode;
                drawing.folderClip = clip;
                LayerRenderer::draw(placed->image, placed->placement, mapping(placed->placement.center()), p,
                                    drawing);
                return;
            }
        }
        const bool withEffects = options.effects && layer.effects && hasVisibleEffects(*layer.effects);
        const std::shared_ptr<const RasterSnapshot> maskSnapshot =
            withEffects ? nullptr : tiledMask(layer, options);
        const bool tiled = !withEffects && options.tiledSnapshots && (layer.image->snapshot || maskSnapshot);
        // A snapshot drawn in pieces is never flattened; only its size is needed here.
        const QImage pixels = tiled ? QImage() : layer.image->image();
        const QSize size = tiled ? layer.image->size() : pixels.size();
        const std::optional<QImage> mask =
            maskSnapshot ? std::nullopt : layerMask(layer, size, scale * deviceScale, options);

        LayerRenderer::Options drawing;
        drawing.scale = scale;
        drawing.opacity = layer.opacity;
        drawing.blendMode = layer.blendMode;
        drawing.mask = mask.value_or(QImage());
        drawing.folderClip = clip;
        if (withEffects) {
            // The mask is already inside the effects raster.
            const std::optional<LayerEffectsRenderer::Rendered> rendered =
                options.effects(pixels, mask, *layer.effects, layer.transform);
            if (rendered) {
                const LayerTransform placed =
                    LayerEffectsRenderer::placed(layer.transform, rendered->image, rendered->margins);
                drawing.mask = QImage();
                LayerRenderer::draw(rendered->image, placed, mapping(placed.center()), p, drawing);
                return;
            }
        }
        if (tiled)
            TiledLayerRenderer::drawRaster(*layer.image, maskSnapshot, layer.transform,
                                           mapping(layer.transform.center()), p, drawing);
        else
            LayerRenderer::draw(pixels, layer.transform, mapping(layer.transform.center()), p, drawing);
    };

    LiveMaskRenderer renderer(
        [&find](QUuid id) -> std::optional<QUuid> {
            const Layer *layer = find(id);
            return layer ? layer->maskSourceID : std::nullopt;
        },
        [&](QUuid id, QPainter &p, const QImage &clip) {
            drawPixels(id, p, clip);
            if (drawn)
                drawn(id, p, clip);
        },
        options.budget);
    // A plain layer's coverage, as a level of a live-mask chain, is cut straight from its alpha
    // where it lands one to one; a layer drawn any other way (a stroke, effects, a mask, pieces,
    // a hook called after each draw) is drawn.
    const auto straightLayer = [&](QUuid id) -> const Layer * {
        const Layer *layer = find(id);
        if (drawn || !layer || layer->live || !layer->image || layer->framedMask || layer->adjustment
            || (layer->mask && layer->mask->enabled) || (options.tiledSnapshots && layer->image->snapshot)
            || (layer->effects && hasVisibleEffects(*layer->effects) && (options.effects || options.placedEffects)))
            return nullptr;
        return layer;
    };
    const auto straightOptions = [&](const Layer &layer, const QImage &clip) {
        LayerRenderer::Options drawing;
        drawing.scale = scale;
        drawing.opacity = layer.opacity;
        drawing.blendMode = layer.blendMode;
        drawing.folderClip = clip;
        return drawing;
    };
    renderer.straightCoverage = [&](QUuid id, const QPainter &p, const QImage &below, QImage &level) {
        const Layer *layer = straightLayer(id);
        if (!layer)
            return false;
        return LayerRenderer::coverStraight(layer->image->image(), layer->transform,
                                            mapping(layer->transform.center()), p, straightOptions(*layer, below),
                                            level);
    };
    // Such a layer, drawn as drawPixels would (its mask, a disabled one included, must give no
    // image), with its pixels.
    const auto straightPixels = [&](QUuid id) -> std::optional<std::pair<const Layer *, QImage>> {
        const Layer *layer = straightLayer(id);
        if (!layer)
            return std::nullopt;
        QImage pixels = layer->image->image();
        const std::optional<QImage> mask = layerMask(*layer, pixels.size(), scale * deviceScale, options);
        if (mask && !mask->isNull())
            return std::nullopt;
        return std::pair(layer, std::move(pixels));
    };
    // Masked by a live mask, drawn and cut into its level in one pass, row by row.
    renderer.coveringRows = [&](QUuid id, QPainter &p, const QImage &clip,
                                QImage &level) -> std::function<void(int, int)> {
        const auto found = straightPixels(id);
        if (!found)
            return {};
        const Layer &layer = *found->first;
        return LayerRenderer::coveringRows(found->second, layer.transform, mapping(layer.transform.center()), p,
                                           straightOptions(layer, clip), level);
    };
    // Masked by a live mask and masking nothing, drawn row by row.
    renderer.drawnRows = [&](QUuid id, QPainter &p, const QImage &clip) -> std::function<void(int, int)> {
        const auto found = straightPixels(id);
        if (!found)
            return {};
        const Layer &layer = *found->first;
        return LayerRenderer::drawnRows(found->second, layer.transform, mapping(layer.transform.center()), p,
                                        straightOptions(layer, clip));
    };
    // The same two for a run of layers each masked by the one above it, their levels held in the
    // renderer's band scratch.
    renderer.coveredHeldRows = [&](QUuid id, const QPainter &p) -> LayerRenderer::LevelRows {
        const Layer *layer = straightLayer(id);
        if (!layer)
            return {};
        return LayerRenderer::coverHeldRows(layer->image->image(), layer->transform,
                                            mapping(layer->transform.center()), p, straightOptions(*layer, QImage()));
    };
    renderer.drawnHeldRows = [&](QUuid id, QPainter &p) -> LayerRenderer::ClipRows {
        const auto found = straightPixels(id);
        if (!found)
            return {};
        const Layer &layer = *found->first;
        return LayerRenderer::drawnHeldRows(found->second, layer.transform, mapping(layer.transform.center()), p,
                                            straightOptions(layer, QImage()));
    };
    // Every layer is drawn below through this painter, in render order; FolderMaskClip hands a
    // null clip to a layer no enclosing group cuts.
    renderer.drawnInOrder = [&find](QUuid id) {
        const Layer *layer = find(id);
        for (size_t depth = 0; layer && layer->parentID; ++depth) {
            layer = find(*layer->parentID);
            if (depth > 10'000 || (layer && layer->mask && layer->mask->enabled))
                return false;
        }
        return true;
    };
    renderer.adjustment = [&find](QUuid id) -> std::optional<LayerAdjustment> {
        const Layer *layer = find(id);
        return layer ? layer->adjustment : std::nullopt;
    };
    renderer.applyAdjustment = [](const LayerAdjustment &adjustment, const QImage &image, std::optional<QRectF> area,
                                  double scale) { return adjustment.apply(image, area, scale); };
    renderer.applyAdjustmentInPlace = [](const LayerAdjustment &adjustment, uchar *pixels, int width, int height,
                                         qsizetype bytesPerLine) {
        return adjustment.applyInPlace(pixels, width, height, bytesPerLine);
    };
    renderer.adjustmentOpacity = [&find](QUuid id) {
        const Layer *layer = find(id);
        return layer ? layer->opacity : 1.0;
    };
    renderer.documentScale = scale;
    renderer.documentRect = [origin, scale](const QRectF &r) {
        return QRectF((r.x() - origin.x()) / scale, (r.y() - origin.y()) / scale, r.width() / scale,
                      r.height() / scale);
    };
    // As adjustmentClip below: a layer cuts its coverage by its mask, live or stored.
    renderer.adjustmentClipped = [&find](QUuid id) {
        const Layer *layer = find(id);
        return layer && layer->mask && ((layer->liveMaskClip && layer->mask->enabled) || layer->mask->enabledImage());
    };
    renderer.adjustmentClip = [&](QUuid id, const QPainter &p, QImage &image) {
        const Layer *layer = find(id);
        if (layer && layer->liveMaskClip && layer->mask && layer->mask->enabled) {
            layer->liveMaskClip(p, image);
            return;
        }
        if (!layer || !layer->mask)
            return;
        std::optional<QImage> mask = layer->mask->enabledImage();
        if (!mask)
            return;
        const FolderMaskClip clip{std::move(*mask), layer->transform};
        clip.apply(mapping(layer->transform.center()), p, image, scale);
    };
    renderer.prepareStacks(order, parentOf, blendModeOf);

    // A group's enabled mask, reduced to about the size it is drawn at.
    const auto groupClip = [&](QUuid id) -> std::optional<FolderMaskClip::Clip> {
        const Layer *group = find(id);
        if (!group || !group->mask || !group->mask->enabled)
            return std::nullopt;
        if (group->liveMaskClip)
            return FolderMaskClip::Clip(group->liveMaskClip);
        const QImage full = group->mask->image.image();
        const QImage reduced = DownsampleCache::shared().imageDrawnAt(
            full, scale * group->transform.width * deviceScale / std::max(1, full.width()));
        const QPointF centre = mapping(group->transform.center());
        return FolderMaskClip::Clip([clip = FolderMaskClip{reduced, group->transform}, centre, scale](
                                        const QPainter &p, QImage &image) { clip.apply(centre, p, image, scale); });
    };

    FolderMaskClip::draw(order, parentOf, groupClip, painter,
                         [&](QUuid id, const QImage &clip) { renderer.drawComposite(id, painter, clip); });
}
