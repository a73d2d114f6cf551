/*
 * Drives a shown canvas with synthetic mouse and key events and checks what the editor session
 * holds afterwards: the selection path, the draft of a gesture under way, the undo titles, the pan
 * and the snap lines. A gesture test builds a fresh fixture, maps document points to view pixels,
 * sends press, moves and release in that order, and reads the draft before the release and the
 * selection after it. Two tests leave the fixture out and ask the overlay directly for the outline
 * of the marching ants. Table-driven tests take their rows from the slot with the same name and
 * the suffix _data.
 */
#include "canvas/widgets/CanvasView.h"
#include "canvas/widgets/TransformOverlay.h"
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/ImportedImage.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QtTest>

#include <cmath>

namespace {

// A 300 x 200 document holding one opaque white layer in a shown canvas of 600 x 400 whose view
// fits the document.
struct CanvasSelectionFixture
{
    // The view is built from the session, so the session is declared first. Members are destroyed
    // in reverse order, which means the view goes while its session still exists.
    EditorSession session;
    CanvasView view{session, nullptr};

    // The order matters: the view gets its size and is exposed before fit() computes a zoom from
    // it, and it has the focus before a test sends keys.
    CanvasSelectionFixture()
    {
        const QImage white = TestSupport::solidImage(300, 200, 255, 255, 255, 255);
        session.insert(ImportedImage(white, PixelAdjust::thumbnail(white), QStringLiteral("Layer 1")), std::nullopt);
        // Inserting the layer is setup, not part of a test. With the history reset, titles() lists
        // just the steps the test makes, and whole lists can be compared.
        session.history.reset();
        // The view is the context object of the connection, so the lambda is not called once the
        // view is gone.
        QObject::connect(&session, &EditorSession::changed, &view, [this] { view.synchronizeDisplay(); });
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        session.fit();
        view.setFocus();
        QCoreApplication::processEvents();
    }

    // Rounds to a whole view pixel, so a point mapped back to the document can be off by up to
    // half a view pixel. Tests at the fitted zoom therefore allow a deviation of 1, while those
    // comparing exact rectangles set zoom 1 first. The size passed has to match the fixture's
    // document.
    QPoint at(QPointF documentPoint) const
    {
        return session.viewport.viewPoint(documentPoint, QSizeF(300, 200)).toPoint();
    }

    // The marquee tool over a selection of the square (100, 50)-(150, 100).
    void selectSquare()
    {
        session.selectTool(NavigationTool::marquee);
        QPainterPath square;
        square.addRect(QRectF(100, 50, 50, 50));
        session.applySelection(square, SelectionMode::New, QStringLiteral("Marquee"));
    }

    // Looks the timer up by its object name among the children of the view; null if none has that
    // name.
    QTimer *timer(const char *name) const { return view.findChild<QTimer *>(QString::fromLatin1(name)); }

    // The latest step comes last, so tests read it with back().
    QStringList titles() const
    {
        QStringList result;
        for (const auto &entry : session.history.undoEntries())
            result << entry.title;
        return result;
    }
};

// A move with the left button held and the modifiers given.
void dragTo(QWidget &view, QPoint point, Qt::KeyboardModifiers modifiers)
{
    // QTest::mouseMove takes no modifiers, hence an event built by hand. A move is caused by no
    // button, so the left one appears just in the state of held buttons.
    QMouseEvent move(QEvent::MouseMove, point, view.mapToGlobal(point), Qt::NoButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(&view, &move);
}

void pressKey(QWidget &view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(&view, Qt::Key(key), modifiers);
}

// A path of more than 20,000 elements: a comb of thin teeth inside the document.
QPainterPath comb()
{
    // Each rectangle adds five elements, a move and four lines, which makes 25,005 for 5001 teeth.
    // The last tooth starts at 10 + 5000 * 0.05 = 260, still inside the width of 300.
    QPainterPath path;
    for (int i = 0; i < 5001; ++i)
        path.addRect(QRectF(10 + i * 0.05, 10, 0.02, 100));
    return path;
}

} // namespace

// Qt Test runs the private slots in the order declared and repeats a slot once for each row its
// _data slot adds.
class tst_CanvasSelection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void marqueeDragSelectsAndAntsRun();
    void clickInsideDeselectsAndDragMovesTheOutline();
    void polygonClosesOnItsFirstPoint();
    void keysNudgeAndPickTools();
    void autoscrollSteps_data();
    void autoscrollSteps();
    void antsLevels_data();
    void antsLevels();
    void largeOutlineIsTracedAtItsLevel();
    void marqueeCornerSnapsToAGuide_data();
    void marqueeCornerSnapsToAGuide();
    void outlineMoveSnaps_data();
    void outlineMoveSnaps();
    void shiftReshapesTheMarqueeWithoutAMove();
    void pixelMoveWithoutPixelsWarns();
};

