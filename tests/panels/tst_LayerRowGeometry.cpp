// The headless parts of the layers panel: row geometry and drop slots, the layer payload, row
// selection by keys and the panel's state around the list.
#include "panels/LayerRowGeometry.h"
#include "panels/LayerRowPayload.h"
#include "panels/LayerRowSelection.h"
#include "panels/LayersPanelState.h"
#include "panels/PanelFixtures.h"

#include <QtTest>

using namespace PanelFixtures;

// Works on plain values, with no window. The geometry tests pass in row counts or heights and y
// positions, the payload tests raw bytes, the key tests row numbers, and the panel state tests a
// session filled through the fixtures. Rows are numbered from the top down.
class tst_LayerRowGeometry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rowPositions();
    void rowsOverlapping();
    void dropSlots_data();
    void dropSlots();
    void payloadEncoding();
    void payloadReading_data();
    void payloadReading();
    void payloadOfManyLines();
    void keySteps_data();
    void keySteps();
    void panelStateWithoutDocument();
    void panelStateCounts();
    void deleteTexts();
};

// A uniform row is 52 high with a gap of 2 after it, so row n starts at 54 × n.
void tst_LayerRowGeometry::rowPositions()
{
    LayerRowGeometry geometry;
    // Without rows there is no height, and every position answers -1.
    QCOMPARE(geometry.contentHeight(), 0);
    QCOMPARE(geometry.rowAt(0), -1);
    geometry.setUniform(3);
    QCOMPARE(geometry.top(0), 0);
    QCOMPARE(geometry.top(1), 54);
    QCOMPARE(geometry.top(2), 108);
    // The bottom is the row's last pixel, not the one after it: 108 + 51 = 159.
    QCOMPARE(geometry.bottom(2), 159);
    // 3 × 52 + 2 × 2 = 160: gaps lie between rows only, none after the last.
    QCOMPARE(geometry.contentHeight(), 160);
    QCOMPARE(geometry.rowAt(0), 0);
    QCOMPARE(geometry.rowAt(51), 0);
    QCOMPARE(geometry.rowAt(52), -1); // the 2-pixel gap
    QCOMPARE(geometry.rowAt(53), -1);
    QCOMPARE(geometry.rowAt(54), 1);
    QCOMPARE(geometry.rowAt(159), 2);
    QCOMPARE(geometry.rowAt(160), -1);
    QCOMPARE(geometry.rowAt(-1), -1);

    geometry.setHeights({52, 100, 52});
    QCOMPARE(geometry.top(2), 52 + 2 + 100 + 2);
    // Row 1 runs from 54 to 153, so this is its last pixel.
    QCOMPARE(geometry.rowAt(153), 1);

    // Replaces the mixed heights set above.
    geometry.setUniform(10000);
    QCOMPARE(geometry.top(9999), 9999 * 54);
    QCOMPARE(geometry.rowAt(9999 * 54 + 30), 9999);
}

// Both y bounds are inclusive, while the result is a first row and one past the last. So (0, 0)
// touches row 0 alone and gives (0, 1), and no row at all gives (0, 0).
void tst_LayerRowGeometry::rowsOverlapping()
{
    LayerRowGeometry geometry;
    geometry.setUniform(5);
    QCOMPARE(geometry.rowsOverlapping(0, 0), std::pair(0, 1));
    QCOMPARE(geometry.rowsOverlapping(52, 53), std::pair(0, 0)); // only the gap
    // 54 is the first pixel of row 1, which is enough to take that row in.
    QCOMPARE(geometry.rowsOverlapping(-100, 54), std::pair(0, 2));
    // 100 lies in row 1 (54 to 105); the end stops at the 5 rows there are.
    QCOMPARE(geometry.rowsOverlapping(100, 1000), std::pair(1, 5));
    QCOMPARE(geometry.rowsOverlapping(1000, 2000), std::pair(0, 0));
}

