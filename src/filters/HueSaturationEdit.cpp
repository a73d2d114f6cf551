#include "filters/HueSaturationEdit.h"

#include "filters/ReducedPreview.h"
#include "raster/BrushRaster.h"

HueSaturationEdit::HueSaturationEdit(QUuid layerId, const ImportedImage &source, std::optional<SelectionClip> clip,
                                     const LayerTransform &layerTransform)
    : id(QUuid::createUuid())
    , layerId(layerId)
    , source(source)
    , clip(std::move(clip))
{
    const QSize size = source.size();
    transform = BrushRaster::pixelToDocument(layerTransform, size.width(), size.height());
    const ReducedPreview reduced = ReducedPreview::of(source, layerTransform, previewSide);
    previewSource = reduced.image;
    previewTransform = reduced.reduced ? reduced.toDocument : transform;
}

std::optional<QImage> HueSaturationEdit::previewImage(QUuid layer) const
{
    if (layer != layerId || !preview)
        return std::nullopt;
    return preview;
}
