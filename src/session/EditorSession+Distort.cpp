// The four-corner distort mode of the transform edit: turning the edit into a distort, moving
// its corners, each layer's own corners in a group distort, the cached live previews of a
// layer's pixels, mask and effects, and the commit that warps every affected raster in one step.
#include "session/EditorSession.h"

#include "document/DistortWarp.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/RasterError.h"
#include "document/ProjectError.h"
#include "render/LayerEffectsRenderer.h"

#include <cmath>
#include <new>

namespace {

const QString distortLayerTitle = QStringLiteral("Distort");
const QString distortLayersTitle = QStringLiteral("Distort Layers");
// Limits the warps made for live previews. The commit passes std::nullopt for layer pixels and
// masks, so this value does not affect them.
constexpr double previewSide = 2048;

// Two coordinates are the same corner when they differ by at most a 1e-12 part of the smaller
// one (or by 1e-12 when either is 0): repainting without moving a corner hits the cache.
bool nearlyEqual(double a, double b)
{
    // The relative test would demand an exact match here, as the smaller magnitude is 0.
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    // At 1000 a difference of 5e-10 gives 500, within 1000, so the values are equal. A difference
    // of 2e-9 gives 2000, so they differ.
    return std::abs(a - b) * 1'000'000'000'000.0 <= std::min(std::abs(a), std::abs(b));
}

bool sameCorners(const std::array<QPointF, 4> &a, const std::array<QPointF, 4> &b)
{
    // Corners are compared position by position: the same four points in another order count as
    // different.
    for (size_t i = 0; i < 4; ++i) {
        if (!nearlyEqual(a[i].x(), b[i].x()) || !nearlyEqual(a[i].y(), b[i].y()))
            return false;
    }
    return true;
}

// A mask raster warped for display or commit keeps the old raster's thumbnail and name.
ImportedImage carryingNames(const QImage &image, const ImportedImage &old)
{
    return ImportedImage(image, old.thumbnail, old.name);
}

} // namespace

void EditorSession::beginDistort()
{
    // An edit that already has corners is left alone, since starting again would throw away the
    // moves made so far.
    if (!transformEdit || transformEdit->corners || !transformEdit->box.isValid())
        return;
    // The corners start on the box itself, so entering the mode moves nothing.
    transformEdit->corners = DistortWarp::corners(transformEdit->box);
    transformEdit->isExplicit = true;
    Q_EMIT changed();
}

void EditorSession::previewCorners(const std::array<QPointF, 4> &corners)
{
    // A corner set the warp cannot use is dropped, and the last usable one stays on display.
    if (!transformEdit || !transformEdit->corners || !DistortWarp::isUsable(corners))
        return;
    transformEdit->corners = corners;
    Q_EMIT changed();
}

std::optional<DistortTarget> EditorSession::distortTarget(const ImageLayer &layer, const TransformEdit &edit,
                                                          const std::array<QPointF, 4> &corners) const
{
    // In a group, the member is first placed as if it had followed the group's box from its start
    // to its present place. The group's corners are then carried over to that placement, giving
    // the member a quad of its own.
    if (const std::optional<TransformGroup> &group = edit.group) {
        const auto member = group->members.constFind(layer.id);
        if (member == group->members.constEnd())
            return std::nullopt;
        const LayerTransform placement = member->following(group->start, edit.box);
        const std::array<QPointF, 4> carried = DistortWarp::carried(placement, edit.box, corners);
        // No target means the layer is left out. The preview and the commit both ask this method,
        // so they leave out the same layers.
        if (!DistortWarp::isUsable(carried))
            return std::nullopt;
        return DistortTarget{placement, carried};
    }
    if (edit.layerID != layer.id)
        return std::nullopt;
    return DistortTarget{edit.box, corners};
}