// The expected row is the place to insert at: n means above row n, and 3 means after the last of
// the three rows. With into set, it names the folder that receives the drop instead.
void tst_LayerRowGeometry::dropSlots_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("into");
    // Row 0 a pixel layer (0 to 51), row 1 a folder (54 to 105), row 2 a pixel layer (108 to 159).
    QTest::newRow("above everything") << -5 << 0 << false;
    QTest::newRow("upper half of a layer") << 20 << 0 << false;
    QTest::newRow("lower half of a layer") << 30 << 1 << false;
    QTest::newRow("gap above the folder") << 53 << 1 << false;
    QTest::newRow("folder y 11 goes above") << 54 + 11 << 1 << false;
    // Of a folder's 52 pixels, 12 to 38 drop into it; the 12 above and the 13 below them go beside
    // it. A plain layer has no such middle part and splits in half.
    QTest::newRow("folder y 12 goes in") << 54 + 12 << 1 << true;
    QTest::newRow("folder middle goes in") << 54 + 25 << 1 << true;
    QTest::newRow("folder y 38 goes in") << 54 + 38 << 1 << true;
    QTest::newRow("folder y 39 goes below") << 54 + 39 << 2 << false;
    QTest::newRow("last row's lower half") << 150 << 3 << false;
    QTest::newRow("one pixel below the last row") << 161 << 3 << false;
    QTest::newRow("far below") << 900 << 3 << false;
}

void tst_LayerRowGeometry::dropSlots()
{
    QFETCH(int, y);
    QFETCH(int, row);
    QFETCH(bool, into);
    LayerRowGeometry geometry;
    geometry.setUniform(3);
    // The geometry knows nothing of layers; the caller tells it which rows are folders, here row
    // 1.
    const auto slot = geometry.dropSlot(y, [](int r) { return r == 1; });
    QCOMPARE(slot.row, row);
    QCOMPARE(slot.into, into);
}

void tst_LayerRowGeometry::payloadEncoding()
{
    const QUuid a = QUuid::fromString(QStringLiteral("{0f0e0d0c-0b0a-4908-8706-050403020100}"));
    const QUuid b = QUuid::fromString(QStringLiteral("{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}"));
    // Upper case without braces, with a line feed between ids and none at the end.
    QCOMPARE(LayerRowPayload::encode({a, b}),
             QByteArray("0F0E0D0C-0B0A-4908-8706-050403020100\nAAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
    QCOMPARE(LayerRowPayload::encode({}), QByteArray());
    // The order survives the way there and back, as the payload lists layers in sequence.
    QCOMPARE(LayerRowPayload::layerIDs(LayerRowPayload::encode({b, a})), (std::vector<QUuid>{b, a}));
    QCOMPARE(LayerRowPayload::layerType, QStringLiteral("com.tavrisk.layer-row"));
}

void tst_LayerRowGeometry::payloadReading_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("count");
    const QByteArray id = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
    // The count is of ids read, and a repeated id counts each time.
    QTest::newRow("lower case") << id.toLower() << 1;
    QTest::newRow("padded and a trailing line feed") << QByteArray("  " + id + " \n") << 1;
    // QUuid itself would accept braces, so the reader has to check the form before it parses.
    QTest::newRow("braces are refused") << QByteArray("{" + id + "}") << 0;
    QTest::newRow("an empty line between") << QByteArray(id + "\n\n" + id) << 2;
    // Both lines are bad: 0xFF and 0xFE never occur in UTF-8, and 0xC3 starts a character that
    // does not follow.
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe" + id + "\n\xc3") << 0;
    // A bad line is dropped alone, without taking its neighbours along.
    QTest::newRow("one bad line of three") << QByteArray(id + "\nnot an id\n" + id) << 2;
    QTest::newRow("carriage returns trimmed") << QByteArray(id + "\r\n" + id) << 2;
}

void tst_LayerRowGeometry::payloadReading()
{
    QFETCH(QByteArray, entry);
    QFETCH(int, count);
    QCOMPARE(int(LayerRowPayload::layerIDs(entry).size()), count);
}

void tst_LayerRowGeometry::payloadOfManyLines()
{
    QByteArray entry;
    // Odd lines are junk and even ones ids, so half of the 100000 lines count.
    for (int i = 0; i < 100000; ++i)
        entry += (i % 2 ? QByteArray("junk") : QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8()) + '\n';
    QCOMPARE(LayerRowPayload::layerIDs(entry).size(), size_t(50000));
}

// An active row of -1 means none. A step that would leave the list gives no choice at all, not the
// same row again.
void tst_LayerRowGeometry::keySteps_data()
{
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("extend");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<int>>("expected"); // first, last, active; empty for none
    QTest::newRow("down") << 2 << 1 << false << QList<int>{2} << QList<int>{3, 3, 3};
    QTest::newRow("up on the top row") << 0 << -1 << false << QList<int>{0} << QList<int>{};
    QTest::newRow("down on the bottom row") << 5 << 1 << false << QList<int>{5} << QList<int>{};
    QTest::newRow("no active row") << -1 << 1 << false << QList<int>{} << QList<int>{};
    QTest::newRow("shift down from one row") << 2 << 1 << true << QList<int>{2} << QList<int>{2, 3, 3};
    QTest::newRow("shift down grows the block") << 4 << 1 << true << QList<int>{2, 3, 4} << QList<int>{2, 5, 5};
    // The end opposite the active row stays fixed. With 2 to 4 selected and 4 active, row 2 holds,
    // and a step up leaves 2 to 3.
    QTest::newRow("shift up shrinks it") << 4 << -1 << true << QList<int>{2, 3, 4} << QList<int>{2, 3, 3};
    // Here 2 is active, so row 4 holds and the block grows to 1 to 4.
    QTest::newRow("shift up from the top end grows up") << 2 << -1 << true << QList<int>{2, 3, 4} << QList<int>{1, 4, 1};
}

void tst_LayerRowGeometry::keySteps()
{
    QFETCH(int, active);
    QFETCH(int, step);
    QFETCH(bool, extend);
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, expected);
    // Six rows, 0 to 5, with the selection asked for row by row.
    const auto choice = LayerRowSelection::step(6, active, step, extend, [&](int row) { return selected.contains(row); });
    if (expected.isEmpty()) {
        QVERIFY(!choice);
        // The expected list is empty in this case, so the indexing below must not be reached.
        return;
    }
    QVERIFY(choice);
    QCOMPARE(choice->first, expected[0]);
    QCOMPARE(choice->last, expected[1]);
    QCOMPARE(choice->active, expected[2]);
}

