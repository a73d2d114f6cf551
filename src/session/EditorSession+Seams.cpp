// Operations of subsystems that are not built yet, in their smallest form. Each one moves to
// its subsystem's own source file when that subsystem is built.
#include "session/EditorSession.h"
