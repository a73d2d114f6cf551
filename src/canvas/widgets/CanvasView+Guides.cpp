// Guides dragged across the canvas, and where the rulers lie in view coordinates. A guide drag
// out of a ruler lives in the ruler (CanvasRulerView); one begun on a guide lives here, in
// guideDragging plus the session's guide drag.
#include "canvas/widgets/CanvasView.h"

#include "session/EditorSession.h"

bool CanvasView::isOverRuler(QPointF viewPoint) const
{
    if (!session.showsRulers)
        return false;
    return viewPoint.x() < 0 || viewPoint.y() < 0;
}

std::optional<double> CanvasView::documentPosition(CanvasGuide::Axis axis, QPointF viewPoint) const
{
    if (!session.document)
        return std::nullopt;
    const QPointF point = documentPoint(viewPoint);
    return axis == CanvasGuide::vertical ? point.x() : point.y();
}

bool CanvasView::beginGuideDrag(QPointF viewPoint)
{
    if (!session.canEditGuides())
        return false;
    const std::optional<CanvasGuide> guide = session.hitGuide(viewPoint, 5);
    if (!guide)
        return false;
    session.beginGuideMove(*guide);
    guideDragging = true;
    // seam: dragCursor holds this cursor once the gesture cursors land.
    setCursor(guide->axis == CanvasGuide::vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    return true;
}

bool CanvasView::guideMove(QPointF viewPoint, Qt::MouseButtons buttons)
{
    if (!guideDragging)
        return false;
    if (buttons.testFlag(Qt::LeftButton)) {
        if (session.guideDrag) {
            if (const std::optional<double> position = documentPosition(session.guideDrag->guide.axis, viewPoint))
                session.moveGuideDrag(*position);
        }
        synchronizeDisplay();
    } else {
        // The release was missed.
        endGuideDrag(viewPoint);
    }
    return true;
}

void CanvasView::endGuideDrag(QPointF viewPoint)
{
    if (!guideDragging)
        return;
    guideDragging = false;
    // seam: dragCursor is dropped here once the gesture cursors land.
    session.finishGuideDrag(isOverRuler(viewPoint));
    updateCursor();
}
