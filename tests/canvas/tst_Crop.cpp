/*
 * Checks the crop tool from the bare geometry up to the finished crop. The geometry slots feed
 * points to CropDrag, which turns them into a frame, and hand that frame to CropSnap, which pulls
 * its edges onto nearby lines. The later slots work through an EditorSession: open() prepares it,
 * the test sets a frame, and the session applies a ratio or commits the crop. A commit finishes
 * through the event loop, so its results may be read only after waiting.
 */
#include "canvas/CropDrag.h"
#include "canvas/CropGeometry.h"
#include "canvas/CropSnap.h"
#include "document/ToolDefaults.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QSettings>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// A document of the given size with its first layer, the crop tool chosen, no history.
void open(EditorSession &session, int width, int height)
{
    // The history is emptied after creation so that titles() lists only what the test itself does.
    // Choosing the tool comes last because it lays the first crop frame around the finished
    // document.
    session.createDocument(width, height, true, 72, std::nullopt);
    session.history.reset();
    session.selectTool(NavigationTool::crop);
}

QStringList titles(const EditorSession &session)
{
    QStringList list;
    for (const DocumentHistory::Entry &entry : session.history.undoEntries())
        list << entry.title;
    return list;
}

} // namespace

class tst_Crop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void create_data();
    void create();
    void valid_data();
    void valid();
    void unknownDragKind();

    void handleSnapping_data();
    void handleSnapping();
    void ratioHeldFramesAreNotBent();
    void snappedFromTheCentre();

    void ratioChoices_data();
    void ratioChoices();
    void enteringShowsTheWholeDocument();

    void commitIsOneCropStep();
    void frameOutsideGrowsTheCanvas();
    void refusedCommitOnlyRunsItsCompletion();
    void failedCropKeepsFrameAndTool();
};

void tst_Crop::initTestCase()
{
    ToolDefaults::enable();
}

void tst_Crop::init()
{
    // Runs before each test and each of its rows, so settings stored by one session cannot reach
    // the next.
    QSettings().clear();
}

void tst_Crop::create_data()
{
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<double>("ratio"); // 0: none
    QTest::addColumn<bool>("fromCentre");
    QTest::addColumn<QRectF>("expected");
    QTest::newRow("never under one pixel") << QPointF(10.4, 10.4) << QPointF(10.6, 10.6) << 0.0 << false
                                           << QRectF(10, 10, 1, 1);
    // The side that asks for the larger frame leads: 160 wide needs 160 * 9 / 16 = 90 high, more
    // than the 10 dragged. In the next row 90 high needs 160 wide, again more than 10.
    QTest::newRow("16:9, width leads") << QPointF(0, 0) << QPointF(160, 10) << 16.0 / 9 << false
                                       << QRectF(0, 0, 160, 90);
    QTest::newRow("16:9, height leads") << QPointF(0, 0) << QPointF(10, 90) << 16.0 / 9 << false
                                        << QRectF(0, 0, 160, 90);
    QTest::newRow("16:9, straight right") << QPointF(0, 0) << QPointF(160, 0) << 16.0 / 9 << false
                                          << QRectF(0, 0, 160, 90);
    QTest::newRow("up and left") << QPointF(100, 100) << QPointF(40, 70) << 0.0 << false << QRectF(40, 70, 60, 30);
    // The anchor is the middle, so 50 to the right and 20 down are mirrored to the other side: 100
    // x 40 from (50, 80).
    QTest::newRow("from the centre") << QPointF(100, 100) << QPointF(150, 120) << 0.0 << true
                                     << QRectF(50, 80, 100, 40);
}

void tst_Crop::create()
{
    QFETCH(QPointF, anchor);
    QFETCH(QPointF, point);
    QFETCH(double, ratio);
    QFETCH(bool, fromCentre);
    QFETCH(QRectF, expected);
    const std::optional<double> r = ratio > 0 ? std::optional<double>(ratio) : std::nullopt;
    QCOMPARE(CropGeometry::create(anchor, point, r, fromCentre), expected);
    // A drag whose kind is left at its default draws a new frame, so it must agree with
    // CropGeometry::create() for the same anchor and point.
    CropDrag drag;
    drag.start = anchor;
    QCOMPARE(drag.updated(point, r, fromCentre), expected);
}

