/*
 * Sets up an open Hue/Saturation edit and packages its current settings as render jobs. The
 * constructor reduces the source once and keeps one transform for each raster; a job must pair its
 * raster with the matching transform, or the clip lands in the wrong place.
 */
#include "filters/HueSaturationEdit.h"

#include "filters/ReducedPreview.h"

HueSaturationEdit::HueSaturationEdit(QUuid layerId, const ImportedImage &source, std::optional<SelectionClip> clip,
                                     const LayerTransform &layerTransform)
    : id(QUuid::createUuid())
    , layerId(layerId)
    , source(source)
    , clip(std::move(clip))
    , layerTransform(layerTransform)
{
    const ReducedPreview reduced = ReducedPreview::of(source, layerTransform, previewSide);
    transform = reduced.sourceToDocument;
    previewSource = reduced.image;
    previewTransform = reduced.toDocument;
}

std::optional<QImage> HueSaturationEdit::previewImage(QUuid layer) const
{
    if (layer != layerId || !preview)
        return std::nullopt;
    return preview;
}

HueSaturationJob HueSaturationEdit::previewJob() const
{
    return HueSaturationJob{previewSource, settings, clip, previewTransform, false};
}

HueSaturationJob HueSaturationEdit::viewJob(double zoom, std::optional<QRectF> region) const
{
    // At level 0 the reduced raster serves and region is dropped; otherwise the job carries the
    // full source.
    const int level = ReducedPreview::reducingLevel(source, layerTransform, zoom, previewSource.size());
    if (level == 0)
        return previewJob();
    return HueSaturationJob{source.image(), settings, clip, transform, false, level, region};
}
