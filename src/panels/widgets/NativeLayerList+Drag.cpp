// Layer drag and drop: the payload of a row drag, where a drop lands, the indicator, the drop as
// one edit, autoscrolling near the edges and the pointer over rows.
#include "panels/widgets/NativeLayerList.h"
#include "canvas/widgets/CanvasView.h"

#include "session/EditorSession.h"
#include "document/UuidString.h"
#include "panels/GuardedCall.h"
#include "panels/LayerRowPayload.h"
#include "panels/widgets/LayerCell.h"
#include "panels/widgets/LayerColumn.h"
#include "panels/widgets/LayerThumbnailButton.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <cmath>

// The formats tell the drags apart: dropTarget and acceptDrop look for an effect first, then a
// mask, then layer rows. The source type travels beside the row payload and holds the token of the
// list the drag began in.
const QString NativeLayerList::sourceType = QStringLiteral("com.tavrisk.layer-list");
const QString NativeLayerList::maskType = QStringLiteral("com.tavrisk.layer-mask");
const QString NativeLayerList::effectType = QStringLiteral("com.tavrisk.layer-effect");

// Both drag starts run through this variable, so another runner can stand in for drag.exec, which
// blocks until the drag has ended.
NativeLayerList::DragRunner NativeLayerList::dragRunner = [](QDrag &drag, Qt::DropActions supported,
                                                             Qt::DropAction defaultAction) {
    return drag.exec(supported, defaultAction);
};

// Dragging a selected row takes the whole selection along; dragging an unselected one takes that
// row alone and leaves the selection as it is. The ids are collected by walking the rows, so they
// come in row order whatever order they were selected in: with A and C selected, a drag begun on C
// carries A, C.
std::unique_ptr<QMimeData> NativeLayerList::dragData(const LayerCell &cell) const
{
    const QUuid &id = cell.layerIdentifier();
    std::vector<QUuid> ids;
    if (session.selectedLayerIDs.contains(id)) {
        for (const Row &row : rows) {
            if (session.selectedLayerIDs.contains(row.id))
                ids.push_back(row.id);
        }
    } else {
        ids.push_back(id);
    }
    auto data = std::make_unique<QMimeData>();
    data->setData(LayerRowPayload::layerType, LayerRowPayload::encode(ids));
    data->setData(sourceType, sourceToken.toUtf8());
    return data;
}

