// The move and transform tool: picking the layer a press acts on, grabbing the frame's handles,
// edges and knob, turning the drag into a pending placement with snapping and the modifiers, and
// committing or cancelling the edit. The frame itself comes from the overlay.
#include "canvas/widgets/CanvasView.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace {

// Guides are grabbed within this many view pixels.
constexpr double kGuideHitViewPixels = 5;

} // namespace

// Hands the shared input code this tool's handlers as member pointers. Losing the focus cancels a
// drag rather than committing it, and `blocksGestures` holds for as long as `transformDrag` is
// set.
CanvasView::ToolInput CanvasView::moveInput()
{
    ToolInput input;
    input.press = &CanvasView::movePress;
    input.move = &CanvasView::moveMove;
    input.release = &CanvasView::moveRelease;
    input.doubleClick = &CanvasView::moveDoubleClick;
    input.key = &CanvasView::moveKey;
    input.focusLost = &CanvasView::cancelTransformDrag;
    input.blocksGestures = &CanvasView::transformDragUnderWay;
    return input;
}

bool CanvasView::transformDragUnderWay() const
{
    return transformDrag.has_value();
}

// Decides which layer a press at the point would act on, and whether the press must select it
// first. It changes nothing, so the hover cursor can ask the same question as the press itself.
std::optional<CanvasView::TransformPress> CanvasView::transformPressLayer(QPointF documentPoint,
                                                                          Qt::KeyboardModifiers modifiers) const
{
    const std::optional<CanvasDocument> &document = session.document;
    // An open edit lets presses through even when layers cannot be edited, and it rules out
    // switching to another layer: each branch that selects requires `!pending`.
    const bool pending = session.transformEdit.has_value();
    if (!document || !(session.canEditLayers() || pending))
        return std::nullopt;
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // Control inverts auto-select for this press: with the setting on and Control held `pick` is
    // false, with the setting off and Control held it is true.
    const bool pick = session.transformAutoSelect != control;

    LayerList render;
    try {
        render = document->renderLayers();
    } catch (const std::logic_error &) {
        // A document that repeats a layer id draws nothing: nothing lies under the pointer.
    }
    // The topmost visible layer with pixels under the point, and its place in the render order.
    std::optional<QUuid> hit;
    std::optional<size_t> hitIndex;
    // The render order runs from bottom to top, so the walk starts at the end and the first match
    // is the topmost one. Testing `i-- > 0` stops at zero without wrapping the unsigned index.
    for (size_t i = render.size(); i-- > 0;) {
        const ImageLayer &layer = render[i];
        if (layer.image && session.displayedTransform(layer).contains(documentPoint)) {
            hit = layer.id;
            hitIndex = i;
            break;
        }
    }
    // Stays empty when the active layer is a group, has no image or is hidden. `activeStep`
    // dereferences both this id and the active layer, so it may be called only when this is set.
    std::optional<QUuid> active;
    if (const LayerHandle layer = session.activeLayer();
        layer && layer->image && !layer->isGroup && session.effectivelyVisible(*layer))
        active = layer->id;

    const auto selects = [](const QUuid &id) { return TransformPress{id, true}; };
    const auto keeps = [](const QUuid &id) { return TransformPress{id, false}; };

    // Control with Shift, or Control while auto-select is off, takes the topmost layer outright,
    // even one lying below the active layer. With auto-select on, Control and Shift leave `pick`
    // false, so no later branch would select anything.
    if (control && (shift || !session.transformAutoSelect) && !pending && hit)
        return selects(*hit);

    // The choice while a drawable layer is active: inside its box only a layer higher in the
    // render order takes the press from it; outside, any layer hit does.
    const auto activeStep = [&]() -> std::optional<TransformPress> {
        const LayerHandle layer = session.activeLayer();
        const LayerTransform box = session.editedTransform(*layer);
        if (box.contains(documentPoint)) {
            if (pick && !pending && hit) {
                std::optional<size_t> activeIndex;
                for (size_t i = 0; i < render.size(); ++i) {
                    if (render[i].id == *active) {
                        activeIndex = i;
                        break;
                    }
                }
                // With the active layer at index 2, a hit at index 4 is selected, while a hit at
                // index 2 is the active layer itself and is kept.
                if (activeIndex && *hitIndex > *activeIndex)
                    return selects(*hit);
            }
            return keeps(*active);
        }
        if (pick && !pending && hit)
            return selects(*hit);
        // A press that picks nothing still moves the active layer, so it can be dragged from
        // outside its own box.
        return keeps(*active);
    };

    // Several layers moved as one: a press in their common box keeps the selection as it is,
    // whatever layer lies on top there. Only a picking press outside the box can fall on a single
    // layer.
    if (session.transformsAsGroup() && session.activeLayerID) {
        const std::optional<LayerTransform> box
            = pending ? std::optional<LayerTransform>(session.transformEdit->box) : session.groupTransformBox();
        if (box && box->contains(documentPoint))
            return keeps(*session.activeLayerID);
        if (!pick || pending || !hit)
            return keeps(*session.activeLayerID);
        if (active)
            return activeStep();
        return selects(*hit);
    }
    if (active)
        return activeStep();
    if (pick && !pending && hit)
        return selects(*hit);
    return std::nullopt;
}

