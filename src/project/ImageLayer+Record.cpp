// A live layer and its stored record, in both directions.
#include "document/ImageLayer.h"

#include "document/ProjectLayerRecord.h"
#include "document/UuidString.h"

ImageLayer::ImageLayer(const ProjectLayerRecord &record, std::optional<ImportedImage> image,
                       std::optional<LayerMask> mask)
    : id(record.id)
    , image(std::move(image))
    , transform(record.transform)
    , name(record.name)
    , isVisible(record.isVisible)
    , parentID(record.parentID)
    , isGroup(record.isGroup.value_or(false))
    , opacity(record.opacity.value_or(1.0))
    , blendMode(record.blendMode.value_or(LayerBlendMode::normal))
    , maskSourceID(record.maskSourceID)
    , mask(std::move(mask))
    , adjustment(record.adjustment)
    , effects(record.effects)
{
    // The raster is in place first, so a stored shape or text binds to its identity and stays
    // live until the pixels are replaced.
    if (std::optional<LayerShape> loaded = LayerShape::loaded(record.shape, this->image))
        shape = std::move(*loaded);
    text = LayerText::loaded(record.text, this->image);
}

ProjectLayerRecord ImageLayer::hierarchyRecord() const
{
    const QString asset = uuidString(id);
    ProjectLayerRecord record;
    record.id = id;
    record.name = name;
    record.isVisible = isVisible;
    record.transform = transform;
    if (image)
        record.imageFile = asset + QStringLiteral(".png");
    record.parentID = parentID;
    record.isGroup = isGroup;
    record.opacity = opacity;
    record.blendMode = blendMode;
    if (mask) {
        record.maskFile = asset + QStringLiteral(".mask.png");
        record.maskEnabled = mask->enabled;
        record.maskPlacement = mask->placement;
        record.maskLinked = mask->linked;
    }
    record.maskSourceID = maskSourceID;
    record.adjustment = adjustment;
    // A shape or text whose raster was painted over since it was drawn is plain pixels now.
    if (const std::optional<LayerShape> live = liveShape())
        record.shape = live->style;
    record.effects = effects;
    record.text = liveText();
    return record;
}
