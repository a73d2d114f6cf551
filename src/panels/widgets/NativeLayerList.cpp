#include "panels/widgets/NativeLayerList.h"

#include "session/EditorSession.h"
#include "panels/GuardedCall.h"
#include "panels/widgets/LayerCell.h"
#include "panels/widgets/LayerColumn.h"
#include "panels/widgets/LayerEffectRow.h"
#include "panels/widgets/LayerListScrollBar.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <functional>
#include <type_traits>

namespace {

// Rows kept alive beyond each edge of the viewport, so a short scroll finds them configured.
constexpr int overscanRows = 2;

} // namespace

NativeLayerList::NativeLayerList(EditorSession &session, QWidget *parent)
    : QScrollArea(parent)
    , session(session)
    , sourceToken(QUuid::createUuid().toString())
{
    column = new LayerColumn;
    column->setObjectName(QStringLiteral("layerColumn"));
    setObjectName(QStringLiteral("layersList"));
    setAccessibleName(QStringLiteral("Layers"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBar(new LayerListScrollBar);
    setWidgetResizable(true);
    setAcceptDrops(true);
    viewport()->setAttribute(Qt::WA_MouseTracking);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setWidget(column);
    // setWidget turns the background fill on; the rows sit on the panel's own background.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);

    connect(&session, &EditorSession::changed, this, &NativeLayerList::scheduleUpdate);
    autoscrollTimer.setInterval(50);
    connect(&autoscrollTimer, &QTimer::timeout, this, [this] {
        guardedCall("scrolling during a drag", [this] {
            if (autoscrollData)
                autoscroll(autoscrollPoint, *autoscrollData, autoscrollActions);
            else
                autoscrollTimer.stop();
        });
    });
    update();
}

NativeLayerList::~NativeLayerList()
{
    qApp->removeEventFilter(this);
    disconnect(&session, &EditorSession::changed, this, &NativeLayerList::scheduleUpdate);
    // The cells go while the list is still whole: their gestures may still reach it.
    delete takeWidget();
    cells.clear();
}

void NativeLayerList::scheduleUpdate()
{
    ++revision; // the session changed: what the drag caches hold may no longer apply
    if (updatePending)
        return;
    updatePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (updatePending)
                guardedCall("updating the layer list", [this] { update(); });
        },
        Qt::QueuedConnection);
}

void NativeLayerList::update()
{
    updatePending = false;
    ++revision;
    ++updates;
    updating = true;
    const auto settle = qScopeGuard([this] { updating = false; });
    // Most changes leave the tree as it was (a rename, a selection, a thumbnail): the rows stay.
    const TreeDiff diff = compareTree();
    bool treeReadAgain = false;
    switch (diff.change) {
    case TreeChange::none:
        break;
    case TreeChange::records:
        if (diff.visibility)
            rereadVisibility();
        break;
    case TreeChange::removal:
        removeRows(diff.removed);
        if (diff.visibility)
            rereadVisibility();
        break;
    case TreeChange::insertion:
        if (!insertRows(diff.added)) {
            readRows();
            treeReadAgain = true;
        } else if (diff.visibility) {
            rereadVisibility();
        }
        break;
    case TreeChange::structure:
        readRows();
        treeReadAgain = true;
        break;
    }
    static const LayerList noLayers;
    read = session.document ? session.document->layers : noLayers;
    hadDocument = session.document.has_value();
    collapsed = session.collapsedGroupIDs;
    editable = session.layersLookEditable();

    // Each row is 52 pixels plus 24 per effect row. All heights are read again when the rows
    // were read again; otherwise only those of replaced records (a removal or an insertion has
    // carried the rest along with the rows). The geometry changes only when a height does.
    if (treeReadAgain || geometry.count() != rowCount() || updates == 1) {
        std::vector<int> heights;
        heights.reserve(rows.size());
        for (const Row &row : rows)
            heights.push_back(rowHeightOf(row));
        if (geometry.count() != rowCount() || updates == 1 || !sameHeights(heights)) {
            geometry.setHeights(heights);
            syncColumn();
        }
    } else if (!diff.edited.empty()) {
        rereadHeights(diff.edited);
    }

    const std::optional<QUuid> active = session.activeLayerID;
    if (active != lastActiveID) {
        if (!active) {
            lastActiveID.reset();
        } else if (const int k = rowOf(active); k >= 0) {
            lastActiveID = active;
            ensureRowVisible(k, 0);
        }
        // An active layer that is not a row (inside a collapsed folder) is brought into view by
        // the first update that shows it.
    }
    placeCells();

    if (session.renamingLayerID) {
        const int k = rowOf(session.renamingLayerID);
        if (k >= 0) {
            ensureRowVisible(k, 50);
            placeCells();
            if (LayerCell *cell = cellAt(k))
                cell->beginRenaming();
        }
    }
}