void tst_Crop::valid_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<bool>("valid");
    QTest::newRow("one pixel") << QRectF(0, 0, 1, 1) << true;
    QTest::newRow("30,000 wide") << QRectF(0, 0, 30000, 10) << true;
    QTest::newRow("30,001 wide") << QRectF(0, 0, 30001, 10) << false;
    // A negative height counts by its size, so a mirrored frame meets the same limit of 30,000.
    QTest::newRow("30,001 high, mirrored") << QRectF(0, 0, 10, -30001) << false;
    QTest::newRow("x = -1,000,000") << QRectF(-1000000, 0, 10, 10) << true;
    QTest::newRow("x = -1,000,001") << QRectF(-1000001, 0, 10, 10) << false;
    QTest::newRow("under a pixel") << QRectF(0, 0, 0.5, 10) << false;
    QTest::newRow("not a number") << QRectF(std::numeric_limits<double>::quiet_NaN(), 0, 10, 10) << false;
}

void tst_Crop::valid()
{
    QFETCH(QRectF, rect);
    QFETCH(bool, valid);
    QCOMPARE(CropGeometry::valid(rect), valid);
}

void tst_Crop::unknownDragKind()
{
    CropDrag drag;
    // The kind is a plain number, so a value outside the known kinds compiles; updated() must
    // throw rather than return some frame.
    drag.kind = 3;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, drag.updated(QPointF(1, 1), std::nullopt, false));
}

void tst_Crop::handleSnapping_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QRectF>("expected");
    // A 1000 x 800 document at view scale 1: eight document pixels of reach.
    QTest::newRow("right edge within 8 lands on it") << 3 << QPointF(994, 400) << QRectF(100, 100, 900, 600);
    QTest::newRow("right edge 9 away stays") << 3 << QPointF(991, 400) << QRectF(100, 100, 891, 600);
    // The point's x of 5 is within reach of the line at 0, but this handle moves only the top
    // edge: 4 snaps to 0, the bottom stays at 700 and the height becomes 700.
    QTest::newRow("top-middle never moves the sides") << 1 << QPointF(5, 4) << QRectF(100, 0, 600, 700);
    QTest::newRow("corner snaps both") << 4 << QPointF(995, 796) << QRectF(100, 100, 900, 700);
}

void tst_Crop::handleSnapping()
{
    QFETCH(int, handle);
    QFETCH(QPointF, point);
    QFETCH(QRectF, expected);
    CropDrag drag;
    drag.kind = CropDrag::resize;
    drag.handle = handle;
    drag.startRect = QRectF(100, 100, 600, 600);
    // The handles are fractions of the frame, so this is where the handle sits before the drag.
    // Grabbing it exactly there makes the edge follow the point: the right edge starts at 700, a
    // point at 994 moves it by 294 to 994, and snapping takes it the last 6 to 1000.
    drag.start = drag.startRect.topLeft()
        + QPointF(LayerTransform::handles[std::size_t(handle)].x() * 600,
                  LayerTransform::handles[std::size_t(handle)].y() * 600);
    CropSnap snap;
    snap.x = {0, 1000};
    snap.y = {0, 800};
    snap.threshold = CropSnap::thresholdAt(1);
    QCOMPARE(snap.threshold, 8.0);
    const QRectF r = drag.updated(point, std::nullopt, false);
    QCOMPARE(snap.apply(r, drag, point, std::nullopt, false), expected);
}

