/*
 * Drives the move tool and its transform box with mouse, key and focus events, then reads layer
 * placements, the open transform edit and the undo list. The fixture sets zoom 1 and no pan, so a
 * drag of 30 view pixels moves a layer by 30 document pixels and the expected numbers are exact.
 * Two kinds of edit are told apart: one begun by a plain drag ends with the release as a single
 * step, while one begun explicitly or as a distort stays open over several drags until a key ends
 * it.
 */
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/ImportedImage.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QtTest>

namespace {

// A 300 x 200 document in a shown canvas of 600 x 400 at zoom 1: layer "bottom" covers the whole
// document, layer "top" is 100 x 100 at (150, 50) above it. "bottom" is active.
struct CanvasTransformInputFixture
{
    EditorSession session;
    CanvasView view{session, nullptr};
    // Layers are kept by id and looked up when needed, since a drag can change the layer list.
    QUuid bottom;
    QUuid top;

    CanvasTransformInputFixture()
    {
        const QImage white = TestSupport::solidImage(300, 200, 255, 255, 255, 255);
        session.insert(ImportedImage(white, PixelAdjust::thumbnail(white), QStringLiteral("bottom")), std::nullopt);
        const QImage red = TestSupport::solidImage(100, 100, 255, 0, 0, 255);
        // The point is where the centre goes: (200, 100) less half of 100 x 100 gives the corner
        // (150, 50).
        session.insert(ImportedImage(red, PixelAdjust::thumbnail(red), QStringLiteral("top")), QPointF(200, 100));
        // Read right after the insert, while the new layer is the active one. The list runs from
        // bottom to top, so the front entry is the first layer.
        top = *session.activeLayerID;
        bottom = session.document->layers.front().id;
        session.selectLayer(bottom);
        // Drops what the setup recorded, so that steps() starts at zero.
        session.history.reset();
        QObject::connect(&session, &EditorSession::changed, &view, [this] { view.synchronizeDisplay(); });
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        session.zoom(1, QPointF(300, 200));
        session.viewport.panX = 0;
        session.viewport.panY = 0;
        // The pan was written straight into the viewport, which tells nobody. The signal makes the
        // view synchronize with it.
        Q_EMIT session.changed();
        view.setFocus();
        QCoreApplication::processEvents();
    }

    QPoint at(QPointF documentPoint) const
    {
        return session.viewport.viewPoint(documentPoint, QSizeF(300, 200)).toPoint();
    }

    // The reference points into the session's document, so look the layer up again after an event
    // instead of keeping it. An unknown id aborts the run, as qFatal does not return.
    const ImageLayer &layer(const QUuid &id) const
    {
        for (const ImageLayer &each : session.document->layers)
            if (each.id == id)
                return each;
        qFatal("no such layer");
    }

    // The moves are built by hand because QTest::mouseMove takes no modifiers, and the view needs
    // to see them during the drag as well as at the press. There is one move to the middle and one
    // to the end. With from equal to to, this is a press that goes nowhere.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(&view, Qt::LeftButton, modifiers, at(from));
        const QPointF middle = (from + to) / 2;
        QMouseEvent halfway(QEvent::MouseMove, at(middle), view.mapToGlobal(at(middle)), Qt::NoButton,
                            Qt::LeftButton, modifiers);
        QApplication::sendEvent(&view, &halfway);
        QMouseEvent there(QEvent::MouseMove, at(to), view.mapToGlobal(at(to)), Qt::NoButton, Qt::LeftButton,
                          modifiers);
        QApplication::sendEvent(&view, &there);
        QTest::mouseRelease(&view, Qt::LeftButton, modifiers, at(to));
    }

    int steps() const { return int(session.history.undoEntries().size()); }
};

} // namespace

class tst_CanvasTransformInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dragMovesTheActiveLayerAsOneStep();
    void pressPicksTheLayerItActsOn_data();
    void pressPicksTheLayerItActsOn();
    void controlShiftSelectsTheRange();
    void controlDragDoesNotSnap();
    void altClickDuplicatesNothingAltDragIsOneStep();
    void controlOnAHandleDistorts();
    void focusLossPutsTheLayerBack();
    void explicitEditStaysUntilReturnOrEscape_data();
    void explicitEditStaysUntilReturnOrEscape();
    void knobDragRotates();
};

void tst_CanvasTransformInput::dragMovesTheActiveLayerAsOneStep()
{
    CanvasTransformInputFixture f;
    QCOMPARE(f.session.tool, NavigationTool::move);
    // 30 pixels are far enough to escape snapping, which pulls a move of 3 back to the edge in
    // controlDragDoesNotSnap.
    f.drag(QPointF(50, 150), QPointF(80, 180));
    QCOMPARE(f.layer(f.bottom).transform.x, 30.0);
    QCOMPARE(f.layer(f.bottom).transform.y, 30.0);
    QCOMPARE(f.steps(), 1);
    QCOMPARE(f.session.history.undoEntries().back().title, QStringLiteral("Transform Layer"));
    // The edit and its snap guides last only as long as the drag.
    QVERIFY(!f.session.transformEdit);
    QVERIFY(f.session.snapGuides.isEmpty());
}