void NativeLayerList::startDrag(LayerCell &cell, Qt::KeyboardModifiers modifiers)
{
    if (!session.canEditLayers())
        return;
    // Held in a QPointer because the drag may already be gone when the runner returns; the guard
    // below deletes it only if it still exists.
    QPointer<QDrag> drag = new QDrag(this);
    // The drag takes ownership of the mime data, hence the release().
    drag->setMimeData(dragData(cell).release());
    drag->setPixmap(cell.grab());
    // Alt duplicates, but not together with Ctrl. The choice reaches the drop through the
    // supported actions: copy alone means duplicate, copy and move together mean move. dropTarget
    // reads it from there and does not look at the keys again.
    const bool duplicates = (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier);
    if (duplicates)
        drag->setDragCursor(CanvasView::duplicateCursor(devicePixelRatioF()).pixmap(), Qt::CopyAction);

    // The drop may end in this very cell's row (a move rebuilds the rows): the cell must outlive
    // the drag, whose run began in one of its own mouse handlers.
    dragSource = &cell;
    // Runs however the drag ends. Cells retired while it ran are deleted only now, through
    // deleteLater, since one of their mouse handlers may still be on the call stack; the update is
    // scheduled after dragSource is cleared.
    const auto settle = qScopeGuard([this, &drag] {
        dragSource = nullptr;
        for (const QPointer<LayerCell> &retired : retiredDuringDrag) {
            if (retired)
                retired->deleteLater();
        }
        retiredDuringDrag.clear();
        if (drag)
            drag->deleteLater();
        scheduleUpdate();
    });
    if (duplicates)
        dragRunner(*drag, Qt::CopyAction, Qt::CopyAction);
    else
        dragRunner(*drag, Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

// A mask drag carries the id of the layer that owns the mask, as UTF-8 text, and offers copy
// alone. dropTarget parses the id back and asks the session whether that mask may be copied onto
// the row under the pointer.
void NativeLayerList::startMaskDrag(LayerThumbnailButton &button)
{
    auto *data = new QMimeData;
    data->setData(maskType, uuidString(button.layer()).toUtf8());
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(button.grab());
    const auto settle = qScopeGuard([&drag] {
        if (drag)
            drag->deleteLater();
    });
    dragRunner(*drag, Qt::CopyAction, Qt::CopyAction);
}

// Turns the payload into the layers a drop has to place: known rows, each once, in row order,
// without those that travel inside a dragged folder. With a folder F and its child L both dragged,
// the result is F alone. It also fills dragCache, which dropTarget relies on right after the call.
std::vector<QUuid> NativeLayerList::draggedLayers(const QMimeData &data) const
{
    const QByteArray entry = data.data(LayerRowPayload::layerType);
    // The pointer's moves ask for the same payload again and again. The answer holds as long as
    // both the list's revision and the payload bytes are unchanged.
    if (dragCache && dragCache->revision == revision && dragCache->entry == entry)
        return dragCache->dragged;

    // Only rows of this list count; each once, in row order.
    std::vector<int> dragged;
    QSet<QUuid> ids;
    for (const QUuid &id : LayerRowPayload::layerIDs(entry)) {
        const int row = rowOf(id);
        if (row >= 0 && !ids.contains(id)) {
            ids.insert(id);
            dragged.push_back(row);
        }
    }
    std::sort(dragged.begin(), dragged.end());

    // A layer inside a dragged folder travels with the folder. The folders around a row are
    // rows themselves (their content would not be shown otherwise).
    std::vector<QUuid> result;
    result.reserve(dragged.size());
    for (const int row : dragged) {
        bool covered = false;
        std::optional<QUuid> parent = rows[size_t(row)].parentID;
        // Climbs from folder to folder until a dragged one is found, the top level is reached or a
        // parent has no row. The level limit ends the climb even if the parents formed a loop.
        for (int level = 0; parent && level <= LayerHierarchy::listedLevels; ++level) {
            if (ids.contains(*parent)) {
                covered = true;
                break;
            }
            const int up = rowOf(parent);
            if (up < 0)
                break;
            parent = rows[size_t(up)].parentID;
        }
        if (!covered)
            result.push_back(rows[size_t(row)].id);
    }
    // The new entry starts with no placement answers, so those given for an earlier revision or
    // another payload are dropped with the old cache.
    dragCache = DragCache{revision, entry, result, {}};
    return result;
}

// Decides where a drop at the point would land, or that it is refused, without changing the
// document. The drag handlers, the autoscroll and acceptDrop all ask here, so the indicator and
// the drop itself follow one rule. The point is in the list's coordinates, not the viewport's.
std::optional<LayerDropTarget> NativeLayerList::dropTarget(const QMimeData &data, Qt::DropActions possible,
                                                           QPoint point) const
{
    // An effect or a mask is copied onto the row under the pointer.
    if (data.hasFormat(effectType)) {
        const int r = rowAt(point);
        const auto effect = draggedEffect(data);
        if (r < 0 || !effect || !session.canCopyEffect(effect->second, effect->first, rows[size_t(r)].id))
            return std::nullopt;
        // Marked as going into the row, so the indicator takes in the whole row instead of a line
        // between rows, and as a duplicate, so the drag handlers answer with the copy action.
        return LayerDropTarget{r, true, false, true};
    }
    if (data.hasFormat(maskType)) {
        const int r = rowAt(point);
        const std::optional<QUuid> source = LayerRowPayload::layerID(QString::fromUtf8(data.data(maskType)));
        if (r < 0 || !source || !session.canCopyMask(*source, rows[size_t(r)].id))
            return std::nullopt;
        return LayerDropTarget{r, true, false, true};
    }
    if (!data.hasFormat(LayerRowPayload::layerType))
        return std::nullopt;
    // Layer drags from another list (another project) are not this list's to take.
    if (QString::fromUtf8(data.data(sourceType)) != sourceToken)
        return std::nullopt;
    // Only a drag started with Alt (copy alone) duplicates.
    const bool duplicates = possible == Qt::DropActions(Qt::CopyAction);
    const std::vector<QUuid> ids = draggedLayers(data);
    if (ids.empty())
        return std::nullopt;

    const QPoint inColumn = column->mapFrom(this, point);
    // The slot is either a folder row to drop into or a gap above a row. A row number equal to
    // rowCount() is the gap below the last row; it has no row to take a parent from, so the layers
    // go to the top level.
    const LayerRowGeometry::Slot slot = geometry.dropSlot(inColumn.y(), [this](int row) {
        return rows[size_t(row)].isGroup;
    });
    const int n = slot.row;
    std::optional<QUuid> parent;
    if (slot.into)
        parent = rows[size_t(n)].id;
    else if (n < rowCount())
        parent = rows[size_t(n)].parentID; // a drop above a row joins that row's folder

    // Every dragged layer must be allowed there; asked once per parent while nothing changes.
    auto &placeable = dragCache->placeable;
    auto known = std::find_if(placeable.begin(), placeable.end(), [&](const auto &p) { return p.first == parent; });
    if (known == placeable.end()) {
        const bool allowed = std::all_of(ids.begin(), ids.end(), [&](const QUuid &id) {
            return session.canPlaceLayer(id, parent);
        });
        placeable.emplace_back(parent, allowed);
        // Taken anew because emplace_back may move the vector's storage and leave the old iterator
        // dangling.
        known = placeable.end() - 1;
    }
    if (!known->second)
        return std::nullopt;
    return LayerDropTarget{n, slot.into, n == rowCount(), duplicates};
}

// Works the target out again from the drop itself and does not rely on what the last move showed.
// Once dropTarget has agreed, the effect or mask source is known to parse and the row to exist, so
// they are used below without another check.
bool NativeLayerList::acceptDrop(const QMimeData &data, Qt::DropActions possible, QPoint point)
{
    const std::optional<LayerDropTarget> target = dropTarget(data, possible, point);
    if (!target)
        return false;
    if (data.hasFormat(effectType)) {
        const auto effect = draggedEffect(data);
        session.copyEffect(effect->second, effect->first, rows[size_t(target->row)].id);
        return true;
    }
    if (data.hasFormat(maskType)) {
        const std::optional<QUuid> source = LayerRowPayload::layerID(QString::fromUtf8(data.data(maskType)));
        session.copyMask(*source, rows[size_t(target->row)].id);
        return true;
    }
    const std::vector<QUuid> ids = draggedLayers(data);

    // Parent and reference are copied as ids before the edit begins, since placing a layer can
    // rebuild the rows and make row numbers stale. Both stay empty for a drop below all rows,
    // where the atBottom argument decides the place.
    std::optional<QUuid> parent;
    std::optional<QUuid> reference;
    if (target->intoGroup) {
        parent = rows[size_t(target->row)].id;
    } else if (!target->belowAll) {
        parent = rows[size_t(target->row)].parentID;
        reference = rows[size_t(target->row)].id; // each placed layer lands directly above it
    }
    // Each layer goes to the top of a folder or directly above the reference: into a folder
    // the bottom one goes first, so the dropped layers keep their order.
    std::vector<QUuid> order = ids;
    if (target->intoGroup)
        std::reverse(order.begin(), order.end());

    const bool one = ids.size() == 1;
    const QString title = target->duplicates ? (one ? QStringLiteral("Duplicate Layer") : QStringLiteral("Duplicate Layers"))
                                             : (one ? QStringLiteral("Move Layer") : QStringLiteral("Move Layers"));
    session.beginEdit(title);
    // Closes the edit on every way out, so all layers of one drop belong to a single edit, even
    // when some of them are not placed.
    const auto close = qScopeGuard([this] { session.endEdit(); });
    // True if at least one layer was placed. The call stands to the left of || in the loops below;
    // the other way round, the first success would keep the remaining layers from being placed.
    bool placed = false;
    if (target->duplicates) {
        for (const QUuid &id : order)
            placed = duplicateLayer(id, parent, reference, target->belowAll) || placed;
        return placed;
    }
    for (const QUuid &id : order)
        placed = session.placeLayer(id, parent, reference, target->belowAll) || placed;
    // The moved layers become the selection, with the topmost of them active. Duplicates have
    // returned before this point.
    if (placed)
        session.selectLayers(QSet<QUuid>(ids.begin(), ids.end()), ids.front());
    return placed;
}

bool NativeLayerList::duplicateLayer(QUuid id, std::optional<QUuid> parent, std::optional<QUuid> reference,
                                     bool atBottom)
{
    return session.duplicateLayer(id, parent, reference, atBottom);
}

void NativeLayerList::showIndicator(const std::optional<LayerDropTarget> &target)
{
    column->indicator.reset();
    column->indicatesInto = false;
    if (target) {
        if (target->intoGroup && target->row < rowCount()) {
            column->indicator = rowGeometry(target->row);
            column->indicatesInto = true;
        } else {
            int top = 0;
            if (target->belowAll)
                top = rows.empty() ? 0 : geometry.bottom(rowCount() - 1) + 1;
            else
                top = geometry.top(target->row) - 2;
            column->indicator = QRect(0, top, column->width(), 2);
        }
    }
    column->update();
}

// The point is in viewport coordinates. At y 15 the list scrolls up by 1 and at y 0 by 16; in a
// viewport 400 high, y 384 does not scroll, 385 scrolls down by 1 and 399 by 15. Between the bands
// the timer is stopped.
void NativeLayerList::autoscroll(QPoint point, const QMimeData &data, Qt::DropActions actions)
{
    // Bands of 16 pixels at both edges; each tick scrolls one pixel more per pixel deeper in.
    QScrollBar *bar = verticalScrollBar();
    const int before = bar->value();
    const int y = point.y();
    const int height = viewport()->height();
    if (y <= 15) {
        bar->setValue(before + y - 16);
    } else {
        const int depth = y - (height - 1 - 15);
        if (depth <= 0)
            autoscrollTimer.stop();
        else
            bar->setValue(before + depth);
    }
    // The scroll bar clamps its value, so at the end of its range nothing changes and the timer is
    // not started.
    if (bar->value() != before && !autoscrollTimer.isActive())
        autoscrollTimer.start();
    // Scrolling moves other rows under a pointer that is standing still, so the target is worked
    // out again after it.
    showIndicator(dropTarget(data, actions, viewport()->mapToParent(point)));
}

namespace {

// The size is rounded up so that a fractional scale cuts nothing off: 29.5 wide at ratio 1.5 is
// 44.25 and becomes 45 device pixels.
QPixmap transparentPixmap(QSizeF logical, double ratio)
{
    QPixmap pixmap(QSize(int(std::ceil(logical.width() * ratio)), int(std::ceil(logical.height() * ratio))));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The path in black over a white halo 2.4 wider, so it reads on any background.
void drawHaloed(QPainter &painter, const QPainterPath &path, double width)
{
    // The white stroke must come first: the black one then covers its middle and leaves 1.2 of
    // white on either side.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, width + 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}

// The cast holds for key events alone; trackPointer asks only for key presses and releases.
bool isModifierKey(const QEvent *event)
{
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Alt || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_AltGr;
}

} // namespace

// A hooked arrow to a box, with a round badge: a minus when the click would release the clipping,
// a plus when it would create one. Coordinates are logical; the pixmap's device pixel ratio scales
// them.
QCursor NativeLayerList::clippingCursor(bool releases, double ratio)
{
    QPixmap pixmap(QSize(qRound(30 * ratio), qRound(28 * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath hook;
    hook.moveTo(4, 3);
    hook.lineTo(4, 12);
    hook.lineTo(14, 12);
    hook.moveTo(10.5, 8.5);
    hook.lineTo(14, 12);
    hook.lineTo(10.5, 15.5);
    drawHaloed(painter, hook, 1.8);
    QPainterPath box;
    box.addRoundedRect(QRectF(12, 11, 15, 12), 2, 2);
    drawHaloed(painter, box, 1.6);
    painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(20.5, 7.5, 9, 9));
    painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(22.5, 12), QPointF(27.5, 12));
    // The second stroke crosses the first at (25, 12), the centre of the badge, and makes the
    // minus a plus.
    if (!releases)
        painter.drawLine(QPointF(25, 9.5), QPointF(25, 14.5));
    painter.end();
    return QCursor(pixmap, 3, 3);
}

// Adds an eye at the lower right of the duplicate cursor and keeps that cursor's hot spot. With
// the hot spot at (4, 4) the eye starts at x 19 and the pixmap is at least 28.5 by 29.5, room for
// the eye and its halo. If the base cursor has no pixmap, the eye is drawn alone.
QCursor NativeLayerList::showMaskCursor(double ratio)
{
    const QCursor base = CanvasView::duplicateCursor(ratio);
    const QPixmap basePixmap = base.pixmap();
    const QPoint hot = basePixmap.isNull() ? QPoint(0, 0) : base.hotSpot();
    const QSizeF baseSize = basePixmap.isNull() ? QSizeF(0, 0) : basePixmap.deviceIndependentSize();
    const double c = hot.y() + 18;
    const double x = hot.x() + 15;
    QPixmap pixmap = transparentPixmap(QSizeF(std::max(x + 9.5, baseSize.width()), std::max(c + 7.5, baseSize.height())),
                                       ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath eye;
    eye.moveTo(x, c + 2.75);
    eye.quadTo(x + 3.75, c - 2.75, x + 7.5, c + 2.75);
    eye.quadTo(x + 3.75, c + 8.25, x, c + 2.75);
    eye.closeSubpath();
    eye.addEllipse(QPointF(x + 3.75, c + 2.75), 1.9, 1.9);
    eye.addEllipse(QPointF(x + 3.75, c + 2.75), 1.1, 1.1);
    // With this rule the overlapping shapes alternate: the eye is filled, the circle of radius 1.9
    // opens a ring in it and the one of radius 1.1 fills the pupil again.
    eye.setFillRule(Qt::OddEvenFill);
    // Sixteen white copies, each shifted by 1 in steps of 22.5 degrees, make the halo; the black
    // eye goes over them.
    for (int k = 0; k < 16; ++k) {
        const double a = k * M_PI / 8;
        painter.fillPath(eye.translated(std::cos(a), std::sin(a)), Qt::white);
    }
    painter.fillPath(eye, Qt::black);
    if (!basePixmap.isNull())
        painter.drawPixmap(QPointF(0, 0), basePixmap);
    painter.end();
    return QCursor(pixmap, hot.x(), hot.y());
}

// Ctrl is looked at before Alt, so with both held the Ctrl cursor shows. Under Alt the mask
// thumbnail is tested first, then the clipping zone, and the rest of the cell offers duplication.
// Where the session does not allow the clipping or the editing, the arrow is shown.
QCursor NativeLayerList::cursorFor(QPoint point, Qt::KeyboardModifiers modifiers) const
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const int r = rowAt(point);
    if (r < 0 || (!ctrl && !alt))
        return QCursor(Qt::ArrowCursor);
    const LayerCell *cell = cellAt(r);
    if (!cell)
        return QCursor(Qt::ArrowCursor);
    const QPoint inCell = cell->mapFrom(this, point);
    const double ratio = devicePixelRatioF();
    const auto over = [&](const QWidget *widget) {
        return widget->isVisible() && widget->isEnabled() && widget->geometry().contains(inCell);
    };
    if (ctrl) {
        if (over(cell->imageButton()) || over(cell->maskButton()))
            return CanvasView::loadSelectionCursor(ratio);
        return QCursor(Qt::ArrowCursor);
    }
    if (cell->maskButton()->isVisible() && cell->maskButton()->geometry().contains(inCell))
        return showMaskCursor(ratio);
    const QUuid &id = rows[size_t(r)].id;
    if (isClippingZone(*cell, inCell)) {
        if (!session.canToggleClippingMask(id))
            return QCursor(Qt::ArrowCursor);
        const int index = session.document ? indexOf(session.document->layers, id) : -1;
        const bool clipped = index >= 0 && session.document->layers[size_t(index)].maskSourceID.has_value();
        return clippingCursor(clipped, ratio);
    }
    return session.canEditLayers() ? CanvasView::duplicateCursor(ratio) : QCursor(Qt::ArrowCursor);
}

void NativeLayerList::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // Moves over the cells go to the child widgets, and keys to whatever has the focus, so the
    // list listens on the application. It does so only while it is shown.
    qApp->installEventFilter(this);
}

void NativeLayerList::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    QScrollArea::hideEvent(event);
}

// Looks at events without consuming them. Pressing or releasing a modifier changes the cursor with
// the mouse at rest, which is why the last position is kept in pointer. Moves over widgets outside
// the list are skipped and leave that position as it was.
void NativeLayerList::trackPointer(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (isModifierKey(event))
            guardedCall("showing the layer list's cursor", [this] { refreshCursor(); });
        break;
    case QEvent::MouseMove: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || (widget != this && !isAncestorOf(widget)))
            break;
        const auto *move = static_cast<QMouseEvent *>(event);
        guardedCall("showing the layer list's cursor", [&] {
            pointer = mapFromGlobal(move->globalPosition().toPoint());
            viewport()->setCursor(cursorFor(*pointer, move->modifiers()));
        });
        break;
    }
    default:
        break;
    }
}

