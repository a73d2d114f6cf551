// Effects editing in the session: adding, selecting, editing, hiding, copying and removing the
// effects of a layer, and the editing state behind the effects sheet (Cancel puts the edited
// effect back). Every change goes through setEffects, one undo entry titled with a verb and the
// effect's name; a continuous change (a drag, a picker opening) holds one bracket around many.
#include "session/EditorSession.h"

namespace {

// The layer with the id, or null.
LayerHandle layerWithID(const std::optional<CanvasDocument> &document, const QUuid &id)
{
    if (!document)
        return nullptr;
    for (const LayerHandle &layer : document->layers.handles()) {
        if (layer->id == id)
            return layer;
    }
    return nullptr;
}

// A new record of the kind with its default settings; stroke and colour overlay take the
// background colour.
void addDefault(LayerEffects &effects, LayerEffectKind kind, const PaletteColor &background)
{
    const PaletteColor black{0, 0, 0};
    const PaletteColor white{1, 1, 1};
    // Assigning would replace the settings of a record already there, so addEffect calls this only
    // for a kind the layer lacks.
    switch (kind) {
    case LayerEffectKind::stroke:
        effects.stroke = StrokeEffect{std::nullopt, 4, background, 1, false};
        break;
    case LayerEffectKind::dropShadow:
        effects.shadow = ShadowEffect{std::nullopt, 90, 20, 20, black, 0.5};
        break;
    case LayerEffectKind::colorOverlay:
        effects.colorOverlay = ColorOverlayEffect{std::nullopt, background, 1};
        break;
    case LayerEffectKind::innerShadow:
        effects.innerShadow = InnerShadowEffect{std::nullopt, 90, 10, 10, black, 0.5};
        break;
    case LayerEffectKind::outerGlow:
        effects.outerGlow = OuterGlowEffect{std::nullopt, 20, white, 0.75};
        break;
    case LayerEffectKind::innerGlow:
        effects.innerGlow = InnerGlowEffect{std::nullopt, 10, white, 0.75};
        break;
    }
}

} // namespace

bool EditorSession::canEditEffects() const
{
    if (!canEditLayers())
        return false;
    const LayerHandle active = activeLayer();
    return active && active->image;
}

LayerEffects EditorSession::activeEffects() const
{
    const LayerHandle active = activeLayer();
    return active && active->effects ? *active->effects : LayerEffects();
}

LayerEffects EditorSession::editingEffects() const
{
    if (!effectsEditing)
        return {};
    const LayerHandle layer = layerWithID(document, effectsEditing->layerID);
    return layer && layer->effects ? *layer->effects : LayerEffects();
}

// The stored selection may be stale, so it is tested on each reading: it counts only while its
// layer is the active one and still has the effect, which an undo may have taken away.
std::optional<LayerEffectSelection> EditorSession::selectedEffect() const
{
    if (!effectSelection || !activeLayerID || effectSelection->layerID != *activeLayerID)
        return std::nullopt;
    if (!activeEffects().contains(effectSelection->kind))
        return std::nullopt;
    return effectSelection;
}

bool EditorSession::canCopyEffect(LayerEffectKind kind, QUuid fromID, QUuid toID) const
{
    if (!canEditLayers() || fromID == toID)
        return false;
    const LayerHandle from = layerWithID(document, fromID);
    const LayerHandle to = layerWithID(document, toID);
    return from && to && from->effects && from->effects->contains(kind) && to->image;
}

void EditorSession::setEffects(const LayerEffects &effects, std::optional<QUuid> layerID, const QString &title)
{
    const std::optional<QUuid> target = layerID ? layerID : activeLayerID;
    if (!document || !canEditLayers() || !effects.isValid() || !target)
        return;
    const int index = indexOf(document->layers, target);
    if (index < 0 || !document->layers[size_t(index)].image)
        return;
    // An empty set is stored as none, so a layer without effects has one form. Setting an empty
    // set on such a layer therefore compares as the same and adds no undo entry.
    const std::optional<LayerEffects> value = effects.isEmpty() ? std::nullopt : std::optional(effects);
    const SharedOptional<LayerEffects> &current = document->layers[size_t(index)].effects;
    const bool same = current ? value && *current == *value : !value;
    if (same)
        return;
    // An open opacity change ends first, so that it does not become part of this edit.
    finishOpacityEdit();
    beginEdit(title);
    document->layers.edit(size_t(index)).effects = value;
    endEdit();
}

