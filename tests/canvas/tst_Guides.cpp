/*
 * Checks the life of canvas guides in an EditorSession. A drag begins as a creation or a move,
 * follows positions that snap to nearby targets, and ends by being finished or cancelled. While it
 * runs, the session holds it in guideDrag and displayedGuides() lays it over the stored guides; a
 * drag touches the document and its history only when it is finished. Snapping reach and hit
 * tolerance are measured in the view, so open() gives the viewport known values first. The
 * remaining slots cover adding and clearing without a drag and the states in which editing is
 * refused.
 */
#include "document/CanvasGuide.h"
#include "session/EditorSession.h"
#include "document/ToolDefaults.h"
#include "raster/ImportedImage.h"
#include "support/TestSupport.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A fresh id for each call, so two guides at the same place can still be told apart.
CanvasGuide guide(CanvasGuide::Axis axis, double position)
{
    return CanvasGuide{QUuid::createUuid(), axis, position};
}

QStringList titles(const EditorSession &session)
{
    QStringList list;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        list << entry.title;
    return list;
}

// A document without layers, shown at the given zoom in a view of its own size, no history.
void open(EditorSession &session, int width, int height, double zoom = 1)
{
    session.createDocument(width, height, false, 72, std::nullopt);
    session.history.reset();
    // Written after createDocument(), which can fit the viewport itself. With the view as large as
    // the document, no pan, zoom 1 and ratio 1, view points equal document points.
    session.viewport.viewWidth = width;
    session.viewport.viewHeight = height;
    session.viewport.devicePixelRatio = 1;
    session.viewport.panX = 0;
    session.viewport.panY = 0;
    session.viewport.zoom = zoom;
}

// Only the document's edges and centre snap unless a test turns more on.
void boundsOnly(EditorSession &session)
{
    session.snapToLayers = false;
    session.snapToGuides = false;
    session.snapToGrid = false;
}

} // namespace

class tst_Guides : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void guideValues();
    void axisNames();

    void droppedNewGuideLeavesNoHistory();
    void dragTitles_data();
    void dragTitles();
    void moveReleasedAtItsStartLeavesNoHistory();
    void moveOfAVanishedGuideLeavesNoHistory();
    void beginningShowsGuides();
    void displayedGuides();
    void cancelEndsTheDrag();

    void snapping_data();
    void snapping();
    void movedGuideNeverSnapsToItself();
    void snapsToLayerEdgesAndGrid();

    void hitTakesTheNearest();
    void lockedOrBusy_data();
    void lockedOrBusy();
    void clearGuides();
    void addGuide();
};

void tst_Guides::initTestCase()
{
    ToolDefaults::enable();
}

void tst_Guides::init()
{
    // Runs before each test and row, so a setting stored by one session, such as tool.guides,
    // cannot change the next.
    QSettings().clear();
}

void tst_Guides::guideValues()
{
    // A vertical guide holds an x and a horizontal one a y, so each takes only its own part of a
    // change: 100 + 5 = 105 for the first and 40 - 7 = 33 for the second. The two scale factors
    // are split the same way.
    const CanvasGuide v{QUuid::createUuid(), CanvasGuide::vertical, 100};
    const CanvasGuide h{QUuid::createUuid(), CanvasGuide::horizontal, 40};
    QCOMPARE(v.offset(5, -7).position, 105.0);
    QCOMPARE(h.offset(5, -7).position, 33.0);
    QCOMPARE(v.scaled(2, 0.5).position, 200.0);
    QCOMPARE(h.scaled(2, 0.5).position, 20.0);
    QCOMPARE(v.offset(5, 5).id, v.id);
    // A horizontal flip of a 1000-pixel-wide canvas.
    QCOMPARE(v.mirrored(true, 500).position, 900.0);
    // Mirroring is 2 * centre - position, 1000 - 100 = 900 above. The flag chooses the direction,
    // so the horizontal guide keeps its 40 here, while the flip about 300 below gives 600 - 40 =
    // 560.
    QCOMPARE(h.mirrored(true, 500).position, 40.0);
    QCOMPARE(h.mirrored(false, 300).position, 560.0);
}

