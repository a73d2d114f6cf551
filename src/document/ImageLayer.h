#pragma once

#include "document/LayerBlendMode.h"
#include "document/LayerEffects.h"
#include "document/LayerMask.h"
#include "document/LayerTransform.h"
#include "document/SharedOptional.h"
#include "document/LayerAdjustment.h"
#include "raster/ImportedImage.h"
#include "document/LayerShape.h"
#include "document/LayerText.h"

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <vector>

struct ProjectLayerRecord;

// One layer of a document: a pixel layer, a group, an adjustment, a live shape or live text.
// A plain value: copies share the raster, and the large optional parts (mask, adjustment,
// shape, effects, text) live out of line in copy-on-write holders, so copying a layer costs its
// small record only. Layers refer to one another by id (the parent group, the live-mask source),
// never by pointer.
struct ImageLayer
{
    QUuid id;
    std::optional<ImportedImage> image; // none for groups and adjustment layers
    LayerTransform transform;           // where the raster is stretched in the document
    QString name;
    bool isVisible = true;
    std::optional<QUuid> parentID; // the enclosing group
    bool isGroup = false;
    double opacity = 1.0;
    LayerBlendMode blendMode = LayerBlendMode::normal;
    std::optional<QUuid> maskSourceID; // the layer whose content masks this one (clipping base)
    SharedOptional<LayerMask> mask;
    SharedOptional<LayerAdjustment> adjustment;
    SharedOptional<LayerShape> shape; // live only while `image` is the raster drawn from it
    SharedOptional<LayerEffects> effects;
    SharedOptional<LayerText> text; // live only while `image` is the raster drawn from it

    // A layer without pixels (blank layer, group, adjustment layer): a fresh id and a transform
    // at (0, 0) of the given size. Nothing is checked; callers check sizes against the limits.
    ImageLayer(const QString &name, QSizeF size);
    // A pixel layer showing the image with its top-left corner at the point, at the image's
    // pixel size, named after the image's source.
    ImageLayer(const ImportedImage &image, QPointF topLeft);
    // A layer rebuilt from its stored record with its raster and mask (ImageLayer+Record.cpp).
    // Absent record values take the new-layer defaults; a shape or text style binds to the
    // given raster and is dropped without one (or, for text, when the style is invalid).
    // Validates nothing: the project store checked the snapshot when it loaded it.
    ImageLayer(const ProjectLayerRecord &record, std::optional<ImportedImage> image,
               std::optional<LayerMask> mask);

    // The layer's shape while its pixels are still the raster drawn from it; none otherwise.
    std::optional<LayerShape> liveShape() const;
    // The style of the layer's text while its pixels are still the raster drawn from it; none
    // once they were replaced, and for layers without text.
    std::optional<LayerTextStyle> liveText() const;

    // The stored record of this layer, with the asset names "<ID>.png" and "<ID>.mask.png"
    // (ImageLayer+Record.cpp).
    ProjectLayerRecord hierarchyRecord() const;
    // The opacity times the opacities of the enclosing groups found in the map (LayerOpacity.cpp).
    double effectiveOpacity(const std::map<QUuid, ImageLayer> &layersById) const;
    // The same over shared records, as a frame holds them.
    double effectiveOpacity(const std::map<QUuid, std::shared_ptr<const ImageLayer>> &layersById) const;
    // Where the mask is drawn: its own placement when it has one, else the layer's transform
    // (LayerMask+Placement.cpp).
    LayerTransform maskTransform() const;

    // Every member in order; the raster by identity only, never by pixels; numbers exactly.
    friend bool operator==(const ImageLayer &a, const ImageLayer &b);
};

// The position of the first layer with this id; -1 when the id is none or no layer has it.
int indexOf(const std::vector<ImageLayer> &layers, const std::optional<QUuid> &id);
