/*
 * Checks the arithmetic of transform drags and of snapping, with no editor session involved. The
 * drag tests freeze a starting box, press point, kind and handle in a TransformDrag, then ask
 * updated() or corners() for the result at a later pointer position, so a result follows from the
 * start state and not from earlier pointer moves. Table-driven tests take their rows from the
 * _data method of the same name. The snap tests give TransformSnap a rectangle and candidate line
 * positions and check both the offset and the line that caused it.
 */
#include "document/TransformDrag.h"
#include "document/TransformSnap.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>

using TestSupport::box;

namespace {

// Builds the state a drag has at the moment of the press. The handle matters for resize and
// distort only, and a distort drag needs startCorners set as well before corners() gives a result.
TransformDrag drag(const LayerTransform &start, QPointF press, int kind, int handle = 0)
{
    TransformDrag d;
    d.start = start;
    d.press = press;
    d.kind = kind;
    d.handle = handle;
    return d;
}

// The tolerance is absolute because values that pass through sine and cosine carry rounding
// errors, and a relative comparison such as qFuzzyCompare leaves no slack around 0.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

// Geometry may differ by rounding, but flips and sampling must match exactly, so a drag that lost
// the sampling mode of its start box would fail here.
bool nearBox(const LayerTransform &a, const LayerTransform &b)
{
    return near(a.x, b.x) && near(a.y, b.y) && near(a.width, b.width) && near(a.height, b.height)
        && near(a.angle, b.angle) && a.flipX == b.flipX && a.flipY == b.flipY
        && a.sampling == b.sampling;
}

// Used for failure messages. Sampling is not printed, so two boxes that read the same can still
// differ in it.
QString text(const LayerTransform &t)
{
    return QStringLiteral("(%1, %2, %3 x %4, %5 deg%6%7)")
        .arg(t.x).arg(t.y).arg(t.width).arg(t.height).arg(t.angle)
        .arg(t.flipX ? " flipX" : "").arg(t.flipY ? " flipY" : "");
}

using Corners = std::array<QPointF, 4>;

} // namespace

class tst_TransformDrag : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void moveDrag_data();
    void moveDrag();
    void rotateDrag_data();
    void rotateDrag();
    void resizeDrag_data();
    void resizeDrag();
    void resizeOfTurnedBox();
    void invalidResultKeepsStart();
    void distortCorners();
    void snapOffset();
    void snapBox();
};

void tst_TransformDrag::moveDrag_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QPointF>("topLeft");
    QTest::newRow("free") << QPointF(13, 27) << false << QPointF(3, 17);
    QTest::newRow("shift keeps horizontal") << QPointF(15, 12) << true << QPointF(5, 0);
    QTest::newRow("shift keeps vertical") << QPointF(11, 30) << true << QPointF(0, 20);
    // The pointer moved by (5, 5), so neither axis dominates; the horizontal one wins and y stays
    // 0.
    QTest::newRow("shift tie is horizontal") << QPointF(15, 15) << true << QPointF(5, 0);
}

void tst_TransformDrag::moveDrag()
{
    QFETCH(QPointF, point);
    QFETCH(bool, shift);
    QFETCH(QPointF, topLeft);
    const TransformDrag d = drag(box(0, 0, 40, 20), QPointF(10, 10), TransformDrag::move);
    const LayerTransform result = d.updated(point, true, shift, false);
    QCOMPARE(QPointF(result.x, result.y), topLeft);
    QCOMPARE(result.width, 40.0);
    QCOMPARE(result.height, 20.0);
}

void tst_TransformDrag::rotateDrag_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<double>("expected");
    QTest::newRow("free 30") << 30.0 << false << 30.0;
    QTest::newRow("shift 7.4 snaps to 0") << 7.4 << true << 0.0;
    // Half a step rounds away from zero: 7.5 / 15 = 0.5 becomes one step of 15, and the next row
    // expects the same on the negative side.
    QTest::newRow("shift 7.5 snaps to 15") << 7.5 << true << 15.0;
    QTest::newRow("shift -7.5 snaps to -15") << -7.5 << true << -15.0;
    QTest::newRow("shift 50 snaps to 45") << 50.0 << true << 45.0;
}

void tst_TransformDrag::rotateDrag()
{
    QFETCH(double, degrees);
    QFETCH(bool, shift);
    QFETCH(double, expected);
    // Centre (50, 50); pressed to its right, moved round it by the angle.
    const LayerTransform start = box(0, 0, 100, 100);
    const TransformDrag d = drag(start, QPointF(100, 50), TransformDrag::rotate);
    const double radians = degrees * M_PI / 180;
    // Canvas y grows downwards, so adding the sine makes positive degrees turn clockwise on
    // screen, matching the sign of LayerTransform's angle.
    const QPointF point(50 + 50 * std::cos(radians), 50 + 50 * std::sin(radians));
    const LayerTransform result = d.updated(point, true, shift, false);
    QVERIFY2(std::abs(result.angle - expected) < 1e-9, qPrintable(text(result)));
    QCOMPARE(result.x, 0.0);
    QCOMPARE(result.width, 100.0);
}