void EditorSession::addEffect(LayerEffectKind kind)
{
    if (!canEditEffects())
        return;
    const QUuid layerID = *activeLayerID;
    // Without this return, finishEffectsEditing(false) below would cancel the very edit that is
    // asked for.
    if (effectsEditing == LayerEffectSelection{layerID, kind})
        return;
    // The edit in progress is cancelled before the effects are read, otherwise the recorded state
    // would hold its unconfirmed changes.
    finishEffectsEditing(false);
    const LayerEffects before = activeEffects();
    LayerEffects working = before;
    if (!working.contains(kind))
        addDefault(working, kind, backgroundColor);
    setEffects(working, layerID, QStringLiteral("Add ") + rawValue(kind));
    selectEffect(kind, layerID, true);
    // selectEffect has recorded the effects with the new one already in them. The earlier state
    // replaces that record, so that Cancel undoes the adding as well.
    effectsEditingOriginal = before;
    Q_EMIT changed();
}

void EditorSession::selectEffect(LayerEffectKind kind, QUuid layerID, bool edit)
{
    if (!document || !canEditLayers())
        return;
    const LayerHandle layer = layerWithID(document, layerID);
    if (!layer || !layer->effects || !layer->effects->contains(kind))
        return;
    const LayerEffectSelection selection{layerID, kind};
    // Another edit is cancelled before the selection is set, as finishEffectsEditing may clear
    // effectSelection.
    if (edit && effectsEditing != selection)
        finishEffectsEditing(false);
    selectLayer(layerID);
    setIsMaskSelected(false);
    effectSelection = selection;
    // Selecting the effect already being edited keeps the recorded original, so Cancel still
    // returns to the start of that edit.
    if (edit && effectsEditing != selection) {
        // Read again: cancelling the other edit may have replaced this layer's record, and the
        // handle from above would hold the old effects.
        const LayerHandle now = layerWithID(document, layerID);
        effectsEditingOriginal = now && now->effects ? *now->effects : LayerEffects();
        effectsEditing = selection;
    }
    Q_EMIT changed();
}

void EditorSession::changeEffects(const std::function<void(LayerEffects &)> &change)
{
    if (!document || !effectsEditing)
        return;
    const LayerEffectSelection edited = *effectsEditing;
    const LayerHandle layer = layerWithID(document, edited.layerID);
    if (!layer || !layer->effects || !layer->effects->contains(edited.kind))
        return;
    // The change works on a copy, so a result that is invalid or equal to the present effects is
    // dropped by setEffects and the document stays as it was.
    LayerEffects copy = *layer->effects;
    change(copy);
    setEffects(copy, edited.layerID, QStringLiteral("Edit ") + rawValue(edited.kind));
}

void EditorSession::beginEffectsChange()
{
    // A second call while a change is open does nothing, so that the one endEdit in
    // finishEffectsChange matches one beginEdit.
    if (!document || !effectsEditing || effectsChangeOpen || !canEditLayers())
        return;
    finishOpacityEdit();
    effectsChangeOpen = true;
    beginEdit(QStringLiteral("Edit ") + rawValue(effectsEditing->kind));
}

void EditorSession::finishEffectsChange()
{
    if (!effectsChangeOpen)
        return;
    effectsChangeOpen = false;
    endEdit();
}