void tst_CanvasTransformInput::pressPicksTheLayerItActsOn_data()
{
    QTest::addColumn<bool>("autoSelect");
    QTest::addColumn<bool>("topActive");
    QTest::addColumn<bool>("hideTop");
    QTest::addColumn<int>("modifiers");
    // Which layer the drag should move. Control turns the auto-select setting round for that
    // press: with it off, the layer under the pointer is taken; with it on, the active one is
    // kept.
    QTest::addColumn<bool>("topMoves");
    QTest::newRow("auto-select: a layer above the active one") << true << false << false << 0 << true;
    QTest::newRow("auto-select off: the active one") << false << false << false << 0 << false;
    QTest::newRow("auto-select off, Control: the one under") << false << false << false
                                                              << int(Qt::ControlModifier) << true;
    QTest::newRow("auto-select, Control: the active one") << true << false << false << int(Qt::ControlModifier)
                                                          << false;
    QTest::newRow("auto-select: a hidden layer never") << true << false << true << 0 << false;
    QTest::newRow("auto-select: inside the active box") << true << true << false << 0 << true;
}

void tst_CanvasTransformInput::pressPicksTheLayerItActsOn()
{
    QFETCH(bool, autoSelect);
    QFETCH(bool, topActive);
    QFETCH(bool, hideTop);
    QFETCH(int, modifiers);
    QFETCH(bool, topMoves);
    CanvasTransformInputFixture f;
    f.session.setTransformAutoSelect(autoSelect);
    if (topActive)
        f.session.selectLayer(f.top);
    if (hideTop)
        f.session.toggleLayerVisibility(f.top);
    // Selecting or hiding the top layer is setup too, so the single step expected below is the
    // drag's own.
    f.session.history.reset();
    // Over the top layer, which lies over the bottom one.
    f.drag(QPointF(200, 100), QPointF(230, 140), Qt::KeyboardModifiers(modifiers));
    const QUuid moved = topMoves ? f.top : f.bottom;
    const QUuid still = topMoves ? f.bottom : f.top;
    // The press also makes the layer it picked the active one.
    QCOMPARE(*f.session.activeLayerID, moved);
    QCOMPARE(f.layer(still).transform.x, still == f.top ? 150.0 : 0.0);
    // The drag adds 230 - 200 = 30 to x: 150 becomes 180 for the top layer, 0 becomes 30 for the
    // bottom one.
    QCOMPARE(f.layer(moved).transform.x, moved == f.top ? 180.0 : 30.0);
    QCOMPARE(f.steps(), 1);
}

void tst_CanvasTransformInput::controlShiftSelectsTheRange()
{
    CanvasTransformInputFixture f;
    // The bottom layer is active and the press falls on the top one, so the range takes in both.
    f.drag(QPointF(200, 100), QPointF(200, 100), Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.session.selectedLayerIDs, (QSet<QUuid>{f.bottom, f.top}));
    QCOMPARE(f.steps(), 0); // a press without a move changes no placement
}

void tst_CanvasTransformInput::controlDragDoesNotSnap()
{
    CanvasTransformInputFixture f;
    f.drag(QPointF(50, 150), QPointF(53, 153));
    QCOMPARE(f.layer(f.bottom).transform.x, 0.0); // snapped back onto the document's edge
    QCOMPARE(f.steps(), 0);
    // Only the bottom layer lies under (50, 150), so Control cannot pick another layer here and
    // its effect on snapping is seen alone.
    f.drag(QPointF(50, 150), QPointF(53, 153), Qt::ControlModifier);
    QCOMPARE(f.layer(f.bottom).transform.x, 3.0);
    QCOMPARE(f.layer(f.bottom).transform.y, 3.0);
}

void tst_CanvasTransformInput::altClickDuplicatesNothingAltDragIsOneStep()
{
    CanvasTransformInputFixture f;
    // Without a move, Alt must leave neither a copy nor a step behind.
    QTest::mouseClick(&f.view, Qt::LeftButton, Qt::AltModifier, f.at(QPointF(50, 150)));
    QCOMPARE(f.session.document->layers.size(), size_t(2));
    QCOMPARE(f.steps(), 0);
    f.drag(QPointF(50, 150), QPointF(80, 180), Qt::AltModifier);
    QCOMPARE(f.session.document->layers.size(), size_t(3));
    QCOMPARE(f.steps(), 1);
    // The original stays where it was; the copy is active and carries the move of 30. Copy and
    // move are one step, so the single undo below removes both.
    QCOMPARE(f.layer(f.bottom).transform.x, 0.0);
    QCOMPARE(f.layer(*f.session.activeLayerID).transform.x, 30.0);
    f.session.undo();
    QCOMPARE(f.session.document->layers.size(), size_t(2));
}

