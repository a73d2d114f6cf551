#pragma once

#include "session/EditorSession.h"

#include <QString>

// The modal question asked before deleting layers that supply live masks: a warning message box
// without a parent window, with "Bake and Delete", "Cancel" and "Remove Links and Delete".
class LiveMaskQuestionBox
{
public:
    // Shows the box and returns the button clicked; closing the box is Cancel.
    static EditorSession::LiveMaskChoice ask(const QString &text, const QString &informativeText);
    // Makes every session ask through this box. Called once at start-up.
    static void install();
};
