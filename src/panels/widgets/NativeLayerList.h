#pragma once

#include "document/LayerEffectKind.h"
#include "document/LayerList.h"
#include "panels/LayerDropTarget.h"
#include "panels/LayerRowGeometry.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EditorSession;
class LayerCell;
class LayerColumn;
class LayerEffectRow;
class LayerThumbnailButton;
class QDrag;
class QMenu;
class QMimeData;

// The list of layers inside the layers panel: a scroll area over a LayerColumn that holds one
// LayerCell per row on screen. Rows come from EditorSession::layerRows(), top of the stack
// first, the content of collapsed folders left out; their positions come from their heights
// (LayerRowGeometry), so a list of 10,000 layers builds widgets only for the rows in and near
// the viewport and recycles them as it scrolls.
//
// Every changed() of the session schedules one update for the next turn of the event loop; the
// update compares the document's layer records with those it last read (by address: records are
// shared and never changed in place), so its cost follows what changed. Records replaced in place
// touch only their rows; layers taken out of the stack or put in (not folders) drop or gain their
// rows in one pass over the rows, without reading the other records; any other change of the
// tree reads the rows again. Only the
// cells whose row changed are reconfigured. Cells that
// leave are hidden and deleted later, never at once: an update may follow a signal raised inside
// a cell's own handler. The list owns the click semantics of rows, the keys of the layers panel
// and layer drag and drop (NativeLayerList+Keys.cpp, NativeLayerList+Drag.cpp).
//
// GUI thread only.
class NativeLayerList : public QScrollArea
{
    Q_OBJECT

public:
    // "com.tavrisk.layer-list": the token of the list a layer drag started from.
    static const QString sourceType;
    // "com.tavrisk.layer-mask": the id of the layer whose mask is dragged.
    static const QString maskType;
    // "com.tavrisk.layer-effect": a dragged layer effect.
    static const QString effectType;

    // One row: a layer the list shows.
    struct Row
    {
        QUuid id;
        std::optional<QUuid> parentID;
        bool isGroup = false;
        int depth = 0;
        bool isEffectivelyVisible = true;
        int documentIndex = -1; // the layer's position in the document at the last update
        int slot = -1;          // its entry in the id lookup (rowOf)
    };

    // Runs a prepared drag to its end and returns the action taken. The default runs
    // QDrag::exec; tests put in a runner that drops without a window system.
    using DragRunner = std::function<Qt::DropAction(QDrag &drag, Qt::DropActions supported,
                                                    Qt::DropAction defaultAction)>;
    static DragRunner dragRunner;

    NativeLayerList(EditorSession &session, QWidget *parent = nullptr);
    ~NativeLayerList() override;

    EditorSession &editorSession() const { return session; }

    // Reads the rows again now, scrolls the active row into view when it changed, places and
    // reconfigures the cells, and starts renaming when the session asks for it. Hides
    // QWidget::update(); repaints go through the viewport.
    void update();
    // Asks for one update on the next turn of the event loop.
    void scheduleUpdate();
    bool hasPendingUpdate() const { return updatePending; }
    // How many updates have run, for tests and benchmarks.
    int updateCount() const { return updates; }

    // --- Rows ---
    int rowCount() const { return int(rows.size()); }
    const Row &row(int index) const { return rows[size_t(index)]; }
    // The row of a layer; -1 when the layer is not shown.
    int rowOf(const std::optional<QUuid> &id) const;
    // The row's rectangle in column coordinates.
    QRect rowGeometry(int row) const;
    // The cell showing the row; null for rows far from the viewport.
    LayerCell *cellAt(int row) const;
    // The cells alive now, on screen or near it.
    int cellCount() const { return int(cells.size()); }
    LayerColumn *columnWidget() const { return column; }
    // Whether the layers looked editable at the last update.
    bool isEditable() const { return editable; }

    // The row under a point in list coordinates (edges included); -1 when none.
    int rowAt(QPoint point) const;
    // Whether a cell-local point lies in the bottom 10 pixels of a row that is not a folder.
    static bool isClippingZone(const LayerCell &cell, QPoint point);
    void focusList();
    // The selection semantics of a press on a row; the point is in cell coordinates. True only
    // when the press toggled a clipping mask: callers arm a row drag only on false.
    bool clickRow(LayerCell &cell, Qt::KeyboardModifiers modifiers, QPoint point);
    // The keys of the layers panel (NativeLayerList+Keys.cpp).
    void pressKey(QKeyEvent *event);

    // --- Drag and drop (NativeLayerList+Drag.cpp) ---
    // The layer payload of a drag from the cell: its layer, or every selected layer when it is
    // selected, top row first, with this list's token.
    std::unique_ptr<QMimeData> dragData(const LayerCell &cell) const;
    // Runs a layer drag from the cell. The cell stays alive until the drag has ended.
    void startDrag(LayerCell &cell, Qt::KeyboardModifiers modifiers);
    void startMaskDrag(LayerThumbnailButton &button);
    // The rows a layer payload moves, top row first: ids that are rows of this list, without
    // those inside a dragged folder, which travel with it.
    std::vector<QUuid> draggedLayers(const QMimeData &data) const;
    // Where a drop at a point in list coordinates would land; none when it would not be taken.
    std::optional<LayerDropTarget> dropTarget(const QMimeData &data, Qt::DropActions possible, QPoint point) const;
    // Carries out a drop as one edit; true when anything changed.
    bool acceptDrop(const QMimeData &data, Qt::DropActions possible, QPoint point);
    void showIndicator(const std::optional<LayerDropTarget> &target);
    // One autoscroll step for a drag held at a point in viewport coordinates.
    void autoscroll(QPoint point, const QMimeData &data, Qt::DropActions actions);
    bool isAutoscrolling() const { return autoscrollTimer.isActive(); }
    QCursor cursorFor(QPoint point, Qt::KeyboardModifiers modifiers) const;
    void refreshCursor();
    // The pointer pictures of an Alt-click in a row's clipping zone (plus or minus badge) and of
    // an Alt-click on a mask thumbnail, at the device-pixel ratio.
    static QCursor clippingCursor(bool releases, double ratio);
    static QCursor showMaskCursor(double ratio);

