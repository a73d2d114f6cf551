// The marquee, lasso and magic wand's input: gestures that draw an outline, the click that runs
// the wand, dragging and nudging the selection outline, the autoscroll of a drag held beyond the
// view's edge, the keys of a gesture and the timer that makes the marching ants crawl.
#include "canvas/widgets/CanvasView.h"

#include "app/RunLogged.h"
#include "raster/Logging.h"
#include "session/EditorSession.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace {

// View pixels from an edge within which a drag scrolls the view.
constexpr double kAutoscrollMargin = 12;
// A press this close to a polygon's first point (view pixels) closes it.
constexpr double kCloseDistance = 8;

// The autoscroll deltas tested here are sums of steps that are exactly 0 or at least 2, so the
// tolerance only has to absorb rounding and cannot hide a real scroll.
bool nearZero(double value)
{
    return std::abs(value) <= 1e-12;
}

} // namespace

// Hands out the selection tools' handlers as member pointers. Press, move, release, double click
// and key go through thin wrappers that run the real work inside runLogged, while focusLost and
// blocksGestures point straight at their methods.
CanvasView::ToolInput CanvasView::selectionInput()
{
    ToolInput input;
    input.press = &CanvasView::selectionPress;
    input.move = &CanvasView::selectionMove;
    input.release = &CanvasView::selectionRelease;
    input.doubleClick = &CanvasView::selectionDoubleClick;
    input.key = &CanvasView::selectionToolKey;
    input.focusLost = &CanvasView::endSelectionGestures;
    input.blocksGestures = &CanvasView::selectionGestureUnderWay;
    return input;
}

void CanvasView::selectionPress(QPointF viewPoint, Qt::KeyboardModifiers modifiers, int /*clickCount*/)
{
    runLogged("a selection press", [&] { lassoMouseDown(viewPoint, modifiers); });
}

bool CanvasView::selectionMove(QPointF viewPoint, Qt::MouseButtons /*buttons*/, Qt::KeyboardModifiers modifiers)
{
    // Stays false unless moveSelectionTool gets as far as returning, so a move that breaks off
    // midway is reported as not consumed.
    bool consumed = false;
    runLogged("a selection move", [&] { consumed = moveSelectionTool(viewPoint, modifiers); });
    return consumed;
}

// Feeds the release point through the move path first, then ends the gesture, both within one
// logged step. A polygonal draft gets no such last move, because its points come from presses and
// it stays open after the button goes up.
bool CanvasView::selectionRelease(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    runLogged("a selection release", [&] {
        // The release point is the gesture's last point: moves just before it may have been
        // folded into it.
        if (movingSelection || (session.lassoDraft && session.lassoDraft->kind != LassoKind::Polygonal))
            moveSelectionTool(viewPoint, modifiers);
        releaseSelectionTool();
    });
    return false;
}

bool CanvasView::selectionDoubleClick(QPointF /*viewPoint*/, Qt::KeyboardModifiers /*modifiers*/)
{
    // Only a polygonal draft is closed by a double click. With any other draft, or none, the event
    // is returned as not handled.
    if (!session.lassoDraft || session.lassoDraft->kind != LassoKind::Polygonal)
        return false;
    runLogged("a selection double click", [&] {
        session.finishLasso();
        synchronizeDisplay();
        updateCursor();
    });
    return true;
}

bool CanvasView::selectionToolKey(const QKeyEvent &event, bool canvasFocused)
{
    if (!canvasFocused)
        return false;
    bool taken = false;
    runLogged("a selection key", [&] { taken = selectionKey(event); });
    return taken;
}

bool CanvasView::selectionGestureUnderWay() const
{
    // The two drag fields are optionals tested for presence, not value, so a drag pressed at
    // document point (0, 0) still counts. A polygonal draft keeps this true between its clicks,
    // while no button is down.
    return movingSelection || movingPixels || session.lassoDraft;
}

