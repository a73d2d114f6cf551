// The canvas's own keys: every key pressed while the canvas has the focus picks a tool, commits
// or cancels what is under way, nudges, holds the temporary hand, or passes on to the window.
// The user's shortcuts are first rewritten to the default keys they stand for
// (ShortcutSettings::canvasEvent), so only default keys are tested here.
#include "canvas/widgets/CanvasView.h"

#include "tools/widgets/InlineTextEditor.h"

#include "app/RunLogged.h"
#include "commands/ShortcutSettings.h"
#include "session/EditorSession.h"

#include <QKeyEvent>

#include <memory>

namespace {

// The tool a letter key picks; none for any other key.
std::optional<NavigationTool> toolLetter(int key)
{
    switch (key) {
    case Qt::Key_V:
        return NavigationTool::move;
    case Qt::Key_C:
        return NavigationTool::crop;
    case Qt::Key_B:
    case Qt::Key_E:
        return NavigationTool::brush;
    case Qt::Key_J:
        return NavigationTool::spotHealing;
    case Qt::Key_S:
        return NavigationTool::cloneStamp;
    case Qt::Key_R:
        return NavigationTool::smear;
    case Qt::Key_G:
        return NavigationTool::gradient;
    case Qt::Key_U:
        return NavigationTool::shape;
    case Qt::Key_T:
        return NavigationTool::type;
    case Qt::Key_I:
        return NavigationTool::eyedropper;
    case Qt::Key_H:
        return NavigationTool::hand;
    case Qt::Key_Z:
        return NavigationTool::zoom;
    case Qt::Key_A:
        return NavigationTool::none; // the "Select tool" entry of the canvas shortcuts
    default:
        return std::nullopt;
    }
}

// The nudge of an arrow key in document pixels: 10 with Shift, else 1; none for other keys.
std::optional<QPointF> nudge(int key, bool shift)
{
    const double step = shift ? 10 : 1;
    switch (key) {
    case Qt::Key_Left:
        return QPointF(-step, 0);
    case Qt::Key_Right:
        return QPointF(step, 0);
    case Qt::Key_Up:
        return QPointF(0, -step);
    case Qt::Key_Down:
        return QPointF(0, step);
    default:
        return std::nullopt;
    }
}

} // namespace

void CanvasView::keyPressEvent(QKeyEvent *event)
{
    runLogged("a canvas key", [&] {
        const std::unique_ptr<QKeyEvent> mapped = inlineEditor ? ShortcutSettings::shared().textEvent(*event)
                                                               : ShortcutSettings::shared().canvasEvent(*event);
        if (!mapped) {
            // A default key the user gave to another shortcut: no effect, and it goes no further.
            event->accept();
            return;
        }
        pressKey(mapped.get(), event->key());
        event->setAccepted(mapped->isAccepted());
    });
}

void CanvasView::pressKey(QKeyEvent *event, int physicalKey)
{
    const int k = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool cmd = mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    // An auto-repeated press says nothing new of the held modifiers (a repeat may arrive without
    // the first press having been seen).
    if (!event->isAutoRepeat()) {
        altHeld = mods.testFlag(Qt::AltModifier) || k == Qt::Key_Alt;
        controlHeld = mods.testFlag(Qt::ControlModifier) || k == Qt::Key_Control;
        shiftHeld = shift || k == Qt::Key_Shift;
    }
    // The key handlers of other tools' rows, which decide for themselves whether a key is theirs.
    const auto rowKey = [this, event](NavigationTool tool) {
        const ToolInput &input = toolInput(tool);
        return input.key && (this->*input.key)(*event, true);
    };

    if (k == Qt::Key_Escape && textGestureStart) {
        endTextGesture();
        return;
    }
    // The text being typed takes every key it uses; the others go on to the window.
    if (inlineEditor) {
        if (!inlineEditor->keyPress(*event))
            QWidget::keyPressEvent(event);
        return;
    }

    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    const std::optional<NavigationTool> letter = cmd ? std::nullopt : toolLetter(k);
    const bool isDelete = !enter && !letter && (k == Qt::Key_Backspace || k == Qt::Key_Delete);
    if (adjustmentKey(*event))
        return;

    if (!enter && !letter) {
        if (isDelete && mods == Qt::ShiftModifier) {
            // The key is used up whether or not the fill can open.
            if (session.canContentAwareFill())
                session.beginFilter(FilterKind::contentAwareFill, false);
            return;
        }
    }

    // Nothing interrupts a stroke: Escape cancels it, every other key is used up.
    if (session.brushStroke || session.warpStroke) {
        if (k == Qt::Key_Escape && !session.isProjectBusy) {
            session.cancelBrush();
            synchronizeDisplay();
        }
        return;
    }

    // The selection tools' keys (M, L, W among them).
    if (rowKey(NavigationTool::marquee))
        return;

    if (k == Qt::Key_Escape && session.shapeDraft) {
        session.cancelShape();
        return;
    }
    if (gradientKey(*event))
        return;

    if (rowKey(NavigationTool::crop))
        return;

    if (k == Qt::Key_Escape && session.guideDrag) {
        session.cancelGuideDrag();
        guideDragging = false;
        dragCursor.reset();
        updateCursor();
        return;
    }

    // Return or Enter commits a pending transform, Escape cancels it, whatever the tool.
    if (moveKey(*event, true))
        return;

    const std::optional<QPointF> step = nudge(k, shift);
    // Control+arrow moves the selected pixels when a selection is set and no marquee or lasso drag
    // is under way.
    if (step && mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::AltModifier) && session.selection()
        && !session.lassoDraft && !movingPixels && !movingSelection) {
        session.nudgePixels(step->x(), step->y(), {});
        return;
    }
    if (step && !cmd && session.tool == NavigationTool::move) {
        session.nudgeLayer(step->x(), step->y());
        return;
    }

    if (isDelete && !cmd) {
        session.deleteKeyPressed();
        return;
    }

    if (k == Qt::Key_Space) {
        temporaryHandKey = physicalKey;
        temporaryHandByKey = true;
        spaceHeld = true;
        updateCursor();
        updateBrushCursor();
        return;
    }

    if (rowKey(NavigationTool::brush))
        return;

    if (!cmd && (k == Qt::Key_X || k == Qt::Key_D)) {
        if (k == Qt::Key_X)
            session.swapPaletteColors();
        else
            session.resetPaletteColors();
        return;
    }

    if (!cmd && event->text().size() == 1 && event->text().at(0).isDigit() && session.usesOpacityKeys()) {
        // The session says which tools take opacity digits.
        session.typeOpacityDigit(event->text().at(0).digitValue());
        return;
    }

    if (!letter) {
        QWidget::keyPressEvent(event);
        return;
    }

    if (k == Qt::Key_U && shift && session.tool == NavigationTool::shape) {
        session.toggleShapeKind();
        return;
    }

    session.selectTool(*letter);
    // B paints and E erases with the brush.
    if ((k == Qt::Key_B || k == Qt::Key_E) && session.tool == NavigationTool::brush)
        session.setBrushMode(k == Qt::Key_E ? BrushToolMode::Erase : BrushToolMode::Paint);
}

void CanvasView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    if (temporaryHandByKey) {
        if (event->key() != temporaryHandKey) {
            QWidget::keyReleaseEvent(event);
            return;
        }
        temporaryHandByKey = false;
    } else if (event->key() != Qt::Key_Space) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    spaceHeld = false;
    runLogged("ending the temporary hand", [&] {
        updateCursor();
        updateBrushCursor();
    });
}
