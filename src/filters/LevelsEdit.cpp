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

std::optional<QImage> LevelsEdit::previewImage(QUuid layer) const
{
    if (layer != layerID)
        return std::nullopt;
    return preview;
}
