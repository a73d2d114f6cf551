/*
 * Drives the selection commands of EditorSession through its public calls and checks the outline,
 * the feather and the undo titles they leave behind. Every test builds its own session and fills
 * it with open(), which also empties the undo history, so titles() shows only the steps of that
 * test. Quick commands are checked straight after the call. Wand, layer, mask and very detailed
 * outline work runs as a job, so those tests wait with the QTRY macros, which keep the event loop
 * running until the result is installed. LogCapture collects log output for the cases that report
 * a failure there.
 */
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"

#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

ImageLayer pixels(QImage image, QPointF at, const QString &name = QStringLiteral("L"))
{
    // Taken before the image is moved on the next line; inside that call the order of evaluating
    // the arguments would not be guaranteed.
    QImage thumbnail = PixelAdjust::thumbnail(image);
    ImageLayer layer(ImportedImage(std::move(image), std::move(thumbnail), name), at);
    layer.name = name;
    return layer;
}

// A session on a document of the image's size with one layer of the image covering it.
void open(EditorSession &session, const QImage &image)
{
    CanvasDocument document(image.width(), image.height());
    document.layers = LayerList({pixels(image, QPointF(0, 0))});
    session.document = document;
    // Drops earlier undo entries, so a test can compare the whole list of titles and not just its
    // tail.
    session.history.reset();
    // The local document is still intact because it was copied into the session, so its layer id
    // matches the one the session now holds.
    session.setActiveLayerID(document.layers.back().id);
}

// One opaque colour everywhere, so a wand click at any point inside the canvas finds matching
// pixels.
void open(EditorSession &session, int width, int height)
{
    open(session, TestSupport::solidImage(width, height, 40, 120, 200, 255));
}

QPainterPath square(double x, double y, double side)
{
    QPainterPath path;
    path.addRect(QRectF(x, y, side, side));
    return path;
}

// Titles come oldest first, so the newest command is at the back; tests compare the full list to
// prove that a call recorded nothing extra.
QStringList titles(const EditorSession &session)
{
    QStringList result;
    for (const auto &entry : session.history.undoEntries())
        result << entry.title;
    return result;
}

// Messages logged while the object lives.
struct LogCapture
{
    // Static because a Qt message handler is a plain function pointer, and a lambda that captures
    // nothing cannot reach an instance. All captures therefore share one list, so keep only one
    // alive at a time.
    static inline QStringList lines;
    QtMessageHandler previous;
    LogCapture()
    {
        // Empties the shared list, or lines from an earlier capture could satisfy contains().
        lines.clear();
        // Messages go into the list only and are not passed on to the previous handler, so they do
        // not show in the test output meanwhile.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            lines << text;
        });
    }
    // Puts back the handler found at construction, so logging returns to normal even when a failed
    // check leaves the test early.
    ~LogCapture() { qInstallMessageHandler(previous); }
    bool contains(const QString &text) const
    {
        for (const QString &line : lines)
            if (line.contains(text))
                return true;
        return false;
    }
};

} // namespace

class tst_Selection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void marqueeCorners();
    void clickWithoutDragDeselectsOnlyInNew();
    void polygonNeedsThreePoints();
    void modesAndHeldKeys();
    void outlineMoveRoundsAndRecordsOnce();
    void wholeSelectionCommands();
    void resizeAndFeather();
    void amountPrompt();
    void largeOutlineResizesInAJob();
    void largeOutlinesCombineInAJob();
    void wandSelectsInAJob();
    void wandRefusalsOnlyRunTheCompletion();
    void wandTooDetailed();
    void maskAndLayerSelections();
};