// The ants timer should run just while there is a selection and the view is visible, so the test
// takes away one condition after the other.
void tst_CanvasSelection::marqueeDragSelectsAndAntsRun()
{
    CanvasSelectionFixture f;
    QTimer *ants = f.timer("antsTimer");
    QVERIFY(ants);
    QVERIFY(!ants->isActive());
    f.session.selectTool(NavigationTool::marquee);
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(50, 40)));
    QTest::mouseMove(&f.view, f.at(QPointF(100, 80)));
    QVERIFY(f.session.lassoDraft);
    // The release lies beyond the last move, at (150, 120) instead of (100, 80). The bounds
    // checked below hold only if the release position itself still shapes the marquee.
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(150, 120)));
    QCOMPARE(f.titles(), QStringList{QStringLiteral("Rectangular Marquee")});
    const QRectF bounds = f.session.selection()->path.boundingRect();
    QVERIFY2(std::abs(bounds.left() - 50) <= 1 && std::abs(bounds.right() - 150) <= 1
                 && std::abs(bounds.bottom() - 120) <= 1,
             qPrintable(QStringLiteral("%1 %2 %3").arg(bounds.left()).arg(bounds.right()).arg(bounds.bottom())));
    QVERIFY(ants->isActive());
    f.view.hide();
    // Asks the view to look at its visibility again, without relying on hide() or show() to do so.
    f.view.synchronizeDisplay();
    QVERIFY(!ants->isActive());
    f.view.show();
    f.view.synchronizeDisplay();
    QVERIFY(ants->isActive());
    f.session.deselect();
    // No synchronizeDisplay() by hand this time: the timer has to be stopped by the time
    // deselect() returns.
    QVERIFY(!ants->isActive());
}

void tst_CanvasSelection::clickInsideDeselectsAndDragMovesTheOutline()
{
    CanvasSelectionFixture f;
    f.session.selectTool(NavigationTool::lasso);
    QPainterPath square;
    square.addRect(QRectF(100, 50, 50, 50));
    f.session.applySelection(square, SelectionMode::New, QStringLiteral("Lasso"));
    // A drag inside moves the outline as one step.
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(120, 70)));
    QTest::mouseMove(&f.view, f.at(QPointF(140, 70)));
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(140, 70)));
    QCOMPARE(f.titles(), (QStringList{QStringLiteral("Lasso"), QStringLiteral("Move Selection")}));
    // The drag went 20 to the right, so the left edge goes from 100 to 120. The outline now
    // reaches to about 170, which keeps the click at 145 below inside it.
    QVERIFY(std::abs(f.session.selection()->path.boundingRect().left() - 120) <= 1);
    // A click inside deselects.
    QTest::mouseClick(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(145, 70)));
    QVERIFY(!f.session.selection());
    QCOMPARE(f.titles().back(), QStringLiteral("Deselect"));
}

