// Layer rows dragged and dropped: the payload, where drops land, the indicator, drops as one
// edit, foreign and damaged payloads, autoscrolling, and the source row kept through its drag.
#include "panels/LayerRowPayload.h"
#include "panels/widgets/LayerColumn.h"
#include "panels/widgets/PanelWidgets.h"
#include "document/UuidString.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QtTest>

using namespace PanelFixtures;

namespace {

// Builds drop data by hand, with the row ids and the source token chosen freely, so that tests can
// pair valid rows with a wrong token or the reverse. The caller owns the result. A drag event
// keeps a bare pointer to it, so the data must outlive the event.
std::unique_ptr<QMimeData> payload(const QByteArray &rows, const QByteArray &token)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(LayerRowPayload::layerType, rows);
    data->setData(NativeLayerList::sourceType, token);
    return data;
}

// Reads the list's token out of a real payload. The row ids in it are dropped, and the bytes are
// returned by value, so they outlive the temporary payload.
QByteArray tokenOf(const NativeLayerList &list, const LayerCell &cell)
{
    return list.dragData(cell)->data(NativeLayerList::sourceType);
}

// The actions offered with each simulated drag. sourceRowKeptThroughItsDrag checks that the list
// offers the same two when it starts a drag itself.
const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;

} // namespace

// The tests follow a drag through three calls: dragData makes the payload for a cell, dropTarget
// works out where a point would place it, and acceptDrop carries out the move. Most call these
// directly; dragEventsShowTheIndicator and parts of the autoscroll test send Qt drag events to the
// viewport instead. Results are read from the session with stack(), which lists layers bottom
// first with "/Folder" after a child, and from rowNames(), which lists the visible rows top first.
// titles() shows which edits were recorded.
class tst_LayerDrag : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void payloadOfSelectedRows();
    void unselectedRowDragsAlone();
    void folderRowZones_data();
    void folderRowZones();
    void halvesOfNeighboursAgree();
    void dropsAboveAChildJoinItsFolder();
    void belowTheLastRow();
    void twoRowsOneMove();
    void intoAFolderKeepsOrder();
    void folderTravelsWithItsChild();
    void refusedPlacementsLeaveNoEntry();
    void foreignAndDamagedPayloads();
    void dragEventsShowTheIndicator();
    void autoscrollNearTheTop();
    void sourceRowKeptThroughItsDrag();
};

void tst_LayerDrag::payloadOfSelectedRows()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B"), pixels("C")}, std::nullopt));
    // B, between the two, is left out, so the payload must follow the selection and not a range of
    // rows.
    shown.session.selectLayers({shown.id("A"), shown.id("C")}, shown.id("A"));
    const std::unique_ptr<QMimeData> data = shown.list->dragData(*shown.cell("A"));
    QCOMPARE(data->data(LayerRowPayload::layerType),
             (uuidString(shown.id("C")) + "\n" + uuidString(shown.id("A"))).toUtf8()); // top first
    QVERIFY(!data->data(LayerRowPayload::layerType).endsWith('\n'));
    // Row ids are upper case and have no braces, while the source token below is lower case and
    // has them.
    QVERIFY(data->data(LayerRowPayload::layerType).toUpper() == data->data(LayerRowPayload::layerType));
    const QByteArray token = data->data(NativeLayerList::sourceType);
    // 32 hex digits, 4 hyphens and 2 braces make 38.
    QCOMPARE(token.size(), 38);
    QVERIFY(token.startsWith('{') && token.endsWith('}'));
    QVERIFY(!QUuid::fromString(QString::fromUtf8(token)).isNull());
    QCOMPARE(token, token.toLower());
}

void tst_LayerDrag::unselectedRowDragsAlone()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B"), pixels("C")}, std::nullopt));
    shown.session.selectLayers({shown.id("A"), shown.id("C")}, shown.id("A"));
    // B is outside the selection of A and C, so the drag takes B and leaves the selected rows out.
    const std::unique_ptr<QMimeData> data = shown.list->dragData(*shown.cell("B"));
    QCOMPARE(shown.list->draggedLayers(*data), std::vector<QUuid>{shown.id("B")});
}

void tst_LayerDrag::folderRowZones_data()
{
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("into");
    QTest::addColumn<QString>("above"); // the row the drop goes above, "" below all
    // The middle band, from y 12 to y 38, drops into the folder. The rows test the last value
    // outside and the first inside at both edges, and 25 as the middle.
    QTest::newRow("y 11 above the folder") << 11 << false << "Folder";
    QTest::newRow("y 12 into") << 12 << true << "Folder";
    QTest::newRow("y 25 into") << 25 << true << "Folder";
    QTest::newRow("y 38 into") << 38 << true << "Folder";
    // Below the folder's header is the same place as above its first child, so the target names
    // the row of "Inside".
    QTest::newRow("y 39 below the folder") << 39 << false << "Inside";
}