void tst_Selection::marqueeCorners()
{
    EditorSession session;
    open(session, 40, 30);
    session.selectTool(NavigationTool::marquee);
    session.beginLasso(QPointF(3.4, 7.6), SelectionMode::New);
    QVERIFY(session.lassoDraft);
    // The anchor snaps to whole pixels: 3.4 goes down to 3 and 7.6 up to 8.
    QCOMPARE(*session.lassoDraft->anchor, QPointF(3, 8));
    // The dragged corner snaps too, with halves going up: 10.5 becomes 11 and 9.5 becomes 10. With
    // both flags off, width and height stay independent of each other.
    session.dragMarquee(QPointF(10.5, 9.5), false, false);
    const std::vector<QPointF> expected{{3, 8}, {11, 8}, {11, 10}, {3, 10}};
    QCOMPARE(session.lassoDraft->points, expected);
    session.finishLasso();
    QVERIFY(!session.lassoDraft);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Rectangular Marquee")});
    // The finished outline keeps the snapped corners: 11 - 3 = 8 wide and 10 - 8 = 2 high.
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(3, 8, 8, 2));
    // The wand tool starts no gesture.
    session.selectTool(NavigationTool::magic);
    session.beginLasso(QPointF(1, 1), SelectionMode::New);
    QVERIFY(!session.lassoDraft);
}

void tst_Selection::clickWithoutDragDeselectsOnlyInNew()
{
    EditorSession session;
    open(session, 40, 30);
    session.selectTool(NavigationTool::marquee);
    // Gives the clicks below a selection that they could lose.
    session.selectAll();
    session.beginLasso(QPointF(5, 5), SelectionMode::Add);
    session.finishLasso();
    // A click in Add mode has no outline to add, so the selection stays and no undo step appears.
    QCOMPARE(titles(session), QStringList{QStringLiteral("Select All")});
    session.beginLasso(QPointF(5, 5), SelectionMode::New);
    session.finishLasso();
    // The same click in New mode replaces the selection with nothing, which is recorded as a
    // Deselect.
    QCOMPARE(titles(session), (QStringList{QStringLiteral("Select All"), QStringLiteral("Deselect")}));
    QVERIFY(!session.selection());
    // A zero-height ellipse is no outline either.
    session.setMarqueeKind(LassoKind::Ellipse);
    session.beginLasso(QPointF(5, 5), SelectionMode::New);
    session.dragMarquee(QPointF(15, 5), false, false);
    session.finishLasso();
    // Still the two earlier entries: the drag runs from y 5 to y 5 and encloses nothing, and with
    // no selection left there is nothing to deselect either.
    QCOMPARE(session.history.undoEntries().size(), size_t(2));
}

void tst_Selection::polygonNeedsThreePoints()
{
    EditorSession session;
    open(session, 40, 30);
    session.selectTool(NavigationTool::lasso);
    session.setLassoKind(LassoKind::Polygonal);
    // The starting point counts as the first corner, so one extendLasso makes two, which enclose
    // no area.
    session.beginLasso(QPointF(2, 2), SelectionMode::New);
    session.extendLasso(QPointF(20, 2));
    session.finishLasso();
    QVERIFY(!session.selection());
    QVERIFY(session.history.undoEntries().empty());

    session.beginLasso(QPointF(2, 2), SelectionMode::New);
    // Created after beginLasso so that only signals from the extend calls are counted.
    QSignalSpy changed(&session, &EditorSession::changed);
    // The step from (2, 2) is about 0.14 long, since 0.1 squared twice is 0.02, so the point is
    // ignored without a signal.
    session.extendLasso(QPointF(2.1, 2.1)); // closer than 0.25
    // A point with an infinite coordinate is refused in the same silent way; it would ruin the
    // bounds of the path.
    session.extendLasso(QPointF(qInf(), 3));
    QCOMPARE(changed.count(), 0);
    session.extendLasso(QPointF(20, 2));
    session.extendLasso(QPointF(20, 20));
    // Takes back (20, 20), so the finished outline is the triangle (2, 2), (20, 2), (2, 20), whose
    // bounds are 18 by 18.
    session.removeLastLassoPoint();
    session.extendLasso(QPointF(2, 20));
    session.finishLasso();
    QCOMPARE(titles(session), QStringList{QStringLiteral("Polygonal Lasso")});
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(2, 2, 18, 18));

    session.beginLasso(QPointF(2, 2), SelectionMode::New);
    // Removing the only point ends the draft instead of leaving one without points.
    session.removeLastLassoPoint();
    QVERIFY(!session.lassoDraft);
    // Tab and a tool change end the gesture.
    session.beginLasso(QPointF(2, 2), SelectionMode::New);
    session.cycleToolMode();
    QVERIFY(!session.lassoDraft);
    // The key press did both things: it dropped the unfinished polygon and moved the lasso on from
    // Polygonal to Freehand.
    QCOMPARE(session.lassoKind, LassoKind::Freehand);
    session.beginLasso(QPointF(2, 2), SelectionMode::New);
    session.pressMarqueeKey();
    QVERIFY(!session.lassoDraft);
    QCOMPARE(session.tool, NavigationTool::marquee);
}

