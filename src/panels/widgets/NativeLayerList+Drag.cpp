// Layer drag and drop: the payload of a row drag, where a drop lands, the indicator, the drop as
// one edit, autoscrolling near the edges and the pointer over rows.
#include "panels/widgets/NativeLayerList.h"
#include "canvas/widgets/CanvasView.h"

#include "session/EditorSession.h"
#include "panels/GuardedCall.h"
#include "panels/LayerRowPayload.h"
#include "panels/widgets/LayerCell.h"
#include "panels/widgets/LayerColumn.h"
#include "panels/widgets/LayerThumbnailButton.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>

#include <algorithm>

const QString NativeLayerList::sourceType = QStringLiteral("com.tavrisk.layer-list");
const QString NativeLayerList::maskType = QStringLiteral("com.tavrisk.layer-mask");
const QString NativeLayerList::effectType = QStringLiteral("com.tavrisk.layer-effect");

NativeLayerList::DragRunner NativeLayerList::dragRunner = [](QDrag &drag, Qt::DropActions supported,
                                                             Qt::DropAction defaultAction) {
    return drag.exec(supported, defaultAction);
};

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
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(dragData(cell).release());
    drag->setPixmap(cell.grab());
    const bool duplicates = (modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier);
    if (duplicates)
        drag->setDragCursor(CanvasView::duplicateCursor(devicePixelRatioF()).pixmap(), Qt::CopyAction);

    // The drop may end in this very cell's row (a move rebuilds the rows): the cell must outlive
    // the drag, whose run began in one of its own mouse handlers.
    dragSource = &cell;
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

void NativeLayerList::startMaskDrag(LayerThumbnailButton &button)
{
    // seam: a drag of "com.tavrisk.layer-mask" (the uuidString of the button's layer, copy
    // action only) once mask drags land
    Q_UNUSED(button);
}

std::vector<QUuid> NativeLayerList::draggedLayers(const QMimeData &data) const
{
    const QByteArray entry = data.data(LayerRowPayload::layerType);
    if (dragCache && dragCache->revision == revision && dragCache->entry == entry)
        return dragCache->dragged;

    // Only rows of this list count; each once, in row order.
    std::vector<int> dragged;
    QSet<QUuid> ids;
    for (const QUuid &id : LayerRowPayload::layerIDs(entry)) {
        const int row = rowOfID.value(id, -1);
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
        for (int level = 0; parent && level <= LayerHierarchy::listedLevels; ++level) {
            if (ids.contains(*parent)) {
                covered = true;
                break;
            }
            const int up = rowOfID.value(*parent, -1);
            if (up < 0)
                break;
            parent = rows[size_t(up)].parentID;
        }
        if (!covered)
            result.push_back(rows[size_t(row)].id);
    }
    dragCache = DragCache{revision, entry, result, {}};
    return result;
}

std::optional<LayerDropTarget> NativeLayerList::dropTarget(const QMimeData &data, Qt::DropActions possible,
                                                           QPoint point) const
{
    if (data.hasFormat(effectType))
        return std::nullopt; // seam: effect drops (canCopyEffect on the row under the point) once effect rows land
    if (data.hasFormat(maskType))
        return std::nullopt; // seam: mask drops (canCopyMask on the row under the point) once mask drags land
    if (!data.hasFormat(LayerRowPayload::layerType))
        return std::nullopt;
    // Layer drags from another list (another project) are not this list's to take.
    if (QString::fromUtf8(data.data(sourceType)) != sourceToken)
        return std::nullopt;
    const bool duplicates = possible == Qt::DropActions(Qt::CopyAction);
    if (duplicates)
        return std::nullopt; // seam: EditorSession::duplicateLayer once new and duplicated layers land
    const std::vector<QUuid> ids = draggedLayers(data);
    if (ids.empty())
        return std::nullopt;

    const QPoint inColumn = column->mapFrom(this, point);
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
        known = placeable.end() - 1;
    }
    if (!known->second)
        return std::nullopt;
    return LayerDropTarget{n, slot.into, n == rowCount(), duplicates};
}

bool NativeLayerList::acceptDrop(const QMimeData &data, Qt::DropActions possible, QPoint point)
{
    const std::optional<LayerDropTarget> target = dropTarget(data, possible, point);
    if (!target)
        return false;
    const std::vector<QUuid> ids = draggedLayers(data);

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

    const QString title = ids.size() == 1 ? QStringLiteral("Move Layer") : QStringLiteral("Move Layers");
    session.beginEdit(title);
    const auto close = qScopeGuard([this] { session.endEdit(); });
    bool placed = false;
    for (const QUuid &id : order)
        placed = session.placeLayer(id, parent, reference, target->belowAll) || placed;
    if (placed)
        session.selectLayers(QSet<QUuid>(ids.begin(), ids.end()), ids.front());
    return placed;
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
    if (bar->value() != before && !autoscrollTimer.isActive())
        autoscrollTimer.start();
    showIndicator(dropTarget(data, actions, viewport()->mapToParent(point)));
}

QCursor NativeLayerList::cursorFor(QPoint point, Qt::KeyboardModifiers modifiers) const
{
    // seam: the modifier cursors over rows (CanvasView::loadSelectionCursor with Ctrl over a
    // thumbnail; with Alt the mask-alone, clipping and duplicate cursors), kept current by an
    // application-wide filter while the list is shown, once the canvas cursors land
    Q_UNUSED(point);
    Q_UNUSED(modifiers);
    return QCursor(Qt::ArrowCursor);
}

void NativeLayerList::refreshCursor()
{
    viewport()->setCursor(pointer ? cursorFor(*pointer, QGuiApplication::keyboardModifiers())
                                  : QCursor(Qt::ArrowCursor));
}

void NativeLayerList::dragEnterEvent(QDragEnterEvent *event)
{
    guardedCall("a drag entering the layer list", [&] {
        const QPoint point = viewport()->mapToParent(event->position().toPoint());
        const std::optional<LayerDropTarget> target = dropTarget(*event->mimeData(), event->possibleActions(), point);
        showIndicator(target);
        if (target) {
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
        autoscrollPoint = event->position().toPoint();
        autoscrollData = event->mimeData();
        autoscrollActions = event->possibleActions();
        autoscroll(autoscrollPoint, *autoscrollData, autoscrollActions);
        const QPoint point = viewport()->mapToParent(autoscrollPoint);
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
    autoscrollTimer.stop();
    autoscrollData = nullptr;
    guardedCall("a drop on the layer list", [&] {
        showIndicator(std::nullopt);
        const QPoint point = viewport()->mapToParent(event->position().toPoint());
        if (acceptDrop(*event->mimeData(), event->possibleActions(), point)) {
            event->setDropAction(event->possibleActions() == Qt::DropActions(Qt::CopyAction) ? Qt::CopyAction
                                                                                            : Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
    });
}