std::optional<DistortPreview> EditorSession::distortPreview(const ImageLayer &layer) const
{
    if (!transformEdit || transformEdit->targetsMask || !transformEdit->corners || !layer.image)
        return std::nullopt;
    const std::optional<DistortTarget> target = distortTarget(layer, *transformEdit, *transformEdit->corners);
    if (!target)
        return std::nullopt;

    // Without an enabled mask image the identity below is empty. Switching the mask on or off
    // therefore changes the cache key.
    const std::optional<QImage> maskRaster = layer.mask ? layer.mask->enabledImage() : std::nullopt;
    const std::optional<ImageIdentity> maskIdentity =
        maskRaster ? std::optional(layer.mask->image.identity()) : std::nullopt;
    const ImageIdentity imageIdentity = layer.image->identity();

    // The key covers the corners, the placement and the identities of both rasters. Replacing the
    // pixels or the mask image misses the cache even when no corner moved.
    const auto cached = distortPreviewCaches.find(layer.id);
    if (cached != distortPreviewCaches.end() && sameCorners(cached->second.corners, target->corners)
        && cached->second.placement == target->placement && cached->second.imageIdentity == imageIdentity
        && cached->second.maskIdentity == maskIdentity)
        return cached->second.preview;

    std::optional<DistortPreview> preview;
    try {
        const WarpedImage warped =
            DistortWarp::warp(layer.image->image(), target->placement, target->corners, false, previewSide);
        preview = DistortPreview{warped.image, std::nullopt, warped.placement};
        if (maskRaster) {
            const LayerMask &mask = *layer.mask;
            const int width = warped.image.width(), height = warped.image.height();
            // A mask that stays where it is in the document: clipped at its own placement, or at
            // the layer's current box.
            const auto staying = [&] {
                return mask.clipImage(mask.placement.value_or(layer.transform), warped.placement, width,
                                      height, previewSide);
            };
            // This mask shares the layer's box, so the same placement and corners keep it aligned
            // with the pixels. If its warp fails, the preview goes on without a mask.
            if (mask.linked && !mask.placement) {
                try {
                    preview->mask = DistortWarp::warp(*maskRaster, target->placement, target->corners, true,
                                                      previewSide)
                                        .image;
                } catch (const ProjectError &) {
                } catch (const RasterError &) {
                }
            } else if (mask.linked) {
                // A linked mask with its own placement first follows the layer to the target
                // placement, then gets corners carried from the layer's quad.
                const LayerTransform moved = mask.placement->following(layer.transform, target->placement);
                const std::array<QPointF, 4> maskCorners =
                    DistortWarp::carried(moved, target->placement, target->corners);
                bool clipped = false;
                if (DistortWarp::isConvex(maskCorners)) {
                    try {
                        const WarpedImage warpedMask = DistortWarp::warpMask(
                            *maskRaster, moved, maskCorners, LayerMask::background(mask.image.thumbnail), previewSide);
                        // A temporary mask, built so that clipImage can bring the warped raster
                        // onto the bounds and pixel size of the warped layer.
                        const LayerMask carried(carryingNames(warpedMask.image, mask.image), true,
                                                warpedMask.placement, true);
                        preview->mask = carried.clipImage(warpedMask.placement, warped.placement, width, height,
                                                          previewSide);
                        clipped = true;
                    } catch (const ProjectError &) {
                    } catch (const RasterError &) {
                    }
                }
                // Reached for corners that are not convex as well as for a failed warp: the mask
                // is then shown where it was.
                if (!clipped)
                    preview->mask = staying();
            } else {
                preview->mask = staying();
            }
        }
    } catch (const ProjectError &) {
        // Without warped pixels there is no preview at all, whatever became of the mask.
        preview.reset();
    } catch (const RasterError &) {
        preview.reset();
    }
    // A failure is stored too, as an empty preview, so repainting does not try the same warp
    // again. A changed key does.
    distortPreviewCaches[layer.id] =
        DistortPreviewCache{target->corners, target->placement, imageIdentity, maskIdentity, preview};
    return preview;
}

std::optional<WarpedImage> EditorSession::distortedEffects(const ImageLayer &layer, const QImage &effects,
                                                           const LayerEffectsRenderer::Margins &margins) const
{
    if (!transformEdit || transformEdit->targetsMask || !transformEdit->corners)
        return std::nullopt;
    const std::optional<DistortTarget> target = distortTarget(layer, *transformEdit, *transformEdit->corners);
    if (!target)
        return std::nullopt;
    return distortedEffects(layer, effects, margins, *target);
}

std::optional<WarpedImage> EditorSession::distortedEffects(const ImageLayer &layer, const QImage &effects,
                                                           const LayerEffectsRenderer::Margins &margins,
                                                           const DistortTarget &target) const
{
    // The effects image reaches beyond the layer by its margins. Carrying the layer's corners out
    // to that larger box keeps the effects in line with the distorted pixels.
    const LayerTransform padded = LayerEffectsRenderer::placed(target.placement, effects, margins);
    const std::array<QPointF, 4> corners = DistortWarp::carried(padded, target.placement, target.corners);
    const auto cached = distortEffectsCaches.find(layer.id);
    // QImage gives changed contents a new cache key, so effects rendered anew are warped again.
    // The corners compared are those of the padded box, not the layer's.
    if (cached != distortEffectsCaches.end() && sameCorners(cached->second.corners, corners)
        && cached->second.source.cacheKey() == effects.cacheKey())
        return cached->second.result;

    std::optional<WarpedImage> result;
    try {
        result = DistortWarp::warp(effects, padded, corners, false, previewSide);
    } catch (const ProjectError &) {
    } catch (const RasterError &) {
    }
    // An empty result is cached as well, so a failing warp is not repeated for the same input.
    distortEffectsCaches[layer.id] = DistortEffectsCache{corners, effects, result};
    return result;
}