void tst_Selection::modesAndHeldKeys()
{
    EditorSession session;
    open(session, 10, 10);
    // With both keys held Subtract wins over Add; the first flag alone means Add.
    QCOMPARE(session.selectionMode(true, true), SelectionMode::Subtract);
    QCOMPARE(session.selectionMode(true, false), SelectionMode::Add);
    QCOMPARE(session.selectionMode(false, false), SelectionMode::New);
    QSignalSpy changed(&session, &EditorSession::changed);
    session.updateHeldSelectionKeys(true, false);
    session.updateHeldSelectionKeys(true, false);
    // The second call repeats the same key state, so it emits nothing; views are told only about
    // real changes.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(session.displayedSelectionMode(), SelectionMode::Add);
    session.updateHeldSelectionKeys(false, false);
    QCOMPARE(changed.count(), 2);
    // Releasing the keys brings back the mode chosen before, because held keys only override what
    // is displayed.
    QCOMPARE(session.displayedSelectionMode(), SelectionMode::New);
}

void tst_Selection::outlineMoveRoundsAndRecordsOnce()
{
    EditorSession session;
    open(session, 40, 30);
    // Without a selection there is nothing to move, so the nudge must not leave an undo step.
    session.nudgeSelection(1, 0);
    QVERIFY(session.history.undoEntries().empty());
    session.applySelection(square(5, 5, 4), SelectionMode::New, QStringLiteral("Lasso"));
    QVERIFY(session.canMoveSelection(QPointF(6, 6)));
    // Only a point within the outline can start a move; (1, 1) lies outside the square that spans
    // 5 to 9.
    QVERIFY(!session.canMoveSelection(QPointF(1, 1)));
    QVERIFY(session.beginSelectionMove());
    // Other selection edits are locked out while a move is in progress, until endSelectionMove is
    // called.
    QVERIFY(!session.canEditSelection());
    session.moveSelection(QSizeF(0, 0));
    session.endSelectionMove();
    // A move that ends where it began adds no entry, so only the Lasso step is there.
    QCOMPARE(session.history.undoEntries().size(), size_t(1));

    QVERIFY(session.beginSelectionMove());
    session.moveSelection(QSizeF(7, 7));
    session.moveSelection(QSizeF(2.6, -1.4)); // measured from where the move began
    session.endSelectionMove();
    // The last offset replaces the earlier (7, 7) and is rounded: 2.6 becomes 3 and -1.4 becomes
    // -1, so the corner goes from (5, 5) to (8, 4).
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(8, 4, 4, 4));
    session.nudgeSelection(-10, 0); // not cut to the canvas
    // 8 - 10 = -2, with the full width of 4 kept, so nudging back later would restore the whole
    // outline.
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(-2, 4, 4, 4));
    // One entry for the whole drag, however many moveSelection calls it had, and one for the
    // nudge.
    QCOMPARE(titles(session), (QStringList{QStringLiteral("Lasso"), QStringLiteral("Move Selection"),
                                           QStringLiteral("Move Selection")}));
}

