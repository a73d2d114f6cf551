// Masks under a pending transform: where a mask is drawn while its layer or itself is being
// moved or distorted, the commit of a mask's own box transform or distort, and the cached live
// preview of a mask distort.
#include "session/EditorSession.h"

#include "document/DistortWarp.h"
#include "raster/RasterError.h"
#include "document/ProjectError.h"

#include <cmath>

namespace {

// Tells the canvas where a mask sits while a transform is open, and writes a finished mask
// transform into the document as one history step. displayedMaskPlacement and maskDistortPreview
// only read transformEdit; commitMaskTransform ends it. An empty placement means that the mask
// shares its layer's box, so a box equal to the layer's transform is stored as nullopt. Preview
// and commit both warp through DistortWarp::warpMask, from the same box, corners and background,
// and differ in the size limit they pass.
const QString transformMaskTitle = QStringLiteral("Transform Layer Mask");
const QString distortMaskTitle = QStringLiteral("Distort Layer Mask");
// Limits both the warp and the clip image of the preview. The commit passes nullopt to the warp
// instead.
constexpr double previewSide = 2048;

// While the layer's pixels are distorted: a linked mask without placement follows the warped
// layer; every other mask stays where it is in the document.
std::optional<LayerTransform> maskStayingUnderDistort(const ImageLayer &layer)
{
    if (layer.mask->linked && !layer.mask->placement)
        return std::nullopt;
    // An unlinked mask without placement gets the layer's undistorted box spelled out, because an
    // empty answer would make it follow the warped layer.
    return layer.mask->placement.value_or(layer.transform);
}

} // namespace

std::optional<LayerTransform> EditorSession::displayedMaskPlacement(const ImageLayer &layer) const
{
    if (!layer.mask)
        return std::nullopt;
    // The mask stays where it is while the layer shows a grown filter preview.
    if (filterEdit && filterEdit->previewTransform && filterEdit->previewImage(layer.id))
        return layer.maskTransform();
    if (!transformEdit)
        return layer.mask->placement;
    const TransformEdit &edit = *transformEdit;
    if (const std::optional<TransformGroup> &group = edit.group) {
        // Layers outside the moved group keep their stored placement.
        const auto member = group->members.constFind(layer.id);
        if (member == group->members.constEnd())
            return layer.mask->placement;
        if (edit.corners)
            return maskStayingUnderDistort(layer);
        // The layer still holds its old transform here. The member's new box is worked out from
        // the group's starting box and its present one, then handled like the single layer's box
        // at the end of this method.
        return layer.mask->placementMovingLayer(layer.transform, member->following(group->start, edit.box));
    }
    if (edit.layerID != layer.id)
        return layer.mask->placement;
    // Tested before the corners: during a mask's own distort this gives the undistorted box, and
    // the warped pixels come from maskDistortPreview.
    if (edit.targetsMask)
        return edit.box.samePlacement(layer.transform) ? std::nullopt : std::optional(edit.box);
    if (edit.corners)
        return maskStayingUnderDistort(layer);
    return layer.mask->placementMovingLayer(layer.transform, edit.box);
}

