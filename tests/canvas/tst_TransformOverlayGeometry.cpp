/*
 * Checks the frame drawn round a layer in view pixels: where its handles and rotation knob lie,
 * what a point hits and which resize cursor a handle takes. The tests build a frame from the
 * shared box or from four corners, and expected hits are given relative to the frame's own points,
 * so they hold wherever the viewport puts the document. Handles run clockwise from the top left,
 * corners even and edge middles odd. A hit has kind 1 for a handle or an edge and kind 2 for the
 * knob.
 */
#include "canvas/TransformOverlayGeometry.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr QSizeF kDocument(1000, 800);

// A 600 x 400 view showing the document centred at the zoom, ratio 1.
CanvasViewport viewport(double zoom = 1)
{
    CanvasViewport v;
    v.viewWidth = 600;
    v.viewHeight = 400;
    v.zoom = zoom;
    return v;
}

// The sides are long enough at zoom 1 for a point on an edge to be more than 10 pixels from any
// handle: the top corners are 150 from handle 1, the left ones 50 from handle 7.
LayerTransform box(double angle = 0)
{
    LayerTransform t;
    t.x = 100;
    t.y = 200;
    t.width = 300;
    t.height = 100;
    t.angle = angle;
    return t;
}

} // namespace

class tst_TransformOverlayGeometry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hitsAHandleWithinTenViewPixels_data();
    void hitsAHandleWithinTenViewPixels();
    void edgesHitOnlyAlongThemselves();
    void distortFrameHasNoKnob();
    void resizeCursorFollowsTheTurn_data();
    void resizeCursorFollowsTheTurn();
    void resizeCursorRefusesOtherHandles();
    void knobLiesTwentyEightViewPixelsOut_data();
    void knobLiesTwentyEightViewPixelsOut();
    void notANumberHitsNothing();
};

void tst_TransformOverlayGeometry::hitsAHandleWithinTenViewPixels_data()
{
    QTest::addColumn<QPointF>("offset"); // from handle 0
    QTest::addColumn<int>("kind");       // 0: no hit
    QTest::addColumn<int>("handle");
    QTest::newRow("10 above") << QPointF(0, -10) << 1 << 0;
    // The reach is inclusive: exactly 10 pixels hits, 10.01 does not.
    QTest::newRow("10.01 above") << QPointF(0, -10.01) << 0 << 0;
    QTest::newRow("inside, off the edges") << QPointF(40, 40) << 0 << 0;
    // The point is about 7.1 pixels from the corner but only 5 from both edges, so picking the
    // nearest part would choose an edge; corners have to win over edges.
    QTest::newRow("corner and edge: the corner") << QPointF(5, 5) << 1 << 0;
    // Over 60 pixels from handle 0 and 90 from handle 1, so only the edge is in reach. An edge
    // answers with the number of its middle handle.
    QTest::newRow("on the top edge") << QPointF(60, 3) << 1 << 1;
    QTest::newRow("on the left edge") << QPointF(-4, 30) << 1 << 7;
}

void tst_TransformOverlayGeometry::hitsAHandleWithinTenViewPixels()
{
    QFETCH(QPointF, offset);
    QFETCH(int, kind);
    QFETCH(int, handle);
    const TransformOverlayGeometry frame(box(), viewport(), kDocument);
    const std::optional<TransformOverlayHit> hit = frame.hit(frame.handles[0] + offset);
    // The handle column means nothing in rows without a hit, so they end here, before the empty
    // optional would be dereferenced.
    if (kind == 0) {
        QVERIFY(!hit);
        return;
    }
    QVERIFY(hit);
    QCOMPARE(hit->kind, kind);
    QCOMPARE(hit->handle, handle);
}

// An edge is a segment, not an endless line: the last point checked lies 0 pixels from the
// extension of the top edge but 11 from its end.
void tst_TransformOverlayGeometry::edgesHitOnlyAlongThemselves()
{
    TransformOverlayGeometry frame(box(), viewport(), kDocument);
    // The offset (6, -8) is exactly 10 pixels long, so the knob's reach is inclusive too. Its hits
    // carry handle 0.
    QCOMPARE(frame.hit(frame.rotationPoint + QPointF(6, -8)),
             (std::optional<TransformOverlayHit>(TransformOverlayHit{2, 0})));
    // Near the knob and handle 1 at once (a knob moved closer than it ever lies): the knob.
    frame.rotationPoint = frame.handles[1] - QPointF(0, 14);
    // The point is 7 pixels from both, so distance cannot decide and the knob's precedence does.
    QCOMPARE(frame.hit(frame.handles[1] - QPointF(0, 7)),
             (std::optional<TransformOverlayHit>(TransformOverlayHit{2, 0})));
    // Beyond the top edge's end, on its extension: nothing.
    QVERIFY(!frame.hit(frame.handles[2] + QPointF(11, 0)));
}