NativeLayerList::TreeDiff NativeLayerList::compareTree() const
{
    // The rows depend on the ids in document order, the folder links and flags, visibility and
    // which folders are collapsed. A record at the same address is the record read before, so
    // only replaced records are read; an unchanged tree allocates nothing.
    TreeDiff diff;
    static const LayerList noLayers;
    const LayerList &layers = session.document ? session.document->layers : noLayers;
    if (!read || session.document.has_value() != hadDocument || session.collapsedGroupIDs != collapsed) {
        diff.change = TreeChange::structure;
        return diff;
    }
    const LayerList &before = *read;
    if (before.storage() == layers.storage())
        return diff;
    const size_t count = before.size();
    const size_t now = layers.size();
    // Walks both lists at once. A layer of the longer list whose id is not the next one of the
    // shorter list was taken out (or put in); anything else, or both, reads the rows again. A
    // folder taken out may leave content behind and one put in may bring content: read again.
    const bool removal = now < count;
    const size_t extra = removal ? count - now : now - count;
    if (removal)
        diff.removed.assign(count, 0);
    else if (now > count)
        diff.added.assign(now, 0);
    const auto readAgain = [&diff] {
        diff.change = TreeChange::structure;
        return diff;
    };
    size_t taken = 0;
    size_t i = 0;
    size_t j = 0;
    while (i < count && j < now) {
        const ImageLayer *old = before.handle(i).get();
        const ImageLayer *layer = layers.handle(j).get();
        if (old == layer) {
            ++i;
            ++j;
            continue;
        }
        if (old->id == layer->id) {
            if (old->parentID != layer->parentID || old->isGroup != layer->isGroup)
                return readAgain();
            diff.visibility = diff.visibility || old->isVisible != layer->isVisible;
            diff.edited.push_back(j);
            ++i;
            ++j;
            continue;
        }
        if (extra == 0 || ++taken > extra)
            return readAgain();
        if (removal) {
            if (old->isGroup)
                return readAgain();
            diff.removed[i++] = 1;
        } else {
            if (layer->isGroup)
                return readAgain();
            diff.added[j++] = 1;
        }
    }
    for (; i < count; ++i) {
        if (!removal || before[i].isGroup || ++taken > extra)
            return readAgain();
        diff.removed[i] = 1;
    }
    for (; j < now; ++j) {
        if (removal || layers[j].isGroup || ++taken > extra)
            return readAgain();
        diff.added[j] = 1;
    }
    // Ids read more than once are shown once, at their first place: read again.
    if (taken != extra || (taken > 0 && repeatedIDs))
        return readAgain();
    if (taken > 0)
        diff.change = removal ? TreeChange::removal : TreeChange::insertion;
    else if (!diff.edited.empty())
        diff.change = TreeChange::records;
    return diff;
}

void NativeLayerList::removeRows(const std::vector<char> &removed)
{
    // The new place of each old position; -1 for the layers taken out, whose ids leave.
    std::vector<int> moved(removed.size(), -1);
    int next = 0;
    for (size_t i = 0; i < removed.size(); ++i) {
        if (!removed[i]) {
            moved[i] = next++;
            continue;
        }
        const int slot = slotOfID.value((*read)[i].id, -1);
        if (slot >= 0) {
            slotPresent[size_t(slot)] = 0;
            rowOfSlot[size_t(slot)] = -1;
        }
    }
    std::vector<int> heights;
    heights.reserve(rows.size());
    size_t kept = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        Row &row = rows[k];
        const int index = row.documentIndex;
        if (index >= 0 && size_t(index) < moved.size() && moved[size_t(index)] < 0)
            continue;
        if (index >= 0 && size_t(index) < moved.size())
            row.documentIndex = moved[size_t(index)];
        heights.push_back(k < size_t(geometry.count()) ? geometry.height(int(k)) : LayerRowGeometry::rowHeight);
        rowOfSlot[size_t(row.slot)] = int(kept);
        if (kept != k)
            rows[kept] = std::move(row);
        ++kept;
    }
    rows.resize(kept);
    geometry.setHeights(heights);
    syncColumn();
}

