/*
 * Answers whether the session's present state allows undo, layer edits, Escape and the canvas-only
 * view, and whether work is unsaved. The answers are computed from the session's fields on each
 * call and change nothing, so a new in-progress state has to be added to each predicate it should
 * affect.
 */
#include "session/EditorSession.h"

// Each predicate lists the states that refuse, in the order they are tested.

bool EditorSession::canUseHistory() const
{
    return !isProjectBusy && !isImporting && !brushStroke && !warpStroke && !showsNewDocument && !showsImporter
        && !renamingLayerID && !importError && !transformEdit && !colorRange;
}

bool EditorSession::hasUnsavedChanges() const
{
    if (history.revision() != history.savedRevision() || (document && holdsPendingEdit()))
        return true;
    return !document && (!history.undoEntries().empty() || !history.redoEntries().empty());
}

bool EditorSession::layersLookEditable() const
{
    // Only an explicit transform counts here, and strokes, gradient edits and text drafts do not,
    // so this can hold while canEditLayers refuses.
    const bool explicitTransform = transformEdit && transformEdit->isExplicit;
    return document && !showsBusyIndicator && !isImporting && !showsNewDocument && !showsImporter
        && !renamingLayerID && !explicitTransform && !cropRect && !adjustmentEditingID && !filterEdit && !colorRange;
}

bool EditorSession::canEditLayers() const
{
    return document && !brushStroke && !warpStroke && !isProjectBusy && !isImporting && !showsNewDocument
        && !showsImporter && !renamingLayerID && !transformEdit && !cropRect && !adjustmentEditingID
        && !gradientEdit && !filterEdit && !textDraft && !colorRange;
}

bool EditorSession::escapeHasNothingToCancel() const
{
    return !brushStroke && !warpStroke && !cropRect && !guideDrag && !transformEdit && !shapeDraft && !gradientEdit;
}

bool EditorSession::canToggleCanvasOnly() const
{
    return document && !adjustmentEditingID && !effectsEditing && !colorRange;
}