void tst_TransformOverlayGeometry::distortFrameHasNoKnob()
{
    const std::array<QPointF, 4> corners{QPointF(100, 100), QPointF(400, 120), QPointF(380, 300), QPointF(90, 280)};
    const TransformOverlayGeometry frame(corners, viewport(), kDocument);
    QVERIFY(!frame.rotates);
    // The rotation point falls on the top middle handle here, so hit must respect rotates;
    // otherwise this handle would answer as the knob, with kind 2.
    QCOMPARE(frame.rotationPoint, frame.handles[1]);
    QCOMPARE(frame.handles[3], (frame.handles[2] + frame.handles[4]) / 2);
    QCOMPARE(frame.hit(frame.rotationPoint), (std::optional<TransformOverlayHit>(TransformOverlayHit{1, 1})));
}

// Seen from the centre of the 300 x 100 box, a corner lies only about 18 degrees off the
// horizontal, yet the upright corners expect diagonal cursors. Rounding that direction to the
// nearest 45 degrees would give a horizontal one.
void tst_TransformOverlayGeometry::resizeCursorFollowsTheTurn_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("handle");
    QTest::addColumn<int>("shape");
    QTest::newRow("upright, 0") << 0.0 << 0 << int(Qt::SizeFDiagCursor);
    QTest::newRow("upright, 1") << 0.0 << 1 << int(Qt::SizeVerCursor);
    QTest::newRow("upright, 2") << 0.0 << 2 << int(Qt::SizeBDiagCursor);
    QTest::newRow("upright, 7") << 0.0 << 7 << int(Qt::SizeHorCursor);
    // A quarter turn moves each shape on by two handles: handle 3, on the right when upright, now
    // points down.
    QTest::newRow("90, 3") << 90.0 << 3 << int(Qt::SizeVerCursor);
    QTest::newRow("90, 1") << 90.0 << 1 << int(Qt::SizeHorCursor);
    QTest::newRow("180, 0") << 180.0 << 0 << int(Qt::SizeFDiagCursor);
    QTest::newRow("180, 5") << 180.0 << 5 << int(Qt::SizeVerCursor);
}

void tst_TransformOverlayGeometry::resizeCursorFollowsTheTurn()
{
    QFETCH(double, angle);
    QFETCH(int, handle);
    QFETCH(int, shape);
    const TransformOverlayGeometry frame(box(angle), viewport(), kDocument);
    QCOMPARE(int(frame.resizeCursor(handle)), shape);
}

void tst_TransformOverlayGeometry::resizeCursorRefusesOtherHandles()
{
    const TransformOverlayGeometry frame(box(), viewport(), kDocument);
    // 8 and -1 are the nearest values outside the valid range, 0 to 7.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, frame.resizeCursor(8));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, frame.resizeCursor(-1));
}

void tst_TransformOverlayGeometry::knobLiesTwentyEightViewPixelsOut_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("angle");
    QTest::newRow("zoom 1") << 1.0 << 0.0;
    QTest::newRow("zoom 0.25, turned 30") << 0.25 << 30.0;
    QTest::newRow("zoom 4, turned -120") << 4.0 << -120.0;
}

void tst_TransformOverlayGeometry::knobLiesTwentyEightViewPixelsOut()
{
    QFETCH(double, zoom);
    QFETCH(double, angle);
    const TransformOverlayGeometry frame(box(angle), viewport(zoom), kDocument);
    const QPointF stem = frame.rotationPoint - frame.handles[1];
    // The stem is fixed in view pixels, so zoom must not scale it: it is 28 at zoom 0.25, not 7,
    // and 28 at zoom 4, not 112.
    QVERIFY(std::abs(std::hypot(stem.x(), stem.y()) - 28) < 1e-9);
    // Perpendicular to the top edge, away from the box.
    const QPointF edge = frame.handles[2] - frame.handles[0];
    QVERIFY(std::abs(QPointF::dotProduct(stem, edge)) < 1e-6);
    // Handle 5 is the bottom middle. Being perpendicular would also fit a knob inside the box; the
    // negative product rules that out.
    QVERIFY(QPointF::dotProduct(stem, frame.handles[5] - frame.handles[1]) < 0);
}

void tst_TransformOverlayGeometry::notANumberHitsNothing()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::array<QPointF, 4> corners{QPointF(nan, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)};
    const TransformOverlayGeometry frame(corners, viewport(), kDocument);
    // Comparisons with NaN are false, so a check written as !(distance > 10) would count this
    // point as a hit.
    QVERIFY(!frame.hit(QPointF(nan, nan)));
    // The four corners coincide, which leaves edges of zero length, where projecting a point onto
    // an edge would divide by zero.
    const TransformOverlayGeometry flat(std::array<QPointF, 4>{}, viewport(), kDocument);
    QVERIFY(!flat.hit(QPointF(0, 100)));
}

QTEST_MAIN(tst_TransformOverlayGeometry)
#include "tst_TransformOverlayGeometry.moc"
