// Operations of subsystems that are not built yet, in their smallest form. Each one moves to
// its subsystem's own source file when that subsystem is built.
#include "session/EditorSession.h"

// seam: replaced by the gradient tool, which also drops its preview
void EditorSession::cancelGradient()
{
    gradientDrag.reset();
    ++previewRevision;
    Q_EMIT changed();
}

// seam: replaced by the gradient tool, which commits a pending drag on a later turn
void EditorSession::resolveGradient() {}

// seam: replaced by the gradient tool, which redraws a pending preview in the new colours
void EditorSession::refreshGradient() {}

// seam: replaced by the type tool; without it an open draft cannot be ended
bool EditorSession::finishText()
{
    return !textDraft;
}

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
// seam: replaced by the gradient tool, which commits a pending draft as an edit first
void EditorSession::commitGradient(std::function<void()> done)
{
    if (done)
        done();
}

// seam: replaced by the selection tools, which commit the pixels being moved first
void EditorSession::finishPixelMove(std::function<void()> done)
{
    if (done)
        done();
}

// seam: replaced by the filter subsystem, which also drops its preview
void EditorSession::cancelFilter()
{
    if (!filterEdit)
        return;
    filterEdit.reset();
    ++previewRevision;
    Q_EMIT changed();
}

// seam: replaced by the hue/saturation edit, which also drops its preview
void EditorSession::cancelHueSaturation()
{
    if (!hueSaturationEdit)
        return;
    hueSaturationEdit.reset();
    ++previewRevision;
    Q_EMIT changed();
}

// seam: replaced by the levels edit, which also drops its preview
void EditorSession::cancelLevels()
{
    if (!levelsEdit)
        return;
    levelsEdit.reset();
    ++previewRevision;
    resumeFileRequests();
    Q_EMIT changed();
}

// seam: replaced by the colour range selection
void EditorSession::cancelColorRange()
{
    if (!colorRangeEdit)
        return;
    colorRangeEdit.reset();
    resumeFileRequests();
    Q_EMIT changed();
}

// seam: replaced by the selection amount operations
void EditorSession::setSelectionAmountOperation(std::optional<Seam> operation)
{
    const bool had = pendingSelectionAmount.has_value();
    pendingSelectionAmount = operation;
    if (had && !operation)
        resumeFileRequests();
    Q_EMIT changed();
}

// seam: replaced by the colour picker, which applies its colour when asked to
void EditorSession::closeColorPicker(bool apply)
{
    Q_UNUSED(apply);
    if (!colorPicker)
        return;
    colorPicker.reset();
    Q_EMIT changed();
}