void tst_Selection::wholeSelectionCommands()
{
    EditorSession session;
    open(session, 40, 30);
    // Inverting or deselecting without a selection does nothing, and in particular does not select
    // the whole canvas.
    session.invertSelection();
    session.deselect();
    QVERIFY(session.history.undoEntries().empty());
    session.selectAll();
    session.selectAll();
    // Selecting everything a second time changes nothing, so it is recorded once.
    QCOMPARE(titles(session), QStringList{QStringLiteral("Select All")});
    session.invertSelection();
    // The inverse of the full canvas is no selection at all, not an empty one; compare the end of
    // this test, where an empty selection stays present.
    QVERIFY(!session.selection());
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Inverse"));

    session.applySelection(square(10, 10, 5), SelectionMode::New, QStringLiteral("Lasso"));
    session.invertSelection();
    // The inverse covers the canvas around the square, which spans 10 to 15, and leaves the square
    // itself out.
    QVERIFY(session.selection()->path.contains(QPointF(2, 2)));
    QVERIFY(!session.selection()->path.contains(QPointF(12, 12)));
    // Subtract without a selection changes nothing; outside the canvas leaves a present empty one.
    session.deselect();
    session.applySelection(square(1, 1, 5), SelectionMode::Subtract, QStringLiteral("Lasso"));
    QVERIFY(!session.selection());
    session.applySelection(square(100, 100, 5), SelectionMode::New, QStringLiteral("Lasso"));
    // The two states differ: a missing selection and one whose path holds nothing, which is what
    // remains of a square at 100 on a canvas 40 wide.
    QVERIFY(session.selection() && session.selection()->isEmpty());
}

void tst_Selection::resizeAndFeather()
{
    EditorSession session;
    open(session, 40, 30);
    session.applySelection(square(5, 5, 15), SelectionMode::New, QStringLiteral("Lasso"));
    session.contractSelection(10);
    // Taking 10 from each side of a square of 15 leaves nothing, yet the selection stays present
    // and empty rather than being removed.
    QVERIFY(session.selection() && session.selection()->isEmpty());
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Contract Selection"));

    session.applySelection(square(0, 0, 10), SelectionMode::New, QStringLiteral("Lasso"));
    session.expandSelection(10);
    // Growth goes 10 outwards on each side, from -10 to 20, and is then cut to the canvas, which
    // leaves 0 to 20.
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(0, 0, 20, 20));
    session.expandSelection(501);
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Expand Selection"));

    session.featherSelection(3);
    session.featherSelection(3);
    // Feathers combine as the root of the summed squares, not by adding: 3 and 3 give the root of
    // 9 + 9, about 4.24.
    QCOMPARE(session.selection()->feather, std::sqrt(18.0));
    DocumentSelection soft = *session.selection();
    soft.feather = 200;
    // Sets the feather directly, so that the next step starts from exactly 200 and not from a
    // combined value.
    session.setSelection(soft, QStringLiteral("Soft"));
    session.featherSelection(200);
    // 200 combined with 200 would be about 283, so the result is held at the upper limit of 250.
    QCOMPARE(session.selection()->feather, 250.0);
    // Adding to a feathered selection leaves it hard-edged.
    session.applySelection(square(30, 20, 2), SelectionMode::Add, QStringLiteral("Lasso"));
    QCOMPARE(session.selection()->feather, 0.0);
}

