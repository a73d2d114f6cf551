// Blend mode and opacity of layers: the hover preview, setting and cycling modes, opacity drags.
#include "session/EditorSession.h"

#include <algorithm>
#include <cmath>

namespace {

const QString blendModeTitle = QStringLiteral("Layer Blend Mode");
const QString opacityTitle = QStringLiteral("Layer Opacity");

} // namespace

// Blend mode needs exactly one selected layer that is not a group. canEditOpacity drops only the
// group test, so a folder's opacity can change while its blend mode cannot.
bool EditorSession::canEditAppearance() const
{
    if (!canEditLayers() || selectedLayerIDs.size() != 1)
        return false;
    const LayerHandle active = activeLayer();
    return active && !active->isGroup;
}

bool EditorSession::canEditOpacity() const
{
    return canEditLayers() && selectedLayerIDs.size() == 1 && activeLayer() != nullptr;
}

LayerBlendMode EditorSession::displayedBlendMode(const ImageLayer &layer) const
{
    // The layer must still be the active one, so a preview left over after the active layer
    // changes is ignored.
    if (blendModePreview && blendModePreview->first == layer.id && activeLayerID == layer.id)
        return blendModePreview->second;
    return layer.blendMode;
}

void EditorSession::previewBlendMode(std::optional<LayerBlendMode> mode, std::optional<QUuid> id)
{
    if (mode && id && activeLayerID == id && canEditAppearance()) {
        const std::pair<QUuid, LayerBlendMode> wanted{*id, *mode};
        // Hovering over the same entry again emits no second changed().
        if (blendModePreview == wanted)
            return;
        blendModePreview = wanted;
        Q_EMIT changed();
        return;
    }
    // Reached when the mode or id is missing, or the layer is no longer active or editable: each
    // of these clears the preview.
    if (blendModePreview) {
        blendModePreview.reset();
        Q_EMIT changed();
    }
}

void EditorSession::setLayerBlendMode(LayerBlendMode mode)
{
    // Dropped before the permission check, so the hover preview ends even when the mode cannot be
    // set.
    if (blendModePreview) {
        blendModePreview.reset();
        Q_EMIT changed();
    }
    if (!canEditAppearance())
        return;
    finishOpacityEdit();
    beginEdit(blendModeTitle);
    LayerList &layers = document->layers;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].id == activeLayerID)
            layers.edit(i).blendMode = mode;
    }
    endEdit();
}

void EditorSession::cycleBlendMode(bool forward)
{
    const LayerHandle active = activeLayer();
    if (!canEditAppearance() || !active)
        return;
    const auto found = std::find(allLayerBlendModes.begin(), allLayerBlendModes.end(), active->blendMode);
    const size_t count = allLayerBlendModes.size();
    const size_t index = size_t(found - allLayerBlendModes.begin()); // count when absent
    // Stepping back adds count - 1 because the index is unsigned. With 5 modes, going back from
    // index 0 gives (0 + 4) % 5 = 4, the last one. A mode missing from the list acts like index 0.
    const size_t step = forward ? 1 : count - 1;
    setLayerBlendMode(allLayerBlendModes[(index + step) % count]);
}

void EditorSession::beginOpacityEdit()
{
    // A second begin during a drag is ignored; it would open a bracket that finishOpacityEdit,
    // which closes one, leaves open.
    if (!canEditOpacity() || opacityEditLayerID)
        return;
    beginEdit(opacityTitle);
    opacityEditLayerID = activeLayerID;
}

void EditorSession::setLayerOpacity(double value)
{
    if (!std::isfinite(value) || !canEditOpacity())
        return;
    // During a drag the value goes to the layer the drag began on, even if another has become
    // active.
    const std::optional<QUuid> target = opacityEditLayerID ? opacityEditLayerID : activeLayerID;
    const int index = indexOf(document->layers, target);
    if (index < 0)
        return;
    // Inside a drag this pair nests in the bracket from beginOpacityEdit; without one it is an
    // edit of its own.
    beginEdit(opacityTitle);
    document->layers.edit(size_t(index)).opacity = std::clamp(value, 0.0, 1.0);
    endEdit();
}

void EditorSession::finishOpacityEdit()
{
    if (!opacityEditLayerID)
        return;
    opacityEditLayerID.reset();
    endEdit();
}

void EditorSession::setSelectedLayersOpacity(double value)
{
    if (!std::isfinite(value) || !canEditLayers())
        return;
    const double opacity = std::clamp(value, 0.0, 1.0);
    const auto differs = [&](const ImageLayer &layer) {
        return selectedLayerIDs.contains(layer.id) && layer.opacity != opacity;
    };
    // Tested before any bracket opens, so setting the opacity the selected layers already have
    // makes no edit and leaves an open drag alone.
    if (std::none_of(document->layers.begin(), document->layers.end(), differs))
        return;
    finishOpacityEdit();
    beginEdit(opacityTitle);
    LayerList &layers = document->layers;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (differs(layers[i]))
            layers.edit(i).opacity = opacity;
    }
    endEdit();
}
