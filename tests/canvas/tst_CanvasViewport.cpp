/*
 * Checks the arithmetic that places a document in a view: fitting, zooming about an anchor,
 * panning, mapping points both ways and shrinking a document into a navigator box. Apart from the
 * navigator and session slots, the tests take a bare CanvasViewport, change it through its methods
 * or fields and read back fields and mapped points. The last slot drives the same viewport through
 * an EditorSession and counts its changed signals. Zoom counts device pixels per document pixel,
 * so a document pixel covers zoom / ratio view units throughout the expected numbers.
 */
#include "canvas/CanvasViewport.h"
#include "canvas/NavigatorGeometry.h"
#include "session/EditorSession.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Passing std::nullopt as the document size gives resize() nothing to fit to, so a test starts
// with a size and a ratio and fits or zooms by itself.
CanvasViewport view(double width, double height, double ratio = 1)
{
    CanvasViewport v;
    v.resize(QSizeF(width, height), ratio, std::nullopt);
    return v;
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data is not a
// test of its own: it fills the table for the slot of the same name, which then runs once per row.
class tst_CanvasViewport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fitting_data();
    void fitting();
    void fitWithoutViewSize();
    void mappingRoundTrips();
    void keyboardSteps_data();
    void keyboardSteps();
    void setZoom_data();
    void setZoom();
    void resizeKeepsOrRefits_data();
    void resizeKeepsOrRefits();
    void equalityCountsFitted();
    void visibleRectAndCentring();
    void navigator_data();
    void navigator();
    void sessionZoom();
};

// The rows agree with a margin of 48 on each side of the view. At ratio 1, (1096 - 96) / 2000 =
// 0.5; at ratio 2 the same room holds twice the device pixels, so the zoom is 1.0 while the
// rectangle stays 1000 x 800.
void tst_CanvasViewport::fitting_data()
{
    QTest::addColumn<QSizeF>("viewSize");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSizeF>("documentSize");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QRectF>("documentRect");
    QTest::newRow("ratio 1") << QSizeF(1096, 896) << 1.0 << QSizeF(2000, 1600) << 0.5 << QRectF(48, 48, 1000, 800);
    QTest::newRow("ratio 2 counts device pixels")
        << QSizeF(1096, 896) << 2.0 << QSizeF(2000, 1600) << 1.0 << QRectF(48, 48, 1000, 800);
    // 50 - 96 would leave negative room, so one pixel is used: 1 / 100 = 0.01, centred on (25,
    // 448).
    QTest::newRow("narrow view keeps one pixel of room")
        << QSizeF(50, 896) << 1.0 << QSizeF(100, 100) << 0.01 << QRectF(24.5, 447.5, 1, 1);
    QTest::newRow("tiny document is capped at 32")
        << QSizeF(1096, 896) << 1.0 << QSizeF(1, 1) << 32.0 << QRectF(532, 432, 32, 32);
    QTest::newRow("huge document is capped at 0.001")
        << QSizeF(1096, 896) << 1.0 << QSizeF(30000000, 100) << 0.001 << QRectF(-14452, 448 - 0.05, 30000, 0.1);
}

void tst_CanvasViewport::fitting()
{
    QFETCH(QSizeF, viewSize);
    QFETCH(double, ratio);
    QFETCH(QSizeF, documentSize);
    QFETCH(double, zoom);
    QFETCH(QRectF, documentRect);
    CanvasViewport v = view(viewSize.width(), viewSize.height(), ratio);
    v.panX = 17;
    v.fitted = false;
    v.fit(documentSize);
    QCOMPARE(v.zoom, zoom);
    QCOMPARE(v.panX, 0.0);
    QVERIFY(v.fitted);
    QCOMPARE(v.documentRect(documentSize), documentRect);
}

void tst_CanvasViewport::fitWithoutViewSize()
{
    CanvasViewport v;
    v.zoom = 3;
    v.panX = 5;
    v.fitted = false;
    // A default viewport has no size to fit into, so fit() leaves zoom and pan alone and only
    // marks the view as fitted.
    v.fit(QSizeF(2000, 1600));
    QCOMPARE(v.zoom, 3.0);
    QCOMPARE(v.panX, 5.0);
    QVERIFY(v.fitted);
    // The first real size re-fits because the view is fitted.
    v.resize(QSizeF(1096, 896), 1, QSizeF(2000, 1600));
    QCOMPARE(v.zoom, 0.5);
    QCOMPARE(v.panX, 0.0);
    // An empty document has no fitting zoom: nothing but the flag changes.
    v.fit(QSizeF(0, 0));
    QCOMPARE(v.zoom, 0.5);
}