void tst_LayerDrag::folderRowZones()
{
    QFETCH(int, dy);
    QFETCH(bool, into);
    QFETCH(QString, above);
    const ImageLayer group = folder("Folder");
    ShownPanel shown;
    // From the top the rows are Top, Folder, Inside, Bottom, numbered 0 to 3. For y 11 to 38 the
    // target row is therefore 1, and for y 39 it is 2.
    QVERIFY(shown.show({pixels("Bottom"), pixels("Inside", 8, 8, group.id), group, pixels("Top")}, std::nullopt));
    const auto data = shown.list->dragData(*shown.cell("Top"));
    const auto target = shown.list->dropTarget(*data, copyOrMove, shown.listPoint("Folder", dy));
    QVERIFY(target);
    QCOMPARE(target->intoGroup, into);
    QCOMPARE(target->row, shown.rowOf(above));
    QVERIFY(!target->belowAll);
    // Copy and move are both offered, and the drop is still a move.
    QVERIFY(!target->duplicates);
}

void tst_LayerDrag::halvesOfNeighboursAgree()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B"), pixels("C")}, std::nullopt));
    const auto data = shown.list->dragData(*shown.cell("C"));
    // The lower part of B and the upper part of A are the same gap between two rows. Equal targets
    // keep the indicator still while the pointer crosses the border.
    const auto lower = shown.list->dropTarget(*data, copyOrMove, shown.listPoint("B", 40));
    const auto upper = shown.list->dropTarget(*data, copyOrMove, shown.listPoint("A", 10));
    QVERIFY(lower && upper);
    QCOMPARE(*lower, *upper);
    QCOMPARE(lower->row, shown.rowOf("A"));
}

void tst_LayerDrag::dropsAboveAChildJoinItsFolder()
{
    const ImageLayer group = folder("Folder");
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Bottom"), pixels("Child", 8, 8, group.id), group, pixels("Top")}, std::nullopt));
    const auto data = shown.list->dragData(*shown.cell("Bottom"));
    const QPoint point = shown.listPoint("Child", 5);
    const auto target = shown.list->dropTarget(*data, copyOrMove, point);
    QVERIFY(target);
    QCOMPARE(target->row, shown.rowOf("Child"));
    QVERIFY(shown.list->acceptDrop(*data, copyOrMove, point));
    // Bottom takes over the folder of the row it was dropped above and lands directly over Child.
    QCOMPARE(stack(shown.session), (QStringList{"Child/Folder", "Bottom/Folder", "Folder", "Top"}));
    QCOMPARE(titles(shown.session), QStringList{"Move Layer"});
}

void tst_LayerDrag::belowTheLastRow()
{
    const ImageLayer group = folder("Folder");
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Child", 8, 8, group.id), group, pixels("Top")}, std::nullopt));
    const auto data = shown.list->dragData(*shown.cell("Top"));
    // Adds 60 to a row height of 52 to reach the empty space under the last row.
    const QPoint point = shown.listPoint("Child", 52 + 60);
    const auto target = shown.list->dropTarget(*data, copyOrMove, point);
    QVERIFY(target);
    QVERIFY(target->belowAll);
    // The rows are 0 to 2, so 3 is one past the last.
    QCOMPARE(target->row, 3);
    QVERIFY(shown.list->acceptDrop(*data, copyOrMove, point));
    // Although the last row belongs to the folder, a drop below all rows goes to the top level, at
    // the very bottom of the stack.
    QCOMPARE(stack(shown.session), (QStringList{"Top", "Child/Folder", "Folder"}));
}

void tst_LayerDrag::twoRowsOneMove()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B"), pixels("C"), pixels("D")}, std::nullopt));
    shown.session.selectLayers({shown.id("C"), shown.id("D")}, shown.id("D"));
    const auto data = shown.list->dragData(*shown.cell("D"));
    QVERIFY(shown.list->acceptDrop(*data, copyOrMove, shown.listPoint("A", 10)));
    // Both layers land above A and keep their order, C under D. The move is recorded as one entry,
    // so a single undo takes back both.
    QCOMPARE(stack(shown.session), (QStringList{"A", "C", "D", "B"}));
    QCOMPARE(titles(shown.session), QStringList{"Move Layers"});
    QCOMPARE(selectedNames(shown.session), (QStringList{"C", "D"}));
    QCOMPARE(shown.session.activeLayerID, std::optional(shown.id("D"))); // the topmost dragged
    // The rows follow the session later, so they are read after settling.
    settle();
    QCOMPARE(shown.rowNames(), (QStringList{"B", "D", "C", "A"}));
}

