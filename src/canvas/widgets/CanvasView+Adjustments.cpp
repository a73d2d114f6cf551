// The keys of an open Levels edit on the canvas: Return applies it, Escape cancels it, Alt+P
// switches its preview, and every other key passes on. Its eyedropper and the Hue/Saturation
// eyedroppers and targeted drag are colour sampling (CanvasView+Eyedropper.cpp).
#include "canvas/widgets/CanvasView.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"

#include <QKeyEvent>

bool CanvasView::adjustmentKey(QKeyEvent &event)
{
    if (!session.levels)
        return false;
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        runLogged("applying levels", [&] { session.commitLevels({}); });
        return true;
    }
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        runLogged("cancelling levels", [&] { session.cancelLevels(); });
        return true;
    }
    if (key == Qt::Key_P && mods == Qt::AltModifier) {
        runLogged("switching the levels preview",
                  [&] { session.updateLevels(session.levels->settings, !session.levels->showsPreview); });
        return true;
    }
    if (key == Qt::Key_Space)
        return false;
    // Everything else (tool letters among them) passes on.
    event.ignore();
    return true;
}