void tst_TransformDrag::resizeDrag_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<bool>("locksRatio");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<LayerTransform>("expected");

    // Start box (0, 0, 100, 50).
    LayerTransform mirrored = box(100, 0, 20, 50);
    mirrored.flipX = true;
    // At 100.5 the edge is only 0.5 past the anchor, so the width is raised to the minimum of 1;
    // the box still starts at 100 and is already mirrored.
    LayerTransform floorSized = box(100, 0, 1, 50);
    floorSized.flipX = true;
    // With the 2:1 ratio kept, a height of 1 means a width of 2. The anchor (0, 0) ends up as the
    // bottom-right corner, which puts the origin at (-2, -1).
    LayerTransform cornerFloor = box(0, 0, 2, 1);
    cornerFloor.flipX = true;
    cornerFloor.flipY = true;
    cornerFloor.x = -2;
    cornerFloor.y = -1;

    QTest::newRow("right edge free") << 3 << QPointF(20, 7) << false << false << false << box(0, 0, 120, 50);
    // Width doubles from 100 to 200, so the height doubles too. An edge handle has no vertical
    // anchor, so the extra 50 is split evenly above and below: y = -25.
    QTest::newRow("right edge, lock, proportional") << 3 << QPointF(100, 0) << true << false << false << box(0, -25, 200, 100);
    QTest::newRow("bottom edge free") << 5 << QPointF(3, 10) << false << false << false << box(0, 0, 100, 60);
    QTest::newRow("top edge free") << 1 << QPointF(0, 10) << false << false << false << box(0, 10, 100, 40);
    QTest::newRow("corner free") << 4 << QPointF(10, 30) << false << false << false << box(0, 0, 110, 80);
    QTest::newRow("corner, shift flips the lock") << 4 << QPointF(10, 30) << true << true << false << box(0, 0, 110, 80);
    // Proportional corner: s = (Wn W0 + Hn H0) / (W0^2 + H0^2) = (200 * 100 + 50 * 50) / 12500 = 1.8
    QTest::newRow("corner proportional") << 4 << QPointF(100, 0) << true << false << false << box(0, 0, 180, 90);
    // With alt the opposite corner moves as well, so a delta of (10, 5) adds 20 to the width and
    // 10 to the height.
    QTest::newRow("corner with alt keeps the centre") << 4 << QPointF(10, 5) << false << false << true << box(-10, -5, 120, 60);
    QTest::newRow("left edge past the anchor mirrors") << 7 << QPointF(120, 0) << false << false << false << mirrored;
    QTest::newRow("left edge just past the anchor keeps 1") << 7 << QPointF(100.5, 0) << false << false << false << floorSized;
    QTest::newRow("proportional corner through the anchor stops at 1")
        << 4 << QPointF(-400, -300) << true << false << false << cornerFloor;
}

void tst_TransformDrag::resizeDrag()
{
    QFETCH(int, handle);
    QFETCH(QPointF, delta);
    QFETCH(bool, locksRatio);
    QFETCH(bool, shift);
    QFETCH(bool, alt);
    QFETCH(LayerTransform, expected);
    const LayerTransform start = box(0, 0, 100, 50);
    // Pressing exactly on the handle makes the row's delta the movement of that handle. The rows
    // fix the numbering: 1 top, 3 right, 4 bottom right, 5 bottom, 7 left.
    const QPointF press = start.point(LayerTransform::handles[size_t(handle)]);
    const TransformDrag d = drag(start, press, TransformDrag::resize, handle);
    const LayerTransform result = d.updated(press + delta, locksRatio, shift, alt);
    QVERIFY2(nearBox(result, expected), qPrintable(text(result) + " != " + text(expected)));
}

void tst_TransformDrag::resizeOfTurnedBox()
{
    // A box turned by 90 degrees: dragging its right handle (which points down on screen)
    // 20 pixels down widens it by 20 while its left edge stays put.
    const LayerTransform start = box(0, 0, 100, 50, 90);
    const QPointF press = start.point(QPointF(1, 0.5));
    const LayerTransform result
        = drag(start, press, TransformDrag::resize, 3).updated(press + QPointF(0, 20), false, false, false);
    QVERIFY(near(result.width, 120));
    QVERIFY(near(result.height, 50));
    QVERIFY(near(result.angle, 90));
    // Compare the anchor, not x and y: those describe the unturned box and do change. The centre
    // goes from (50, 25) to (50, 35), so the origin becomes (-10, 10), while the left middle stays
    // at (50, -25).
    const QPointF leftMiddle = start.point(QPointF(0, 0.5));
    const QPointF newLeftMiddle = result.point(QPointF(0, 0.5));
    QVERIFY(near(leftMiddle.x(), newLeftMiddle.x()) && near(leftMiddle.y(), newLeftMiddle.y()));
}

