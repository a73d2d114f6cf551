// Operations of subsystems that are not built yet, in their smallest form. Each one moves to
// its subsystem's own source file when that subsystem is built.
#include "session/EditorSession.h"

// seam: the gradient tool also drops its drag here
void EditorSession::cancelGradient()
{
    ++previewRevision;
    Q_EMIT changed();
}

// seam: replaced by the gradient tool, which commits a pending drag on a later turn
void EditorSession::resolveGradient() {}

// seam: replaced by the gradient tool, which redraws a pending preview in the new colours
void EditorSession::refreshGradient() {}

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

// seam: replaced by the filter subsystem; no filter edit is ever open
void EditorSession::cancelFilter() {}

// seam: replaced by the hue/saturation edit; none is ever open
void EditorSession::cancelHueSaturation() {}

// seam: replaced by the levels edit; none is ever open
void EditorSession::cancelLevels() {}

// seam: replaced by the colour range selection; none is ever open
void EditorSession::cancelColorRange() {}