// Decides what a press starts, in strict order: a further point of an open polygon, a pixel move,
// an outline move, the wand, then a new draft. The first match returns, so moving a case changes
// which gesture wins.
void CanvasView::lassoMouseDown(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    if (!session.document)
        return;
    const QPointF at = documentPoint(viewPoint);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    marqueePoint.reset();
    // Shift at the press already chooses the selection mode, so it must not also constrain the
    // shape. It starts to do that only once dragMarqueeDraft has seen Shift released.
    marqueeSquareArmed = !shift;

    if (session.lassoDraft && session.lassoDraft->kind == LassoKind::Polygonal) {
        const std::vector<QPointF> &points = session.lassoDraft->points;
        // The distance is measured in view pixels, so the closing radius looks the same at every
        // zoom. With the first point at (100, 100), a press at (105, 106) is about 7.8 away and
        // closes, while (106, 106) is about 8.5 away and adds a point. The draft must already hold
        // a point, since front() is read before the size is checked.
        const QPointF first = overlay.documentToView().map(points.front());
        if (points.size() >= 3 && std::hypot(viewPoint.x() - first.x(), viewPoint.y() - first.y()) <= kCloseDistance)
            session.finishLasso();
        else
            session.extendLasso(at);
        synchronizeDisplay();
        return;
    }
    // Ctrl inside a movable selection always ends the press here, even when beginPixelMove
    // refuses, so a failed pixel move never turns into a new outline.
    if (modifiers.testFlag(Qt::ControlModifier) && session.canMoveSelection(at)) {
        if (session.beginPixelMove(alt))
            movingPixels = at;
        else
            qCWarning(lcApp) << "the selection holds no pixels to move";
        updateCursor();
        return;
    }
    const SelectionMode mode = session.selectionMode(shift, alt);
    // beginSelectionMove is called last because it starts the move, and so runs only when the mode
    // and the point allow one. If it refuses, the press goes on to the tool's own action below.
    if (mode == SelectionMode::New && session.canMoveSelection(at) && session.beginSelectionMove()) {
        movingSelection = at;
        updateCursor();
        return;
    }
    // The wand does its whole work on the press and leaves no draft or drag behind for later moves
    // to continue.
    if (session.tool == NavigationTool::magic) {
        if (session.wandMode == WandMode::Object)
            session.selectObject(at, mode, {});
        else
            session.magicWand(at, mode, {});
        return;
    }
    if (session.tool == NavigationTool::marquee)
        session.beginLasso(snappedCorner(at, modifiers), mode);
    else
        session.beginLasso(at, mode);
    synchronizeDisplay();
}

// Carries on whatever gesture is under way and returns whether the move was used. Both drags are
// checked before the tool is, so a drag already begun goes on even if the current tool is no
// longer a selection tool.
bool CanvasView::moveSelectionTool(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    if (movingPixels && session.document) {
        const QPointF at = documentPoint(viewPoint);
        // The offset is the whole distance from the press, not the step since the last move,
        // because movingPixels keeps the press point until the drag ends.
        double dx = at.x() - movingPixels->x();
        double dy = at.y() - movingPixels->y();
        if (shift) {
            // The larger axis wins and a tie goes to the horizontal: (30, -12) becomes (30, 0),
            // and (5, 5) becomes (5, 0).
            if (std::abs(dx) >= std::abs(dy))
                dy = 0;
            else
                dx = 0;
        }
        session.movePixels(QSizeF(dx, dy));
        updateCursor();
        synchronizeDisplay();
        return true;
    }
    if (movingSelection) {
        dragSelection(viewPoint, modifiers);
        updateMarqueeAutoscroll(viewPoint);
        updateCursor();
        synchronizeDisplay();
        return true;
    }
    if (!isSelectionTool(session.tool) || !session.document)
        return false;
    const QPointF at = documentPoint(viewPoint);
    if (session.lassoDraft && session.lassoDraft->kind == LassoKind::Freehand) {
        session.extendLasso(at);
        synchronizeDisplay();
        return true;
    }
    if (session.lassoDraft
        && (session.lassoDraft->kind == LassoKind::Rectangle || session.lassoDraft->kind == LassoKind::Ellipse)) {
        dragMarqueeDraft(at, modifiers);
        updateMarqueeAutoscroll(viewPoint);
        synchronizeDisplay();
        return true;
    }
    // Reached only without a drag and without a freehand or marquee draft, so the modifiers of
    // those gestures do not change the held selection keys midway.
    session.updateHeldSelectionKeys(shift, alt);
    updateCursor();
    if (session.lassoDraft && session.lassoDraft->kind == LassoKind::Polygonal)
        session.moveLassoCursor(at);
    synchronizeDisplay();
    return true;
}