bool NativeLayerList::insertRows(const std::vector<char> &added)
{
    const auto &layers = session.document->layers;
    const QSet<QUuid> &collapsedGroups = session.collapsedGroupIDs;
    // Where each layer put in goes among the rows read before: right above the row of its
    // nearest sibling below it, or else at the end of its folder's rows. Top layers first, so
    // that layers put in above the same row keep their order.
    struct Placed
    {
        int before; // the row it goes above; rowCount() for the end
        Row row;
        int height;
    };
    std::vector<Placed> placed;
    std::vector<std::pair<QUuid, int>> newSlots; // ids seen for the first time, their slots
    int nextSlot = int(rowOfSlot.size());
    for (size_t j = added.size(); j-- > 0;) {
        if (!added[j])
            continue;
        const ImageLayer &layer = layers[j];
        const int known = slotOfID.value(layer.id, -1);
        if (known >= 0 && slotPresent[size_t(known)])
            return false; // the id is in the document twice
        int slot = known;
        if (slot < 0) {
            slot = nextSlot++;
            newSlots.emplace_back(layer.id, slot);
        }
        const int parent = rowOf(layer.parentID);
        if (layer.parentID) {
            if (parent < 0)
                continue; // inside a folder without a row: no row either
            const Row &folder = rows[size_t(parent)];
            if (!folder.isGroup || collapsedGroups.contains(folder.id) || folder.depth + 1 >= LayerHierarchy::listedLevels)
                continue;
        }
        // The nearest sibling below, looked for a short way only.
        constexpr int searchLimit = 64;
        int before = -1;
        int looked = 0;
        for (size_t k = j; k-- > 0 && looked < searchLimit;) {
            if (added[k])
                continue;
            ++looked;
            const ImageLayer &below = layers[k];
            if (below.parentID != layer.parentID)
                continue;
            before = rowOf(below.id);
            if (before < 0)
                return false;
            break;
        }
        if (before < 0) {
            if (looked >= searchLimit)
                return false;
            // The end of the folder's rows, or of all rows.
            before = rowCount();
            if (parent >= 0) {
                before = parent + 1;
                while (before < rowCount() && rows[size_t(before)].depth > rows[size_t(parent)].depth)
                    ++before;
            }
        }
        Row row{layer.id, layer.parentID, false, parent >= 0 ? rows[size_t(parent)].depth + 1 : 0,
                layer.isVisible && (parent < 0 || rows[size_t(parent)].isEffectivelyVisible), int(j), slot};
        const int height = rowHeightOf(row);
        placed.push_back(Placed{before, std::move(row), height});
    }

    // Every layer put in has its place: merge them into the rows in one pass.
    for (const auto &[id, slot] : newSlots)
        slotOfID.insert(id, slot);
    rowOfSlot.resize(size_t(nextSlot), -1);
    slotPresent.resize(size_t(nextSlot), 0);
    for (size_t j = 0; j < added.size(); ++j) {
        if (added[j])
            slotPresent[size_t(slotOfID.value(layers[j].id))] = 1;
    }
    std::vector<int> moved; // the new place of each old position
    moved.reserve(added.size());
    for (size_t j = 0; j < added.size(); ++j) {
        if (!added[j])
            moved.push_back(int(j));
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed &a, const Placed &b) { return a.before < b.before; });
    std::vector<Row> merged;
    merged.reserve(rows.size() + placed.size());
    std::vector<int> heights;
    heights.reserve(rows.size() + placed.size());
    auto next = placed.begin();
    for (int k = 0; k <= rowCount(); ++k) {
        for (; next != placed.end() && next->before == k; ++next) {
            merged.push_back(std::move(next->row));
            heights.push_back(next->height);
        }
        if (k == rowCount())
            break;
        Row &row = rows[size_t(k)];
        if (row.documentIndex >= 0 && size_t(row.documentIndex) < moved.size())
            row.documentIndex = moved[size_t(row.documentIndex)];
        merged.push_back(std::move(row));
        heights.push_back(k < geometry.count() ? geometry.height(k) : LayerRowGeometry::rowHeight);
    }
    rows = std::move(merged);
    for (size_t k = 0; k < rows.size(); ++k)
        rowOfSlot[size_t(rows[k].slot)] = int(k);
    geometry.setHeights(heights);
    syncColumn();
    return true;
}