void tst_TransformDrag::invalidResultKeepsStart()
{
    // Moving by 200 would give x = 1,000,100, which is out of range, so updated() returns the
    // start box unchanged.
    const LayerTransform start = box(999'900, 0, 50, 50);
    const TransformDrag d = drag(start, QPointF(0, 0), TransformDrag::move);
    QCOMPARE(d.updated(QPointF(200, 0), true, false, false), start);
    // A distort drag changes corners and not the box, so updated() has nothing to apply.
    QCOMPARE(drag(start, QPointF(0, 0), TransformDrag::distort).updated(QPointF(5, 5), true, false, false), start);
}

void tst_TransformDrag::distortCorners()
{
    const Corners start{QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)};
    TransformDrag d = drag(box(0, 0, 10, 10), QPointF(0, 0), TransformDrag::distort, 7);
    QVERIFY(!d.corners(QPointF(1, 2), false)); // no start corners

    d.startCorners = start;
    const Corners edge = *d.corners(QPointF(1, 2), false);
    // Handle 7 is the left edge, so it carries the two corners at its ends, 3 and 0. Corners are
    // numbered clockwise from the top left.
    QCOMPARE(edge[3], QPointF(1, 12));
    QCOMPARE(edge[0], QPointF(1, 2));
    QCOMPARE(edge[1], start[1]);
    QCOMPARE(edge[2], start[2]);

    // Handle 2 is the top-right corner, which is corner 1 in the array.
    d.handle = 2;
    const Corners corner = *d.corners(QPointF(1, 2), true);
    QCOMPARE(corner[1], QPointF(10, 2)); // shift keeps the dominant axis
    QCOMPARE(corner[0], start[0]);

    d.kind = TransformDrag::move;
    const Corners all = *d.corners(QPointF(3, 4), false);
    for (size_t i = 0; i < 4; ++i)
        QCOMPARE(all[i], start[i] + QPointF(3, 4));

    // Resize and rotate are expressed as a box, so they yield no corners even though startCorners
    // is set.
    d.kind = TransformDrag::resize;
    QVERIFY(!d.corners(QPointF(3, 4), false));
    d.kind = TransformDrag::rotate;
    QVERIFY(!d.corners(QPointF(3, 4), false));
}

void tst_TransformDrag::snapOffset()
{
    const QRectF moved(10, 20, 100, 50); // centre (60, 45), right 110, bottom 70

    const TransformSnap::Offset none = TransformSnap::offset(moved, {}, {}, 5);
    QCOMPARE(none.delta, QPointF(0, 0));
    QVERIFY(!none.xLine && !none.yLine);

    // The right edge is 2 from 112, the left edge 3 from 7: the nearer wins.
    const TransformSnap::Offset x = TransformSnap::offset(moved, {7, 112}, {}, 5);
    QCOMPARE(x.delta, QPointF(2, 0));
    QCOMPARE(x.xLine, std::optional(112.0));

    // Exactly at the threshold snaps; equal distances keep the first found (left edge first).
    const TransformSnap::Offset tie = TransformSnap::offset(moved, {115, 5}, {40, 75}, 5);
    QCOMPARE(tie.delta, QPointF(-5, -5));
    QCOMPARE(tie.xLine, std::optional(5.0));
    QCOMPARE(tie.yLine, std::optional(40.0));

    const TransformSnap::Offset far = TransformSnap::offset(moved, {0}, {100}, 5);
    QCOMPARE(far.delta, QPointF(0, 0));
    QVERIFY(!far.xLine && !far.yLine);
}

void tst_TransformDrag::snapBox()
{
    QCOMPARE(TransformSnap::box(box(10, 20, 100, 50)), QRectF(10, 20, 100, 50));
    // Turning about the centre (60, 45) swaps the extents: the bounds become 50 wide and 100 high,
    // so left = 60 - 25 = 35 and top = 45 - 50 = -5.
    const QRectF turned = TransformSnap::box(box(10, 20, 100, 50, 90));
    QVERIFY(near(turned.left(), 35) && near(turned.top(), -5));
    QVERIFY(near(turned.width(), 50) && near(turned.height(), 100));
}

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_TransformDrag)
#include "tst_TransformDrag.moc"