// Moves the outline by its total offset from the press. The autoscroll timer calls this too, with
// an unchanged view point, and the outline still advances because the document point is worked out
// afresh each time.
void CanvasView::dragSelection(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    if (!movingSelection || !session.document)
        return;
    const QPointF at = documentPoint(viewPoint);
    double dx = at.x() - movingSelection->x();
    double dy = at.y() - movingSelection->y();
    // Shift keeps the dominant axis only, and only that axis may snap.
    bool snapX = true;
    // Snapping is switched off on the axis Shift has zeroed, since a nearby guide could otherwise
    // pull the outline off its straight path.
    bool snapY = true;
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        if (std::abs(dx) >= std::abs(dy)) {
            dy = 0;
            snapY = false;
        } else {
            dx = 0;
            snapX = false;
        }
    }
    QSizeF offset(dx, dy);
    // Ctrl turns snapping off, and the guides left by an earlier snapped move must be cleared, or
    // they would stay in the session.
    if (modifiers.testFlag(Qt::ControlModifier))
        session.snapGuides.clear();
    else
        offset = session.snappedSelectionOffset(offset, snapThreshold(), snapX, snapY);
    session.moveSelection(offset);
}

// The parameter hides the method of the same name in here, so the caller must pass a point already
// converted to document coordinates.
QPointF CanvasView::snappedCorner(QPointF documentPoint, Qt::KeyboardModifiers modifiers)
{
    if (modifiers.testFlag(Qt::ControlModifier)) {
        session.snapGuides.clear();
        return documentPoint;
    }
    return session.snappedPoint(documentPoint, snapThreshold());
}

void CanvasView::dragMarqueeDraft(QPointF documentPoint, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // Releasing Shift once arms the constraint for the rest of the gesture. Press with Shift,
    // drag, let go, press Shift again: the flag passed on is false, false, then true.
    if (!shift)
        marqueeSquareArmed = true;
    // Keeps the raw point, before any snapping.
    marqueePoint = documentPoint;
    session.dragMarquee(snappedCorner(documentPoint, modifiers), shift && marqueeSquareArmed, false);
}

// Ends the gesture in the order scroll, pixels, outline, draft. The autoscroll stops first so that
// no later tick works on a gesture that is already closed.
void CanvasView::releaseSelectionTool()
{
    stopMarqueeAutoscroll();
    if (movingPixels) {
        movingPixels.reset();
        session.finishPixelMove({});
    }
    if (movingSelection) {
        // Copied before the reset, because a click that did not move the outline still needs the
        // press point below.
        const QPointF pressPoint = *movingSelection;
        movingSelection.reset();
        // Compared while the move is still open, against the selection it began with. This tests
        // the outline and not the pointer, so a drag that comes back to its start also counts as a
        // click.
        const bool unmoved = session.selection() == session.selectionMoveOrigin;
        session.endSelectionMove();
        if (unmoved) {
            // A click inside the selection: the wand selects anew there, other tools deselect.
            if (session.tool == NavigationTool::magic) {
                if (session.wandMode == WandMode::Object)
                    session.selectObject(pressPoint, SelectionMode::New, {});
                else
                    session.magicWand(pressPoint, SelectionMode::New, {});
            } else {
                session.deselect();
            }
        }
        synchronizeDisplay();
        updateCursor();
        return;
    }
    // A polygonal draft survives the release and is finished by a press near its first point, a
    // double click or Enter.
    if (isSelectionTool(session.tool) && session.lassoDraft && session.lassoDraft->kind != LassoKind::Polygonal) {
        session.finishLasso();
        synchronizeDisplay();
        updateCursor();
    }
}

// Unlike a release, losing focus cancels a draft or a pixel move instead of finishing it. An
// outline move is simply ended, without the deselect or new wand selection that an unmoved click
// brings, and a polygonal draft stays open.
void CanvasView::endSelectionGestures()
{
    stopMarqueeAutoscroll();
    if (session.lassoDraft && session.lassoDraft->kind != LassoKind::Polygonal)
        session.cancelLasso();
    if (movingSelection) {
        movingSelection.reset();
        session.endSelectionMove();
    }
    if (movingPixels) {
        movingPixels.reset();
        session.cancelPixelMove();
    }
    synchronizeDisplay();
}