void NativeLayerList::rereadHeights(const std::vector<size_t> &edited)
{
    const auto &layers = session.document->layers;
    std::vector<std::pair<int, int>> changed; // row, height
    for (const size_t index : edited) {
        const int k = rowOf(layers[index].id);
        if (k < 0)
            continue;
        const int height = rowHeightOf(rows[size_t(k)]);
        if (height != geometry.height(k))
            changed.emplace_back(k, height);
    }
    if (changed.empty())
        return;
    std::vector<int> heights(size_t(geometry.count()));
    for (int k = 0; k < geometry.count(); ++k)
        heights[size_t(k)] = geometry.height(k);
    for (const auto &[k, height] : changed)
        heights[size_t(k)] = height;
    geometry.setHeights(heights);
    syncColumn();
}

void NativeLayerList::rereadVisibility()
{
    // The same rows; a row is effectively visible when it and its folder row are (a folder's
    // row always comes before its content's).
    const auto &layers = session.document->layers;
    for (Row &row : rows) {
        const bool own = layers[size_t(row.documentIndex)].isVisible;
        const int parent = rowOf(row.parentID);
        row.isEffectivelyVisible = own && (parent < 0 || rows[size_t(parent)].isEffectivelyVisible);
    }
}

void NativeLayerList::readRows()
{
    rows.clear();
    slotOfID.clear();
    rowOfSlot.clear();
    slotPresent.clear();
    repeatedIDs = false;
    if (!session.document)
        return;
    const auto &layers = session.document->layers;
    // Every id gets a slot: where it first occurs in the document (a damaged stack may repeat
    // one); the slot gives its row, if any.
    slotOfID.reserve(qsizetype(layers.size()));
    for (size_t i = layers.size(); i-- > 0;)
        slotOfID.insert(layers[i].id, int(i));
    repeatedIDs = size_t(slotOfID.size()) != layers.size();
    rowOfSlot.assign(layers.size(), -1);
    slotPresent.assign(layers.size(), 0);
    for (const int slot : std::as_const(slotOfID))
        slotPresent[size_t(slot)] = 1;
    // The session's rows, read as places among the layers rather than as copies of their
    // records; a repeated id keeps the row of its first place.
    const std::vector<LayerHierarchy::Place> places = session.layerRowPlaces();
    rows.reserve(places.size());
    for (const LayerHierarchy::Place &place : places) {
        const QUuid &id = layers[place.index].id;
        const int slot = slotOfID.value(id, -1);
        if (slot < 0 || rowOfSlot[size_t(slot)] >= 0)
            continue;
        const ImageLayer &layer = layers[size_t(slot)];
        rowOfSlot[size_t(slot)] = int(rows.size());
        rows.push_back(Row{id, layer.parentID, layer.isGroup, place.depth, place.isEffectivelyVisible, slot, slot});
    }
}

int NativeLayerList::rowHeightOf(const Row &row) const
{
    if (!session.document)
        return LayerRowGeometry::rowHeight;
    const auto &layers = session.document->layers;
    int index = row.documentIndex;
    if (index < 0 || size_t(index) >= layers.size() || layers[size_t(index)].id != row.id)
        index = indexOf(layers, row.id);
    if (index < 0)
        return LayerRowGeometry::rowHeight;
    const ImageLayer &layer = layers[size_t(index)];
    int effects = 0;
    if (layer.effects) {
        const LayerEffects &e = *layer.effects;
        effects = int(e.stroke.has_value()) + int(e.shadow.has_value()) + int(e.colorOverlay.has_value())
            + int(e.innerShadow.has_value()) + int(e.outerGlow.has_value()) + int(e.innerGlow.has_value());
    }
    return LayerRowGeometry::rowHeight + LayerEffectRow::height * effects;
}