bool CanvasView::pressMovesLayer(QPointF viewPoint, Qt::KeyboardModifiers modifiers) const
{
    if (!session.document)
        return false;
    return transformPressLayer(documentPoint(viewPoint), modifiers).has_value();
}

void CanvasView::movePress(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount)
{
    Q_UNUSED(clickCount); // live text opens on the double click (moveDoubleClick)
    runLogged("a transform press", [&] { beginTransformDrag(point, modifiers); });
}

// Starts a drag in a fixed order: what was grabbed, the selection, the edit, a switch to distort,
// and only then `transformDrag`. The early returns thus leave no new drag behind for `moveMove` to
// continue.
void CanvasView::beginTransformDrag(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    if (!session.document || !(session.canEditLayers() || session.transformEdit))
        return;
    const QPointF d = documentPoint(viewPoint);
    // Read before the selection or the edit changes, so the hit is tested against the frame as it
    // stood at the press. The frame goes before the layers: a handle lying over another layer is
    // still grabbed.
    const std::optional<TransformOverlayGeometry> frame = overlay.geometry();
    std::optional<TransformOverlayHit> frameHit;
    if (frame)
        frameHit = frame->hit(viewPoint);

    int kind = TransformDrag::move;
    int handle = 0;
    if (frameHit) {
        kind = frameHit->kind;
        handle = frameHit->handle;
        duplicateOnDrag = false;
    } else {
        const std::optional<TransformPress> press = transformPressLayer(d, modifiers);
        if (!press)
            return;
        if (press->selects) {
            if (modifiers.testFlag(Qt::ShiftModifier) && modifiers.testFlag(Qt::ControlModifier))
                session.extendSelection(press->layerID);
            else
                session.selectLayer(press->layerID);
        }
        // Only noted here; the copy is made by the first `dragTransform`. An Alt click without
        // movement therefore duplicates nothing.
        duplicateOnDrag = modifiers.testFlag(Qt::AltModifier);
    }

    // An edit marked `fromFields` is committed before the drag, so the drag does not go on inside
    // it. Any other open edit is continued.
    if (session.transformEdit && session.transformEdit->fromFields)
        session.commitTransform();
    if (!session.transformEdit)
        session.beginTransform(false, false);
    // `beginTransform` may leave no edit open; the press then ends here, and the duplicate mark
    // must not survive into a later drag.
    if (!session.transformEdit) {
        duplicateOnDrag = false;
        return;
    }
    // A handle distorts instead of resizing when Control is held or the edit already has corners.
    // If `beginDistort` yields no corners, the drag stays a resize.
    if (kind == TransformDrag::resize
        && (modifiers.testFlag(Qt::ControlModifier) || session.transformEdit->corners)) {
        session.beginDistort();
        if (session.transformEdit && session.transformEdit->corners)
            kind = TransformDrag::distort;
    }
    // Checked again because the distort step may have closed the edit, which is dereferenced
    // below.
    if (!session.transformEdit) {
        duplicateOnDrag = false;
        return;
    }
    // The state at the press. Each move is worked out from it rather than from the previous move,
    // so rounding does not add up, and `cancelTransformDrag` goes back to it.
    TransformDrag drag;
    drag.start = session.transformEdit->box;
    drag.press = d;
    drag.kind = kind;
    drag.handle = handle;
    drag.startCorners = session.transformEdit->corners;
    transformDrag = drag;

    const double ratio = fractionalRatio();
    switch (kind) {
    case TransformDrag::resize:
        dragCursor = QCursor(frame ? frame->resizeCursor(handle) : Qt::SizeAllCursor);
        break;
    case TransformDrag::rotate:
        dragCursor = rotationCursor(ratio);
        break;
    case TransformDrag::distort:
        dragCursor = distortCursor(ratio);
        break;
    default:
        dragCursor = duplicateOnDrag ? duplicateCursor(ratio) : moveCursor(ratio);
        break;
    }
    updateCursor();
    synchronizeDisplay();
}

