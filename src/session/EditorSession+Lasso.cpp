// Marquee and lasso gestures, the held-key mode override, the kind toggles and tool keys, and
// the dragging and nudging of the selection outline.
#include "session/EditorSession.h"

#include "tools/DragBox.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Callers reject NaN and infinite input with this up front, because comparisons with NaN are
// false: the distance test in extendLasso, for one, would let such a point into the outline.
bool isFinite(QPointF point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

// Rounds halves away from zero, as std::round does.
QPointF rounded(QPointF point)
{
    return QPointF(std::round(point.x()), std::round(point.y()));
}

QString gestureTitle(LassoKind kind)
{
    switch (kind) {
    case LassoKind::Freehand:
        return QStringLiteral("Lasso");
    case LassoKind::Polygonal:
        return QStringLiteral("Polygonal Lasso");
    case LassoKind::Rectangle:
        return QStringLiteral("Rectangular Marquee");
    case LassoKind::Ellipse:
        return QStringLiteral("Elliptical Marquee");
    }
    return QStringLiteral("Lasso");
}

} // namespace

SelectionMode EditorSession::selectionMode(bool add, bool subtract) const
{
    // Subtract is tested first, so it wins when both keys are held.
    if (subtract)
        return SelectionMode::Subtract;
    if (add)
        return SelectionMode::Add;
    return selectionModeChoice;
}

// A gesture keeps the mode it began with, so keys pressed or released midway do not change the
// cursor.
SelectionMode EditorSession::lassoCursorMode(bool add, bool subtract) const
{
    return lassoDraft ? lassoDraft->mode : selectionMode(add, subtract);
}

SelectionMode EditorSession::displayedSelectionMode() const
{
    if (lassoDraft)
        return lassoDraft->mode;
    return heldSelectionMode.value_or(selectionModeChoice);
}

void EditorSession::updateHeldSelectionKeys(bool add, bool subtract)
{
    if (add || subtract) {
        const SelectionMode wanted = subtract ? SelectionMode::Subtract : SelectionMode::Add;
        // Repeated key events with the same outcome stop here, so changed() fires only when the
        // override really changes.
        if (heldSelectionMode == wanted)
            return;
        heldSelectionMode = wanted;
        Q_EMIT changed();
    } else if (heldSelectionMode) {
        heldSelectionMode.reset();
        Q_EMIT changed();
    }
}

void EditorSession::beginLasso(QPointF point, SelectionMode mode)
{
    if ((tool != NavigationTool::marquee && tool != NavigationTool::lasso) || !canEditSelection()
        || selectionMoveOrigin || !isFinite(point))
        return;
    LassoDraft draft;
    draft.mode = mode;
    if (tool == NavigationTool::marquee) {
        // Marquee corners start on whole document units, while a lasso keeps the exact point. Only
        // a marquee sets the anchor, which dragMarquee requires.
        const QPointF start = rounded(point);
        draft.points = {start};
        draft.kind = marqueeKind;
        draft.anchor = start;
    } else {
        draft.points = {point};
        draft.kind = lassoKind;
    }
    lassoDraft = std::move(draft);
    Q_EMIT changed();
}

void EditorSession::dragMarquee(QPointF point, bool square, bool fromCenter)
{
    if (!lassoDraft || !lassoDraft->anchor || !isFinite(point)
        || (lassoDraft->kind != LassoKind::Rectangle && lassoDraft->kind != LassoKind::Ellipse))
        return;
    const QRectF r = DragBox::rect(*lassoDraft->anchor, point, square, fromCenter);
    // The corners replace the earlier points instead of adding to them. A dragged marquee
    // therefore has exactly four, which finishLasso relies on to recognise an ellipse.
    lassoDraft->points = {r.topLeft(), QPointF(r.x() + r.width(), r.y()),
                          QPointF(r.x() + r.width(), r.y() + r.height()), QPointF(r.x(), r.y() + r.height())};
    Q_EMIT changed();
}

void EditorSession::extendLasso(QPointF point)
{
    if (!lassoDraft || !isFinite(point))
        return;
    const QPointF last = lassoDraft->points.back();
    // Distance is measured from the last point kept, so a slow drag still adds up. After (10, 10),
    // the point (10.1, 10.2) is about 0.22 away and dropped, while (10.2, 10.2) is about 0.28 away
    // and kept.
    if (std::hypot(point.x() - last.x(), point.y() - last.y()) < 0.25)
        return;
    lassoDraft->points.push_back(point);
    Q_EMIT changed();
}

void EditorSession::moveLassoCursor(std::optional<QPointF> point)
{
    if (!lassoDraft)
        return;
    if (point && !isFinite(*point))
        return;
    lassoDraft->cursor = point;
    Q_EMIT changed();
}