void tst_Selection::amountPrompt()
{
    EditorSession session;
    open(session, 40, 30);
    session.promptSelectionAmount(SelectionAmountOperation::Feather);
    // The prompt does not open without a selection to work on.
    QVERIFY(!session.selectionAmountOperation);
    session.selectAll();
    session.promptSelectionAmount(SelectionAmountOperation::Feather);
    QCOMPARE(session.selectionAmountOperation, SelectionAmountOperation::Feather);
    session.confirmSelectionAmount(251);
    // 251 is over the limit, so the prompt stays open and the selection is left as it was.
    QCOMPARE(session.selectionAmountOperation, SelectionAmountOperation::Feather);
    QCOMPARE(session.selection()->feather, 0.0);
    session.confirmSelectionAmount(250);
    QVERIFY(!session.selectionAmountOperation);
    QCOMPARE(session.selection()->feather, 250.0);
    // An accepted amount closes the prompt and is also remembered for that operation.
    QCOMPARE(session.selectionFeatherAmount, 250);
    session.promptSelectionAmount(SelectionAmountOperation::Expand);
    // Expanding refuses both 501 and 0; each leaves the prompt open for another try.
    session.confirmSelectionAmount(501);
    QCOMPARE(session.selectionAmountOperation, SelectionAmountOperation::Expand);
    session.confirmSelectionAmount(0);
    QCOMPARE(session.selectionAmountOperation, SelectionAmountOperation::Expand);
    // Closes the prompt by hand, so the confirm that follows has no operation to apply and is
    // ignored.
    session.setSelectionAmountOperation(std::nullopt);
    session.confirmSelectionAmount(5);
    // Still the starting amount, because 501, 0 and the late 5 were all turned down.
    QCOMPARE(session.selectionExpandAmount, 1);
}

void tst_Selection::largeOutlineResizesInAJob()
{
    EditorSession session;
    open(session, 200, 150);
    // A staircase of over 600 elements.
    QPainterPath stairs;
    stairs.moveTo(20, 20);
    // Each turn adds a step 0.5 wide and 0.25 high, which is two line elements, so 300 turns give
    // 600 and end at (170, 95).
    for (int i = 0; i < 300; ++i) {
        stairs.lineTo(20 + (i + 1) * 0.5, 20 + i * 0.25);
        stairs.lineTo(20 + (i + 1) * 0.5, 20 + (i + 1) * 0.25);
    }
    stairs.lineTo(20, 120);
    stairs.closeSubpath();
    session.setSelection(DocumentSelection(stairs), QStringLiteral("Lasso"));
    // Guards the premise of the test: with a simpler outline the resize might be done inside the
    // call, and the busy check below would fail.
    QVERIFY(session.selection()->path.elementCount() > 500);
    session.expandSelection(10);
    QVERIFY(session.isProjectBusy);
    QTRY_VERIFY(!session.isProjectBusy);
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Expand Selection"));
    const QRectF grown = session.selection()->path.boundingRect();
    // The corner at (20, 20) should move out by 10 to (10, 10); one pixel of tolerance allows for
    // the way a large outline is resized.
    QVERIFY2(std::abs(grown.left() - 10) <= 1 && std::abs(grown.top() - 10) <= 1,
             qPrintable(QStringLiteral("%1 %2").arg(grown.left()).arg(grown.top())));
}

void tst_Selection::largeOutlinesCombineInAJob()
{
    EditorSession session;
    open(session, 200, 150);
    // Scattered single pixels: thousands of elements.
    QPainterPath dots;
    dots.setFillRule(Qt::WindingFill);
    // Steps of two give 50 by 50 separate squares with gaps between them, so no two can merge into
    // a simpler shape.
    for (int y = 0; y < 100; y += 2)
        for (int x = 0; x < 100; x += 2)
            dots.addRect(QRectF(x, y, 1, 1));
    session.setSelection(DocumentSelection(dots), QStringLiteral("Dots"));
    session.applySelection(square(150, 100, 20), SelectionMode::Add, QStringLiteral("Lasso"));
    // The busy flag shows that the combination went to a job; the new path may only be read once
    // the flag has cleared.
    QVERIFY(session.isProjectBusy);
    QTRY_VERIFY(!session.isProjectBusy);
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Lasso"));
    const QPainterPath &added = session.selection()->path;
    QVERIFY(added.contains(QPointF(160.5, 110.5)));
    // (2.5, 2.5) is inside the dot at (2, 2), while (3.5, 2.5) falls in the gap beside it, so the
    // dots were not smeared together.
    QVERIFY(added.contains(QPointF(2.5, 2.5)));
    QVERIFY(!added.contains(QPointF(3.5, 2.5)));
    session.applySelection(square(0, 0, 50), SelectionMode::Subtract, QStringLiteral("Lasso"));
    QTRY_VERIFY(!session.isProjectBusy);
    // The square removed the dots from 0 to 50; the dot at (60, 60) and the added square lie
    // beyond it and stay.
    QVERIFY(!session.selection()->path.contains(QPointF(2.5, 2.5)));
    QVERIFY(session.selection()->path.contains(QPointF(60.5, 60.5)));
    QVERIFY(session.selection()->path.contains(QPointF(160.5, 110.5)));
    session.invertSelection();
    QTRY_VERIFY(!session.isProjectBusy);
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Inverse"));
    // Each answer flips: the cleared area and the gap at (61, 60) are now selected, and the dot at
    // (60, 60) is not.
    QVERIFY(session.selection()->path.contains(QPointF(2.5, 2.5)));
    QVERIFY(!session.selection()->path.contains(QPointF(60.5, 60.5)));
    QVERIFY(session.selection()->path.contains(QPointF(61.5, 60.5)));
}