bool CanvasView::selectionKey(const QKeyEvent &event)
{
    const int key = event.key();
    // An open draft claims the keyboard first: keys it does not know return false here and never
    // reach the nudge or tool keys below.
    if (session.lassoDraft) {
        switch (key) {
        case Qt::Key_Escape:
            session.cancelLasso();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            session.finishLasso();
            break;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            session.removeLastLassoPoint();
            break;
        default:
            return false;
        }
        synchronizeDisplay();
        updateCursor();
        return true;
    }
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool blocked = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    const std::optional<DocumentSelection> shown = session.selection();
    // Arrows nudge only with a selection tool and a selection that is not empty. Otherwise they
    // fall through and are returned as not handled.
    if (arrow && isSelectionTool(session.tool) && shown && !shown->isEmpty()) {
        if (blocked)
            return false;
        // Document y grows downward, so Up is negative: Shift+Up gives (0, -10) and a plain Right
        // gives (1, 0).
        const double step = modifiers.testFlag(Qt::ShiftModifier) ? 10 : 1;
        const double dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
        const double dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0;
        session.nudgeSelection(dx, dy);
        return true;
    }
    if (blocked)
        return false;
    if (key != Qt::Key_M && key != Qt::Key_W && key != Qt::Key_L)
        return false;
    // The repeats of a held key are swallowed but still reported as taken, so holding M, W or L
    // acts once.
    if (event.isAutoRepeat())
        return true;
    if (key == Qt::Key_M)
        session.pressMarqueeKey();
    else if (key == Qt::Key_W)
        session.pressWandKey();
    else
        session.pressLassoKey();
    updateCursor();
    return true;
}

QCursor CanvasView::lassoCursor(Qt::KeyboardModifiers modifiers, std::optional<QPointF> pointerPoint) const
{
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    // The mode comes from the session, so the cursor's mode mark follows the held keys as the
    // session reads them.
    const SelectionMode mode =
        session.lassoCursorMode(modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::AltModifier));
    const double ratio = fractionalRatio();
    // Mirrors the order of a press: over a movable selection the cursor shows the drag that would
    // start there, and Ctrl turns it into the pixel drag whatever the mode is.
    if ((mode == SelectionMode::New || control) && session.document && pointerPoint
        && session.canMoveSelection(documentPoint(*pointerPoint)))
        return control ? pixelDragCursor(modifiers.testFlag(Qt::AltModifier), ratio) : moveSelectionCursor(ratio);
    const auto icon = [](LassoKind kind) {
        switch (kind) {
        case LassoKind::Polygonal:
            return SelectionIcon::polygonalLasso;
        case LassoKind::Rectangle:
            return SelectionIcon::rectangularMarquee;
        case LassoKind::Ellipse:
            return SelectionIcon::ellipticalMarquee;
        default:
            return SelectionIcon::freehandLasso;
        }
    };
    switch (session.tool) {
    case NavigationTool::marquee:
        return selectionCursor(icon(session.marqueeKind), mode, ratio);
    case NavigationTool::lasso:
        return selectionCursor(icon(session.lassoKind), mode, ratio);
    case NavigationTool::magic:
        if (session.wandMode == WandMode::Object)
            return selectionCursor(SelectionIcon::objectSelection, mode, ratio);
        return wandCursor(mode, ratio);
    default:
        return QCursor(Qt::CrossCursor);
    }
}

QSizeF CanvasView::marqueeAutoscrollDelta(QPointF p) const
{
    const double w = width();
    const double h = height();
    // Speed grows with the depth e past the margin: 2 as soon as the margin is crossed, 6 at e =
    // 10, and capped at 40 from e = 95. At or inside the margin line it is 0.
    const auto step = [](double e) { return e > 0 ? std::min(2 + 0.4 * e, 40.0) : 0.0; };
    // Near the left edge the result is positive and near the right edge negative, so the content
    // moves toward the pointer's opposite side. With a width of 800, x = 2 gives +6 and x = 798
    // gives -6.
    const double dx = step(kAutoscrollMargin - p.x()) - step(p.x() - (w - kAutoscrollMargin));
    const double dy = step(kAutoscrollMargin - p.y()) - step(p.y() - (h - kAutoscrollMargin));
    return QSizeF(dx, dy);
}