void tst_CanvasViewport::mappingRoundTrips()
{
    CanvasViewport v = view(800, 600, 1.5);
    const QSizeF doc(3000, 2000);
    v.setZoom(0.37, QPointF(123, 456), doc);
    v.translate(QSizeF(-31.25, 12.5));
    for (const QPointF p : {QPointF(0, 0), QPointF(799, 599), QPointF(400.5, -20)}) {
        const QPointF back = v.viewPoint(v.documentPoint(p, doc), doc);
        // The tolerance is absolute because the round trip leaves rounding error, and QCOMPARE's
        // relative comparison of doubles has almost no room near 0.
        QVERIFY(std::abs(back.x() - p.x()) < 1e-9 && std::abs(back.y() - p.y()) < 1e-9);
    }
    // Document (0, 0) is the document rectangle's corner; one document pixel is zoom / ratio.
    const QRectF r = v.documentRect(doc);
    QCOMPARE(v.viewPoint(QPointF(0, 0), doc), r.topLeft());
    QCOMPARE(v.viewPoint(QPointF(1, 0), doc).x() - r.x(), 0.37 / 1.5);
}

// Up takes the next step above the zoom and down the next below, so 0.7, which lies between steps,
// gives 1 or 2/3. Beyond the ends the outward direction keeps the zoom: 20 stays 20 going up
// instead of dropping to 16.
void tst_CanvasViewport::keyboardSteps_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("up");
    QTest::addColumn<double>("down");
    QTest::newRow("0.5") << 0.5 << 2.0 / 3 << 1.0 / 3;
    QTest::newRow("0.7") << 0.7 << 1.0 << 2.0 / 3;
    // This zoom is a hair above 1/6. A plain comparison would offer 1/6 as the step below, a
    // change too small to see; it must count as 1/6 itself and go on to 0.125.
    QTest::newRow("1/6 with rounding error") << 1.0 / 6.0 * (1 + 1e-12) << 0.25 << 0.125;
    QTest::newRow("16 is the top") << 16.0 << 16.0 << 12.0;
    QTest::newRow("0.125 is the bottom") << 0.125 << 1.0 / 6 << 0.125;
    QTest::newRow("20") << 20.0 << 20.0 << 16.0;
    QTest::newRow("0.1") << 0.1 << 0.125 << 0.1;
}

void tst_CanvasViewport::keyboardSteps()
{
    QFETCH(double, zoom);
    QFETCH(double, up);
    QFETCH(double, down);
    CanvasViewport v;
    v.zoom = zoom;
    QCOMPARE(v.keyboardZoomTarget(1), up);
    QCOMPARE(v.keyboardZoomTarget(-1), down);
    QCOMPARE(v.keyboardZoomTarget(0), zoom);
}

void tst_CanvasViewport::setZoom_data()
{
    QTest::addColumn<double>("requested");
    QTest::addColumn<QPointF>("anchor");
    QTest::addColumn<double>("stored"); // NaN: nothing changes
    QTest::newRow("clamped high") << 100.0 << QPointF(300, 200) << 32.0;
    QTest::newRow("clamped low") << 0.0 << QPointF(300, 200) << 0.001;
    QTest::newRow("negative") << -3.0 << QPointF(300, 200) << 0.001;
    QTest::newRow("plain") << 1.75 << QPointF(10, 590) << 1.75;
    QTest::newRow("whole") << 3.0 << QPointF(10.3, 590.7) << 3.0;
    QTest::newRow("NaN") << notANumber << QPointF(300, 200) << notANumber;
    QTest::newRow("infinite") << infinity << QPointF(300, 200) << notANumber;
    QTest::newRow("NaN anchor") << 2.0 << QPointF(notANumber, 200) << notANumber;
    QTest::newRow("infinite anchor") << 2.0 << QPointF(1, -infinity) << notANumber;
}