// Without a drag or with the left button up the move is left unhandled, by returning false.
bool CanvasView::moveMove(QPointF point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    if (!transformDrag)
        return false;
    if (!buttons.testFlag(Qt::LeftButton))
        return false;
    runLogged("a transform drag", [&] { dragTransform(point, modifiers); });
    return true;
}

void CanvasView::dragTransform(QPointF viewPoint, Qt::KeyboardModifiers modifiers)
{
    if (!transformDrag || !session.document)
        return;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const QPointF d = documentPoint(viewPoint);
    // Cleared before the call, so one drag begins at most one duplicate. This comes before
    // `moving` is collected, which then names the layers of the edit as it is after duplicating.
    if (duplicateOnDrag) {
        duplicateOnDrag = false;
        session.beginDuplicateTransform();
    }
    // A drag that yields corners ends here: they are previewed as they are, with neither snapping
    // nor rounding.
    if (const std::optional<std::array<QPointF, 4>> corners = transformDrag->corners(d, shift)) {
        session.previewCorners(*corners);
        synchronizeDisplay();
        return;
    }
    QSet<QUuid> moving;
    if (const std::optional<TransformEdit> &edit = session.transformEdit) {
        if (edit->group) {
            for (auto member = edit->group->members.cbegin(); member != edit->group->members.cend(); ++member)
                moving.insert(member.key());
        } else {
            moving.insert(edit->layerID);
        }
    }
    const double threshold = snapThreshold();
    const bool locks = session.locksTransformRatio;
    const TransformDrag drag = *transformDrag;
    QPointF point = d;
    // A resize snaps the pointer before the placement is computed, a move snaps the finished
    // placement further down. Control turns both off.
    if (drag.kind == TransformDrag::resize && !control) {
        // Shift flips the ratio lock: `locks != shift` is true for a locked ratio without Shift or
        // a free one with it. The callback gives the snapping the box that a candidate point would
        // produce.
        point = session.snappedResizePoint(d, drag, locks != shift, moving, threshold,
                                           [&](QPointF p) { return drag.updated(p, locks, shift, alt); });
    }
    LayerTransform placement = drag.updated(point, locks, shift, alt).rounded();
    if (drag.kind == TransformDrag::move && !control && session.transformEdit)
        placement = session.snappedMove(placement, moving, threshold);
    // With Control held neither snapping call runs, so lines shown by an earlier move would
    // otherwise stay.
    if (control)
        session.snapGuides.clear();
    session.previewTransform(placement);
    synchronizeDisplay();
}

