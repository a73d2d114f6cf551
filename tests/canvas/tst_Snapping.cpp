/*
 * Checks how the session pulls moved layers, resized edges, single points and selection outlines
 * onto nearby lines, and which lines it offers as targets. Each test builds its own fixture,
 * changes switches or guides on the session directly and then makes the snapping call. Such a call
 * returns the corrected geometry and leaves the lines it met in snapGuides, so both have to be
 * checked. Several tests plant a stale line there first, to prove that a call which meets nothing
 * clears it.
 */
#include "document/TransformDrag.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/ImportedImage.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QtTest>

namespace {

// A 1000 x 800 document at zoom 1 holding one 200 x 100 layer at (0, 0); snapping to the
// document bounds, layers and guides on, the grid off.
struct SnappingFixture
{
    EditorSession session;
    QUuid layer;

    SnappingFixture()
    {
        session.createDocument(1000, 800, false, 72, std::nullopt);
        const QImage pixels = TestSupport::solidImage(200, 100, 10, 20, 30, 255);
        // The point given is the layer's centre: half of 200 x 100 back from (100, 50) puts its
        // top left corner at (0, 0).
        session.insert(ImportedImage(pixels, PixelAdjust::thumbnail(pixels), QStringLiteral("layer")),
                       QPointF(100, 50));
        // Inserting makes the new layer the active one, so its id must be read after the insert.
        layer = *session.activeLayerID;
        // At zoom 1 screen and document distances are equal, so the reaches passed in the tests
        // can be read as document pixels.
        session.viewport.zoom = 1;
    }

    // Returns a copy, so a test can change the transform without moving the layer in the document.
    LayerTransform placement() const { return session.document->layers.back().transform; }

    // Sets up a resize drag by hand and returns the point the session would use in place of the
    // given one, with a reach of 10.
    QPointF resize(QPointF point, int handle, QPointF press, const LayerTransform &start, bool keepRatio = false)
    {
        TransformDrag drag;
        drag.start = start;
        drag.press = press;
        drag.kind = TransformDrag::resize;
        drag.handle = handle;
        // The callback tells the session which box a trial point would produce. It refers to the
        // local drag, so it is valid only during this call.
        return session.snappedResizePoint(point, drag, keepRatio, {layer}, 10,
                                          [&](QPointF p) { return drag.updated(p, keepRatio, false, false); });
    }
};

} // namespace

class tst_Snapping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void moveSnapsEachAxisToItsNearestLine();
    void moveWithSnappingOffStaysAndClearsTheLines();
    void targetsFollowTheSwitches();
    void resizeSnapsOnlyTheEdgesTheHandleMoves_data();
    void resizeSnapsOnlyTheEdgesTheHandleMoves();
    void rotatedBoxResizesUnsnapped();
    void pointSnapsToTheEarlierOfEqualTargets();
    void selectionOffsetSnapsTheMovedBounds_data();
    void selectionOffsetSnapsTheMovedBounds();
};

void tst_Snapping::moveSnapsEachAxisToItsNearestLine()
{
    SnappingFixture f;
    LayerTransform moved = f.placement();
    QCOMPARE(moved.width, 200.0);
    moved.x = 495;
    moved.y = 3;
    // The axes snap separately: 495 lies 5 from the document's centre line at 500, and 3 lies 3
    // from its top edge, both within the reach of 10.
    const LayerTransform snapped = f.session.snappedMove(moved, {f.layer}, 10);
    QCOMPARE(snapped.x, 500.0);
    QCOMPARE(snapped.y, 0.0);
    // Snapping a move shifts the layer and must leave its size alone.
    QCOMPARE(snapped.width, 200.0);
    QCOMPARE(f.session.snapGuides.x, std::vector<double>{500});
    QCOMPARE(f.session.snapGuides.y, std::vector<double>{0});
}

void tst_Snapping::moveWithSnappingOffStaysAndClearsTheLines()
{
    SnappingFixture f;
    f.session.snapGuides.x = {1};
    // Sets the field itself, because setSnapEnabled(false) would already empty the lines and hide
    // whether snappedMove() does.
    f.session.snapEnabled = false;
    LayerTransform moved = f.placement();
    moved.x = 495;
    QCOMPARE(f.session.snappedMove(moved, {f.layer}, 10), moved);
    QVERIFY(f.session.snapGuides.isEmpty());
}