void tst_CanvasViewport::setZoom()
{
    QFETCH(double, requested);
    QFETCH(QPointF, anchor);
    QFETCH(double, stored);
    const QSizeF doc(2000, 1600);
    CanvasViewport v = view(800, 600, 2);
    v.fit(doc);
    const CanvasViewport before = v;
    const QPointF under = v.documentPoint(anchor, doc);
    v.setZoom(requested, anchor, doc);
    // NaN is unequal even to itself, so the marker needs isnan. A refused call must leave the
    // whole viewport as it was, the fitted flag included.
    if (std::isnan(stored)) {
        QVERIFY(v == before);
        return;
    }
    QCOMPARE(v.zoom, stored);
    QVERIFY(!v.fitted);
    // At a whole zoom the pan is snapped to device pixels, by less than half of one.
    const double slack = std::abs(stored - std::round(stored)) < 1e-9 ? 0.5 / v.devicePixelRatio : 1e-6;
    const QPointF back = v.viewPoint(under, doc);
    QVERIFY2(std::abs(back.x() - anchor.x()) <= slack && std::abs(back.y() - anchor.y()) <= slack,
             "the document point under the anchor stays there");
    if (stored >= 1 && slack > 1e-6) {
        const QPointF corner = v.documentRect(doc).topLeft() * v.devicePixelRatio;
        QCOMPARE(corner.x(), std::round(corner.x()));
        QCOMPARE(corner.y(), std::round(corner.y()));
    }
}

void tst_CanvasViewport::resizeKeepsOrRefits_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<bool>("fitted");
    QTest::addColumn<double>("storedRatio");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("panX");
    // The pan keeps its length in device pixels: 40 units at ratio 1 are 20 at ratio 2. The fitted
    // row drops the pan and computes (1096 - 96) * 2 / 2000 = 1.0.
    QTest::newRow("to ratio 2, not fitted, halves the pan") << 2.0 << false << 2.0 << 0.8 << 20.0;
    QTest::newRow("to ratio 2, fitted, re-fits") << 2.0 << true << 2.0 << 1.0 << 0.0;
    QTest::newRow("ratio 0.5 becomes 1") << 0.5 << false << 1.0 << 0.8 << 40.0;
    QTest::newRow("NaN ratio becomes 1") << notANumber << false << 1.0 << 0.8 << 40.0;
}

void tst_CanvasViewport::resizeKeepsOrRefits()
{
    QFETCH(double, ratio);
    QFETCH(bool, fitted);
    QFETCH(double, storedRatio);
    QFETCH(double, zoom);
    QFETCH(double, panX);
    CanvasViewport v = view(1096, 896, 1);
    v.zoom = 0.8;
    v.panX = 40;
    v.fitted = fitted;
    v.resize(QSizeF(1096, 896), ratio, QSizeF(2000, 1600));
    QCOMPARE(v.devicePixelRatio, storedRatio);
    QCOMPARE(v.zoom, zoom);
    QCOMPARE(v.panX, panX);
    QCOMPARE(v.fitted, fitted);
}

void tst_CanvasViewport::equalityCountsFitted()
{
    CanvasViewport a = view(100, 100);
    CanvasViewport b = a;
    QVERIFY(a == b);
    b.fitted = false;
    QVERIFY(!(a == b));
    b = a;
    // Equality follows the doubles inside, so a NaN pan makes a viewport unequal even to itself.
    b.panY = notANumber;
    QVERIFY(!(b == b));
}

void tst_CanvasViewport::visibleRectAndCentring()
{
    const QSizeF doc(2000, 1600);
    CanvasViewport v = view(1096, 896);
    v.fit(doc);
    // Half size in a larger view: the visible rectangle reaches past the document's corner.
    const QRectF visible = v.visibleDocumentRect(doc);
    QCOMPARE(visible, QRectF(-96, -96, 2192, 1792));

    // The document's middle is already in the middle of the view, so the pan stays 0. Centring
    // still clears the flag, so a later resize keeps the chosen place instead of re-fitting.
    v.centerView(QPointF(1000, 800), doc);
    QCOMPARE(v.panX, 0.0);
    QCOMPARE(v.panY, 0.0);
    QVERIFY(!v.fitted);

    v.centerView(QPointF(200, 1500), doc);
    const QPointF centre = v.viewPoint(QPointF(200, 1500), doc);
    QCOMPARE(centre, QPointF(548, 448));
}