void CanvasView::updateMarqueeAutoscroll(QPointF viewPoint)
{
    autoscrollPoint = viewPoint;
    const QSizeF delta = marqueeAutoscrollDelta(viewPoint);
    // A running timer is not started again, since that would restart its interval and steady mouse
    // moves could hold off the next tick.
    if (nearZero(delta.width()) && nearZero(delta.height()))
        stopMarqueeAutoscroll();
    else if (!marqueeTimer.isActive())
        marqueeTimer.start();
}

// One timer tick of a drag held at the edge, when no mouse event arrives. It checks everything
// anew because the gesture, the document or the view's size may have changed since the timer was
// started.
void CanvasView::stepMarqueeAutoscroll()
{
    runLogged("the selection autoscroll", [&] {
        const bool marquee = session.lassoDraft
            && (session.lassoDraft->kind == LassoKind::Rectangle || session.lassoDraft->kind == LassoKind::Ellipse);
        if (!autoscrollPoint || !session.document || !(movingSelection || marquee)) {
            stopMarqueeAutoscroll();
            return;
        }
        const QSizeF delta = marqueeAutoscrollDelta(*autoscrollPoint);
        if (nearZero(delta.width()) && nearZero(delta.height())) {
            stopMarqueeAutoscroll();
            return;
        }
        // The view must scroll before the drag is recomputed, so that the same view point lands on
        // a new document point and the outline or marquee grows with the scroll.
        session.viewport.translate(delta);
        // A tick carries no event, so the modifiers are rebuilt from the view's own held-key
        // fields.
        Qt::KeyboardModifiers held;
        held.setFlag(Qt::ShiftModifier, shiftHeld);
        held.setFlag(Qt::ControlModifier, controlHeld);
        held.setFlag(Qt::AltModifier, altHeld);
        if (movingSelection)
            dragSelection(*autoscrollPoint, held);
        else
            dragMarqueeDraft(documentPoint(*autoscrollPoint), held);
        Q_EMIT session.changed();
        synchronizeDisplay();
    });
}

void CanvasView::stopMarqueeAutoscroll()
{
    // The point goes with the timer: a leftover one would let a late tick scroll toward an old
    // position.
    marqueeTimer.stop();
    autoscrollPoint.reset();
}

void CanvasView::updateAntsTimer()
{
    const std::optional<DocumentSelection> shown = session.displayedSelection();
    if (shown && !shown->isEmpty() && isVisible()) {
        // Starting a running timer again would restart its interval and make the ants stutter
        // whenever the display is refreshed.
        if (!antsTimer.isActive())
            antsTimer.start();
    } else {
        antsTimer.stop();
    }
}

void CanvasView::stepAnts()
{
    // Ticks are dropped while the last step is still marked pending, so steps do not pile up when
    // painting falls behind.
    if (antsStepPending)
        return;
    // The phase wraps within 0 to 8, so 7 is followed by 0.
    overlay.antsPhase = std::fmod(overlay.antsPhase + 1, 8);
    antsStepPending = true;
    update(overlay.selectionRect(rect()));
}

QRect CanvasView::lassoDraftRect() const
{
    if (!session.lassoDraft || !session.document)
        return QRect();
    // The bounds are taken in view pixels, widened, and rounded outward before clipping, so no
    // partly covered pixel is missed: a left edge at 10.2 becomes 4.2 and then 4.
    const QRectF bounds =
        TransformOverlay::lassoDraftPath(*session.lassoDraft, overlay.documentToView()).boundingRect();
    // Room for the draft's pens and the polygon's first-point marker.
    return bounds.adjusted(-6, -6, 6, 6).toAlignedRect().intersected(rect());
}

void CanvasView::synchronizeSelectionDisplay()
{
    const std::optional<DocumentSelection> shown = session.displayedSelection();
    const QRect selectionArea = overlay.selectionRect(rect());
    // The area is compared as well as the selection, because scrolling or zooming moves the
    // outline on screen without changing the selection itself.
    if (shown != lastShownSelection || selectionArea != lastSelectionRect) {
        // Repaints the old and new areas together, since the old outline has to be erased where
        // the new one no longer covers it.
        update(lastSelectionRect.united(selectionArea));
        lastShownSelection = shown;
        lastSelectionRect = selectionArea;
    }
    const QRect draftArea = lassoDraftRect();
    if (session.lassoDraft != lastShownDraft || draftArea != lastDraftRect) {
        update(lastDraftRect.united(draftArea));
        lastShownDraft = session.lassoDraft;
        lastDraftRect = draftArea;
    }
}