void tst_Guides::axisNames()
{
    QCOMPARE(rawValue(CanvasGuide::vertical), QStringLiteral("vertical"));
    QCOMPARE(rawValue(CanvasGuide::horizontal), QStringLiteral("horizontal"));
    // A value outside the enum still gets a name, horizontal. Reading is strict about case: the
    // capitalised word yields no axis.
    QCOMPARE(rawValue(CanvasGuide::Axis(7)), QStringLiteral("horizontal"));
    QCOMPARE(guideAxis(QStringLiteral("Vertical")), std::nullopt);
    QCOMPARE(guideAxis(QStringLiteral("vertical")), std::optional(CanvasGuide::vertical));
}

void tst_Guides::droppedNewGuideLeavesNoHistory()
{
    EditorSession session;
    open(session, 1000, 800);
    session.beginGuideCreation(CanvasGuide::vertical, 300);
    QVERIFY(session.guideDrag && session.guideDrag->creating);
    session.moveGuideDrag(320);
    // The argument true asks for the guide to be removed. This one was not stored yet, so there is
    // nothing to delete and nothing to undo.
    session.finishGuideDrag(true);
    QVERIFY(!session.guideDrag);
    QVERIFY(session.document->guides.empty());
    QVERIFY(titles(session).isEmpty());
}

void tst_Guides::dragTitles_data()
{
    QTest::addColumn<bool>("creating");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("guidesAfter");
    QTest::newRow("new") << true << false << "New Guide" << 2;
    QTest::newRow("moved") << false << false << "Move Guide" << 1;
    QTest::newRow("removed") << false << true << "Delete Guide" << 0;
}

void tst_Guides::dragTitles()
{
    QFETCH(bool, creating);
    QFETCH(bool, remove);
    QFETCH(QString, title);
    QFETCH(int, guidesAfter);
    EditorSession session;
    open(session, 1000, 800);
    boundsOnly(session);
    const CanvasGuide existing = guide(CanvasGuide::horizontal, 100);
    // Put straight into the document, so it makes no history entry of its own.
    session.document->guides.push_back(existing);
    if (creating)
        session.beginGuideCreation(CanvasGuide::horizontal, 250);
    else
        session.beginGuideMove(existing);
    // No target lies near 251: the edges are at 0 and 800 and the centre at 400, so the position
    // is kept as given.
    session.moveGuideDrag(251);
    session.finishGuideDrag(remove);
    QCOMPARE(titles(session), QStringList{title});
    QCOMPARE(int(session.document->guides.size()), guidesAfter);
    // A new guide is appended and a moved one is alone in the list, so back() is the dragged guide
    // in both cases.
    if (!remove)
        QCOMPARE(session.document->guides.back().position, 251.0);
    // One undo must bring back the starting list after all three kinds of drag, the removal
    // included.
    session.undo();
    QCOMPARE(session.document->guides, std::vector<CanvasGuide>{existing});
}

void tst_Guides::moveReleasedAtItsStartLeavesNoHistory()
{
    EditorSession session;
    open(session, 1000, 800);
    boundsOnly(session);
    const CanvasGuide existing = guide(CanvasGuide::vertical, 123);
    session.document->guides.push_back(existing);
    session.beginGuideMove(existing);
    // Away and back again: the position at release decides, not the way the guide went.
    session.moveGuideDrag(160);
    session.moveGuideDrag(123);
    QSignalSpy changed(&session, &EditorSession::changed);
    session.finishGuideDrag(false);
    // The end of the drag is still announced, although the document did not change.
    QCOMPARE(changed.count(), 1);
    QVERIFY(titles(session).isEmpty());
    // One pixel away is a move.
    session.beginGuideMove(existing);
    session.moveGuideDrag(124);
    session.finishGuideDrag(false);
    QCOMPARE(titles(session), QStringList{"Move Guide"});
}

void tst_Guides::moveOfAVanishedGuideLeavesNoHistory()
{
    EditorSession session;
    open(session, 1000, 800);
    const CanvasGuide existing = guide(CanvasGuide::vertical, 123);
    session.document->guides.push_back(existing);
    session.beginGuideMove(existing);
    // The guide disappears from the document in the middle of its drag. The session must neither
    // show it any longer nor put it back when the drag is finished.
    session.document->guides.clear();
    QVERIFY(session.displayedGuides().empty());
    session.moveGuideDrag(300);
    session.finishGuideDrag(false);
    QVERIFY(titles(session).isEmpty());
    QVERIFY(session.document->guides.empty());
}