void tst_Selection::wandSelectsInAJob()
{
    EditorSession session;
    QImage image = TestSupport::solidImage(12, 10, 0, 0, 0, 255);
    // At four bytes a pixel, offset 12 is column 3 and 8 bytes are two pixels, so the white block
    // covers columns 3 and 4 in rows 2 to 4.
    for (int y = 2; y < 5; ++y)
        std::memcpy(image.scanLine(y) + 12, "\xff\xff\xff\xff\xff\xff\xff\xff", 8);
    open(session, image);
    int completions = 0;
    session.magicWand(QPointF(3.5, 3.5), SelectionMode::New, [&] { ++completions; });
    QVERIFY(session.isProjectBusy);
    QTRY_COMPARE(completions, 1);
    // The flag is already clear by the time the completion has run, so a completion may start
    // further work.
    QVERIFY(!session.isProjectBusy);
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(3, 2, 2, 3));
    QCOMPARE(titles(session), QStringList{QStringLiteral("Magic Wand")});
    // The canvas as seen gives the same region here.
    WandSettings all;
    all.sampleAllLayers = true;
    session.setWandSettings(all);
    // Clears the first result, so the check below can only pass on a region found by the second
    // run.
    session.deselect();
    session.magicWand(QPointF(3.5, 3.5), SelectionMode::New, [&] { ++completions; });
    QTRY_COMPARE(completions, 2);
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(3, 2, 2, 3));
    // Nothing matches at an averaged seed in New mode: the selection goes.
    WandSettings settings;
    settings.tolerance = 0;
    settings.sampleSize = WandSampleSize::average3x3;
    session.setWandSettings(settings);
    // The 3 by 3 average around pixel (2, 3) takes in three white and six black pixels, a grey of
    // 85. With tolerance 0 neither black nor white matches it.
    session.magicWand(QPointF(2.5, 3.5), SelectionMode::New, [&] { ++completions; });
    QTRY_COMPARE(completions, 3);
    QVERIFY(!session.selection());
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Deselect"));
}

void tst_Selection::wandRefusalsOnlyRunTheCompletion()
{
    EditorSession session;
    open(session, 12, 10);
    int completions = 0;
    // Columns run from 0 to 11, so x = 12 is just outside the canvas and no job starts.
    session.magicWand(QPointF(12, 1), SelectionMode::New, [&] { ++completions; });
    QCOMPARE(completions, 0); // queued, never inside the call
    QVERIFY(!session.isProjectBusy);
    QTRY_COMPARE(completions, 1);
    // 11.5 still lies in the last column, so this click is accepted.
    session.magicWand(QPointF(11.5, 1), SelectionMode::New, [&] { ++completions; });
    QTRY_COMPARE(completions, 2);
    // Only the accepted click left an entry; the refused one still ran its completion.
    QCOMPARE(titles(session), QStringList{QStringLiteral("Magic Wand")});
    // A document replaced while the job runs drops the result.
    session.magicWand(QPointF(1, 1), SelectionMode::Subtract, [&] { ++completions; });
    // Runs before the event loop gets control again, so the result comes back to a different
    // document. The completion must run all the same, or its caller would wait for ever.
    open(session, 12, 10);
    QTRY_COMPARE(completions, 3);
    QVERIFY(!session.isProjectBusy);
    QVERIFY(!session.selection());
}