// The release point is not applied: the edit keeps the placement last previewed by a move.
bool CanvasView::moveRelease(QPointF point, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(point);
    Q_UNUSED(modifiers);
    if (!transformDrag)
        return false;
    runLogged("the end of a transform drag", [&] { endTransformDrag(); });
    return false; // the common end clears the snap lines and brings the display up to date
}

void CanvasView::endTransformDrag()
{
    duplicateOnDrag = false;
    transformDrag.reset();
    dragCursor.reset();
    // An explicit edit stays open for further drags until Enter or Escape; one opened by the press
    // itself is committed with the drag.
    if (session.transformEdit && !session.transformEdit->isExplicit)
        session.commitTransform();
    updateCursor();
}

// Undoes the drag under way, not the whole of an explicit edit: that one returns to its placement
// at the press and stays open, while an edit that is not explicit is cancelled.
void CanvasView::cancelTransformDrag()
{
    if (!transformDrag)
        return;
    runLogged("a transform drag's cancellation", [&] {
        duplicateOnDrag = false;
        const TransformDrag drag = *transformDrag;
        session.previewTransform(drag.start);
        // A distort drag leaves the corners it moved unless they are put back too.
        if (drag.startCorners && session.transformEdit && session.transformEdit->corners)
            session.previewCorners(*drag.startCorners);
        if (session.transformEdit && !session.transformEdit->isExplicit)
            session.cancelTransform();
    });
    transformDrag.reset();
    dragCursor.reset();
    session.snapGuides.clear();
    updateCursor();
    synchronizeDisplay();
}

bool CanvasView::moveDoubleClick(QPointF point, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(modifiers);
    bool opened = false;
    runLogged("a double click with the move tool", [&] { opened = beginLiveTextEdit(point); });
    return opened;
}

// Enter commits and Escape cancels, but only while an edit is open; otherwise the key is left
// unhandled.
bool CanvasView::moveKey(const QKeyEvent &event, bool canvasFocused)
{
    Q_UNUSED(canvasFocused);
    const int key = event.key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if ((!enter && key != Qt::Key_Escape) || !session.transformEdit)
        return false;
    // Ends a drag still under way along with the edit, so that further moves with the button down
    // do nothing.
    transformDrag.reset();
    duplicateOnDrag = false;
    dragCursor.reset();
    if (enter)
        session.commitTransform();
    else
        session.cancelTransform();
    updateCursor();
    return true;
}

// The cursor for a hover, tested in the order a press takes: a running drag's own cursor first,
// then the frame, the guides and the layers.
QCursor CanvasView::transformCursor(QPointF viewPoint, Qt::KeyboardModifiers modifiers) const
{
    if (dragCursor)
        return *dragCursor;
    if (spaceHeld)
        return Qt::OpenHandCursor;
    if (session.isProjectBusy || session.isImporting)
        return Qt::ArrowCursor;
    const double ratio = fractionalRatio();
    if (const std::optional<TransformOverlayGeometry> frame = overlay.geometry()) {
        if (const std::optional<TransformOverlayHit> hit = frame->hit(viewPoint)) {
            if (hit->kind == TransformDrag::rotate)
                return rotationCursor(ratio);
            // The same condition by which `beginTransformDrag` tries to turn a handle drag into a
            // distort.
            if ((session.transformEdit && session.transformEdit->corners) || modifiers.testFlag(Qt::ControlModifier))
                return distortCursor(ratio);
            return QCursor(frame->resizeCursor(hit->handle));
        }
    }
    // Tested after the frame, so a handle lying over a guide shows its own cursor. A vertical
    // guide moves sideways, hence the horizontal arrows.
    if (const std::optional<CanvasGuide> guide = session.hitGuide(viewPoint, kGuideHitViewPixels))
        return guide->axis == CanvasGuide::vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor;
    // Passes the modifiers on, so holding Control changes the cursor just as it changes what the
    // press would pick.
    if (!pressMovesLayer(viewPoint, modifiers))
        return Qt::ArrowCursor;
    return modifiers.testFlag(Qt::AltModifier) ? duplicateCursor(ratio) : moveCursor(ratio);
}
