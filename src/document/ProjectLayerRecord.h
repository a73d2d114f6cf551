#pragma once

#include "document/LayerBlendMode.h"
#include "document/LayerEffects.h"
#include "document/LayerTransform.h"
#include "document/LayerAdjustment.h"
#include "document/LayerShapeStyle.h"
#include "document/LayerTextStyle.h"

#include <QString>
#include <QUuid>

#include <map>
#include <optional>

// The stored form of one layer (groups included). An empty optional is a value that is not
// stored; the comments say how a reader takes it. Nothing is checked on construction.
struct ProjectLayerRecord
{
    QUuid id;
    QString name;
    bool isVisible = true; // the layer's own visibility
    LayerTransform transform;
    std::optional<QString> imageFile; // "<id>.png" in "images"; empty: no pixels
    std::optional<QUuid> parentID;    // empty: top level
    std::optional<bool> isGroup;      // empty: false
    std::optional<double> opacity;    // empty: 1.0
    std::optional<LayerBlendMode> blendMode; // empty: normal
    std::optional<QString> maskFile;  // "<id>.mask.png" in "images"; empty: no mask
    std::optional<bool> maskEnabled;  // empty: true
    std::optional<QUuid> maskSourceID; // another layer serving as a live mask
    std::optional<LayerAdjustment> adjustment; // empty: not an adjustment layer
    std::optional<LayerTransform> maskPlacement; // empty: the mask shares `transform`
    std::optional<bool> maskLinked;   // empty: true
    std::optional<LayerShapeStyle> shape; // empty: not a live shape
    std::optional<LayerEffects> effects;
    std::optional<LayerTextStyle> text; // empty: not live text

    friend bool operator==(const ProjectLayerRecord &, const ProjectLayerRecord &) = default;

    // The opacity (1.0 when absent) times the opacities of the enclosing groups found in the
    // map, at most 64 of them (LayerOpacity.cpp).
    double effectiveOpacity(const std::map<QUuid, ProjectLayerRecord> &recordsById) const;
};
