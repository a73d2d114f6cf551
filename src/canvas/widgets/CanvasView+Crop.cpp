// The crop tool's input: a press draws a new crop rectangle, moves the pending one or resizes it
// by one of its eight handles; the drag holds the crop ratio, works from the centre with Alt and
// snaps unless Control is held. Return or Enter applies the crop, Escape cancels it. The frame
// itself is drawn by the canvas overlay.
#include "canvas/widgets/CanvasView.h"

#include "canvas/CropGeometry.h"
#include "document/CanvasDocument.h"
#include "session/EditorSession.h"

#include <QKeyEvent>

#include <array>
#include <cmath>

namespace {

// Indexed by handle number, 0 to 7. Even handles are corners and odd ones are edges, and opposite
// handles lie four apart and share a shape: 0 and 4 both get the falling diagonal.
constexpr std::array<Qt::CursorShape, 8> kHandleCursors{
    Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
    Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
};

// Left and top edges inclusive, right and bottom exclusive.
bool holds(const QRectF &rect, QPointF p)
{
    // With half-open edges a point on the border between two touching rectangles belongs to one of
    // them only, and an empty rectangle holds no point.
    return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom();
}

} // namespace

CanvasView::ToolInput CanvasView::cropInput()
{
    ToolInput input;
    input.press = &CanvasView::cropPress;
    input.move = &CanvasView::cropMove;
    input.release = &CanvasView::cropRelease;
    input.key = &CanvasView::cropKey;
    input.focusLost = &CanvasView::cropFocusLost;
    input.blocksGestures = &CanvasView::cropDragUnderWay;
    return input;
}

// Works in view coordinates, whereas the crop rectangle itself is in document pixels. Where
// regions overlap, the first one listed by the overlay wins.
std::optional<int> CanvasView::cropRegion(QPointF viewPoint) const
{
    for (const TransformOverlay::CropRegion &region : overlay.cropResizeRegions()) {
        if (holds(region.rect, viewPoint))
            return region.handle;
    }
    return std::nullopt;
}

QCursor CanvasView::cropCursor(QPointF viewPoint) const
{
    // The index is not checked, so the overlay's handle numbers must stay within 0 to 7.
    if (const std::optional<int> handle = cropRegion(viewPoint))
        return QCursor(kHandleCursors[std::size_t(*handle)]);
    return QCursor(Qt::CrossCursor);
}

void CanvasView::cropPress(QPointF point, Qt::KeyboardModifiers /*modifiers*/, int /*clickCount*/)
{
    beginCropDrag(point);
}

void CanvasView::beginCropDrag(QPointF viewPoint)
{
    if (!session.document)
        return;
    const CanvasDocument &document = *session.document;
    const QPointF d = documentPoint(viewPoint);
    // Taken at the press and kept in dragCursor, so the shape stays that of the grabbed handle
    // even when the pointer leaves it.
    const QCursor cursor = cropCursor(viewPoint);
    const QRectF whole(0, 0, document.width, document.height);
    // Without a visible crop rectangle the whole canvas stands in, so pulling a handle starts from
    // the full document size.
    const QRectF visible = session.visibleCropRect().value_or(whole);

    CropDrag drag;
    drag.start = d;
    drag.startRect = visible;
    if (const std::optional<int> handle = cropRegion(viewPoint)) {
        drag.kind = CropDrag::resize;
        drag.handle = *handle;
    } else {
        // The position is compared by absolute difference because qFuzzyCompare is relative and
        // does not work against 0. A frame as large as the canvas holds every point of it, so
        // without this test a press inside could only move it, never draw a new one.
        const bool isWhole = std::abs(visible.x()) <= 1e-12 && std::abs(visible.y()) <= 1e-12
            && qFuzzyCompare(visible.width(), whole.width()) && qFuzzyCompare(visible.height(), whole.height());
        if (session.cropRect && holds(*session.cropRect, d) && !isWhole) {
            drag.kind = CropDrag::move;
        } else {
            // The old rectangle goes at the press, not at the first move, so a mere click outside
            // it already clears the pending crop.
            session.setCropRect(std::nullopt);
            drag.kind = CropDrag::draw;
            drag.handle = 0;
        }
    }
    cropDrag = drag;
    // Targets and threshold are gathered once per drag, so the snapping distance stays that of the
    // zoom at the press.
    const SnapGuides targets = session.cropSnapTargets();
    CropSnap snap;
    snap.x = targets.x;
    snap.y = targets.y;
    snap.threshold = CropSnap::thresholdAt(session.viewport.viewScale());
    cropSnap = std::move(snap);
    dragCursor = cursor;
    updateCursor();
}

void CanvasView::dragCrop(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    if (!cropDrag || !session.document)
        return;
    const QPointF d = documentPoint(viewPoint);
    const std::optional<double> ratio = session.cropRatio();
    const bool fromCentre = modifiers.testFlag(Qt::AltModifier);
    // The session's current rectangle is not passed in; the drag record carries the press point
    // and the starting rectangle instead.
    QRectF r = cropDrag->updated(d, ratio, fromCentre);
    if (session.snapEnabled && !modifiers.testFlag(Qt::ControlModifier) && cropSnap)
        r = cropSnap->apply(r, *cropDrag, d, ratio, fromCentre);
    // A rectangle that fails this test is dropped, and the last accepted one stays.
    if (CropGeometry::valid(r))
        session.setCropRect(r);
}

bool CanvasView::cropMove(QPointF viewPoint, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (!cropDrag)
        return false;
    // The button came up without a release arriving here, so the drag ends now instead of
    // following a pointer with no button down.
    if (!buttons.testFlag(Qt::LeftButton)) {
        endCropDrag();
        return false;
    }
    // The drag is not ended here: once the project is free again, the next move carries on with
    // it.
    if (session.tool != NavigationTool::crop || session.isProjectBusy || !session.document)
        return false;
    dragCrop(viewPoint, modifiers);
    synchronizeDisplay();
    return true;
}

// The point is ignored, so the rectangle stays as the last move or modifier change left it.
bool CanvasView::cropRelease(QPointF /*point*/, Qt::KeyboardModifiers /*modifiers*/)
{
    endCropDrag();
    return false; // the common end brings cursor and display up to date
}

// Clears what beginCropDrag set, and only that: the pending rectangle stays in the session.
// Without a drag it does nothing, so every way of ending one may call it.
void CanvasView::endCropDrag()
{
    if (!cropDrag)
        return;
    cropDrag.reset();
    cropSnap.reset();
    dragCursor.reset();
    updateCursor();
}

// Unlike a brush stroke, which is dropped when the focus goes, the rectangle drawn so far is kept.
void CanvasView::cropFocusLost()
{
    endCropDrag();
}

bool CanvasView::cropDragUnderWay() const
{
    return cropDrag.has_value();
}

bool CanvasView::cropKey(const QKeyEvent &event, bool /*canvasFocused*/)
{
    if (session.tool != NavigationTool::crop)
        return false;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The drag ends before the commit; otherwise a further move with the button still down
        // would set a new rectangle after the crop was applied.
        endCropDrag();
        session.commitCrop({});
        return true;
    case Qt::Key_Escape:
        endCropDrag();
        session.cancelCrop();
        return true;
    default:
        return false;
    }
}