void tst_Guides::beginningShowsGuides()
{
    EditorSession session;
    open(session, 1000, 800);
    session.setShowsGuides(false);
    session.beginGuideCreation(CanvasGuide::vertical, 300);
    QVERIFY(session.showsGuides);
    // Beginning the drag also writes the switch to the settings, not just to the session.
    QCOMPARE(QSettings().value(QStringLiteral("tool.guides")).toString(), QStringLiteral("true"));
}

void tst_Guides::displayedGuides()
{
    EditorSession session;
    QVERIFY(session.displayedGuides().empty());
    open(session, 1000, 800);
    boundsOnly(session);
    const CanvasGuide a = guide(CanvasGuide::vertical, 100);
    const CanvasGuide b = guide(CanvasGuide::horizontal, 200);
    session.document->guides = {a, b};
    session.beginGuideMove(a);
    session.moveGuideDrag(150);
    std::vector<CanvasGuide> shown = session.displayedGuides();
    QCOMPARE(shown.size(), size_t(2));
    QCOMPARE(shown[0].id, a.id);
    QCOMPARE(shown[0].position, 150.0);
    QCOMPARE(session.document->guides[0].position, 100.0); // unchanged until the drag ends
    // Beginning another drag replaces the unfinished one: the first guide is shown at its stored
    // 100 again, and the new guide comes last, after the stored ones.
    session.beginGuideCreation(CanvasGuide::horizontal, 333);
    shown = session.displayedGuides();
    QCOMPARE(shown.size(), size_t(3));
    QCOMPARE(shown[0].position, 100.0);
    QCOMPARE(shown[2].position, 333.0);
}

void tst_Guides::cancelEndsTheDrag()
{
    EditorSession session;
    open(session, 1000, 800);
    session.beginGuideCreation(CanvasGuide::vertical, 300);
    QVERIFY(!session.escapeHasNothingToCancel());
    session.cancelGuideDrag();
    QVERIFY(!session.guideDrag);
    QVERIFY(session.document->guides.empty());
    QSignalSpy changed(&session, &EditorSession::changed);
    session.finishGuideDrag(false); // nothing to finish: no signal
    QCOMPARE(changed.count(), 0);
    // Cancelling emits changed even without a drag, unlike finishing.
    session.cancelGuideDrag();
    QCOMPARE(changed.count(), 1);
}

void tst_Guides::snapping_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("expected");
    // The reach is a fixed length in the view: 9 away is caught and 11 is not. In document pixels
    // it shrinks with the zoom and grows with the ratio, so at zoom 2 a distance of 5 is caught
    // and 6 is not, while at ratio 2 even 19 is.
    QTest::newRow("centre captures 505") << 1.0 << 1.0 << 505.0 << 500.0;
    QTest::newRow("511 stays") << 1.0 << 1.0 << 511.0 << 511.0;
    QTest::newRow("edge captures -9") << 1.0 << 1.0 << -9.0 << 0.0;
    QTest::newRow("zoom 2 captures 5") << 2.0 << 1.0 << 505.0 << 500.0;
    QTest::newRow("zoom 2 leaves 506") << 2.0 << 1.0 << 506.0 << 506.0;
    QTest::newRow("ratio 2 doubles the reach") << 1.0 << 2.0 << 519.0 << 500.0;
    // Here the reach covers the whole document, so the nearest target decides: 260 is 240 from the
    // centre at 500 but 260 from the edge at 0.
    QTest::newRow("tiny zoom reaches everything") << 0.00005 << 1.0 << 260.0 << 500.0;
}

void tst_Guides::snapping()
{
    QFETCH(double, zoom);
    QFETCH(double, ratio);
    QFETCH(double, position);
    QFETCH(double, expected);
    EditorSession session;
    open(session, 1000, 800, zoom);
    session.viewport.devicePixelRatio = ratio;
    // A creation snaps its very first position, not only later moves.
    session.beginGuideCreation(CanvasGuide::vertical, position);
    QCOMPARE(session.guideDrag->guide.position, expected);
    // Snapping off leaves every position alone.
    session.setSnapEnabled(false);
    QCOMPARE(session.snappedGuidePosition(position, CanvasGuide::vertical, std::nullopt), position);
}

