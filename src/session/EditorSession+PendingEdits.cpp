// Edits in progress and the commands that change layers: what such a command settles first and
// what keeps it off meanwhile.
#include "session/EditorSession.h"

#include "session/AdjustmentSession.h"

bool EditorSession::holdsUnsettledEdit() const
{
    return brushStroke || warpStroke || pixelMove || selectionMoveOrigin || textDraft || showsPreviewSheet();
}

bool EditorSession::showsPreviewSheet() const
{
    return filterEdit || levels || hueSaturationEdit || adjustmentEditingID || colorRange;
}

void EditorSession::settlePendingEdits(std::function<void()> then)
{
    // The gradient is written onto the layer it was drawn on before anything else changes it.
    if (gradientEdit && !isProjectBusy) {
        AdjustmentSession::afterPendingGradient(*this, [this, then = std::move(then)] { settlePendingEdits(then); });
        return;
    }
    commitTransform();
    if (then)
        then();
}