void tst_LayerDrag::intoAFolderKeepsOrder()
{
    const ImageLayer group = folder("Folder");
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Old", 8, 8, group.id), group, pixels("X"), pixels("Y")}, std::nullopt));
    shown.session.selectLayers({shown.id("X"), shown.id("Y")}, shown.id("Y"));
    const auto data = shown.list->dragData(*shown.cell("Y"));
    QVERIFY(shown.list->acceptDrop(*data, copyOrMove, shown.listPoint("Folder", 25)));
    // X and Y keep their places in the stack and change just their parent. A folder's children
    // need not lie next to it there; the rows below show them grouped under it, above the older
    // child.
    QCOMPARE(stack(shown.session), (QStringList{"Old/Folder", "Folder", "X/Folder", "Y/Folder"}));
    settle();
    QCOMPARE(shown.rowNames(), (QStringList{"Folder", "Y", "X", "Old"}));
}

void tst_LayerDrag::folderTravelsWithItsChild()
{
    const ImageLayer group = folder("Folder");
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Bottom"), pixels("Child", 8, 8, group.id), group, pixels("Top")}, std::nullopt));
    shown.session.selectLayers({group.id, shown.id("Child")}, group.id);
    // The drag starts on the child, but its folder is selected too, so the payload resolves to the
    // folder alone. Listing the child as well would move it separately from its folder.
    const auto data = shown.list->dragData(*shown.cell("Child"));
    QCOMPARE(shown.list->draggedLayers(*data), std::vector<QUuid>{group.id});
    QVERIFY(shown.list->acceptDrop(*data, copyOrMove, shown.listPoint("Bottom", 50)));
    // The folder moves to the bottom of the stack while Child keeps its place and its parent. The
    // row list still shows Child directly under the folder.
    QCOMPARE(stack(shown.session), (QStringList{"Folder", "Bottom", "Child/Folder", "Top"}));
    QCOMPARE(titles(shown.session), QStringList{"Move Layer"});
    settle();
    QCOMPARE(shown.rowNames(), (QStringList{"Top", "Bottom", "Folder", "Child"}));
}

void tst_LayerDrag::refusedPlacementsLeaveNoEntry()
{
    const ImageLayer group = folder("Folder");
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Child", 8, 8, group.id), group}, std::nullopt));
    // A folder cannot go into itself.
    const auto data = shown.list->dragData(*shown.cell("Folder"));
    // A refused placement gives an empty target, and acceptDrop returns false for the same point.
    QVERIFY(!shown.list->dropTarget(*data, copyOrMove, shown.listPoint("Folder", 25)));
    QVERIFY(!shown.list->acceptDrop(*data, copyOrMove, shown.listPoint("Folder", 25)));
    // Dropping a row onto its own place changes nothing and records nothing.
    const auto child = shown.list->dragData(*shown.cell("Child"));
    // The return value is left open here; the test asks just that the stack and the history stay
    // as they were.
    shown.list->acceptDrop(*child, copyOrMove, shown.listPoint("Child", 5));
    QCOMPARE(stack(shown.session), (QStringList{"Child/Folder", "Folder"}));
    QVERIFY(titles(shown.session).isEmpty());
    // Nothing can be placed while the layers are locked.
    shown.session.isProjectBusy = true;
    // The locked state is checked when the target is worked out, so a payload made before the lock
    // is refused too.
    QVERIFY(!shown.list->dropTarget(*child, copyOrMove, shown.listPoint("Folder", 5)));
    QVERIFY(shown.session.history.undoEntries().empty());
}