// A click adds a corner until one lands near the first. The fourth click is 3 view pixels off in
// both directions, about 4.2 in all, and closes the polygon instead of adding a point.
void tst_CanvasSelection::polygonClosesOnItsFirstPoint()
{
    CanvasSelectionFixture f;
    f.session.selectTool(NavigationTool::lasso);
    f.session.setLassoKind(LassoKind::Polygonal);
    const QPointF corners[3] = {{20, 20}, {120, 20}, {120, 120}};
    for (const QPointF &corner : corners)
        QTest::mouseClick(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(corner));
    QVERIFY(f.session.lassoDraft);
    QCOMPARE(f.session.lassoDraft->points.size(), size_t(3));
    // Moving without a button sets the draft's cursor, which is kept apart from the clicked
    // points.
    QTest::mouseMove(&f.view, f.at(QPointF(60, 90)));
    QCOMPARE(f.session.lassoDraft->cursor.has_value(), true);
    QTest::mouseClick(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(20, 20)) + QPoint(3, 3));
    QVERIFY(!f.session.lassoDraft);
    QCOMPARE(f.titles(), QStringList{QStringLiteral("Polygonal Lasso")});
}

void tst_CanvasSelection::keysNudgeAndPickTools()
{
    CanvasSelectionFixture f;
    f.session.selectTool(NavigationTool::marquee);
    f.session.selectAll();
    pressKey(f.view, Qt::Key_Right);
    pressKey(f.view, Qt::Key_Down, Qt::ShiftModifier);
    // Right moves by 1 and Shift+Down by 10, so (0, 0) becomes (1, 10). The size stays 300 x 200:
    // the outline may pass the document's edge and is not cut there.
    QCOMPARE(f.session.selection()->path.boundingRect(), QRectF(1, 10, 300, 200));
    pressKey(f.view, Qt::Key_L);
    QCOMPARE(f.session.tool, NavigationTool::lasso);
    pressKey(f.view, Qt::Key_W);
    QCOMPARE(f.session.tool, NavigationTool::magic);
    pressKey(f.view, Qt::Key_M);
    QCOMPARE(f.session.tool, NavigationTool::marquee);
    // Escape drops a gesture under way.
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::ShiftModifier, f.at(QPointF(20, 20)));
    QCOMPARE(f.session.lassoDraft->mode, SelectionMode::Add);
    pressKey(f.view, Qt::Key_Escape);
    QVERIFY(!f.session.lassoDraft);
    // The button is still down after Escape; this release ends the press with no draft left to
    // finish.
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(20, 20)));
}

// The step is the pan per tick, negative because the content moves left. It does not grow in
// proportion: ten times the distance gives 40 instead of 14.8.
void tst_CanvasSelection::autoscrollSteps_data()
{
    QTest::addColumn<int>("beyond");
    QTest::addColumn<double>("step");
    QTest::newRow("20 px") << 20 << -14.8;
    QTest::newRow("200 px") << 200 << -40.0;
}

void tst_CanvasSelection::autoscrollSteps()
{
    QFETCH(int, beyond);
    QFETCH(double, step);
    CanvasSelectionFixture f;
    f.session.selectTool(NavigationTool::marquee);
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(100, 100)));
    const double before = f.session.viewport.panX;
    QTest::mouseMove(&f.view, QPoint(f.view.width() + beyond, 200));
    QTimer *autoscroll = f.timer("marqueeAutoscroll");
    QVERIFY(autoscroll->isActive());
    QTRY_VERIFY(f.session.viewport.panX < before);
    // The timer may tick more than once before the wait notices, so the distance is tested as a
    // whole number of steps: -29.6 with a step of -14.8 is 2. The tolerance covers floating-point
    // sums.
    const double moved = f.session.viewport.panX - before;
    const double steps = moved / step;
    QVERIFY2(std::abs(steps - std::round(steps)) < 1e-6, qPrintable(QString::number(moved)));
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::NoModifier, QPoint(f.view.width() + beyond, 200));
    QVERIFY(!autoscroll->isActive());
}