bool NativeLayerList::sameHeights(const std::vector<int> &heights) const
{
    for (size_t i = 0; i < heights.size(); ++i) {
        if (geometry.height(int(i)) != heights[i])
            return false;
    }
    return true;
}

int NativeLayerList::rowOf(const std::optional<QUuid> &id) const
{
    const int slot = id ? slotOfID.value(*id, -1) : -1;
    return slot < 0 ? -1 : rowOfSlot[size_t(slot)];
}

int NativeLayerList::rowOfCell(const LayerCell &cell) const
{
    return cell.layerIdentifier().isNull() ? -1 : rowOf(cell.layerIdentifier());
}

QRect NativeLayerList::rowGeometry(int row) const
{
    return QRect(0, geometry.top(row), column->width(), geometry.height(row));
}

LayerCell *NativeLayerList::cellAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    const QUuid &id = rows[size_t(row)].id;
    for (LayerCell *cell : cells) {
        if (cell->layerIdentifier() == id)
            return cell;
    }
    return nullptr;
}

void NativeLayerList::syncColumn()
{
    column->setMinimumHeight(geometry.contentHeight());
    // The scroll range follows at once, so the rows can be scrolled into view right away.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
}

void NativeLayerList::ensureRowVisible(int row, int margin)
{
    QScrollBar *bar = verticalScrollBar();
    const int height = viewport()->height();
    const int visibleTop = bar->value();
    const int visibleBottom = visibleTop + height - 1;
    if (geometry.top(row) >= visibleTop && geometry.bottom(row) <= visibleBottom)
        return;
    const int top = geometry.top(row) - margin;
    const int bottom = geometry.bottom(row) + margin;
    if (bottom - top + 1 > height)
        bar->setValue((top + bottom) / 2 - height / 2);
    else if (bottom > visibleBottom)
        bar->setValue(bottom - height + 1);
    else if (top < visibleTop)
        bar->setValue(top);
}

void NativeLayerList::placeCells()
{
    if (placing)
        return;
    placing = true;
    const auto settle = qScopeGuard([this] { placing = false; });

    const int scrolled = verticalScrollBar()->value();
    const int overscan = overscanRows * (LayerRowGeometry::rowHeight + LayerRowGeometry::spacing);
    const auto [first, end] = geometry.rowsOverlapping(scrolled - overscan,
                                                       scrolled + viewport()->height() - 1 + overscan);

    // Cells keep their rows where they can, so scrolling by a row reconfigures one cell; a cell
    // busy with a gesture keeps its row even off screen.
    std::vector<std::pair<LayerCell *, int>> placed;
    std::vector<LayerCell *> spare;
    std::vector<LayerCell *> leaving;
    QSet<int> taken;
    for (LayerCell *cell : cells) {
        const int row = rowOfCell(*cell);
        const bool held = cell->isBusy() || cell == dragSource;
        if (row >= 0 && ((row >= first && row < end) || held) && !taken.contains(row)) {
            placed.emplace_back(cell, row);
            taken.insert(row);
        } else if (held) {
            leaving.push_back(cell);
        } else {
            spare.push_back(cell);
        }
    }
    for (int row = first; row < end; ++row) {
        if (taken.contains(row))
            continue;
        LayerCell *cell = nullptr;
        if (spare.empty()) {
            cell = new LayerCell(*this);
        } else {
            cell = spare.back();
            spare.pop_back();
        }
        placed.emplace_back(cell, row);
    }
    leaving.insert(leaving.end(), spare.begin(), spare.end());

    cells.clear();
    cells.reserve(placed.size());
    for (const auto &[cell, row] : placed)
        cells.push_back(cell);
    for (LayerCell *cell : leaving)
        retire(cell);
    for (const auto &[cell, row] : placed) {
        cell->setGeometry(rowGeometry(row));
        configureCell(*cell, row);
        if (cell->isHidden())
            cell->show();
    }
}

void NativeLayerList::retire(LayerCell *cell)
{
    // Never deleted at once: the update may run from inside one of the cell's own handlers
    // (its disclosure button's click, the drop that ends its own drag).
    cell->hide();
    if (cell == dragSource)
        retiredDuringDrag.emplace_back(cell);
    else
        cell->deleteLater();
}

