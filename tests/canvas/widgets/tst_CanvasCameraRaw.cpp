// The canvas hands its pointer to the open Camera Raw Filter: hovering fills the readout, a press
// serves the armed tool, moves drag it and the release ends it.
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "filters/widgets/CameraRawMixerControls.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QtTest>

class tst_CanvasCameraRaw : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pointerReachesTheFilter();
    void pickedSwatchShowsTheClickedColour();
};

// Runs through the tools within one filter session, so each part starts with the settings and
// armed flags the parts before it left. When several tools are armed, the white balance eyedropper
// takes the press ahead of the targeted adjustment, and so does guide drawing.
void tst_CanvasCameraRaw::pointerReachesTheFilter()
{
    EditorSession session;
    CanvasView view(session, nullptr);
    session.createDocument(200, 150, false, 72, std::nullopt);
    const QImage image = TestSupport::solidImage(200, 150, 200, 150, 100, 255);
    session.insert(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Warm")), QPointF(100, 75));
    QObject::connect(&session, &EditorSession::changed, &view, [&view] { view.synchronizeDisplay(); });
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    session.zoom(1, std::nullopt);
    session.beginFilter(FilterKind::cameraRaw, false);
    QVERIFY(session.filterEdit);
    // Rendering goes on after beginFilter returns, so the test spins the event loop until the
    // first render is done.
    QTRY_VERIFY_WITH_TIMEOUT(!session.filterEdit->isRendering, 20000);
    // Taken once, after the zoom is set. at() keeps using it, so the zoom and the pan must not
    // change further down.
    const QTransform toView = view.transformOverlay().documentToView();
    const auto at = [&](double x, double y) { return toView.map(QPointF(x, y)).toPoint(); };
    // Edits a copy of the current panel and hands it back whole through the session's setter, so
    // flags that arm does not touch keep their values.
    const auto armed = [&](auto arm) {
        CameraRawPanel panel = session.filterEdit->cameraRawPanel;
        arm(panel);
        session.setCameraRawPanel(panel);
    };

    // Hovering reads the pixel under the pointer.
    QTest::mouseMove(&view, at(50, 50));
    QTRY_VERIFY(session.filterEdit->cameraRawPanel.readout);
    // The readout equals the bytes of the inserted image, which shows that the filter's starting
    // settings leave this colour alone.
    QCOMPARE(*session.filterEdit->cameraRawPanel.readout, (std::array<int32_t, 3>{200, 150, 100}));

    // The white-balance eyedropper takes the press first, before the targeted adjustment.
    armed([](CameraRawPanel &p) { p.samplingWhiteBalance = p.curveTargeted = true; });
    QTest::mouseClick(&view, Qt::LeftButton, {}, at(60, 60));
    // Which of the two moves depends on the colour picked, so either one counts.
    QVERIFY(session.filterEdit->settings.cameraRaw.temperature != 0 || session.filterEdit->settings.cameraRaw.tint != 0);
    QVERIFY(!session.filterEdit->cameraRawPanel.targetDrag);

    // Guide drawing: press, drag, release.
    armed([](CameraRawPanel &p) {
        p.samplingWhiteBalance = false;
        p.drawingGuides = true;
    });
    // curveTargeted is still on from the step before, so this press also shows that guide drawing
    // goes ahead of the targeted adjustment.
    QTest::mousePress(&view, Qt::LeftButton, {}, at(20, 30));
    QVERIFY(session.filterEdit->cameraRawPanel.pendingGuide);
    // Built by hand to say exactly what a drag looks like: no button changed with this event,
    // while the left one is held.
    QMouseEvent drag(QEvent::MouseMove, at(20, 130), view.mapToGlobal(at(20, 130)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &drag);
    QVERIFY(!view.transformOverlay().drawnRect(view.rect()).isNull()); // the line shows
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at(20, 130));
    QVERIFY(!session.filterEdit->cameraRawPanel.pendingGuide);
    const std::vector<CameraRawGeometryGuide> &guides = session.filterEdit->settings.cameraRaw.geometry.guides;
    QCOMPARE(guides.size(), size_t(1));
    // Guides are stored as fractions of the document: 20 / 200 = 0.1 and 30 / 150 = 0.2.
    QCOMPARE(guides[0].start, QPointF(0.1, 0.2));
    QCOMPARE(session.filterEdit->settings.cameraRaw.geometry.upright, CameraRawUpright::guided);

    // The targeted adjustment: up 20 document pixels at zoom 1 adds 7 to the region under the press.
    armed([](CameraRawPanel &p) { p.drawingGuides = false; });
    // Nothing has to arm the targeted adjustment here: its flag has been on since the eyedropper
    // step, and turning the guides off lets the press through to it.
    QTest::mousePress(&view, Qt::LeftButton, {}, at(100, 100));
    QVERIFY(session.filterEdit->cameraRawPanel.targetDrag);
    QMouseEvent up(QEvent::MouseMove, at(100, 80), view.mapToGlobal(at(100, 80)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
    QApplication::sendEvent(&view, &up);
    const CameraRawCurveSettings &curve = session.filterEdit->settings.cameraRaw.curve;
    // The sum holds whichever of the four regions the pressed pixel belongs to, so the test need
    // not know its tone.
    QCOMPARE(curve.curveShadows + curve.curveDarks + curve.curveLights + curve.curveHighlights, 7.0);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at(100, 80));
    QVERIFY(!session.filterEdit->cameraRawPanel.targetDrag);

    // Leaving the canvas empties the readout.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    QVERIFY(!session.filterEdit->cameraRawPanel.readout);
    session.cancelFilter();
    // Cancelling does not wait for work already handed to the thread pool, so the pool is drained
    // before the session and the view go out of scope.
    QThreadPool::globalInstance()->waitForDone();
}

void tst_CanvasCameraRaw::pickedSwatchShowsTheClickedColour()
{
    // Pastel pink picked on the canvas: the colour mixer's swatch shows the very colour clicked.
    EditorSession session;
    CanvasView view(session, nullptr);
    session.createDocument(100, 80, false, 72, std::nullopt);
    const QImage image = TestSupport::solidImage(100, 80, 255, 204, 204, 255);
    session.insert(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Pink")), QPointF(50, 40));
    QObject::connect(&session, &EditorSession::changed, &view, [&view] { view.synchronizeDisplay(); });
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    session.beginFilter(FilterKind::cameraRaw, false);
    QVERIFY(session.filterEdit);
    // Built while the filter is open and kept out of sight; it follows the session, so the swatch
    // can be looked up once the click has added a point.
    CameraRawMixerControls page(session, nullptr);
    CameraRawPanel panel = session.filterEdit->cameraRawPanel;
    // Both the mode and the sampling flag are set before the click, which then adds a point
    // instead of serving another tool.
    panel.mixerMode = 2;
    panel.samplingPointColor = true;
    session.setCameraRawPanel(panel);
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.transformOverlay().documentToView().map(QPointF(30, 30)).toPoint());
    QCOMPARE(session.filterEdit->settings.cameraRaw.mixer.points.size(), size_t(1));
    auto *swatch = page.findChild<QAbstractButton *>(QStringLiteral("pickedColor0"));
    QVERIFY(swatch);
    // The page is never shown, so it gets its size by hand; grab then paints the swatch at the
    // size the page gives it.
    page.resize(page.sizeHint());
    const QImage shown = swatch->grab().toImage();
    const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    // The middle pixel keeps clear of any border, and 2 levels per channel leave room for rounding
    // on the way from the picked colour to the swatch.
    QVERIFY2(std::abs(middle.red() - 255) <= 2 && std::abs(middle.green() - 204) <= 2 && std::abs(middle.blue() - 204) <= 2,
             qPrintable(middle.name()));
    session.cancelFilter();
    QThreadPool::globalInstance()->waitForDone();
}

QTEST_MAIN(tst_CanvasCameraRaw)
#include "tst_CanvasCameraRaw.moc"