void tst_LayerRowGeometry::panelStateWithoutDocument()
{
    EditorSession session;
    const LayersPanelState state = LayersPanelState::of(session);
    QCOMPARE(state.layerCount, 0);
    QVERIFY(!state.showsList);
    QCOMPARE(state.hint, QStringLiteral("Create a canvas or import an image."));
    QVERIFY(!state.canAddLayers);
    QVERIFY(!state.canAddEffect);
    QVERIFY(!state.canAddAdjustment);
    QVERIFY(!state.canDelete);
}

void tst_LayerRowGeometry::panelStateCounts()
{
    EditorSession session;
    // An open document without layers differs from no document: the hint changes and layers can be
    // added.
    open(session, {});
    LayersPanelState state = LayersPanelState::of(session);
    QCOMPARE(state.layerCount, 0);
    QVERIFY(!state.showsList);
    QCOMPARE(state.hint, QStringLiteral("Import an image or add a blank layer."));
    QVERIFY(state.canAddLayers);
    QVERIFY(!state.canDelete); // nothing active

    const ImageLayer group = folder("Folder");
    // Bottom to top, so the folder's content comes before the folder itself.
    open(session, {blank("Inside", group.id), group, blank("Top")});
    session.toggleGroupExpansion(group.id);
    QVERIFY(session.collapsedGroupIDs.contains(group.id));
    state = LayersPanelState::of(session);
    QCOMPARE(state.layerCount, 3); // the folder and its hidden content count
    QVERIFY(state.showsList);
    QVERIFY(!state.canDelete);
    // A state is a snapshot, so it is taken again after each change to the session.
    session.setActiveLayerID(idOf(session, "Top"));
    QVERIFY(LayersPanelState::of(session).canDelete);
    // Adjustment layers can be added whenever layers can be edited.
    QVERIFY(LayersPanelState::of(session).canAddAdjustment);
    session.isProjectBusy = true;
    session.showsBusyIndicator = true;
    QVERIFY(!LayersPanelState::of(session).canAddLayers);
}

// The selections add up during the test, and the narrowest one names the button: an effect comes
// before a mask, and a mask before the layers, though all stay selected.
void tst_LayerRowGeometry::deleteTexts()
{
    EditorSession session;
    open(session, {pixels("A"), pixels("B")});
    session.setActiveLayerID(idOf(session, "A"));
    QCOMPARE(LayersPanelState::of(session).deleteText, QStringLiteral("Delete selected layer"));
    session.selectLayers({idOf(session, "A"), idOf(session, "B")}, idOf(session, "A"));
    QCOMPARE(LayersPanelState::of(session).deleteText, QStringLiteral("Delete selected layers"));
    session.isMaskSelected = true;
    QCOMPARE(LayersPanelState::of(session).deleteText, QStringLiteral("Delete layer mask"));
    // A default-constructed selection is enough: its mere presence decides the text.
    session.effectSelection = LayerEffectSelection{};
    QCOMPARE(LayersPanelState::of(session).deleteText, QStringLiteral("Delete selected effect"));
}

QTEST_MAIN(tst_LayerRowGeometry)
#include "tst_LayerRowGeometry.moc"