void EditorSession::distort(int index, const LayerTransform &box, const std::array<QPointF, 4> &corners)
{
    if (!document || index < 0 || size_t(index) >= document->layers.size())
        return;
    const LayerHandle layer = document->layers.handle(size_t(index));
    if (!layer->image)
        return;
    // Kept from before the change: the masks below are placed relative to where the layer was.
    const LayerTransform oldTransform = layer->transform;

    // All the warping and cutting comes before the layer is edited, so an exception on the way
    // leaves the layer as it was.
    const TrimmedWarp pixels = DistortWarp::warpTrimmed(layer->image->image(), box, corners);
    const ImportedImage raster(pixels.image, PixelAdjust::thumbnail(pixels.image), layer->image->name);

    std::optional<LayerMask> mask;
    if (layer->mask)
        mask = *layer->mask;
    if (mask && mask->linked && !mask->placement) {
        // Warped over the same bounds as the pixels and cut by the same trim: they stay aligned.
        const QImage old = mask->image.image();
        const WarpedImage warped = DistortWarp::warp(old, box, corners, true, std::nullopt);
        // An equal cache key means the warp handed back the same raster, and the existing mask
        // asset is kept.
        if (warped.image.cacheKey() != old.cacheKey()) {
            // QImage::copy returns a null image when it cannot allocate. Throwing lets the commit
            // report it and go on to the next layer.
            const QImage cut = warped.image.copy(pixels.trim);
            if (cut.isNull())
                throw RasterError(RasterError::renderFailed);
            mask = mask->replacing(LayerMask::assetFrom(cut));
        }
    } else if (mask && mask->linked) {
        const LayerTransform moved = mask->placement->following(oldTransform, box);
        const std::array<QPointF, 4> maskCorners = DistortWarp::carried(moved, box, corners);
        // With corners that are not convex the mask keeps its raster and its own placement, which
        // matches the preview's fallback.
        if (DistortWarp::isConvex(maskCorners)) {
            const QImage old = mask->image.image();
            const WarpedImage warped = DistortWarp::warpMask(old, moved, maskCorners,
                                                             LayerMask::background(mask->image.thumbnail), std::nullopt);
            // If the warp returned its input, the old asset is reused instead of building a new
            // one. The placement is updated either way.
            const ImportedImage maskRaster =
                warped.image.cacheKey() == old.cacheKey() ? mask->image : LayerMask::assetFrom(warped.image);
            mask = LayerMask(maskRaster, mask->enabled, warped.placement, true);
        }
    } else if (mask && !mask->placement) {
        // An unlinked mask stays where the layer was.
        mask->placement = oldTransform;
    }

    // Image and transform must change together: the trimmed raster fits only the placement that
    // came with it.
    ImageLayer &edited = document->layers.edit(size_t(index));
    edited.image = raster;
    edited.transform = pixels.placement;
    // Assigned only when it differs, so an untouched mask is not written again.
    if (mask && !(edited.mask && *edited.mask == *mask))
        edited.mask = *mask;
}

void EditorSession::commitDistort(const TransformEdit &edit, const std::array<QPointF, 4> &corners)
{
    // These previews show the layers as they were before the commit. The warped effects are kept
    // for now, as the loop below can reuse them.
    distortPreviewCaches.clear();
    std::vector<QUuid> ids;
    if (edit.group) {
        for (auto member = edit.group->members.constBegin(); member != edit.group->members.constEnd(); ++member)
            ids.push_back(member.key());
    } else {
        ids.push_back(edit.layerID);
    }

    beginEdit(edit.group ? distortLayersTitle : distortLayerTitle);
    for (const QUuid &id : ids) {
        if (!document)
            break;
        // Looked up by id for each layer, and one that is no longer in the document is skipped.
        const int index = indexOf(document->layers, id);
        if (index < 0)
            continue;
        const LayerHandle layer = document->layers.handle(size_t(index));
        // Worked out while the layer still has its old transform. The distort below replaces the
        // transform, so this cannot move after it.
        const std::optional<DistortTarget> target = distortTarget(*layer, edit, corners);
        if (!target)
            continue;
        // The effects are warped before the pixels change, from the image rendered for the
        // undistorted layer.
        std::optional<WarpedImage> effects;
        // A seeded image has a placement of its own and is not warped again.
        if (const std::optional<EffectsPreviewCache::Result> rendered = effectsPreviewCache.rendered(id);
            rendered && !rendered->transform)
            effects = distortedEffects(*layer, rendered->image, rendered->margins, *target);
        try {
            distort(index, target->placement, target->corners);
        } catch (const ProjectError &error) {
            setBrushError(QString::fromUtf8(error.what()));
            // One failed layer does not stop the others. Each failure sets the message, so with
            // several the last one remains.
            continue;
        } catch (const RasterError &error) {
            setBrushError(QString::fromUtf8(error.what()));
            continue;
        } catch (const std::bad_alloc &) {
            setBrushError(QString::fromUtf8(RasterError(RasterError::renderFailed).what()));
            continue;
        }
        // Only a layer that was distorted shows its warped effects.
        if (effects)
            effectsPreviewCache.seed(id, effects->image, effects->placement);
    }
    endEdit();
    // Cleared last because distortedEffects reads and fills this cache during the loop.
    distortEffectsCaches.clear();
}
