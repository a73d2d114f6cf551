// The gradient tool's input: a press starts a line (or grabs an end of the pending one), the drag
// places it, Shift turns it in 45-degree steps. Return or Enter applies the gradient, Escape drops
// it. The line itself is drawn by the canvas overlay, the preview with the layers.
#include "canvas/widgets/CanvasView.h"

#include "session/EditorSession.h"
#include "tools/BrushStroke.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// A press this close to an end of the pending line (view pixels, inclusive) grabs it.
constexpr double kGrabDistance = 10;

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

// The row has no key handler: pressKey calls gradientKey itself, so Return and Escape reach a
// pending gradient whatever the tool.
CanvasView::ToolInput CanvasView::gradientInput()
{
    ToolInput input;
    input.press = &CanvasView::gradientPress;
    input.move = &CanvasView::gradientMove;
    input.release = &CanvasView::gradientRelease;
    input.focusLost = &CanvasView::gradientFocusLost;
    input.blocksGestures = &CanvasView::gradientDragUnderWay;
    return input;
}

// Keeps the distance from origin and rounds only the angle. With origin (0, 0), the point (10, 6)
// lies at about 31 degrees and 11.66 away, so it turns to 45 degrees and lands near (8.25, 8.25).
// A point on the origin has length 0 and stays there.
QPointF CanvasView::snapped(QPointF point, QPointF origin)
{
    const QPointF d = point - origin;
    const double length = std::hypot(d.x(), d.y());
    const double step = std::numbers::pi / 4;
    const double angle = std::round(std::atan2(d.y(), d.x()) / step) * step;
    return origin + QPointF(std::cos(angle), std::sin(angle)) * length;
}

void CanvasView::gradientPress(QPointF point, Qt::KeyboardModifiers /*modifiers*/, int /*clickCount*/)
{
    beginGradientDrag(point);
}

void CanvasView::beginGradientDrag(QPointF viewPoint)
{
    if (!session.document)
        return;
    // The ends are compared in view pixels, so the grab distance does not change with the zoom.
    // The second end is tested first: on a line so short that both ends are in reach, the press
    // takes that one.
    if (const std::optional<std::pair<QPointF, QPointF>> line = overlay.gradientLine()) {
        if (distance(viewPoint, line->second) <= kGrabDistance) {
            gradientMovesEnd = 1;
            gradientDragging = true;
            return;
        }
        if (distance(viewPoint, line->first) <= kGrabDistance) {
            gradientMovesEnd = 0;
            gradientDragging = true;
            return;
        }
    }
    session.beginGradient(documentPoint(viewPoint));
    gradientMovesEnd = 1;
    // The session may hold no edit after the call; the drag then does not begin and later moves
    // are ignored.
    gradientDragging = session.gradientEdit.has_value();
    synchronizeDisplay();
}

bool CanvasView::dragGradient(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    if (!gradientDragging || !session.gradientEdit || !session.document)
        return false;
    QPointF d = documentPoint(viewPoint);
    const bool movesEnd = gradientMovesEnd == 1;
    // The angle is taken in document coordinates about the end that stays put.
    if (modifiers.testFlag(Qt::ShiftModifier))
        d = snapped(d, movesEnd ? session.gradientEdit->start : session.gradientEdit->end);
    if (movesEnd)
        session.moveGradient(std::nullopt, d);
    else
        session.moveGradient(d, std::nullopt);
    synchronizeDisplay();
    return true;
}

bool CanvasView::gradientMove(QPointF point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (!gradientDragging)
        return false;
    // The button went up without a release reaching the canvas, so the drag ends here and the line
    // stays where the last move put it.
    if (!buttons.testFlag(Qt::LeftButton)) {
        gradientDragging = false;
        session.endGradientDrag();
        return false;
    }
    return dragGradient(point, modifiers);
}

bool CanvasView::gradientRelease(QPointF /*point*/, Qt::KeyboardModifiers /*modifiers*/)
{
    if (gradientDragging) {
        gradientDragging = false;
        session.endGradientDrag();
    }
    return false; // the common end brings cursor and display up to date
}

// Ends the drag alone; the gradient is neither applied nor dropped here.
void CanvasView::gradientFocusLost()
{
    if (gradientDragging) {
        gradientDragging = false;
        session.endGradientDrag();
    }
}

bool CanvasView::gradientDragUnderWay() const
{
    return gradientDragging;
}

// Gives the half-size preview when the view is zoomed out far enough for it, else a null image.
QImage CanvasView::reducedGradient(const BrushStroke &stroke, const ImageLayer &layer, double scale) const
{
    if (!session.gradientEdit || session.gradientEdit->stroke.get() != &stroke)
        return {};
    const QImage &reduced = session.gradientEdit->reduced;
    const BrushStroke::Grid &grid = stroke.tileGrid;
    if (reduced.isNull() || stroke.onMask || layer.mask || layer.isGroup || layer.adjustment
        || (layer.effects && !layer.effects->visible().isEmpty()))
        return {};
    // Half sizes round up, so a grid 101 wide needs an image 51 wide; another size does not belong
    // to this grid.
    if (reduced.width() != (grid.width + 1) / 2 || reduced.height() != (grid.height + 1) / 2)
        return {};
    // At scale 0.5 with a grid pixel per document pixel, a device pixel ratio of 1 gives 0.5 and
    // the reduced image serves; a ratio of 2 gives 1 and it does not.
    const double viewPixelsPerGridPixel =
        scale * devicePixelRatioF() * grid.placement.width / std::max(1, grid.width);
    return viewPixelsPerGridPixel <= 0.5 ? reduced : QImage();
}

bool CanvasView::gradientKey(const QKeyEvent &event)
{
    if (!session.gradientEdit)
        return false;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Cleared first, so a button release after the key finds no drag to end.
        gradientDragging = false;
        session.commitGradient({});
        return true;
    case Qt::Key_Escape:
        gradientDragging = false;
        session.cancelGradient();
        return true;
    default:
        return false;
    }
}
