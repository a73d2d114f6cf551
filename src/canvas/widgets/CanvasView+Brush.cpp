// The brush and eraser's input: a left press begins a stroke (with Shift, a straight line from
// where the last stroke on this target ended), left-button moves continue it, the release commits
// it as one history step; Escape drops it, the bracket keys resize the brush and the brace keys
// change its hardness.
#include "canvas/widgets/CanvasView.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"

#include <QKeyEvent>

CanvasView::ToolInput CanvasView::brushInput()
{
    ToolInput input;
    input.press = &CanvasView::brushMouseDown;
    input.move = &CanvasView::brushMouseMove;
    input.release = &CanvasView::brushMouseUp;
    input.key = &CanvasView::brushKey;
    input.focusLost = &CanvasView::brushFocusLost;
    input.blocksGestures = &CanvasView::brushStrokeUnderWay;
    return input;
}

void CanvasView::brushMouseDown(QPointF viewPoint, Qt::KeyboardModifiers modifiers, int /*clickCount*/)
{
    const QPointF at = documentPoint(viewPoint);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    runLogged("a brush press", [&] {
        // A stroke released while the project was busy is committed before the next.
        if (session.brushStroke)
            session.finishBrushImmediately();
        const std::optional<QPointF> lineStart = shift ? session.shiftLineStart() : std::nullopt;
        session.beginBrush(lineStart.value_or(at));
        if (lineStart)
            session.continueBrush(at);
    });
    synchronizeDisplay();
}

bool CanvasView::brushMouseMove(QPointF viewPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers /*modifiers*/)
{
    // seam: the Shift axis lock of brush moves and the brush cursor's hover come here.
    if (!buttons.testFlag(Qt::LeftButton) || !brushStrokeUnderWay() || !session.document)
        return false;
    // A busy project takes no points, but the move stays the stroke's.
    if (!session.isProjectBusy) {
        const QPointF at = documentPoint(viewPoint);
        runLogged("a brush move", [&] { session.continueBrush(at); });
        synchronizeDisplay();
    }
    return true;
}

bool CanvasView::brushMouseUp(QPointF viewPoint, Qt::KeyboardModifiers /*modifiers*/)
{
    // While the project is busy the stroke stays open; the next press commits it.
    if (brushStrokeUnderWay() && session.document && !session.isProjectBusy) {
        const QPointF at = documentPoint(viewPoint);
        runLogged("a brush release", [&] {
            session.continueBrush(at);
            session.finishBrushImmediately();
        });
    }
    return false;
}

bool CanvasView::brushKey(const QKeyEvent &event, bool canvasFocused)
{
    if (canvasFocused && event.key() == Qt::Key_Escape && session.brushStroke && !session.isProjectBusy) {
        session.cancelBrush();
        return true;
    }
    return brushBracket(event.text());
}

bool CanvasView::brushBracket(const QString &text)
{
    if (!isBrushTool(session.tool))
        return false;
    if (text == QLatin1String("[") || text == QLatin1String("]"))
        session.changeBrushSize(text == QLatin1String("]"));
    else if (text == QLatin1String("{") || text == QLatin1String("}"))
        session.changeBrushHardness(text == QLatin1String("}"));
    else
        return false;
    return true;
}

void CanvasView::brushFocusLost()
{
    if (brushStrokeUnderWay())
        runLogged("dropping a brush stroke", [&] { session.cancelBrush(); });
}

bool CanvasView::brushStrokeUnderWay() const
{
    return bool(session.brushStroke);
}