// The level is the smallest power of two not below the zoom, so 0.3 gives 0.5 and 0.2 gives 0.25.
// The last row shows the lower limit: 1/8192 would still be above 0.0001, yet the result stays at
// 1/4096.
void tst_CanvasSelection::antsLevels_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("level");
    QTest::newRow("50 %") << 0.5 << 0.5;
    QTest::newRow("30 %") << 0.3 << 0.5;
    QTest::newRow("20 %") << 0.2 << 0.25;
    QTest::newRow("12.5 %") << 0.125 << 0.125;
    QTest::newRow("0.01 %") << 0.0001 << 1.0 / 4096;
}

void tst_CanvasSelection::antsLevels()
{
    QFETCH(double, zoom);
    QFETCH(double, level);
    QCOMPARE(TransformOverlay::antsLevel(zoom), level);
}

// A large outline is traced in the background: the first call returns nothing and notes the level
// under way, outlineReady reports the end, and the same call then returns the simpler path.
void tst_CanvasSelection::largeOutlineIsTracedAtItsLevel()
{
    EditorSession session;
    session.document = CanvasDocument(300, 200);
    session.viewport.zoom = 0.5;
    TransformOverlay overlay(session);
    int ready = 0;
    overlay.outlineReady = [&] { ++ready; };
    const QPainterPath large = comb();
    QVERIFY(large.elementCount() > 20000);
    QVERIFY(!overlay.antsOutline(large, 1)); // the first trace runs
    QCOMPARE(overlay.pendingLevel, 0.5);
    QTRY_COMPARE(ready, 1);
    const std::optional<QPainterPath> traced = overlay.antsOutline(large, 1);
    QVERIFY(traced);
    QCOMPARE(overlay.tracedOutline->level, 0.5);
    // Teeth 0.05 apart merge at half scale, so 25,005 elements shrink to fewer than 100. The trace
    // may be a little larger than the path but must not cut any of it off.
    QVERIFY(traced->elementCount() < 100);
    const QRectF bounds = traced->boundingRect();
    QVERIFY(bounds.contains(large.boundingRect()));
    // At full zoom the path itself is stroked; a small path always is.
    session.viewport.zoom = 1;
    QCOMPARE(*overlay.antsOutline(large, 1), large);
    session.viewport.zoom = 0.125;
    QPainterPath small;
    small.addRect(QRectF(1, 1, 5, 5));
    QCOMPARE(*overlay.antsOutline(small, 1), small);
    QVERIFY(!overlay.pendingLevel);
}

void tst_CanvasSelection::marqueeCornerSnapsToAGuide_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<double>("right");
    QTest::newRow("lands on the guide") << int(Qt::NoModifier) << 200.0;
    QTest::newRow("Control: no snap") << int(Qt::ControlModifier) << 194.0;
}

void tst_CanvasSelection::marqueeCornerSnapsToAGuide()
{
    QFETCH(int, modifiers);
    QFETCH(double, right);
    CanvasSelectionFixture f;
    // At zoom 1 a view pixel is one document unit, so whole-number points survive at() and the
    // rectangle can be compared exactly.
    f.session.zoom(1, std::nullopt);
    f.session.document->guides.push_back(CanvasGuide{QUuid::createUuid(), CanvasGuide::vertical, 200});
    f.session.selectTool(NavigationTool::marquee);
    const auto held = Qt::KeyboardModifiers(modifiers);
    // The corner is dropped 6 view pixels (at zoom 1) short of the guide.
    QTest::mousePress(&f.view, Qt::LeftButton, held, f.at(QPointF(50, 40)));
    dragTo(f.view, f.at(QPointF(120, 80)), held);
    dragTo(f.view, f.at(QPointF(194, 120)), held);
    // Has to be read before the release, which clears the lines. Without a modifier the guide in
    // reach is listed; with Control the list stays empty.
    QCOMPARE(f.session.snapGuides.x.empty(), held != Qt::NoModifier);
    QTest::mouseRelease(&f.view, Qt::LeftButton, held, f.at(QPointF(194, 120)));
    // The vertical guide pulls just the x of the corner: the width is 150 with the snap and 144
    // without, the height 80 in both rows.
    QCOMPARE(f.session.selection()->path.boundingRect(), QRectF(50, 40, right - 50, 80));
    QVERIFY(f.session.snapGuides.isEmpty()); // the lines go with the release
}

