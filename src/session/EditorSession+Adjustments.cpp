// Adjustment layers: adding one above the active layer, and writing new settings into one.
#include "session/EditorSession.h"

#include "raster/DocumentLimits.h"

#include <QRandomGenerator>

void EditorSession::addAdjustment(AdjustmentKind kind)
{
    // canEditLayers comes first because the count reads the document. A list already at maxLayers
    // takes no further layer.
    if (!canEditLayers() || document->layers.size() >= size_t(DocumentLimits::maxLayers))
        return;
    const QString name = rawValue(kind);
    ImageLayer layer(name, QSizeF(document->width, document->height));

    LayerAdjustment adjustment;
    adjustment.kind = kind;
    switch (kind) {
    case AdjustmentKind::gradientMap: {
        // The colours as stored, also while a mask is the edit target.
        const PaletteColor fore = foregroundColor();
        GradientMapSettings settings;
        settings.shadows = {fore.red, fore.green, fore.blue};
        settings.highlights = {backgroundColor.red, backgroundColor.green, backgroundColor.blue};
        adjustment.setGradientMap(settings);
        break;
    }
    case AdjustmentKind::grain: {
        GrainSettings settings;
        // Drawn once, when the layer is made, and stored with its settings, so each new grain
        // layer gets a seed of its own.
        settings.seed = QRandomGenerator::global()->generate();
        adjustment.setGrain(settings);
        break;
    }
    case AdjustmentKind::addNoise:
        adjustment.setResolvedNoiseSeed(QRandomGenerator::global()->generate());
        break;
    default:
        break;
    }
    layer.adjustment = adjustment;

    const LayerList &layers = document->layers;
    const int active = indexOf(layers, activeLayerID);
    // Without an active layer the new one goes to the end of the list. With the active layer at
    // index 2 it goes in at 3, as a child if that layer is a group, otherwise as its sibling under
    // the same parent.
    size_t position = layers.size();
    if (active >= 0) {
        const ImageLayer &current = layers[size_t(active)];
        position = size_t(active) + 1;
        layer.parentID = current.isGroup ? std::optional<QUuid>(current.id) : current.parentID;
    }

    // Id and parent are read now because the layer is moved into the list below.
    const QUuid id = layer.id;
    const std::optional<QUuid> parent = layer.parentID;
    // The clipping steps work on a copy, so the document itself changes only between beginEdit and
    // endEdit.
    LayerList updated = document->layers;
    updated.insert(position, std::move(layer));
    // A layer put between a base and its clipped layers joins their stack.
    adoptClipping(id, updated);
    releaseDetachedClipping(updated);

    finishOpacityEdit();
    beginEdit(QStringLiteral("New %1 Adjustment").arg(name));
    document->layers = std::move(updated);
    if (parent)
        collapsedGroupIDs.remove(*parent);
    setActiveLayerID(id);
    endEdit();
    // Asked for after endEdit, so adding the layer closes its own edit before the editor opens
    // another in openAdjustmentEditor.
    if (isEditable(kind))
        setAdjustmentEditingID(id);
}

// Opens no edit of its own: previewAdjustmentEditing and finishAdjustmentEditing call it inside
// the bracket openAdjustmentEditor began. A missing layer or invalid settings leave everything as
// it was, without a message.
void EditorSession::updateAdjustment(QUuid id, const LayerAdjustment &adjustment)
{
    if (!document)
        return;
    const int index = indexOf(document->layers, id);
    if (index < 0 || !adjustment.isValid())
        return;
    document->layers.edit(size_t(index)).adjustment = adjustment;
    ++previewRevision;
    Q_EMIT changed();
}
