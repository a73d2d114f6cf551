// Adjustment-layer editing's hooks into the Levels, Hue/Saturation and filter edits.
#include "session/EditorSession.h"

// seam: adjustment-layer editing replaces both hooks; no adjustment layer is edited yet
bool EditorSession::previewAdjustmentEditing(bool)
{
    return false;
}

bool EditorSession::finishAdjustmentEditing(bool)
{
    return false;
}
