#include "session/EditorSession.h"

// Each predicate lists the states that refuse, in the order they are tested.

bool EditorSession::canUseHistory() const
{
    return !pendingSelectionAmount && !colorRangeEdit && !textDraft && !isProjectBusy
        && !isImporting && !brushStroke && !warpStroke && !showsNewDocument && !showsImporter
        && !renamingLayerID && !importError && !transformEdit && !levelsEdit;
}

bool EditorSession::layersLookEditable() const
{
    const bool explicitTransform = transformEdit && transformEdit->isExplicit;
    return !pendingSelectionAmount && !colorRangeEdit && !textDraft && document
        && !showsBusyIndicator && !isImporting && !showsNewDocument && !showsImporter
        && !renamingLayerID && !explicitTransform && !cropRect && !gradientDrag
        && !hueSaturationEdit && !levelsEdit && !filterEdit && !adjustmentEditingID;
}

bool EditorSession::canEditLayers() const
{
    return !pendingSelectionAmount && !colorRangeEdit && !textDraft && document && !brushStroke
        && !warpStroke && !isProjectBusy && !isImporting && !showsNewDocument && !showsImporter
        && !renamingLayerID && !transformEdit && !cropRect && !gradientDrag && !filterEdit
        && !pixelMove && !levelsEdit && !hueSaturationEdit && !adjustmentEditingID;
}

bool EditorSession::escapeHasNothingToCancel() const
{
    return !textDraft && !levelsEdit && !brushStroke && !warpStroke && !lassoDrag && !shapeDrag
        && !gradientDrag && !cropRect && !guideDrag && !transformEdit && !pixelMove;
}

bool EditorSession::canToggleCanvasOnly() const
{
    return document && !textDraft && !filterEdit && !hueSaturationEdit && !levelsEdit
        && !colorPicker && !adjustmentEditingID && !effectsEditing && !colorRangeEdit
        && !pendingSelectionAmount;
}
