#pragma once

#include "document/ProjectSnapshot.h"
#include "session/SessionJobs.h"

#include <QUuid>

// The picture an adjustment layer's editor works on: everything that lies below the layer,
// flattened at the document's size as an export draws it.
class AdjustmentInputRender
{
public:
    AdjustmentInputRender() = delete;

    // Hides every record from the adjustment layer upward, in layer-list order (each group's row
    // before its children's); the records before it keep their own visibility, so a group that
    // holds the layer keeps its appearance while its content from the layer up is hidden.
    static void hideFrom(ProjectSnapshot &snapshot, QUuid id);
    // The flattened snapshot with its thumbnail, named "Adjustment input", or the message of the
    // export error that stopped it. Any other failure is thrown. Callable on any thread.
    static SessionJobs::AdjustmentInput render(const ProjectSnapshot &snapshot);
};
