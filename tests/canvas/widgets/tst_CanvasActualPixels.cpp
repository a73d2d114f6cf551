#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "raster/ImportedImage.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>

// At a whole zoom the canvas shows an upright photo's own bytes, whatever fraction of a pixel
// the view was panned by before the zoom.
class tst_CanvasActualPixels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showsTheFileBytes_data();
    void showsTheFileBytes();
    void zoomKeepsThePointUnderThePointer();
};

void tst_CanvasActualPixels::showsTheFileBytes_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("panX");
    QTest::addColumn<double>("panY");
    QTest::newRow("1 at (0.3, 0.7)") << 1.0 << 0.3 << 0.7;
    QTest::newRow("1 at (-0.5, 12.49)") << 1.0 << -0.5 << 12.49;
    QTest::newRow("2 at (0.75, 0.25)") << 2.0 << 0.75 << 0.25;
}

void tst_CanvasActualPixels::showsTheFileBytes()
{
    QFETCH(double, zoom);
    QFETCH(double, panX);
    QFETCH(double, panY);
    const QImage photo = TestSupport::noiseImage(301, 201, 7, 255);
    EditorSession session;
    CanvasView view{session, nullptr};
    session.createDocument(301, 201, false, 72, std::nullopt);
    session.insert(ImportedImage(photo, QImage(), QStringLiteral("photo")), QPointF(150.5, 100.5));
    session.selectTool(NavigationTool::hand); // no transform frame over the picture
    QObject::connect(&session, &EditorSession::changed, &view, [&view] { view.synchronizeDisplay(); });
    view.resize(900, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // A pan by a fraction of a pixel at another zoom, then the whole zoom, as Ctrl+1 after a
    // fitted view does.
    session.zoom(0.37, std::nullopt);
    session.viewport.panX += panX;
    session.viewport.panY += panY;
    session.zoom(zoom, std::nullopt);
    view.synchronizeDisplay();
    view.update();

    const QRectF rect = session.viewport.documentRect(QSizeF(301, 201));
    QCOMPARE(rect.left(), std::round(rect.left()));
    QCOMPARE(rect.top(), std::round(rect.top()));
    const QImage screen = view.grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int step = int(zoom);
    // One document pixel in from each edge, clear of the document's frame.
    const QRect inside(int(rect.left()) + step, int(rect.top()) + step, (301 - 2) * step, (201 - 2) * step);
    const QImage shown = screen.copy(inside);
    const QImage expected = photo.copy(1, 1, 301 - 2, 201 - 2).scaled(inside.size(), Qt::IgnoreAspectRatio,
                                                                        Qt::FastTransformation);
    QCOMPARE(TestSupport::firstDifference(shown, expected), QString());
}

void tst_CanvasActualPixels::zoomKeepsThePointUnderThePointer()
{
    CanvasViewport viewport;
    viewport.viewWidth = 900;
    viewport.viewHeight = 700;
    viewport.devicePixelRatio = 1;
    viewport.zoom = 0.37;
    viewport.panX = 0.3;
    const QSizeF size(4000, 3000);
    const QPointF pointer(333.3, 222.2);
    const QPointF before = viewport.documentPoint(pointer, size);
    viewport.setZoom(1, pointer, size);
    const QPointF after = viewport.viewPoint(before, size);
    QVERIFY(std::abs(after.x() - pointer.x()) <= 0.5);
    QVERIFY(std::abs(after.y() - pointer.y()) <= 0.5);
    // Fitting and back: the corner lands on a whole pixel at zoom 1; the fitted view is left as it is.
    viewport.fit(size);
    const QRectF fitted = viewport.documentRect(size);
    QVERIFY(viewport.zoom < 1);
    viewport.setZoom(1, QPointF(450, 350), size);
    QCOMPARE(viewport.documentRect(size).left(), std::round(viewport.documentRect(size).left()));
    QVERIFY(fitted.width() < 4000);
}

QTEST_MAIN(tst_CanvasActualPixels)
#include "tst_CanvasActualPixels.moc"
