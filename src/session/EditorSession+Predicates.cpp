#include "session/EditorSession.h"

// Each predicate lists the states that refuse, in the order they are tested.

bool EditorSession::canUseHistory() const
{
    return !isProjectBusy && !isImporting && !brushStroke && !showsNewDocument && !showsImporter
        && !renamingLayerID && !importError && !transformEdit;
}

bool EditorSession::layersLookEditable() const
{
    const bool explicitTransform = transformEdit && transformEdit->isExplicit;
    return document && !showsBusyIndicator && !isImporting && !showsNewDocument && !showsImporter
        && !renamingLayerID && !explicitTransform && !cropRect && !adjustmentEditingID;
}

bool EditorSession::canEditLayers() const
{
    return document && !brushStroke && !isProjectBusy && !isImporting && !showsNewDocument
        && !showsImporter && !renamingLayerID && !transformEdit && !cropRect && !adjustmentEditingID
        && !textDraft;
}

bool EditorSession::escapeHasNothingToCancel() const
{
    return !brushStroke && !cropRect && !guideDrag && !transformEdit;
}

bool EditorSession::canToggleCanvasOnly() const
{
    return document && !adjustmentEditingID && !effectsEditing;
}
