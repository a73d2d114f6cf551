// Operations of subsystems that are not built yet, in their smallest form. Each one moves to
// its subsystem's own source file when that subsystem is built.
#include "session/EditorSession.h"


// seam: replaced by the hue/saturation edit; none is ever open
void EditorSession::cancelHueSaturation() {}

// seam: replaced by the levels edit; none is ever open
void EditorSession::cancelLevels() {}