void tst_Guides::movedGuideNeverSnapsToItself()
{
    EditorSession session;
    open(session, 1000, 800);
    boundsOnly(session);
    session.snapToGuides = true;
    const CanvasGuide moved = guide(CanvasGuide::vertical, 300);
    session.document->guides = {moved};
    session.beginGuideMove(moved);
    // 305 is 5 from the guide's own stored place and would be caught if the dragged guide were
    // among the targets.
    session.moveGuideDrag(305);
    QCOMPARE(session.guideDrag->guide.position, 305.0);
    // Another guide at the same place does capture it; one across the other axis does not.
    const CanvasGuide twin = guide(CanvasGuide::vertical, 300);
    const CanvasGuide across = guide(CanvasGuide::horizontal, 303);
    session.document->guides = {moved, across, twin};
    session.moveGuideDrag(305);
    QCOMPARE(session.guideDrag->guide.position, 300.0);
    // Hidden guides are no targets.
    session.showsGuides = false;
    session.moveGuideDrag(305);
    QCOMPARE(session.guideDrag->guide.position, 305.0);
}

void tst_Guides::snapsToLayerEdgesAndGrid()
{
    EditorSession session;
    open(session, 1000, 800);
    // With bounds and guides off, the layer is the only target until the grid is shown.
    session.snapToDocumentBounds = false;
    session.snapToGuides = false;
    ImageLayer layer(ImportedImage(TestSupport::solidImage(101, 60, 0, 0, 0, 255), QImage(), QString()),
                     QPointF(200.3, 50));
    session.document->layers.push_back(layer);
    // Edges round(200.3) = 200 and round(301.3) = 301, centre round(250.8) = 251.
    QCOMPARE(session.snappedGuidePosition(195, CanvasGuide::vertical, std::nullopt), 200.0);
    QCOMPARE(session.snappedGuidePosition(253, CanvasGuide::vertical, std::nullopt), 251.0);
    QCOMPARE(session.snappedGuidePosition(309, CanvasGuide::vertical, std::nullopt), 301.0);
    // This axis uses y: the layer runs from 50 to 50 + 60 = 110, and 115 is 5 from its lower edge.
    QCOMPARE(session.snappedGuidePosition(115, CanvasGuide::horizontal, std::nullopt), 110.0);
    // The grid counts only while shown and snapped to; layers come later and must be nearer.
    session.setLayoutGrid(LayoutGrid(64, 1));
    session.snapToGrid = true;
    QCOMPARE(session.snappedGuidePosition(195, CanvasGuide::vertical, std::nullopt), 200.0);
    session.showsGrid = true;
    // 195 is 3 from the grid line at 192 and 5 from the layer edge at 200. In the next check 198
    // is 6 and 2 away, so the layer wins.
    QCOMPARE(session.snappedGuidePosition(195, CanvasGuide::vertical, std::nullopt), 192.0);
    QCOMPARE(session.snappedGuidePosition(198, CanvasGuide::vertical, std::nullopt), 200.0);
    // Equally near: the earlier candidate (the grid line 128) wins over the layer edge.
    session.setLayoutGrid(LayoutGrid(64, 2));
    // 196 is 4 from both 192 and 200.
    QCOMPARE(session.snappedGuidePosition(196, CanvasGuide::vertical, std::nullopt), 192.0);
}

void tst_Guides::hitTakesTheNearest()
{
    EditorSession session;
    open(session, 1000, 800);
    const CanvasGuide far = guide(CanvasGuide::vertical, 107);
    const CanvasGuide near = guide(CanvasGuide::vertical, 100);
    const CanvasGuide row = guide(CanvasGuide::horizontal, 400);
    // The farther guide is first in the list, so a search that stopped at the first one in reach
    // would return the wrong guide.
    session.document->guides = {far, near, row};
    const QSizeF size(1000, 800);
    const QPointF at = session.viewport.viewPoint(QPointF(103, 600), size);
    // 3 view pixels from one guide, 4 from the other.
    QCOMPARE(session.hitGuide(at, 5)->id, near.id);
    QCOMPARE(session.hitGuide(at, 2), std::nullopt);
    const QPointF onRow = session.viewport.viewPoint(QPointF(700, 404), size);
    QCOMPARE(session.hitGuide(onRow, 5)->id, row.id);
    // Tolerance is in view pixels: at zoom 4 the same document distance is far out of reach.
    session.viewport.zoom = 4;
    // At zoom 4 the 3 document pixels to the near guide are 12 view pixels, beyond the tolerance
    // of 5. Shifting by -11 leaves 1.
    const QPointF zoomed = session.viewport.viewPoint(QPointF(103, 600), size);
    QCOMPARE(session.hitGuide(zoomed, 5), std::nullopt);
    QCOMPARE(session.hitGuide(zoomed + QPointF(-11, 0), 5)->id, near.id);
    session.showsGuides = false;
    // A shift of -12 is exactly on the guide, so the miss comes from hiding it.
    QCOMPARE(session.hitGuide(zoomed + QPointF(-12, 0), 5), std::nullopt);
}

