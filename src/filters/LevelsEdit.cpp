#include "filters/LevelsEdit.h"

#include "filters/ReducedPreview.h"
#include "raster/BrushRaster.h"

LevelsEdit::LevelsEdit(const ImageLayer &layer, std::optional<SelectionClip> clip)
    : id(QUuid::createUuid())
    , layerID(layer.id)
    , source(layer.image.value())
    , layerTransform(layer.transform)
    , clip(std::move(clip))
{
    const QSize size = source.size();
    sourceToDocument = BrushRaster::pixelToDocument(layerTransform, size.width(), size.height());
    const ReducedPreview reduced = ReducedPreview::of(source, layerTransform, previewSide);
    previewSource = reduced.image;
    previewToDocument = reduced.reduced ? reduced.toDocument : sourceToDocument;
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