void tst_Crop::ratioHeldFramesAreNotBent()
{
    CropSnap snap;
    snap.x = {0, 1000};
    snap.y = {0, 800};
    snap.threshold = 8;
    CropDrag draw;
    // The left and top edges at 3 are within reach of the lines at 0, yet a held ratio leaves the
    // frame as drawn.
    draw.start = QPointF(3, 3);
    const QRectF drawn = draw.updated(QPointF(500, 500), 1.0, false);
    QCOMPARE(snap.apply(drawn, draw, QPointF(500, 500), 1.0, false), drawn);

    CropDrag resize;
    resize.kind = CropDrag::resize;
    resize.handle = 4;
    resize.startRect = QRectF(100, 100, 600, 600);
    resize.start = QPointF(700, 700);
    // The right edge at 995 is 5 from its line, but the bottom is 195 from 800. Snapping just the
    // one would give 900 x 895 and break the 1:1 ratio.
    const QRectF resized = resize.updated(QPointF(995, 995), 1.0, false);
    QCOMPARE(snap.apply(resized, resize, QPointF(995, 995), 1.0, false), resized);

    // A moved one still snaps: its left edge 5 from 0 goes onto it.
    CropDrag move;
    move.kind = CropDrag::move;
    move.startRect = QRectF(100, 100, 600, 600);
    move.start = QPointF(300, 300);
    const QRectF moved = move.updated(QPointF(205, 250), 1.0, false);
    QCOMPARE(moved, QRectF(5, 50, 600, 600));
    // Snapping a move shifts the whole frame, so its size and ratio survive.
    QCOMPARE(snap.apply(moved, move, QPointF(205, 250), 1.0, false), QRectF(0, 50, 600, 600));
}

void tst_Crop::snappedFromTheCentre()
{
    // A new frame from (500, 400) with Alt: the right edge snapped to 1000 is mirrored.
    CropSnap snap;
    snap.x = {0, 1000};
    snap.y = {};
    snap.threshold = 8;
    CropDrag drag;
    drag.start = QPointF(500, 400);
    const QRectF r = drag.updated(QPointF(995, 500), std::nullopt, true);
    QCOMPARE(r, QRectF(5, 300, 990, 200));
    // Half the width is 995 - 500 = 495 before snapping and 500 after it, so the left edge goes
    // from 5 to 0 as well and the centre stays at 500. There are no lines in y, so the height
    // keeps its 200.
    QCOMPARE(snap.apply(r, drag, QPointF(995, 500), std::nullopt, true), QRectF(0, 300, 1000, 200));
}

void tst_Crop::ratioChoices_data()
{
    QTest::addColumn<QSize>("document");
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QRectF>("expected");
    // The frame keeps its width and its middle: 1000 * 9 / 16 = 562.5 high runs from 218.75 to
    // 781.25, and rounding these edges to 219 and 781 leaves 562.
    QTest::newRow("16:9") << QSize(1000, 1000) << QRectF(0, 0, 1000, 1000) << "16:9" << QRectF(0, 219, 1000, 562);
    QTest::newRow("Original") << QSize(4000, 3000) << QRectF(100, 100, 1000, 1000) << "Original"
                              << QRectF(100, 225, 1000, 750);
    QTest::newRow("Free keeps it") << QSize(1000, 1000) << QRectF(10, 10, 300, 100) << "Free"
                                   << QRectF(10, 10, 300, 100);
    QTest::newRow("unknown text keeps it") << QSize(1000, 1000) << QRectF(10, 10, 300, 100) << "2:1"
                                           << QRectF(10, 10, 300, 100);
    // At this width 9:16 would need 30000 * 16 / 9, more than 53,000 high and beyond the limit of
    // 30,000.
    QTest::newRow("invalid result keeps it") << QSize(1000, 1000) << QRectF(0, 0, 30000, 10) << "9:16"
                                             << QRectF(0, 0, 30000, 10);
}

void tst_Crop::ratioChoices()
{
    QFETCH(QSize, document);
    QFETCH(QRectF, frame);
    QFETCH(QString, choice);
    QFETCH(QRectF, expected);
    EditorSession session;
    open(session, document.width(), document.height());
    session.setCropRect(frame);
    session.setCropRatioChoice(choice);
    session.changeCropRatio();
    QCOMPARE(session.cropRect, std::optional<QRectF>(expected));
}

void tst_Crop::enteringShowsTheWholeDocument()
{
    EditorSession session;
    open(session, 300, 200);
    QCOMPARE(session.cropRatioChoice, QStringLiteral("Free"));
    QCOMPARE(session.cropRect, std::optional<QRectF>(QRectF(0, 0, 300, 200)));
}