void EditorSession::commitMaskTransform()
{
    if (!transformEdit)
        return;
    // A copy, because transformEdit is reset below while the box and corners are still needed.
    const TransformEdit edit = *transformEdit;
    maskDistortPreviewCache.reset();
    // Stays -1 without a document, so the index test below also guards the access to the document.
    const int index = document ? indexOf(document->layers, edit.layerID) : -1;

    if (edit.corners && index >= 0 && edit.box.isValid() && document->layers[size_t(index)].mask) {
        // The transform ends before the warp is tried. If the warp throws, the mask stays as it
        // was, the message is set and no history step is made.
        transformEdit.reset();
        const LayerHandle layer = document->layers.handle(size_t(index));
        const LayerMask &mask = *layer->mask;
        std::optional<LayerMask> distorted;
        try {
            const double background = LayerMask::background(mask.image.thumbnail);
            const QImage old = mask.image.image();
            const WarpedImage warped = DistortWarp::warpMask(old, edit.box, *edit.corners, background, std::nullopt);
            // An equal cache key means that the warp handed back the same image, so the existing
            // asset is kept rather than a new one made.
            const ImportedImage raster =
                warped.image.cacheKey() == old.cacheKey() ? mask.image : LayerMask::assetFrom(warped.image);
            const std::optional<LayerTransform> placement =
                warped.placement.samePlacement(layer->transform) ? std::nullopt : std::optional(warped.placement);
            // Completed before beginEdit, so that an exception cannot leave a history entry open.
            distorted = LayerMask(raster, mask.enabled, placement, mask.linked);
        } catch (const ProjectError &error) {
            setBrushError(QString::fromUtf8(error.what()));
            return;
        } catch (const RasterError &error) {
            setBrushError(QString::fromUtf8(error.what()));
            return;
        }
        beginEdit(distortMaskTitle);
        document->layers.edit(size_t(index)).mask = std::move(*distorted);
        endEdit();
        return;
    }

    beginEdit(transformMaskTitle);
    if (document && edit.box.isValid()) {
        LayerList &layers = document->layers;
        for (size_t i = 0; i < layers.size(); ++i) {
            if (layers[i].id != edit.layerID || !layers[i].mask)
                continue;
            ImageLayer &layer = layers.edit(i);
            layer.mask->placement = edit.box.samePlacement(layer.transform) ? std::nullopt : std::optional(edit.box);
        }
    }
    transformEdit.reset();
    endEdit();
}

std::optional<QImage> EditorSession::maskDistortPreview(const ImageLayer &layer) const
{
    if (!transformEdit || !transformEdit->targetsMask || transformEdit->layerID != layer.id
        || !transformEdit->corners || !layer.mask || !layer.mask->enabled)
        return std::nullopt;
    const TransformEdit &edit = *transformEdit;
    const LayerMask &mask = *layer.mask;
    // Stands in for the mask's pixels in the cache test, so a replaced raster is noticed without
    // comparing images.
    const ImageIdentity identity = mask.image.identity();
    if (maskDistortPreviewCache && maskDistortPreviewCache->corners == *edit.corners
        && maskDistortPreviewCache->box == edit.box && maskDistortPreviewCache->maskIdentity == identity
        && maskDistortPreviewCache->layerTransform == layer.transform)
        return maskDistortPreviewCache->image;

    std::optional<QImage> result;
    try {
        const auto rounded = [](double side) {
            // Sides of 0.5 up to 1e9 round to the nearest integer: 0.5 gives 1 and 2.5 gives 3.
            // Smaller, larger or non-finite sides give 0, which also keeps the result within int.
            return std::isfinite(side) && side >= 0.5 && side < 1e9 ? int(std::lround(side)) : 0;
        };
        const QSize frame = layer.image ? layer.image->size()
                                        : QSize(rounded(layer.transform.width), rounded(layer.transform.height));
        const double background = LayerMask::background(mask.image.thumbnail);
        const WarpedImage warped = DistortWarp::warpMask(mask.image.image(), edit.box, *edit.corners, background,
                                                         previewSide);
        // This temporary mask carries no placement of its own; the warped one is passed to
        // clipImage directly.
        const LayerMask placed(ImportedImage(warped.image, mask.image.thumbnail, mask.image.name), true,
                               std::nullopt, true);
        result = placed.clipImage(warped.placement, layer.transform, frame.width(), frame.height(), previewSide);
    } catch (const ProjectError &) {
        result.reset();
    } catch (const RasterError &) {
        result.reset();
    }
    // A failure is cached too, as an empty result, so the same failing warp is not run again on
    // every call while the key stays equal.
    maskDistortPreviewCache = MaskDistortPreviewCache{*edit.corners, edit.box, identity, layer.transform, result};
    return result;
}