void tst_LayerDrag::foreignAndDamagedPayloads()
{
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("B")}, std::nullopt));
    // The token is taken once and used for several payloads, which works because it belongs to the
    // list and not to a single drag.
    const QByteArray token = tokenOf(*shown.list, *shown.cell("A"));
    const QByteArray a = uuidString(shown.id("A")).toUtf8();
    const QPoint point = shown.listPoint("B", 5);

    // Another list's token (another project): no target.
    QVERIFY(shown.list->dropTarget(*payload(a, token), copyOrMove, point));
    // This token is well formed but random, so the refusal comes from the comparison with the
    // list's own token and not from its format.
    QVERIFY(!shown.list->dropTarget(*payload(a, QUuid::createUuid().toString().toUtf8()), copyOrMove, point));
    QVERIFY(!shown.list->dropTarget(*payload(a, QByteArray()), copyOrMove, point));

    // Braced ids, bytes that are not UTF-8 and ids of another document give nothing.
    QVERIFY(!shown.list->dropTarget(*payload("{" + a + "}", token), copyOrMove, point));
    // The bytes ff and fe never occur in UTF-8.
    QVERIFY(!shown.list->dropTarget(*payload("\xff\xfe\xfd", token), copyOrMove, point));
    QVERIFY(!shown.list->dropTarget(*payload(uuidString(QUuid::createUuid()).toUtf8(), token), copyOrMove, point));

    // 100,000 lines of which one is a row: only that row is dragged.
    QByteArray lines;
    for (int i = 0; i < 100000; ++i)
        lines += (i == 5000 ? a : uuidString(QUuid::createUuid()).toUtf8()) + '\n';
    const auto many = payload(lines, token);
    QCOMPARE(shown.list->draggedLayers(*many), std::vector<QUuid>{shown.id("A")});
    // A starts under B and is dropped on the upper part of B's row, so it ends above it.
    QVERIFY(shown.list->acceptDrop(*many, copyOrMove, shown.listPoint("B", 5)));
    QCOMPARE(stack(shown.session), (QStringList{"B", "A"}));
}