void tst_CanvasViewport::navigator_data()
{
    QTest::addColumn<QSizeF>("documentSize");
    QTest::addColumn<QPointF>("navigatorPoint");
    QTest::addColumn<QRectF>("imageRect");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("documentPoint");
    // A box of 200 x 200 gives scale min(200 / 4000, 200 / 1000) = 0.05, a picture of 200 x 50 and
    // (200 - 50) / 2 = 75 above it. The point (100, 100) maps back to 100 / 0.05 = 2000 and (100 -
    // 75) / 0.05 = 500.
    QTest::newRow("wide picture") << QSizeF(4000, 1000) << QPointF(100, 100) << QRectF(0, 75, 200, 50) << 0.05
                                  << QPointF(2000, 500);
    QTest::newRow("letterbox above maps to the top edge")
        << QSizeF(4000, 1000) << QPointF(20, 10) << QRectF(0, 75, 200, 50) << 0.05 << QPointF(400, 0);
    QTest::newRow("outside maps to the nearest corner")
        << QSizeF(4000, 1000) << QPointF(500, 500) << QRectF(0, 75, 200, 50) << 0.05 << QPointF(4000, 1000);
    QTest::newRow("empty document") << QSizeF(0, 1000) << QPointF(50, 50) << QRectF() << 0.0 << QPointF(0, 0);
}

void tst_CanvasViewport::navigator()
{
    QFETCH(QSizeF, documentSize);
    QFETCH(QPointF, navigatorPoint);
    QFETCH(QRectF, imageRect);
    QFETCH(double, scale);
    QFETCH(QPointF, documentPoint);
    const NavigatorGeometry geometry{documentSize, QSizeF(200, 200)};
    QCOMPARE(geometry.imageRect(), imageRect);
    QCOMPARE(geometry.scale(), scale);
    QCOMPARE(geometry.documentPoint(navigatorPoint), documentPoint);
    // The empty document has no scale to map with. In the other rows x = 1000 * 0.05 = 50 and y =
    // 75 + 200 * 0.05 = 85.
    if (scale > 0)
        QCOMPARE(geometry.thumbnailRect(QRectF(1000, 200, 400, 100)), QRectF(50, 85, 20, 5));
}

void tst_CanvasViewport::sessionZoom()
{
    EditorSession session;
    QSignalSpy changed(&session, &EditorSession::changed);
    session.zoom(2, std::nullopt);
    session.zoomKeyboard(1);
    QCOMPARE(changed.count(), 0); // no document: nothing

    // The view gets its size first, so that createDocument() has room to fit the document into and
    // arrives at 0.5.
    session.viewport.resize(QSizeF(1096, 896), 1, std::nullopt);
    session.createDocument(2000, 1600, false, 72, std::nullopt);
    QCOMPARE(session.viewport.zoom, 0.5);
    const QPointF centreDocument = session.viewport.documentPoint(QPointF(548, 448), QSizeF(2000, 1600));

    changed.clear();
    // The step from 0.5 to 2/3 is made about the middle of the view, (548, 448), so the document
    // point there stays.
    session.zoomKeyboard(1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(session.viewport.zoom, 2.0 / 3);
    QCOMPARE(session.viewport.documentPoint(QPointF(548, 448), QSizeF(2000, 1600)), centreDocument);

    session.zoom(16, std::nullopt);
    changed.clear();
    session.zoomKeyboard(1); // the last step: nothing
    QCOMPARE(changed.count(), 0);

    session.zoom(2, QPointF(10, 20));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(session.viewport.zoom, 2.0);
    // Neither call changes the viewport, so the count stays at 1: the signal follows a real
    // change, not a call.
    session.zoom(notANumber, QPointF(10, 20));
    session.zoom(2, QPointF(10, 20)); // same zoom about the same point: unchanged
    QCOMPARE(changed.count(), 1);
}

// Runs under a QCoreApplication, without a window system. The moc include has to follow because
// the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(tst_CanvasViewport)
#include "tst_CanvasViewport.moc"