void tst_Snapping::targetsFollowTheSwitches()
{
    SnappingFixture f;
    f.session.document->guides.push_back(CanvasGuide{QUuid::createUuid(), CanvasGuide::vertical, 333});
    // Bounds with the centre, the layer's left, centre and right, then the guide.
    QCOMPARE(f.session.transformSnapTargets({}).x, (std::vector<double>{0, 1000, 500, 0, 100, 200, 333}));
    // Crop targets take the edges of the document and the layer but no centres, so 400 and 50 are
    // absent.
    QCOMPARE(f.session.cropSnapTargets().y, (std::vector<double>{0, 800, 0, 100}));
    // A layer passed in here adds no lines of its own; otherwise it would be attracted to the
    // place it is being dragged from.
    QCOMPARE(f.session.transformSnapTargets({f.layer}).x, (std::vector<double>{0, 1000, 500, 333}));
    // A grid attracts only while it is shown and snapped to.
    f.session.snapToGrid = true;
    // Baseline with grid snapping on but the grid hidden; the size is enough to tell whether grid
    // lines were added.
    const size_t hidden = f.session.cropSnapTargets().x.size();
    f.session.showsGrid = true;
    QVERIFY(f.session.cropSnapTargets().x.size() > hidden);
    f.session.snapToGrid = false;
    QCOMPARE(f.session.cropSnapTargets().x.size(), hidden);
    // Hidden guides stop attracting even though snapping to them is still on, so 333 disappears.
    f.session.showsGuides = false;
    QCOMPARE(f.session.cropSnapTargets().x, (std::vector<double>{0, 1000, 0, 200}));
    // The main switch overrides the others and leaves no targets at all.
    f.session.snapEnabled = false;
    QVERIFY(f.session.cropSnapTargets().isEmpty());
}

// Handles are given by index: 3 moves the right edge, 4 the right and bottom edges, 5 the bottom
// edge. The lines in reach are the document's centre lines at x 500 and y 400.
void tst_Snapping::resizeSnapsOnlyTheEdgesTheHandleMoves_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("keepRatio");
    QTest::addColumn<QPointF>("snapped");
    QTest::addColumn<std::vector<double>>("xs");
    QTest::addColumn<std::vector<double>>("ys");
    // The pointer's y of 397 is only 3 from the line at 400, but this handle does not move a
    // horizontal edge, so y stays and no y line is reported.
    QTest::newRow("right middle") << 3 << QPointF(497, 397) << false << QPointF(500, 397)
                                  << std::vector<double>{500} << std::vector<double>{};
    QTest::newRow("bottom right") << 4 << QPointF(497, 397) << false << QPointF(500, 400)
                                  << std::vector<double>{500} << std::vector<double>{400};
    QTest::newRow("bottom middle") << 5 << QPointF(497, 395) << false << QPointF(497, 400)
                                   << std::vector<double>{} << std::vector<double>{400};
    // The right edge at 450 is 50 away from the line at 500, well beyond the reach of 10.
    QTest::newRow("nothing near") << 3 << QPointF(450, 50) << false << QPointF(450, 50) << std::vector<double>{}
                                  << std::vector<double>{};
}

void tst_Snapping::resizeSnapsOnlyTheEdgesTheHandleMoves()
{
    QFETCH(int, handle);
    QFETCH(QPointF, to);
    QFETCH(bool, keepRatio);
    QFETCH(QPointF, snapped);
    QFETCH(std::vector<double>, xs);
    QFETCH(std::vector<double>, ys);
    SnappingFixture f;
    const LayerTransform start = f.placement();
    // Pressing exactly on the handle means the dragged edge follows the pointer without an offset,
    // so an edge dragged to 497 really lies at 497.
    const QPointF press = start.point(LayerTransform::handles[size_t(handle)]);
    const QPointF point = f.resize(to, handle, press, start, keepRatio);
    // Compares with a small tolerance, as the point comes out of floating-point arithmetic, and
    // prints the actual point on failure.
    QVERIFY2(std::abs(point.x() - snapped.x()) < 1e-9 && std::abs(point.y() - snapped.y()) < 1e-9,
             qPrintable(QStringLiteral("%1, %2").arg(point.x()).arg(point.y())));
    QCOMPARE(f.session.snapGuides.x, xs);
    QCOMPARE(f.session.snapGuides.y, ys);
}

void tst_Snapping::rotatedBoxResizesUnsnapped()
{
    SnappingFixture f;
    LayerTransform start = f.placement();
    start.angle = 30;
    f.session.snapGuides.x = {1};
    // The same handle and pointer give (500, 400) when the box is upright. At 30 degrees its edges
    // run along neither axis and cannot lie on a vertical or horizontal line, so the point comes
    // back unchanged.
    QCOMPARE(f.resize(QPointF(497, 397), 4, start.point(QPointF(1, 1)), start), QPointF(497, 397));
    QVERIFY(f.session.snapGuides.isEmpty());
}