void tst_LayerDrag::dragEventsShowTheIndicator()
{
    const ImageLayer group = folder("Folder");
    ShownPanel shown;
    QVERIFY(shown.show({pixels("Child", 8, 8, group.id), group, pixels("Top")}, std::nullopt));
    NativeLayerList &list = *shown.list;
    const auto data = list.dragData(*shown.cell("Top"));
    // Turns a point in list coordinates into viewport coordinates, because the drag events are
    // sent to the viewport.
    const auto viewportPoint = [&](const QString &name, int dy) {
        return list.viewport()->mapFrom(&list, shown.listPoint(name, dy));
    };

    QDragEnterEvent enter(viewportPoint("Folder", 25), copyOrMove, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(list.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    // Both actions are offered, and the list answers with a move.
    QCOMPARE(enter.dropAction(), Qt::MoveAction);
    QVERIFY(list.columnWidget()->indicator);
    QVERIFY(list.columnWidget()->indicatesInto);
    // A drop into a folder is marked by a rectangle around its whole row.
    QCOMPARE(*list.columnWidget()->indicator, list.rowGeometry(shown.rowOf("Folder")));

    QDragMoveEvent move(viewportPoint("Child", 5), copyOrMove, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(list.viewport(), &move);
    QVERIFY(move.isAccepted());
    QVERIFY(!list.columnWidget()->indicatesInto);
    QCOMPARE(*list.columnWidget()->indicator, QRect(0, list.rowGeometry(shown.rowOf("Child")).top() - 2,
                                                    list.columnWidget()->width(), 2));

    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(list.viewport(), &leave);
    QVERIFY(!list.columnWidget()->indicator);

    // Another list's payload: not accepted and no indicator.
    const auto foreign = payload(data->data(LayerRowPayload::layerType), QUuid::createUuid().toString().toUtf8());
    QDragEnterEvent foreignEnter(viewportPoint("Folder", 25), copyOrMove, foreign.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(list.viewport(), &foreignEnter);
    QVERIFY(!foreignEnter.isAccepted());
    QVERIFY(!list.columnWidget()->indicator);

    // Qt sends moves and the drop only to the widget that accepted the drag's entry.
    QDragEnterEvent again(viewportPoint("Top", 5), copyOrMove, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(list.viewport(), &again);
    QVERIFY(again.isAccepted());
    QDropEvent drop(viewportPoint("Folder", 25), copyOrMove, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(list.viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(drop.dropAction(), Qt::MoveAction);
    // The drop must clear the indicator itself, since no leave event is sent after it.
    QVERIFY(!list.columnWidget()->indicator);
    QCOMPARE(stack(shown.session), (QStringList{"Child/Folder", "Folder", "Top/Folder"}));
}

void tst_LayerDrag::autoscrollNearTheTop()
{
    ShownPanel shown;
    QVERIFY(shown.show(manyLayers(100), std::nullopt));
    NativeLayerList &list = *shown.list;
    QScrollBar *bar = list.verticalScrollBar();
    bar->setValue(1000);
    // The row is looked up after scrolling, so that it is one in view and has a cell to drag.
    const auto data = list.dragData(*list.cellAt(list.rowAt(QPoint(20, 20))));
    list.autoscroll(QPoint(20, 4), *data, copyOrMove);
    // The step is the depth in the scroll band. At y 4 it is 12 and, further down, 1 pixel from
    // the bottom edge it is 15; both fit a band of 16, as 16 - 4 and 16 - 1.
    QCOMPARE(bar->value(), 1000 - 12);
    QVERIFY(list.isAutoscrolling());

    // Held there by a drag, the timer goes on scrolling 12 pixels every 50 ms.
    bar->setValue(1000);
    // Entering at y 30 is outside the band, so the position must not change until the move to y 4.
    QDragEnterEvent enter(QPoint(20, 30), copyOrMove, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(list.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(bar->value(), 1000);
    QDragMoveEvent move(QPoint(20, 4), copyOrMove, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(list.viewport(), &move);
    QCOMPARE(bar->value(), 1000 - 12);
    // The move makes the first step of 12. Reaching 36 takes two more, and as no further events
    // are sent these must come from the timer.
    QTRY_VERIFY(bar->value() <= 1000 - 36);
    // A remainder would mean that some step was not 12 pixels.
    QCOMPARE((1000 - bar->value()) % 12, 0);

    // Leaving the band stops it; so does leaving the list.
    list.autoscroll(QPoint(20, 200), *data, copyOrMove);
    QVERIFY(!list.isAutoscrolling());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(list.viewport(), &leave);
    QVERIFY(!list.isAutoscrolling());

    // Deep in the bottom band it scrolls down by the depth.
    const int value = bar->value();
    const int height = list.viewport()->height();
    list.autoscroll(QPoint(20, height - 1), *data, copyOrMove);
    QCOMPARE(bar->value(), value + 15);
    // Moving out of the band stops the timer again before the test ends.
    list.autoscroll(QPoint(20, height - 200), *data, copyOrMove);
}

void tst_LayerDrag::sourceRowKeptThroughItsDrag()
{
    // The drop that ends a drag runs inside QDrag::exec, while the dragged row's own mouse
    // handler is still on the stack. Here the drop deletes the dragged layer, and the list is
    // brought up to date at once: the row's cell must live until the drag returns.
    ShownPanel shown;
    QVERIFY(shown.show({pixels("A"), pixels("Dragged"), pixels("C")}, std::nullopt));
    EditorSession &session = shown.session;
    // Becomes null when the cell is destroyed, so the test can tell whether it still exists
    // without touching freed memory.
    QPointer<LayerCell> source = shown.cell("Dragged");
    bool aliveInside = false;
    int runs = 0;
    const auto runner = NativeLayerList::dragRunner;
    // Takes the place of the blocking QDrag::exec, so no real drag is started. The wrong actions
    // or a missing payload return early, which leaves aliveInside false and fails the test.
    NativeLayerList::dragRunner = [&](QDrag &drag, Qt::DropActions supported, Qt::DropAction defaultAction) {
        ++runs;
        if (supported != copyOrMove || defaultAction != Qt::MoveAction || !drag.mimeData())
            return Qt::IgnoreAction;
        session.deleteLayer(PanelFixtures::idOf(session, "Dragged"));
        shown.list->update();
        // Carries out pending deleteLater calls at once. A cell that had merely been scheduled for
        // deletion would be gone after this line, so the check below shows that the list is
        // holding it back.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The cell must still exist but be hidden, because its layer is already gone.
        aliveInside = source && source->isHidden();
        return Qt::MoveAction;
    };
    // The runner is static and shared by all lists, and the replacement refers to locals of this
    // test. The guard puts the old one back even when a failed check returns early.
    const auto restore = qScopeGuard([&] { NativeLayerList::dragRunner = runner; });

    const QPoint start = source->name()->geometry().center();
    QTest::mousePress(source, Qt::LeftButton, {}, start);
    // Three times the start distance is far enough for Qt to count the movement as a drag. The
    // runner is called from inside this mouse move.
    QTest::mouseMove(source, start + QPoint(0, 3 * QApplication::startDragDistance()));
    // The release goes to the viewport because the source cell may already be destroyed by now.
    QTest::mouseRelease(shown.list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(runs, 1);
    QVERIFY(aliveInside);
    // Once the drag has returned the cell must go. The macro keeps the event loop running until
    // the pointer is null or the wait times out.
    QTRY_VERIFY(!source);
    settle();
    QCOMPARE(shown.rowNames(), (QStringList{"C", "A"}));
    // Two cells for two rows: the one kept for the drag has not stayed behind.
    QCOMPARE(shown.list->cellCount(), 2);
}

QTEST_MAIN(tst_LayerDrag)
#include "tst_LayerDrag.moc"
