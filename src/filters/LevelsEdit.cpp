/*
 * Builds the render requests of an open Levels edit. The constructor reduces the layer's raster
 * once and keeps a document transform for each of the two sizes. Each job then pairs a raster with
 * its own transform, so the clip lands on the same document area whichever raster is rendered.
 */
#include "filters/LevelsEdit.h"

#include "filters/ReducedPreview.h"

LevelsEdit::LevelsEdit(const ImageLayer &layer, std::optional<SelectionClip> clip)
    : id(QUuid::createUuid())
    , layerID(layer.id)
    , source(layer.image.value())
    , layerTransform(layer.transform)
    , clip(std::move(clip))
{
    const ReducedPreview reduced = ReducedPreview::of(source, layerTransform, previewSide);
    sourceToDocument = reduced.sourceToDocument;
    previewSource = reduced.image;
    previewToDocument = reduced.toDocument;
}

LevelsJob LevelsEdit::previewJob() const
{
    return LevelsJob{previewSource, settings, clip, previewToDocument};
}

LevelsJob LevelsEdit::viewJob(double zoom, std::optional<QRectF> region) const
{
    const int level = ReducedPreview::reducingLevel(source, layerTransform, zoom, previewSource.size());
    // Level 0 means no level is smaller than previewSource in both dimensions, so the raster
    // already reduced serves.
    if (level == 0)
        return previewJob();
    return LevelsJob{source.image(), settings, clip, sourceToDocument, level, region};
}

std::optional<QImage> LevelsEdit::previewImage(QUuid layer) const
{
    if (layer != layerID)
        return std::nullopt;
    return preview;
}