void tst_CanvasTransformInput::controlOnAHandleDistorts()
{
    CanvasTransformInputFixture f;
    // Handle 4, the bottom-right corner of the bottom layer.
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::ControlModifier, f.at(QPointF(300, 200)));
    QVERIFY(f.session.transformEdit);
    // Control on a handle turns the edit into a distort at the press, before any move.
    QVERIFY(f.session.transformEdit->corners);
    const QPoint to = f.at(QPointF(280, 190));
    QMouseEvent move(QEvent::MouseMove, to, f.view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::ControlModifier);
    QApplication::sendEvent(&f.view, &move);
    // Corners run clockwise from the top left: 0 is the top left, 2 the bottom right and 3 the
    // bottom left. The index is thus not the handle's number. The dragged corner takes the
    // pointer's place and the opposite one stays.
    QCOMPARE((*f.session.transformEdit->corners)[2], QPointF(280, 190));
    QCOMPARE((*f.session.transformEdit->corners)[0], QPointF(0, 0));
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::ControlModifier, to);
    // A distort stays open across drags; a later handle drag distorts without Control, and a
    // focus loss in it puts back the corners that drag moved.
    QVERIFY(f.session.transformEdit);
    QCOMPARE(f.steps(), 0);
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(0, 200)));
    const QPoint other = f.at(QPointF(20, 180));
    QMouseEvent second(QEvent::MouseMove, other, f.view.mapToGlobal(other), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(&f.view, &second);
    QCOMPARE((*f.session.transformEdit->corners)[3], QPointF(20, 180));
    // Sent by hand to imitate another window becoming active in the middle of a drag.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&f.view, &out);
    // The button comes up after the drag was already dropped, and must not bring the move back.
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::NoModifier, other);
    QVERIFY(f.session.transformEdit);
    QCOMPARE((*f.session.transformEdit->corners)[3], QPointF(0, 200));
    // The corner from the finished first drag is kept: only the drag under way is undone, and the
    // edit stays open.
    QCOMPARE((*f.session.transformEdit->corners)[2], QPointF(280, 190));
    QTest::keyClick(&f.view, Qt::Key_Return);
    QVERIFY(!f.session.transformEdit);
    // Return turns everything done since the first press into one step.
    QCOMPARE(f.steps(), 1);
    QCOMPARE(f.session.history.undoEntries().back().title, QStringLiteral("Distort"));
}

void tst_CanvasTransformInput::focusLossPutsTheLayerBack()
{
    CanvasTransformInputFixture f;
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(50, 150)));
    const QPoint to = f.at(QPointF(75, 170));
    QMouseEvent move(QEvent::MouseMove, to, f.view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.view, &move);
    // The placement as shown during the drag, 75 - 50 = 25, before anything is committed.
    QCOMPARE(f.session.displayedTransform(f.layer(f.bottom)).x, 25.0);
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&f.view, &out);
    // Unlike a distort, an edit that a plain drag began is closed by the loss of focus, and the
    // layer is shown at its old place.
    QVERIFY(!f.session.transformEdit);
    QCOMPARE(f.session.displayedTransform(f.layer(f.bottom)).x, 0.0);
    // This late release finds no drag to finish, so no step is recorded.
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(f.steps(), 0);
}

void tst_CanvasTransformInput::explicitEditStaysUntilReturnOrEscape_data()
{
    QTest::addColumn<int>("key");
    // The expected x afterwards: 25 is the sum of both drags, 0 the untouched start.
    QTest::addColumn<double>("x");
    QTest::newRow("Return commits") << int(Qt::Key_Return) << 25.0;
    QTest::newRow("Enter commits") << int(Qt::Key_Enter) << 25.0;
    QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << 0.0;
}

void tst_CanvasTransformInput::explicitEditStaysUntilReturnOrEscape()
{
    QFETCH(int, key);
    QFETCH(double, x);
    CanvasTransformInputFixture f;
    f.session.beginTransform(true, false);
    QVERIFY(f.session.transformEdit);
    f.drag(QPointF(50, 150), QPointF(62, 170));
    // Drags add up within one edit: 62 - 50 = 12 and 83 - 70 = 13 make 25. Neither release
    // commits.
    f.drag(QPointF(70, 170), QPointF(83, 190));
    QVERIFY(f.session.transformEdit);
    QCOMPARE(f.steps(), 0);
    QTest::keyClick(&f.view, Qt::Key(key));
    QVERIFY(!f.session.transformEdit);
    QCOMPARE(f.layer(f.bottom).transform.x, x);
    // The cancelling row is the one with x 0, and it must leave no step.
    QCOMPARE(f.steps(), x == 0 ? 0 : 1);
}

void tst_CanvasTransformInput::knobDragRotates()
{
    CanvasTransformInputFixture f;
    // The box with its knob belongs to the active layer, so the top one is selected first.
    f.session.selectLayer(f.top);
    // The knob lies 28 view pixels above the top edge's middle (200, 50); zoom 1.
    const QPointF knob(200, 50 - 28);
    // The layer's centre is (200, 100). The drag leads from straight above it to straight right of
    // it, a quarter turn clockwise. The two distances from the centre differ, 78 and 100, but only
    // the direction counts.
    f.drag(knob, QPointF(300, 100));
    QCOMPARE(f.layer(f.top).transform.angle, 90.0);
    QCOMPARE(f.steps(), 1);
}

QTEST_MAIN(tst_CanvasTransformInput)
#include "tst_CanvasTransformInput.moc"
