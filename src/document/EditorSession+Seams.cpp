// Operations of subsystems that are not built yet, in their smallest form. Each one moves to
// its subsystem's own source file when that subsystem is built.
#include "document/EditorSession.h"

// seam: replaced by the gradient tool, which also drops its preview
void EditorSession::cancelGradient()
{
    gradientDrag.reset();
    ++previewRevision;
    Q_EMIT changed();
}

// seam: replaced by the gradient tool, which commits a pending drag on a later turn
void EditorSession::resolveGradient() {}

// seam: replaced by the type tool; without it an open draft cannot be ended
bool EditorSession::finishText()
{
    return !textDraft;
}

// seam: replaced by effects editing
void EditorSession::dropEffectSelection() {}

// seam: each replaced by the finishing operation of its job
void EditorSession::finishPhotoshopRead() {}
void EditorSession::finishInvert() {}
void EditorSession::finishWand() {}
void EditorSession::finishSubject() {}
void EditorSession::finishFilterPreview() {}
void EditorSession::finishFilterCommit() {}
void EditorSession::finishCropCommit() {}
void EditorSession::finishLevelsHistogram() {}
void EditorSession::finishLevelsPreview() {}
void EditorSession::finishLevelsCommit() {}
void EditorSession::finishHueSaturationPreview() {}
void EditorSession::finishHueSaturationCommit() {}
void EditorSession::finishRasterCommit() {}