void EditorSession::removeLastLassoPoint()
{
    if (!lassoDraft)
        return;
    lassoDraft->points.pop_back();
    // A draft must not outlive its last point, since extendLasso and finishLasso read back() and
    // front() without checking.
    if (lassoDraft->points.empty())
        lassoDraft.reset();
    Q_EMIT changed();
}

void EditorSession::cancelLasso()
{
    if (!lassoDraft)
        return;
    lassoDraft.reset();
    Q_EMIT changed();
}

void EditorSession::finishLasso()
{
    if (!lassoDraft)
        return;
    const LassoDraft draft = std::move(*lassoDraft);
    // Moving the value out leaves the optional engaged, so this reset is what ends the gesture,
    // before the selection is changed.
    lassoDraft.reset();

    QPainterPath path;
    // With winding fill, a loop that crosses itself in the same direction stays filled where it
    // overlaps; the default odd-even rule would leave a hole there.
    path.setFillRule(Qt::WindingFill);
    bool counts = false;
    // An ellipse that was clicked but never dragged has one point, so it takes the other branch
    // and fails the three-point test.
    if (draft.kind == LassoKind::Ellipse && draft.points.size() == 4) {
        double left = draft.points[0].x(), right = left, top = draft.points[0].y(), bottom = top;
        for (const QPointF &p : draft.points) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        path.addEllipse(QRectF(QPointF(left, top), QPointF(right, bottom)));
        counts = right > left && bottom > top;
    } else {
        path.moveTo(draft.points.front());
        for (size_t i = 1; i < draft.points.size(); ++i)
            path.lineTo(draft.points[i]);
        path.closeSubpath();
        const QRectF bounds = path.boundingRect();
        counts = draft.points.size() >= 3 && bounds.width() > 0 && bounds.height() > 0;
    }
    // A gesture without extent, such as a plain click, clears the selection in New mode and leaves
    // it alone in the other modes.
    if (counts)
        applySelection(path, draft.mode, gestureTitle(draft.kind));
    else if (draft.mode == SelectionMode::New)
        deselect();
    Q_EMIT changed();
}

void EditorSession::toggleMarqueeKind()
{
    // A draft carries its own copy of the kind, so it is dropped rather than finished as the old
    // shape.
    cancelLasso();
    marqueeKind = marqueeKind == LassoKind::Rectangle ? LassoKind::Ellipse : LassoKind::Rectangle;
    Q_EMIT changed();
}

void EditorSession::toggleLassoKind()
{
    cancelLasso();
    lassoKind = lassoKind == LassoKind::Freehand ? LassoKind::Polygonal : LassoKind::Freehand;
    Q_EMIT changed();
}

void EditorSession::pressMarqueeKey()
{
    selectTool(NavigationTool::marquee);
}

void EditorSession::pressLassoKey()
{
    selectTool(NavigationTool::lasso);
}

void EditorSession::pressWandKey()
{
    selectTool(NavigationTool::magic);
}

bool EditorSession::canMoveSelection(QPointF point) const
{
    return document && document->selection && !document->selection->isEmpty() && canEditSelection() && !lassoDraft
        && isFinite(point) && document->selection->path.contains(point);
}

// On success the edit stays open until endSelectionMove, so the two must be paired. The stored
// origin also marks the move as under way, which blocks a second move and beginLasso.
bool EditorSession::beginSelectionMove()
{
    if (selectionMoveOrigin || !document || !document->selection || document->selection->isEmpty()
        || !canEditSelection())
        return false;
    beginEdit(QStringLiteral("Move Selection"));
    selectionMoveOrigin = document->selection;
    return true;
}

void EditorSession::moveSelection(QSizeF offset)
{
    if (!selectionMoveOrigin || !document)
        return;
    if (!std::isfinite(offset.width()) || !std::isfinite(offset.height()))
        return;
    // The offset counts from the start of the move, not from the previous call. Starting from the
    // origin each time keeps rounding errors from piling up: offsets of 0.4 and then 0.8 give
    // shifts of 0 and then 1, where separate steps of 0.4 would each round to 0.
    DocumentSelection moved = *selectionMoveOrigin;
    moved.path.translate(std::round(offset.width()), std::round(offset.height()));
    document->selection = std::move(moved);
    Q_EMIT changed();
}

void EditorSession::endSelectionMove()
{
    if (!selectionMoveOrigin)
        return;
    selectionMoveOrigin.reset();
    endEdit();
}

// One nudge is a complete move with its own edit. It is ignored while a drag is under way, because
// beginSelectionMove then returns false.
void EditorSession::nudgeSelection(double dx, double dy)
{
    if (!beginSelectionMove())
        return;
    moveSelection(QSizeF(dx, dy));
    endSelectionMove();
}
