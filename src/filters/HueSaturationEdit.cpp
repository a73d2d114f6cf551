#include "filters/HueSaturationEdit.h"

#include "filters/ReducedPreview.h"

HueSaturationEdit::HueSaturationEdit(QUuid layerId, const ImportedImage &source, std::optional<SelectionClip> clip,
                                     const LayerTransform &layerTransform)
    : id(QUuid::createUuid())
    , layerId(layerId)
    , source(source)
    , clip(std::move(clip))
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