void tst_CanvasSelection::outlineMoveSnaps_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPointF>("topLeft");
    // The outline (100, 50)-(150, 100) is dragged by (48, 2): its right edge comes 2 short of the
    // vertical guide at 200, its bottom 1 short of the horizontal one at 103.
    QTest::newRow("both axes snap") << int(Qt::NoModifier) << QPointF(150, 53);
    // Shift keeps the larger part of the drag, 48 across, and drops the 2 down. The top stays at
    // 50, while the right edge still snaps from 198 to 200.
    QTest::newRow("Shift: the dominant axis only") << int(Qt::ShiftModifier) << QPointF(150, 50);
    QTest::newRow("Control: no snap") << int(Qt::ControlModifier) << QPointF(148, 52);
}

void tst_CanvasSelection::outlineMoveSnaps()
{
    QFETCH(int, modifiers);
    QFETCH(QPointF, topLeft);
    CanvasSelectionFixture f;
    f.session.zoom(1, std::nullopt);
    f.session.document->guides.push_back(CanvasGuide{QUuid::createUuid(), CanvasGuide::vertical, 200});
    f.session.document->guides.push_back(CanvasGuide{QUuid::createUuid(), CanvasGuide::horizontal, 103});
    f.selectSquare();
    const auto held = Qt::KeyboardModifiers(modifiers);
    // Pressed without modifiers, as they would start another gesture: Shift adds to the selection
    // and Control moves pixels. They come in with the last move, when the outline is already being
    // dragged.
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(125, 75)));
    dragTo(f.view, f.at(QPointF(150, 76)), Qt::NoModifier);
    dragTo(f.view, f.at(QPointF(173, 77)), held);
    QTest::mouseRelease(&f.view, Qt::LeftButton, held, f.at(QPointF(173, 77)));
    QCOMPARE(f.session.selection()->path.boundingRect().topLeft(), topLeft);
    QCOMPARE(f.titles().back(), QStringLiteral("Move Selection"));
}

void tst_CanvasSelection::shiftReshapesTheMarqueeWithoutAMove()
{
    CanvasSelectionFixture f;
    f.session.zoom(1, std::nullopt);
    f.session.selectTool(NavigationTool::marquee);
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(50, 40)));
    dragTo(f.view, f.at(QPointF(100, 60)), Qt::NoModifier);
    dragTo(f.view, f.at(QPointF(150, 80)), Qt::NoModifier);
    // Builds the bounds from the draft's current points at each call, so a change made by a key
    // alone shows up.
    const auto draft = [&f] {
        QPainterPath path;
        path.addPolygon(QPolygonF(QList<QPointF>(f.session.lassoDraft->points.begin(),
                                                 f.session.lassoDraft->points.end())));
        return path.boundingRect();
    };
    QCOMPARE(draft(), QRectF(50, 40, 100, 40));
    // The key goes through the application, where the canvas watches the modifiers.
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(&f.view, &shiftDown);
    QCOMPARE(draft(), QRectF(50, 40, 100, 100));
    QKeyEvent shiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(&f.view, &shiftUp);
    QCOMPARE(draft(), QRectF(50, 40, 100, 40));
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(150, 80)));
}

void tst_CanvasSelection::pixelMoveWithoutPixelsWarns()
{
    CanvasSelectionFixture f;
    f.selectSquare();
    f.session.selectLayer(std::nullopt); // nothing to lift the pixels from
    // Has to precede the press that causes the warning. The test also fails if the message does
    // not come.
    QTest::ignoreMessage(QtWarningMsg, "the selection holds no pixels to move");
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::ControlModifier, f.at(QPointF(125, 75)));
    QVERIFY(!f.session.pixelMove);
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::ControlModifier, f.at(QPointF(125, 75)));
    QCOMPARE(f.session.selection()->path.boundingRect(), QRectF(100, 50, 50, 50));
}

QTEST_MAIN(tst_CanvasSelection)
#include "tst_CanvasSelection.moc"