void NativeLayerList::refreshCursor()
{
    viewport()->setCursor(pointer ? cursorFor(*pointer, QGuiApplication::keyboardModifiers())
                                  : QCursor(Qt::ArrowCursor));
}

void NativeLayerList::dragEnterEvent(QDragEnterEvent *event)
{
    guardedCall("a drag entering the layer list", [&] {
        // Drag positions arrive in viewport coordinates, while dropTarget expects the list's own.
        const QPoint point = viewport()->mapToParent(event->position().toPoint());
        const std::optional<LayerDropTarget> target = dropTarget(*event->mimeData(), event->possibleActions(), point);
        showIndicator(target);
        if (target) {
            // The action is set before accept(), which keeps it; acceptProposedAction() would put
            // the proposed one back.
            event->setDropAction(target->duplicates ? Qt::CopyAction : Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
    });
}

void NativeLayerList::dragMoveEvent(QDragMoveEvent *event)
{
    guardedCall("a drag over the layer list", [&] {
        // Position, data and actions are stored for scrolling on while the pointer rests. The mime
        // data is not owned here, so leaving and dropping both clear the pointer.
        autoscrollPoint = event->position().toPoint();
        autoscrollData = event->mimeData();
        autoscrollActions = event->possibleActions();
        autoscroll(autoscrollPoint, *autoscrollData, autoscrollActions);
        const QPoint point = viewport()->mapToParent(autoscrollPoint);
        // Asked after autoscroll, since the scrolling may have put another row under the pointer.
        const std::optional<LayerDropTarget> target = dropTarget(*event->mimeData(), event->possibleActions(), point);
        if (target) {
            event->setDropAction(target->duplicates ? Qt::CopyAction : Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
    });
}

void NativeLayerList::dragLeaveEvent(QDragLeaveEvent *)
{
    autoscrollTimer.stop();
    autoscrollData = nullptr;
    guardedCall("a drag leaving the layer list", [this] { showIndicator(std::nullopt); });
}

void NativeLayerList::dropEvent(QDropEvent *event)
{
    // The timer and the stored data go first, so no autoscroll step runs on the data of a drag
    // that is over.
    autoscrollTimer.stop();
    autoscrollData = nullptr;
    guardedCall("a drop on the layer list", [&] {
        showIndicator(std::nullopt);
        const QPoint point = viewport()->mapToParent(event->position().toPoint());
        if (acceptDrop(*event->mimeData(), event->possibleActions(), point)) {
            // The same test as in dropTarget: copy as the sole possible action means the drop
            // duplicated.
            event->setDropAction(event->possibleActions() == Qt::DropActions(Qt::CopyAction) ? Qt::CopyAction
                                                                                            : Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
    });
}