void NativeLayerList::configureCell(LayerCell &cell, int row)
{
    if (!session.document)
        return;
    const Row &shown = rows[size_t(row)];
    const auto &layers = session.document->layers;
    int index = shown.documentIndex;
    if (index < 0 || size_t(index) >= layers.size() || layers[size_t(index)].id != shown.id) {
        // The document changed since the rows were read; the pending update catches up.
        index = indexOf(layers, shown.id);
        scheduleUpdate();
        if (index < 0)
            return;
    }
    cell.refresh(layers[size_t(index)], editable, shown.depth, shown.isEffectivelyVisible);
    cell.updateTarget();
}

void NativeLayerList::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    if (!updating)
        guardedCall("scrolling the layer list", [this] { placeCells(); });
}

int NativeLayerList::rowAt(QPoint point) const
{
    const QPoint inColumn = column->mapFrom(this, point);
    if (inColumn.x() < 0 || inColumn.x() >= column->width())
        return -1;
    return geometry.rowAt(inColumn.y());
}

bool NativeLayerList::isClippingZone(const LayerCell &cell, QPoint point)
{
    return !cell.isGroupRow() && point.y() >= cell.height() - 10;
}

void NativeLayerList::focusList()
{
    setFocus(Qt::MouseFocusReason);
}

bool NativeLayerList::clickRow(LayerCell &cell, Qt::KeyboardModifiers modifiers, QPoint point)
{
    const int i = rowOfCell(cell);
    if (i < 0)
        return false;
    const QUuid id = rows[size_t(i)].id;
    focusList();
    session.dropEffectSelection();

    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (alt && !ctrl && isClippingZone(cell, point)) {
        session.toggleClippingMask(id);
        pointer = cell.mapTo(this, point);
        viewport()->setCursor(cursorFor(*pointer, modifiers));
        return true;
    }
    if (ctrl) {
        session.extendSelection(id);
        return false;
    }
    if (shift) {
        const int active = rowOf(session.activeLayerID);
        QSet<QUuid> range;
        if (active < 0) {
            range.insert(id);
        } else {
            for (int r = std::min(i, active); r <= std::max(i, active); ++r)
                range.insert(rows[size_t(r)].id);
        }
        session.selectLayers(range, id);
        return false;
    }
    if (session.isMaskSelected && session.selectedLayerIDs == QSet<QUuid>{id} && !cell.isOnControl(point)) {
        session.selectLayerTarget(id, false); // settles what the mask was given first
    } else if (!session.selectedLayerIDs.contains(id)) {
        session.selectLayers({id}, id);
    }
    return false;
}

void NativeLayerList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = column->mapFrom(viewport(), event->position().toPoint());
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    guardedCall("pressing below the layers", [&] {
        if (!rows.empty() && point.y() <= geometry.bottom(rowCount() - 1))
            return; // between rows
        session.dropEffectSelection();
        if (!(modifiers & (Qt::ControlModifier | Qt::ShiftModifier)))
            session.selectLayers({}, std::nullopt);
    });
}

bool NativeLayerList::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true; // focus stays in the list
        }
    }
    return QScrollArea::event(event);
}

bool NativeLayerList::eventFilter(QObject *watched, QEvent *event)
{
    // While shown the list watches the whole application for modifier keys and pointer moves.
    trackPointer(watched, event);
    const bool result = QScrollArea::eventFilter(watched, event);
    if (watched == column && event->type() == QEvent::Resize && !updating)
        guardedCall("placing the layer rows", [this] { placeCells(); });
    return result;
}

bool NativeLayerList::viewportEvent(QEvent *event)
{
    const bool result = QScrollArea::viewportEvent(event);
    switch (event->type()) {
    case QEvent::Resize:
        if (!updating)
            guardedCall("placing the layer rows", [this] { placeCells(); });
        break;
    case QEvent::Leave:
        pointer.reset();
        viewport()->setCursor(Qt::ArrowCursor);
        break;
    default:
        break;
    }
    return result;
}

void NativeLayerList::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Icons are drawn in the palette's colours: every cell draws them again.
        for (LayerCell *cell : cells)
            cell->invalidate();
        scheduleUpdate();
    }
}