void tst_Crop::commitIsOneCropStep()
{
    EditorSession session;
    open(session, 400, 300);
    const double x0 = session.document->layers.front().transform.x;
    const double y0 = session.document->layers.front().transform.y;
    const std::size_t count = session.document->layers.size();
    session.setCropRect(QRectF(50, 20, 200, 200));
    int completions = 0;
    // The project is still busy when the call returns. The counter is captured by reference, so
    // the test has to wait for the completion before the counter goes out of scope.
    session.commitCrop([&] { ++completions; });
    QVERIFY(session.isProjectBusy);
    QTRY_COMPARE(completions, 1);
    QVERIFY(!session.isProjectBusy);
    QCOMPARE(session.document->width, 200);
    QCOMPARE(session.document->height, 200);
    QCOMPARE(titles(session), QStringList{QStringLiteral("Crop")});
    QVERIFY(!session.cropRect);
    QCOMPARE(session.tool, NavigationTool::crop);
    // The layer moved by the crop's corner and kept its pixels.
    QCOMPARE(session.document->layers.size(), count);
    QCOMPARE(session.document->layers.front().transform.x, x0 - 50);
    QCOMPARE(session.document->layers.front().transform.y, y0 - 20);
    // Lets the event loop run on, so that a second call of the completion would be counted.
    QTest::qWait(20);
    QCOMPARE(completions, 1);
}

void tst_Crop::frameOutsideGrowsTheCanvas()
{
    EditorSession session;
    open(session, 400, 300);
    session.setCropRect(QRectF(-100, 0, 600, 300));
    // There is no completion to count here, so the busy flag tells when the crop is done.
    session.commitCrop({});
    QTRY_VERIFY(!session.isProjectBusy);
    QCOMPARE(session.document->width, 600);
    QCOMPARE(session.document->layers.size(), std::size_t(1)); // no fill layer
    // The crop's corner is at -100, so the layer's x becomes 0 - (-100) = 100 and the layer keeps
    // its place in the picture.
    QCOMPARE(session.document->layers.front().transform.x, 100.0);
}

void tst_Crop::refusedCommitOnlyRunsItsCompletion()
{
    EditorSession session;
    open(session, 400, 300);
    session.setCropRect(QRectF(0, 0, 100, 100));
    session.setIsProjectBusy(true);
    int completions = 0;
    session.commitCrop([&] { ++completions; });
    QCOMPARE(completions, 0); // queued, after the call
    QTRY_COMPARE(completions, 1);
    QCOMPARE(session.document->width, 400);
    QVERIFY(titles(session).isEmpty());
    QVERIFY(session.cropRect);
    session.setIsProjectBusy(false);
    // A commit held back until the project is idle would show up here as a second completion.
    QTest::qWait(20);
    QCOMPARE(completions, 1);
}

void tst_Crop::failedCropKeepsFrameAndTool()
{
    // The crop's corner at x = 1,000,000 carries the layer at x = -10 beyond the stored limits.
    EditorSession session;
    open(session, 400, 300);
    // Subtracting the corner gives -10 - 1,000,000 = -1,000,010, so the crop fails although the
    // frame itself could be set.
    session.document->layers.edit(0).transform.x = -10;
    const QRectF frame(1000000, 0, 10, 10);
    session.setCropRect(frame);
    int completions = 0;
    session.commitCrop([&] { ++completions; });
    QTRY_COMPARE(completions, 1);
    QVERIFY(!session.isProjectBusy);
    QVERIFY(session.cropError.has_value());
    QVERIFY(!session.cropError->isEmpty());
    // The failure is reported through cropError and the completion, while frame, tool, document
    // and history stay as they were.
    QCOMPARE(session.cropRect, std::optional<QRectF>(frame));
    QCOMPARE(session.tool, NavigationTool::crop);
    QCOMPARE(session.document->width, 400);
    QVERIFY(titles(session).isEmpty());
}

QTEST_GUILESS_MAIN(tst_Crop)
#include "tst_Crop.moc"
