// The Levels and Hue/Saturation edits on the canvas: their eyedroppers sample on a press, a
// targeted drag shifts the range under the pointer, and Return, Escape and Alt+P act on Levels.
#include "canvas/widgets/CanvasView.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "widgets/FloatingPanel.h"

#include <QKeyEvent>

bool CanvasView::adjustmentPress(QPointF viewPoint)
{
    if (session.levels && session.levels->sampleMode) {
        runLogged("sampling levels", [&] { session.sampleLevels(documentPoint(viewPoint)); });
        FloatingPanel::refocus(QStringLiteral("levelsPanel"));
        return true;
    }
    if (!session.hueSaturationEdit)
        return false;
    if (session.hueSampleMode) {
        runLogged("sampling a hue range", [&] { session.sampleHueRange(documentPoint(viewPoint)); });
        FloatingPanel::refocus(QStringLiteral("hueSaturationPanel"));
        return true;
    }
    if (session.hueTargeting) {
        bool began = false;
        runLogged("targeting a hue", [&] { began = session.beginHueTargeting(documentPoint(viewPoint)); });
        hueTargetPressX = began ? std::optional(viewPoint.x()) : std::nullopt;
        return true;
    }
    return false;
}

bool CanvasView::adjustmentMove(QPointF viewPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (!hueTargetPressX)
        return false;
    if (!buttons.testFlag(Qt::LeftButton)) {
        adjustmentRelease();
        return false;
    }
    const double dx = viewPoint.x() - *hueTargetPressX;
    runLogged("dragging a targeted hue",
              [&] { session.dragHueTargeting(dx, modifiers.testFlag(Qt::ControlModifier)); });
    return true;
}

bool CanvasView::adjustmentRelease()
{
    if (!hueTargetPressX)
        return false;
    hueTargetPressX.reset();
    session.endHueTargeting();
    FloatingPanel::refocus(QStringLiteral("hueSaturationPanel"));
    return true;
}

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

std::optional<QCursor> CanvasView::adjustmentCursor() const
{
    if (session.levels && session.levels->sampleMode)
        return eyedropperCursor(fractionalRatio());
    if (!session.hueSaturationEdit)
        return std::nullopt;
    if (session.hueSampleMode)
        return eyedropperCursor(fractionalRatio(), *session.hueSampleMode);
    if (session.hueTargeting)
        return QCursor(Qt::PointingHandCursor);
    return std::nullopt;
}