void tst_Snapping::pointSnapsToTheEarlierOfEqualTargets()
{
    SnappingFixture f;
    for (const double position : {10.0, 12.0})
        f.session.document->guides.push_back(CanvasGuide{QUuid::createUuid(), CanvasGuide::vertical, position});
    // 11 lies 1 from both targets, and a distance equal to the reach still counts. The tie goes to
    // whichever is listed first, not to the smaller one, as the swapped list shows.
    QCOMPARE(EditorSession::nearestSnapTarget(11, {10, 12}, 1), std::optional<double>(10));
    QCOMPARE(EditorSession::nearestSnapTarget(11, {12, 10}, 1), std::optional<double>(12));
    QCOMPARE(EditorSession::nearestSnapTarget(11, {10, 12}, 0.5), std::nullopt);
    // 0 (bounds and layer) lies 11 away; the guides 1 each.
    QCOMPARE(f.session.snappedPoint(QPointF(11, 300), 5), QPointF(10, 300));
    QCOMPARE(f.session.snapGuides.x, std::vector<double>{10});
    // No horizontal line lies within 5 of y 300, so that axis keeps its value and reports nothing.
    QVERIFY(f.session.snapGuides.y.empty());
}

void tst_Snapping::selectionOffsetSnapsTheMovedBounds_data()
{
    QTest::addColumn<bool>("moving");  // a selection move is under way
    QTest::addColumn<bool>("snapping");
    QTest::addColumn<QSizeF>("offset");
    QTest::addColumn<bool>("snapX");
    QTest::addColumn<QSizeF>("expected");
    QTest::addColumn<QString>("lines"); // the x and y lines met, "-" for none
    // The outline spans (300, 300)-(340, 330); a vertical guide stands at 500, the layer's edges
    // at 0/200 and 0/100, the document's at 0/1000 and 0/800.
    QTest::newRow("no move under way") << false << true << QSizeF(10.4, -3.6) << true << QSizeF(10.4, -3.6)
                                       << "- -";
    // Without snapping the offset comes back with its fractions; the rounding seen in the rows
    // below belongs to the snapping path.
    QTest::newRow("snapping off") << true << false << QSizeF(10.4, -3.6) << true << QSizeF(10.4, -3.6) << "- -";
    // With a move under way and snapping on, the offset is rounded to whole pixels even when no
    // line is met: 10.4 gives 10 and -103.6 gives -104.
    QTest::newRow("nothing in reach") << true << true << QSizeF(10.4, -103.6) << true << QSizeF(10, -104)
                                      << "- -";
    // Right edge 340 + 157 = 497 lies 3 from the guide; top 300 - 197 = 103 lies 3 from the
    // layer's bottom 100.
    QTest::newRow("both axes") << true << true << QSizeF(157.2, -196.8) << true << QSizeF(160, -200) << "500 100";
    // Holding x off stops only the snap: 157.2 is still rounded to 157, while y snaps as in the
    // row above.
    QTest::newRow("x held off") << true << true << QSizeF(157.2, -196.8) << false << QSizeF(157, -200) << "- 100";
}

void tst_Snapping::selectionOffsetSnapsTheMovedBounds()
{
    QFETCH(bool, moving);
    QFETCH(bool, snapping);
    QFETCH(QSizeF, offset);
    QFETCH(bool, snapX);
    QFETCH(QSizeF, expected);
    QFETCH(QString, lines);
    SnappingFixture f;
    f.session.document->guides.push_back(CanvasGuide{QUuid::createUuid(), CanvasGuide::vertical, 500});
    QPainterPath outline;
    outline.addRect(QRectF(300, 300, 40, 30));
    f.session.applySelection(outline, SelectionMode::New, QStringLiteral("Marquee"));
    // The outline alone is not enough; without this call the session returns the offset unchanged,
    // which the first row relies on.
    if (moving)
        QVERIFY(f.session.beginSelectionMove());
    f.session.snapEnabled = snapping;
    // A leftover line that must be gone afterwards in each row, whether it is replaced by 100 or
    // by nothing.
    f.session.snapGuides.y = {3};
    QCOMPARE(f.session.snappedSelectionOffset(offset, 10, snapX, true), expected);
    // Shows just the first line met on an axis, which is enough as the rows expect at most one for
    // each.
    const auto line = [](const std::vector<double> &met) {
        return met.empty() ? QStringLiteral("-") : QString::number(met.front());
    };
    QCOMPARE(line(f.session.snapGuides.x) + u' ' + line(f.session.snapGuides.y), lines);
}

QTEST_MAIN(tst_Snapping)
#include "tst_Snapping.moc"