void tst_Guides::lockedOrBusy_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("locked") << "locked";
    QTest::newRow("busy") << "busy";
    QTest::newRow("importing") << "importing";
    QTest::newRow("renaming") << "renaming";
    QTest::newRow("no document") << "no document";
}

void tst_Guides::lockedOrBusy()
{
    QFETCH(QString, state);
    EditorSession session;
    open(session, 1000, 800);
    const CanvasGuide existing = guide(CanvasGuide::vertical, 100);
    session.document->guides = {existing};
    if (state == QLatin1String("no document")) {
        session.clearProject();
        QVERIFY(!session.canEditGuides());
        QVERIFY(!session.canClearGuides());
        // Without a document these calls must do nothing: neither start a drag nor bring a
        // document into being.
        session.beginGuideCreation(CanvasGuide::vertical, 10);
        session.addGuide(existing);
        session.clearGuides();
        QVERIFY(!session.guideDrag);
        QVERIFY(!session.document);
        return;
    }
    // A drag begun before the lock still finishes.
    session.beginGuideMove(existing);
    if (state == QLatin1String("locked"))
        session.setLocksGuides(true);
    else if (state == QLatin1String("busy"))
        session.isProjectBusy = true;
    else if (state == QLatin1String("importing"))
        session.isImporting = true;
    else if (state == QLatin1String("renaming"))
        session.renamingLayerID = QUuid::createUuid();
    QVERIFY(!session.canEditGuides());
    session.moveGuideDrag(150);
    session.finishGuideDrag(false);
    QCOMPARE(session.document->guides.front().position, 150.0);
    const std::vector<CanvasGuide> before = session.document->guides;
    // The state is checked when a drag begins and not while it runs, so the finished move to 150
    // is already stored and recorded. Guides and titles are copied after it, and the refused calls
    // below must add nothing to them.
    const QStringList history = titles(session);
    session.beginGuideCreation(CanvasGuide::vertical, 300);
    session.beginGuideMove(session.document->guides.front());
    QVERIFY(!session.guideDrag);
    session.addGuide(guide(CanvasGuide::horizontal, 5));
    session.clearGuides();
    QCOMPARE(session.document->guides, before);
    QCOMPARE(titles(session), history);
    // The guide lies exactly under this point, but a locked one cannot be hit.
    if (state == QLatin1String("locked"))
        QCOMPARE(session.hitGuide(session.viewport.viewPoint(QPointF(150, 10), QSizeF(1000, 800)), 5), std::nullopt);
}

void tst_Guides::clearGuides()
{
    EditorSession session;
    QVERIFY(!session.canClearGuides());
    open(session, 1000, 800);
    // Clearing an empty list must not leave a step that would undo nothing.
    session.clearGuides();
    QVERIFY(titles(session).isEmpty());
    QVERIFY(!session.canClearGuides());
    session.document->guides = {guide(CanvasGuide::vertical, 1), guide(CanvasGuide::horizontal, 2)};
    QVERIFY(session.canClearGuides());
    session.clearGuides();
    QVERIFY(session.document->guides.empty());
    QCOMPARE(titles(session), QStringList{"Clear Guides"});
}

void tst_Guides::addGuide()
{
    EditorSession session;
    open(session, 1000, 800);
    session.setShowsGuides(false);
    const CanvasGuide added = guide(CanvasGuide::horizontal, 77);
    // Adds without a drag: the guide goes in as given, hidden guides are shown again and one step
    // is recorded, with the same title as a dragged creation.
    session.addGuide(added);
    QCOMPARE(session.document->guides, std::vector<CanvasGuide>{added});
    QVERIFY(session.showsGuides);
    QCOMPARE(titles(session), QStringList{"New Guide"});
}

QTEST_GUILESS_MAIN(tst_Guides)
#include "tst_Guides.moc"