void tst_Selection::wandTooDetailed()
{
    EditorSession session;
    // About four million pixels in a checkerboard: no two of the same colour share an edge, so the
    // matching half cannot be outlined as larger areas.
    QImage board(2000, 2001, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < board.height(); ++y) {
        quint32 *row = reinterpret_cast<quint32 *>(board.scanLine(y));
        for (int x = 0; x < board.width(); ++x)
            row[x] = (x + y) % 2 ? 0xff000000u : 0xffffffffu;
    }
    open(session, board);
    WandSettings settings;
    // Matches pixels all over the image rather than only those connected to the seed.
    settings.contiguous = false;
    session.setWandSettings(settings);
    LogCapture log;
    bool done = false;
    session.magicWand(QPointF(0, 0), SelectionMode::New, [&] { done = true; });
    // Allows 20 seconds, because an image of this size can take longer than the default wait.
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    const QString message = QStringLiteral(
        "That selection is too detailed to outline. Try a different Tolerance, or turn on Contiguous.");
    // The failure is reported twice, to the user through brushError and in the log with a prefix,
    // and the selection stays absent.
    QCOMPARE(session.brushError, message);
    QVERIFY(log.contains(QStringLiteral("Magic Wand could not select: ") + message));
    QVERIFY(!session.selection());
    QVERIFY(!session.isProjectBusy);
}

void tst_Selection::maskAndLayerSelections()
{
    EditorSession session;
    QImage image = TestSupport::solidImage(20, 10, 0, 0, 0, 0);
    // Opaque pixels in columns 3 to 7 and rows 2 to 5 on a transparent ground, which gives the
    // bounds (3, 2, 5, 4) expected below.
    for (int y = 2; y < 6; ++y)
        std::memset(image.scanLine(y) + 4 * 3, 255, 4 * 5);
    open(session, image);
    const QUuid id = session.document->layers.back().id;
    LogCapture log;
    session.loadMaskSelection(id, SelectionMode::New); // no mask: silent
    QVERIFY(!session.isProjectBusy);

    session.loadLayerSelection(id, SelectionMode::New);
    QTRY_VERIFY(!session.isProjectBusy);
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(3, 2, 5, 4));
    QCOMPARE(session.history.undoEntries().back().title, QStringLiteral("Load Layer Selection"));

    ImageLayer &layer = session.document->layers.edit(0);
    // A mask that is white throughout. Loading a mask selects its black parts, so this one has
    // nothing to offer.
    layer.mask = LayerMask(LayerMask::assetFrom(TestSupport::solidGrey(20, 10, 255)), true, std::nullopt, true);
    layer.name = QStringLiteral("Sky");
    session.loadMaskSelection(id, SelectionMode::New);
    QTRY_VERIFY(!session.isProjectBusy);
    QVERIFY(log.contains(QStringLiteral("no black to select in the mask of Sky")));
    // The refused mask load leaves the earlier layer selection in place, even in New mode.
    QCOMPARE(session.selection()->path.boundingRect(), QRectF(3, 2, 5, 4));

    const QUuid missing = QUuid::createUuid();
    session.loadLayerSelection(missing, SelectionMode::New);
    // Checked without waiting: an id that matches no layer is reported within the call itself.
    QVERIFY(log.contains(QStringLiteral("no pixels to select for layer ") + missing.toString()));
}

// Runs the tests with an event loop but no GUI application; the loop is what delivers job results
// and queued completions.
QTEST_GUILESS_MAIN(tst_Selection)
#include "tst_Selection.moc"