void EditorSession::finishEffectsEditing(bool apply)
{
    // The bracket is closed first, so that a cancel becomes an undo entry of its own and not a
    // part of the open change.
    finishEffectsChange();
    if (!effectsEditing)
        return;
    const LayerEffectSelection edited = *effectsEditing;
    // Closed before the layer is read, so that whatever the picker writes on closing is in the
    // copy below.
    closeEffectColorPicker(apply);
    if (!apply && document && effectsEditingOriginal) {
        const LayerHandle layer = layerWithID(document, edited.layerID);
        if (layer && layer->effects) {
            LayerEffects copy = *layer->effects;
            // Only the edited kind goes back. With a stroke being edited, a shadow toggled
            // meanwhile keeps its new state.
            copy.take(*effectsEditingOriginal, edited.kind);
            setEffects(copy, edited.layerID, QStringLiteral("Cancel ") + rawValue(edited.kind));
        }
    }
    effectsEditing.reset();
    effectsEditingOriginal.reset();
    // Cancelling a newly added effect takes it off the layer, which leaves the selection pointing
    // at nothing.
    if (!selectedEffect())
        effectSelection.reset();
    Q_EMIT changed();
}

void EditorSession::toggleEffect(LayerEffectKind kind, QUuid layerID)
{
    const LayerHandle layer = layerWithID(document, layerID);
    if (!layer || !layer->effects || !layer->effects->contains(kind))
        return;
    LayerEffects copy = *layer->effects;
    const bool was = copy.isEnabled(kind);
    copy.setEnabled(!was, kind);
    // The title names what happens to the effect: one that was on gives Hide. setEffects checks
    // that editing is allowed, so this method does not.
    setEffects(copy, layerID, (was ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + rawValue(kind));
}

void EditorSession::copyEffect(LayerEffectKind kind, QUuid fromID, QUuid toID)
{
    if (!canCopyEffect(kind, fromID, toID))
        return;
    const LayerEffects source = *layerWithID(document, fromID)->effects;
    // Ended as applied, since a cancel would write the old settings back in an undo entry of its
    // own just before the copy replaces them.
    if (effectsEditing == LayerEffectSelection{toID, kind})
        finishEffectsEditing(true);
    // Looked up only now, as ending the edit may have replaced the layer's record.
    const LayerHandle to = layerWithID(document, toID);
    if (!to)
        return;
    LayerEffects target = to->effects ? *to->effects : LayerEffects();
    target.take(source, kind);
    setEffects(target, toID, QStringLiteral("Copy ") + rawValue(kind));
    selectEffect(kind, toID, false);
}

void EditorSession::removeSelectedEffect()
{
    const std::optional<LayerEffectSelection> selected = selectedEffect();
    if (!document || !selected || !canEditLayers())
        return;
    const LayerHandle layer = layerWithID(document, selected->layerID);
    if (!layer || !layer->effects)
        return;
    finishEffectsChange();
    LayerEffects copy = *layer->effects;
    // The editing state is cleared by hand: finishEffectsEditing(false) would first put the
    // original effect back as a separate edit.
    if (effectsEditing == selected) {
        closeEffectColorPicker(false);
        effectsEditing.reset();
        effectsEditingOriginal.reset();
    }
    copy.remove(selected->kind);
    setEffects(copy, selected->layerID, QStringLiteral("Remove ") + rawValue(selected->kind));
    effectSelection.reset();
    Q_EMIT changed();
}

void EditorSession::dropEffectSelection()
{
    if (!effectSelection)
        return;
    effectSelection.reset();
    Q_EMIT changed();
}

void EditorSession::closeEffectColorPicker(bool apply)
{
    // A picker opened for another target stays open.
    if (colorPicker && colorPicker->target.kind == ColorPickerTarget::Kind::Effect)
        closeColorPicker(apply);
}

void EditorSession::setEffectsEditing(std::optional<LayerEffectSelection> selection)
{
    if (effectsEditing == selection)
        return;
    // The open bracket is titled after the effect edited until now, so it ends before the target
    // changes.
    finishEffectsChange();
    effectsEditing = selection;
    Q_EMIT changed();
}

void EditorSession::setEffectsEditingOriginal(std::optional<LayerEffects> effects)
{
    if (effectsEditingOriginal == effects)
        return;
    effectsEditingOriginal = std::move(effects);
    Q_EMIT changed();
}