    // --- Effect rows (LayerEffectRow.cpp) ---
    // Runs a copy-only drag of the row's effect, "<layer uuidString>:<effect name>".
    void startEffectDrag(LayerEffectRow &row);
    // The layer and kind of an effect payload of this list; none for another list's payload or
    // a malformed entry.
    std::optional<std::pair<QUuid, LayerEffectKind>> draggedEffect(const QMimeData &data) const;

    // --- Context menu (NativeLayerList+Menu.cpp) ---
    // Brings the selection and edit target in line with the clicked spot of the cell (a point in
    // cell coordinates), then builds the menu of the cell's layer.
    std::unique_ptr<QMenu> menuFor(LayerCell &cell, QPoint point);
    // The layer commands, their enabled states read from the session now.
    std::unique_ptr<QMenu> contextMenu(QUuid layerId);
    // Runs menuFor's menu at the global position; the cell stays alive until the menu closes.
    void showMenu(LayerCell &cell, QPoint point, QPoint globalPosition);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Gives the cells of the rows in and near the viewport (and of rows whose cell is busy with
    // a gesture) their rows, makes or recycles cells as needed, and retires the rest.
    void placeCells();
    // How the layer tree the rows come from changed since the last update.
    enum class TreeChange {
        none,      // the same records
        records,   // the same layers in the same places; some records replaced
        removal,   // some layers taken out, the rest as they were (their records may be replaced)
        insertion, // some layers that are not folders put in, the rest as they were
        structure, // anything else: the rows are read again
    };
    struct TreeDiff
    {
        TreeChange change = TreeChange::none;
        std::vector<char> removed;  // removal: by position in the records last read
        std::vector<char> added;    // insertion: by position in the document
        std::vector<size_t> edited; // positions in the document of layers whose record was replaced
        bool visibility = false;    // a replaced record shows or hides its layer
    };
    TreeDiff compareTree() const;
    // Reads the session's rows.
    void readRows();
    // Drops the rows of the layers taken out and renumbers the rest; filters the row heights along.
    void removeRows(const std::vector<char> &removed);
    // Gives the layers put in their rows among the others and renumbers the rest; false, with
    // nothing changed, when their places are not found quickly.
    bool insertRows(const std::vector<char> &added);
    // The heights of the rows of layers whose record was replaced, read again.
    void rereadHeights(const std::vector<size_t> &edited);
    // Derives the rows' effective visibility again along their folders.
    void rereadVisibility();
    // Hides a cell that no longer shows a row and deletes it later.
    void retire(LayerCell *cell);
    void configureCell(LayerCell &cell, int row);
    // Resizes the column to the rows and updates the scroll range at once.
    void syncColumn();
    // Scrolls so the row and `margin` pixels above and below it are in view.
    void ensureRowVisible(int row, int margin);
    // The row of the cell's layer; -1 when it is not a row.
    int rowOfCell(const LayerCell &cell) const;
    // Keeps the modifier cursor current: modifier keys anywhere, pointer moves inside the list.
    void trackPointer(QObject *watched, QEvent *event);
    // One copy of the layer placed at a drop, inside the caller's edit; true when placed.
    bool duplicateLayer(QUuid id, std::optional<QUuid> parent, std::optional<QUuid> reference, bool atBottom);
    // 52 pixels plus 24 per effect of the row's layer.
    int rowHeightOf(const Row &row) const;
    bool sameHeights(const std::vector<int> &heights) const;

    EditorSession &session;
    LayerColumn *column = nullptr;
    std::vector<LayerCell *> cells; // the live cells, in no particular order
    std::vector<Row> rows;          // top row first
    // What the rows were read from: the document's layer records (kept, so that their addresses
    // name them while the list compares them) and the collapsed folders.
    std::optional<LayerList> read;
    QSet<QUuid> collapsed;
    bool hadDocument = false;
    bool repeatedIDs = false; // the records read hold an id more than once
    // Each id read gets a slot for good; the slot gives its row (-1 for none) and whether a layer
    // of the document has the id.
    QHash<QUuid, int> slotOfID;
    std::vector<int> rowOfSlot;
    std::vector<char> slotPresent;
    LayerRowGeometry geometry;
    std::optional<QUuid> lastActiveID; // the active layer the list last brought into view
    bool editable = false;
    QString sourceToken; // braced text of a QUuid made at construction
    std::optional<QPoint> pointer;
    QTimer autoscrollTimer;
    QPoint autoscrollPoint;
    const QMimeData *autoscrollData = nullptr;
    Qt::DropActions autoscrollActions;
    bool updatePending = false;
    bool updating = false;
    bool placing = false;
    quint64 revision = 0; // counts session changes, for the drag caches
    int updates = 0;
    // The cell a drag runs from and cells retired during the drag, kept until it ends.
    QPointer<LayerCell> dragSource;
    std::vector<QPointer<LayerCell>> retiredDuringDrag;
    // What the last drag events computed, valid while the rows and the payload stay the same.
    struct DragCache
    {
        quint64 revision = 0;
        QByteArray entry;
        std::vector<QUuid> dragged;
        std::vector<std::pair<std::optional<QUuid>, bool>> placeable; // parent, every id may go there
    };
    mutable std::optional<DragCache> dragCache;
};
