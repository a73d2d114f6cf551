/*
 * Exercises a canvas widget together with a real editor session: each test sets up a session,
 * drives it through calls or synthetic wheel and mouse events, and then checks either the
 * session's viewport or the pixels the widget paints. Most tests start from a fixture whose sizes
 * give a fitted zoom of exactly 0.5 with the document at (48, 48), and the coordinates and
 * rectangles expected later are worked out from those numbers. The fixture passes session changes
 * on to the view, while the tests that build their own view call it directly. Pixel checks read a
 * grab converted to one fixed format, with small tolerances where blending rounds. The later tests
 * compare two rendering routes with each other instead of with fixed colours.
 */
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "io/ImageExporter.h"
#include "raster/ImportedImage.h"
#include "document/ProjectSnapshot.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <cstring>

using TestSupport::Pixel;

namespace {

// Records the rectangles of the paint events a widget receives.
class PaintRecorder : public QObject
{
public:
    // Filters the widget's events without owning the widget. Qt drops the filter when the recorder
    // is destroyed, so a recorder may go before the widget it watches.
    explicit PaintRecorder(QWidget *widget) { widget->installEventFilter(this); }
    std::vector<QRect> rects;

protected:
    // Runs before the widget handles the event. Returning false lets the paint go ahead, so
    // recording does not change what is drawn.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent *>(event)->rect());
        return false;
    }
};

ImportedImage solid(int width, int height, uchar r, uchar g, uchar b, uchar a = 255)
{
    return ImportedImage(TestSupport::solidImage(width, height, r, g, b, a), QImage(), QStringLiteral("fill"));
}

// A session showing a 2000 x 1600 document whose right half holds an opaque red layer, in a
// canvas of 1096 x 896 that has been shown and has settled.
struct CanvasViewFixture
{
    // The session is declared before the view that refers to it, so it is built first and
    // destroyed last. Swapping the two members would break both ends.
    EditorSession session;
    CanvasView view{session, nullptr};

    // Without a document the view is still sized, shown and synchronised, which lets a test insert
    // its own content or check the empty state.
    explicit CanvasViewFixture(bool withDocument = true)
    {
        if (withDocument) {
            session.createDocument(2000, 1600, false, 72, std::nullopt);
            // The point is the layer's centre: 1500 ± 500 spans x from 1000 to 2000, and 800 ± 800
            // the full height. At zoom 0.5 the red therefore starts at view x = 48 + 500 = 548.
            session.insert(solid(1000, 1600, 255, 0, 0), QPointF(1500, 800));
        }
        // Giving the view as context object ends the connection when the view is destroyed.
        QObject::connect(&session, &EditorSession::changed, &view, [this] { view.synchronizeDisplay(); });
        // Leaves a margin of 48 on each side at zoom 0.5: 2000 / 2 + 96 = 1096 and 1600 / 2 + 96 =
        // 896.
        view.resize(1096, 896);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        view.synchronizeDisplay();
    }

    // The conversion gives the same channel order and alpha handling whatever format the
    // platform's pixmaps have, so pixels can be compared by channel.
    QImage grab()
    {
        return view.grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }
};

Pixel grey(int value)
{
    return {value, value, value, 255};
}

// Base colour under `count` shadow rectangles.
int shadowed(int base, int count)
{
    // All 14 rectangles together leave 65 % of the light, and each one the fourteenth root of
    // that. A base of 255 becomes 166 under 14 rectangles and 206 under 7.
    return int(std::lround(base * std::pow(0.65, count / 14.0)));
}

// `pixels` is the exact distance a touchpad reports, `angle` the rotation of a wheel, where 120 is
// one notch. sendEvent delivers before it returns, so the viewport can be checked straight
// afterwards and the event can live on the stack.
void sendWheel(QWidget &view, QPointF at, QPoint pixels, QPoint angle, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(at, view.mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
}

// `button` is the one whose state changes and `buttons` those held after the event. A move
// therefore passes NoButton with the held button in `buttons`, and a release passes the button
// with nothing held.
void sendMouse(QWidget &view, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(&view, &event);
}

} // namespace

// Qt Test calls the private slots in the order of declaration, initTestCase once before them. A
// slot ending in _data fills the table of rows for the slot of the same name, which then runs once
// per row.
class tst_CanvasView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void construction();
    void fitsOnShow();
    void paintsTheDocument();
    void canvasOnlyIsBlack();
    void crispPixelsFromZoomTwo_data();
    void crispPixelsFromZoomTwo();
    void wheelAndTouchpad_data();
    void wheelAndTouchpad();
    void middleButtonZoomAndPan();
    void zoomTool_data();
    void zoomTool();
    void noDocumentIgnoresInput();
    void synchronisation();
    void snapshotEquality();
    void strokeReach();
    void geometryChanges();
    void focusRequests();
    void brokenDocumentsStillPaint();
    void backingStorePaintMatchesGrab_data();
    void backingStorePaintMatchesGrab();
    void exportComposesAsTheCanvas();
    void outlivingItsSession();
};

void tst_CanvasView::initTestCase()
{
    // The lines per notch otherwise come from the desktop's settings. Fixing them keeps the wheel
    // distances expected below the same on every machine.
    QApplication::setWheelScrollLines(3);
}

void tst_CanvasView::construction()
{
    EditorSession session;
    CanvasView view(&session, nullptr);
    QCOMPARE(view.objectName(), QStringLiteral("editorCanvas"));
    QCOMPARE(view.accessibleName(), QStringLiteral("Canvas"));
    QCOMPARE(view.focusPolicy(), Qt::StrongFocus);
    // With this attribute Qt does not clear the background before a paint event, so the view has
    // to cover every pixel of the area it repaints.
    QVERIFY(view.testAttribute(Qt::WA_OpaquePaintEvent));
    // Tracking delivers moves while no button is held.
    QVERIFY(view.testAttribute(Qt::WA_MouseTracking));
    // The timers are found by object name among the view's children, so renaming one or giving it
    // another parent fails here. The intervals below are milliseconds.
    const auto *marquee = view.findChild<QTimer *>(QStringLiteral("marqueeAutoscroll"));
    const auto *ants = view.findChild<QTimer *>(QStringLiteral("antsTimer"));
    QVERIFY(marquee && ants);
    QCOMPARE(marquee->interval(), 16);
    QCOMPARE(ants->interval(), 120);
    // A new view has nothing to scroll or animate, so neither timer may wake the application yet.
    QVERIFY(!marquee->isActive());
    QVERIFY(!ants->isActive());
}

void tst_CanvasView::fitsOnShow()
{
    CanvasViewFixture f;
    // Both directions agree: (1096 - 96) / 2000 and (896 - 96) / 1600 are 0.5. The 1000 x 800
    // result is centred, hence the offset of 48.
    QCOMPARE(f.session.viewport.zoom, 0.5);
    QCOMPARE(f.session.viewport.documentRect(QSizeF(2000, 1600)), QRectF(48, 48, 1000, 800));
    // Keyboard steps from 0.5.
    f.session.zoomKeyboard(1);
    QCOMPARE(f.session.viewport.zoom, 2.0 / 3);
    // Returns to 0.5 first, so that the step down is measured from the same zoom as the step up
    // and not from 2/3.
    f.session.fit();
    f.session.zoomKeyboard(-1);
    QCOMPARE(f.session.viewport.zoom, 1.0 / 3);
}

void tst_CanvasView::paintsTheDocument()
{
    CanvasViewFixture f;
    f.session.selectTool(NavigationTool::hand); // no transform frame over the document's corners
    const QImage image = f.grab();
    // Read from the palette because the base colour depends on the platform's theme. Only red is
    // taken, as the expected pixels outside the document are greys.
    const int base = f.view.palette().color(QPalette::Base).red();
    // The layer fills the right half of the document rectangle.
    COMPARE_PIXEL(image, 600, 100, (Pixel{255, 0, 0, 255}), 1);
    // Just inside the bottom right corner, which lies at (1048, 848).
    COMPARE_PIXEL(image, 1045, 845, (Pixel{255, 0, 0, 255}), 1);
    // Outside: the palette's base, darkened below the document by the 14 shadow rectangles.
    COMPARE_PIXEL(image, 10, 10, grey(base), 1);
    // One pixel further down than the row that touches the bottom edge. All 14 rectangles reach
    // it, while the same distance at the left edge gets 13, so the shadow reaches further below
    // than sideways.
    COMPARE_PIXEL(image, 500, 849, grey(shadowed(base, 14)), 4);
    // Pixel 40 ends 7 pixels left of the edge at 48. Of 14 rectangles that each reach one pixel
    // further than the last, those reaching 8 to 14 cover it, which makes 7. Pixel 30 lies beyond
    // the widest.
    COMPARE_PIXEL(image, 40, 400, grey(shadowed(base, 7)), 3);
    COMPARE_PIXEL(image, 30, 400, grey(base), 1);
    // The checkerboard: 10-pixel cells, the light one at the document's top-left.
    COMPARE_PIXEL(image, 50, 50, grey(89), 1);
    // Cells start at the document's corner, so x = 60 is (60 - 48) / 10, column 1. Column plus row
    // is odd here, which gives the dark cell.
    COMPARE_PIXEL(image, 60, 50, grey(77), 1);
    COMPARE_PIXEL(image, 60, 60, grey(89), 1);
    // Column 49 and row 79 add up to an even number, so the cell is light. x = 545 is still left
    // of the red layer at 548.
    COMPARE_PIXEL(image, 545, 845, grey(89), 1);
    // The frame: a light line one device pixel wide on the document's edge.
    const Pixel inside = TestSupport::pixelAt(image, 56, 400);
    // Both samples lie in column 0, row 35, a dark cell of 77, so any difference between them
    // comes from the frame.
    const Pixel edge = TestSupport::pixelAt(image, 48, 400);
    QVERIFY2(edge[0] > inside[0], qPrintable(TestSupport::pixelText(edge)));
    COMPARE_PIXEL(image, 50, 400, grey(77), 1);
    const int underShadow = TestSupport::pixelAt(image, 500, 849)[0];
    // Adds up what the line brightens on both pixels, each against its own background: full shadow
    // at 47 and the dark cell at 48. The sample at (500, 849) stands for the first, since all 14
    // rectangles cover pixel 47 too.
    const int edgeLight = TestSupport::pixelAt(image, 47, 400)[0] - underShadow
        + TestSupport::pixelAt(image, 48, 400)[0] - 77;
    // Half of the 13 % white line falls on each of the two pixels it straddles.
    const double expectedLight = 0.065 * (255 - underShadow) + 0.065 * (255 - 77);
    // With a base of 255 the shadowed value is 166, so the expected sum is 0.065 * 89 + 0.065 *
    // 178, about 17.4.
    QVERIFY2(std::abs(edgeLight - expectedLight) <= 3, qPrintable(QString::number(edgeLight)));
    // The next pixel out is clear of the line and shows the shadow alone. It ends one pixel from
    // the edge, so only the narrowest rectangle misses it.
    COMPARE_PIXEL(image, 46, 400, grey(shadowed(base, 13)), 4);
}

void tst_CanvasView::canvasOnlyIsBlack()
{
    CanvasViewFixture f;
    f.session.setCanvasOnly(true);
    const QImage image = f.grab();
    // No tolerance: the surround is exactly black, with neither the palette's colour nor a shadow.
    // The red sample after it shows that the document keeps its place.
    COMPARE_PIXEL(image, 10, 10, grey(0), 0);
    COMPARE_PIXEL(image, 600, 100, (Pixel{255, 0, 0, 255}), 1);
}

void tst_CanvasView::crispPixelsFromZoomTwo_data()
{
    // The column names and types must match the QFETCH calls of the test, which looks them up by
    // name at run time.
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("crisp");
    QTest::newRow("2: 2 x 2 blocks") << 2.0 << true;
    QTest::newRow("3: 3 x 3 blocks") << 3.0 << true;
    // Just below the limit, so a threshold that is too low is caught as well as one that is too
    // high.
    QTest::newRow("1.9: blended edges") << 1.9 << false;
}

void tst_CanvasView::crispPixelsFromZoomTwo()
{
    QFETCH(double, zoom);
    QFETCH(bool, crisp);
    // Alternating black and white columns, smooth sampling.
    QImage stripes(64, 64, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            stripes.setPixel(x, y, (x & 1) ? qRgba(255, 255, 255, 255) : qRgba(0, 0, 0, 255));
    // Starts without a document, so the insertion has to produce one of the image's size. The
    // rectangle below is computed for 64 x 64.
    CanvasViewFixture f(false);
    f.session.insert(ImportedImage(stripes, QImage(), QStringLiteral("stripes")), std::nullopt);
    f.session.zoom(zoom, std::nullopt);
    const QRectF rect = f.session.viewport.documentRect(QSizeF(64, 64));
    const QImage image = f.grab();
    // Four pixels below the top edge keeps the sampled row clear of the frame.
    const int top = int(std::ceil(rect.top())) + 4;
    int between = 0;
    // One pixel in from the edges, clear of the frame.
    for (int x = int(std::ceil(rect.left())) + 1; x < int(rect.right()) - 1; ++x) {
        const int value = TestSupport::pixelAt(image, x, top)[0];
        // Counts values that are neither nearly black nor nearly white, which appear when
        // neighbouring columns are mixed. One channel is enough because the stripes are grey.
        if (value > 8 && value < 247)
            ++between;
    }
    if (!crisp) {
        QVERIFY2(between > 0, "edges blend below zoom 2");
        return;
    }
    QCOMPARE(between, 0);
    // Each document pixel is a zoom x zoom block.
    const int step = int(zoom);
    // Block positions count from a whole view pixel. At zoom 3, column 1 covers left + 3 to left +
    // 5 and has to be white throughout, as odd columns are in the source.
    const int left = int(std::lround(rect.left()));
    for (int column = 1; column < 9; ++column) // column 0 lies under the frame
        for (int dx = 0; dx < step; ++dx)
            QCOMPARE(TestSupport::pixelAt(image, left + column * step + dx, top)[0], (column & 1) ? 255 : 0);
}

void tst_CanvasView::wheelAndTouchpad_data()
{
    QTest::addColumn<QPoint>("pixels");
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPointF>("pan");   // expected pan change when no zoom happens
    QTest::addColumn<double>("factor"); // expected zoom factor, 1 for a pan
    QTest::newRow("wheel notch pans 36") << QPoint() << QPoint(0, 120) << 0 << QPointF(0, 36) << 1.0;
    QTest::newRow("sideways notch") << QPoint() << QPoint(-120, 0) << 0 << QPointF(-36, 0) << 1.0;
    // A notch upwards shrinks the view to about 0.956 of its zoom.
    QTest::newRow("Control zooms") << QPoint() << QPoint(0, 120) << int(Qt::ControlModifier) << QPointF()
                                   << std::exp(-0.045);
    // Both deltas are set: the pixel distance wins and is applied one to one, so the notch adds
    // nothing.
    QTest::newRow("touchpad pans exactly") << QPoint(7, -13) << QPoint(0, 120) << 0 << QPointF(7, -13) << 1.0;
    // An exponent of 0.3 over 20 pixels is 0.015 per pixel. The negative distance enlarges, the
    // same direction as a wheel turned downwards.
    QTest::newRow("touchpad with Alt zooms") << QPoint(0, -20) << QPoint() << int(Qt::AltModifier) << QPointF()
                                             << std::exp(0.3);
}

void tst_CanvasView::wheelAndTouchpad()
{
    QFETCH(QPoint, pixels);
    QFETCH(QPoint, angle);
    QFETCH(int, modifiers);
    QFETCH(QPointF, pan);
    QFETCH(double, factor);
    CanvasViewFixture f;
    const QSizeF size(2000, 1600);
    const QPointF at(300, 200);
    // The document point under the pointer, (300 - 48) / 0.5 = 504 across and 304 down, taken
    // before the event because zooming moves the mapping.
    const QPointF under = f.session.viewport.documentPoint(at, size);
    // A copy, whereas `after` refers to the live viewport.
    const CanvasViewport before = f.session.viewport;
    sendWheel(f.view, at, pixels, angle, Qt::KeyboardModifiers(modifiers));
    const CanvasViewport &after = f.session.viewport;
    // Panning or zooming by hand ends the fitted state, so a later resize does not count as a
    // request to fit again.
    QVERIFY(!after.fitted);
    QVERIFY(std::abs(after.zoom - before.zoom * factor) < 1e-12);
    // An exact comparison works because the rows that pan store the literal 1.0.
    if (factor == 1) {
        QCOMPARE(after.panX - before.panX, pan.x());
        QCOMPARE(after.panY - before.panY, pan.y());
    } else {
        // Zooming is anchored at the pointer: the document point found earlier has to map back to
        // where the pointer is.
        const QPointF back = after.viewPoint(under, size);
        QVERIFY(std::abs(back.x() - at.x()) < 1e-6 && std::abs(back.y() - at.y()) < 1e-6);
    }
}

void tst_CanvasView::middleButtonZoomAndPan()
{
    CanvasViewFixture f;
    const double start = f.session.viewport.zoom;
    // With Control the vertical distance from the press sets the zoom, doubling per 100 pixels
    // upwards. From y = 400, a move to 300 gives 2 and a move to 500 gives 0.5 times the starting
    // zoom.
    sendMouse(f.view, QEvent::MouseButtonPress, QPointF(400, 400), Qt::MiddleButton, Qt::MiddleButton,
              Qt::ControlModifier);
    sendMouse(f.view, QEvent::MouseMove, QPointF(400, 300), Qt::NoButton, Qt::MiddleButton, Qt::ControlModifier);
    QVERIFY(std::abs(f.session.viewport.zoom - 2 * start) < 1e-12);
    sendMouse(f.view, QEvent::MouseMove, QPointF(400, 500), Qt::NoButton, Qt::MiddleButton, Qt::ControlModifier);
    QVERIFY(std::abs(f.session.viewport.zoom - 0.5 * start) < 1e-12);
    // Ends the zoom drag, so that the next press begins a new one with its own starting point.
    sendMouse(f.view, QEvent::MouseButtonRelease, QPointF(400, 500), Qt::MiddleButton, Qt::NoButton);

    // A plain middle drag pans; a move without the button (released outside) ends it.
    const CanvasViewport before = f.session.viewport;
    sendMouse(f.view, QEvent::MouseButtonPress, QPointF(100, 100), Qt::MiddleButton, Qt::MiddleButton);
    sendMouse(f.view, QEvent::MouseMove, QPointF(130, 90), Qt::NoButton, Qt::MiddleButton);
    QCOMPARE(f.session.viewport.panX - before.panX, 30.0);
    QCOMPARE(f.session.viewport.panY - before.panY, -10.0);
    QVERIFY(f.view.isPanning());
    // No button is held, so this move ends the pan without applying its own distance: panX stays
    // at 30 and does not become 100.
    sendMouse(f.view, QEvent::MouseMove, QPointF(200, 200), Qt::NoButton, Qt::NoButton);
    QVERIFY(!f.view.isPanning());
    QCOMPARE(f.session.viewport.panX - before.panX, 30.0);
}

void tst_CanvasView::zoomTool_data()
{
    QTest::addColumn<QList<QPointF>>("moves");
    QTest::addColumn<int>("releaseModifiers");
    QTest::addColumn<double>("factor");
    QTest::newRow("click doubles") << QList<QPointF>{} << 0 << 2.0;
    QTest::newRow("Alt at release halves") << QList<QPointF>{} << int(Qt::AltModifier) << 0.5;
    // Only the horizontal distance decides between click and drag. Both points stay within 2
    // pixels of x = 300, so the 40 pixels downwards count for nothing.
    QTest::newRow("2 px wobble is a click") << QList<QPointF>{QPointF(302, 200), QPointF(298, 240)} << 0 << 2.0;
    // The zoom follows the distance from the press, 2 ^ (100 / 100) = 2. Multiplying the factors
    // of both moves would give about 2.8, and a click added at the release would give 4.
    QTest::newRow("100 px right doubles, release adds nothing")
        << QList<QPointF>{QPointF(350, 200), QPointF(400, 200)} << 0 << 2.0;
    // Alt would halve on a click. After a drag it is ignored, otherwise the result would be 0.25.
    QTest::newRow("100 px left halves") << QList<QPointF>{QPointF(200, 200)} << int(Qt::AltModifier) << 0.5;
}

void tst_CanvasView::zoomTool()
{
    QFETCH(QList<QPointF>, moves);
    QFETCH(int, releaseModifiers);
    QFETCH(double, factor);
    CanvasViewFixture f;
    f.session.selectTool(NavigationTool::zoom);
    const QPointF press(300, 200);
    const QPointF under = f.session.viewport.documentPoint(press, QSizeF(2000, 1600));
    const double start = f.session.viewport.zoom;
    sendMouse(f.view, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    for (const QPointF &move : moves)
        sendMouse(f.view, QEvent::MouseMove, move, Qt::NoButton, Qt::LeftButton);
    // Releases where the last move ended, so that the release brings no further distance.
    const QPointF end = moves.isEmpty() ? press : moves.last();
    sendMouse(f.view, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton,
              Qt::KeyboardModifiers(releaseModifiers));
    QVERIFY2(std::abs(f.session.viewport.zoom - start * factor) < 1e-12,
             qPrintable(QString::number(f.session.viewport.zoom / start)));
    // The anchor is the point of the press, even when the drag ends 100 pixels away from it.
    const QPointF back = f.session.viewport.viewPoint(under, QSizeF(2000, 1600));
    QVERIFY(std::abs(back.x() - press.x()) < 1e-6 && std::abs(back.y() - press.y()) < 1e-6);
}

void tst_CanvasView::noDocumentIgnoresInput()
{
    CanvasViewFixture f(false);
    const CanvasViewport before = f.session.viewport;
    QSignalSpy changed(&f.session, &EditorSession::changed);
    sendWheel(f.view, QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoModifier);
    sendWheel(f.view, QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::ControlModifier);
    f.session.selectTool(NavigationTool::zoom);
    // Discards what the wheel events and the tool change emitted, so the count covers the mouse
    // events alone. The viewport comparison at the end covers the wheel events too.
    changed.clear();
    sendMouse(f.view, QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton);
    sendMouse(f.view, QEvent::MouseButtonRelease, QPointF(10, 10), Qt::LeftButton, Qt::NoButton);
    sendMouse(f.view, QEvent::MouseButtonPress, QPointF(10, 10), Qt::MiddleButton, Qt::MiddleButton);
    sendMouse(f.view, QEvent::MouseMove, QPointF(50, 50), Qt::NoButton, Qt::MiddleButton);
    QCOMPARE(changed.count(), 0);
    QVERIFY(f.session.viewport == before);
}

void tst_CanvasView::synchronisation()
{
    EditorSession session;
    CanvasView view(session, nullptr);
    view.resize(300, 200);
    // Nothing connects the session to the view in this test, so each synchronisation is an
    // explicit call whose return value and paint events can be matched.
    PaintRecorder paints(&view);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Lets the paints caused by showing the window finish before the list is cleared, otherwise
    // they would be counted below.
    QCoreApplication::processEvents();
    paints.rects.clear();

    // The first call repaints everything, even without a document.
    QVERIFY(view.synchronizeDisplay());
    QCoreApplication::processEvents();
    // One paint event for the whole view, not several partial ones.
    QCOMPARE(paints.rects.size(), size_t(1));
    QCOMPARE(paints.rects.front(), view.rect());

    // A change that alters no snapshot: nothing to paint.
    paints.rects.clear();
    // The view's snapshot does not take in the brush error, so the comparison finds no difference
    // and the call returns false.
    session.setBrushError(QStringLiteral("busy"));
    QVERIFY(!view.synchronizeDisplay());
    QCoreApplication::processEvents();
    QVERIFY(paints.rects.empty());

    // A picture change repaints the whole view.
    session.setCanvasOnly(true);
    QVERIFY(view.synchronizeDisplay());
    QCoreApplication::processEvents();
    QCOMPARE(paints.rects.size(), size_t(1));
    QCOMPARE(paints.rects.front(), view.rect());
}

void tst_CanvasView::snapshotEquality()
{
    CanvasViewFixture f;
    const CanvasView::DisplayState state = f.view.displayState();
    QCOMPARE(state.layers.size(), size_t(1));
    QCOMPARE(state.documentSize, std::optional<QSizeF>(QSizeF(2000, 1600)));
    QVERIFY(state == f.view.displayState());

    CanvasView::DisplayState opacity = state;
    // Opacity is compared exactly. Near 1 the doubles are about 2.2e-16 apart, so even this tiny
    // step makes the states differ.
    opacity.layers[0].opacity += 1e-15;
    QVERIFY(!(opacity == state));

    CanvasView::DisplayState corners = state;
    corners.distortCorners = std::array<QPointF, 4>{QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)};
    CanvasView::DisplayState nudged = corners;
    (*nudged.distortCorners)[2].rx() += 1e-15;
    // Points compare with QPointF's tolerance. Near 10 the doubles are about 1.8e-15 apart, so the
    // nudge does change the stored value, yet the states stay equal.
    QVERIFY(nudged == corners);
    QVERIFY(!(corners == state));

    CanvasView::DisplayState size = state;
    size.documentSize = QSizeF(2000 + 1e-13, 1600);
    QVERIFY(size == state);
}

void tst_CanvasView::strokeReach()
{
    CanvasViewFixture f;
    const ImageLayer layer = *f.session.activeLayer();
    // At zoom 0.5 a document rectangle maps to half its size, plus 2 view pixels.
    const std::optional<QRect> plain = f.view.strokeRepaintRect(QRectF(1000, 400, 72, 72), layer);
    // 1000 * 0.5 + 48 = 548 and 400 * 0.5 + 48 = 248, with a size of 36. Two pixels on each side
    // make it (546, 246) and 40 x 40.
    QCOMPARE(plain, std::optional<QRect>(QRect(546, 246, 40, 40)));

    // Live effects reach further: a plain shadow 2 document pixels, 1 view pixel here.
    ImageLayer withEffects = layer;
    // The effects and the shadow within them are optional, so both have to be created before the
    // shadow can be switched off below.
    withEffects.effects = LayerEffects{};
    withEffects.effects->shadow = ShadowEffect{};
    QCOMPARE(f.view.strokeRepaintRect(QRectF(1000, 400, 72, 72), withEffects),
             std::optional<QRect>(plain->adjusted(-1, -1, 1, 1)));
    // Effects that are all switched off reach nothing.
    withEffects.effects->shadow->enabled = false;
    QCOMPARE(f.view.strokeRepaintRect(QRectF(1000, 400, 72, 72), withEffects), plain);

    // A blur above reaches 3 x radius + 2 document pixels further.
    ImageLayer blur(QStringLiteral("Blur"), QSizeF(2000, 1600));
    blur.adjustment = LayerAdjustment{};
    blur.adjustment->kind = AdjustmentKind::gaussianBlur;
    blur.adjustment->setGaussianRadius(4);
    CanvasDocument blurred = *f.session.document;
    blurred.layers.push_back(blur);
    // 3 * 4 + 2 = 14 document pixels.
    QCOMPARE(CanvasView::samplingMargin(blurred), 14.0);
    // A hidden layer changes no pixels, so it adds no margin.
    blur.isVisible = false;
    CanvasDocument hidden = *f.session.document;
    hidden.layers.push_back(blur);
    QCOMPARE(CanvasView::samplingMargin(hidden), 0.0);
    // The reach joins the repainted area: 14 document pixels are 7 view pixels at zoom 0.5.
    f.session.document = blurred;
    // Seven view pixels more on each side: 546 - 7 = 539, 246 - 7 = 239 and 40 + 14 = 54. The
    // layer passed in has no effects, so the growth comes from the blur in the session's document.
    QCOMPARE(f.view.strokeRepaintRect(QRectF(1000, 400, 72, 72), layer),
             std::optional<QRect>(QRect(539, 239, 54, 54)));
}

void tst_CanvasView::geometryChanges()
{
    CanvasViewFixture f;
    QSignalSpy changed(&f.session, &EditorSession::changed);
    // An unchanged size must not reach the session as a change, since each one sets off a
    // synchronisation.
    f.view.resize(1096, 896); // the same size
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 0);
    f.view.resize(800, 600);
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.session.viewport.viewWidth, 800.0);
    QVERIFY(f.session.viewport.fitted); // re-fitted to the new size
    // After the margin of 96 the width allows 704 / 2000 = 0.352 and the height 504 / 1600 =
    // 0.315. The smaller one keeps the whole document in view.
    QCOMPARE(f.session.viewport.zoom, std::min(704.0 / 2000, 504.0 / 1600));
}

void tst_CanvasView::focusRequests()
{
    EditorSession session;
    QWidget window;
    // The window owns the field and the view. It is declared after the session, so the view is
    // destroyed while the session still exists.
    auto *field = new QLineEdit(&window);
    auto *view = new CanvasView(session, &window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    layout->addWidget(view);
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only while its window is active, so the focus checks mean
    // nothing before this point.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QCoreApplication::processEvents();
    QVERIFY(field->hasFocus());

    view->consumeFocusRequest(1);
    QCoreApplication::processEvents();
    QVERIFY(view->hasFocus());

    field->setFocus();
    // Requests are told apart by their number, so repeating one cannot take the focus from a field
    // the user has moved to. Events are processed before the check so that a delayed focus change
    // would show.
    view->consumeFocusRequest(1); // the same number again: nothing
    QCoreApplication::processEvents();
    QVERIFY(field->hasFocus());
}

void tst_CanvasView::brokenDocumentsStillPaint()
{
    // A 30,000-pixel document at zoom 32 renders only what shows.
    CanvasViewFixture f(false);
    f.session.createDocument(30000, 200, false, 72, std::nullopt);
    f.session.insert(solid(30000, 200, 0, 0, 255), std::nullopt);
    f.session.setShowsPixelGrid(false); // the pixels alone, without the grid over them
    // Anchored at the centre of the view. At this zoom the whole document would be 960,000 x 6,400
    // pixels, roughly 24 GB at four bytes each.
    f.session.zoom(32, QPointF(548, 448));
    QImage image = f.grab();
    COMPARE_PIXEL(image, 548, 448, (Pixel{0, 0, 255, 255}), 1);

    // A document that repeats a layer id draws no layers, yet the checkerboard, the shadow and
    // the frame are painted.
    f.session.fit();
    CanvasDocument repeated = *f.session.document;
    repeated.layers.push_back(repeated.layers.front());
    f.session.document = repeated;
    // Must come before the grab that logs the warning. Qt Test also fails the test if the message
    // does not appear, so this checks the report as well as silencing it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("a frame could not be drawn:.*"));
    image = f.grab();
    const QRectF rect = f.session.viewport.documentRect(QSizeF(30000, 200));
    const int x = int(rect.left()) + 5;
    // Fitting 30,000 pixels into 1000 leaves a strip less than 7 pixels high, so the sample stays
    // close to its top, within the first light cell.
    const int y = int(rect.top()) + 2;
    COMPARE_PIXEL(image, x, y, grey(89), 1);
}


namespace {

// Premultiplied RGBA whose colour and alpha vary across and down.
QImage ramp(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar *p = image.scanLine(y);
        for (int x = 0; x < width; ++x, p += 4) {
            // Alpha rises from 40 at the left to 254 at the right, so pixels are translucent
            // throughout.
            const int a = 40 + (x * 215) / width;
            // Each colour is scaled by alpha and so cannot exceed it, as the premultiplied format
            // requires. With a width of 1200, x = 10 gives alpha 41 and red 70 * 41 / 255 = 11.
            p[0] = uchar(((x * 7) & 255) * a / 255);
            p[1] = uchar(((y * 5) & 255) * a / 255);
            p[2] = uchar((((x + y) * 3) & 255) * a / 255);
            p[3] = uchar(a);
        }
    }
    return image;
}

} // namespace

void tst_CanvasView::backingStorePaintMatchesGrab_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QRect>("dirty");
    // A zoom of 0 keeps the fitted view, and an empty rectangle stands for a full repaint.
    QTest::newRow("fitted") << 0.0 << int(LayerBlendMode::normal) << 1.0 << QRect();
    QTest::newRow("fractional zoom") << 0.37 << int(LayerBlendMode::normal) << 1.0 << QRect();
    QTest::newRow("multiply, translucent") << 0.0 << int(LayerBlendMode::multiply) << 0.6 << QRect();
    QTest::newRow("blended by hand") << 0.0 << int(LayerBlendMode::linearBurn) << 0.8 << QRect();
    QTest::newRow("crisp") << 2.0 << int(LayerBlendMode::normal) << 1.0 << QRect();
    QTest::newRow("inside the document") << 0.0 << int(LayerBlendMode::normal) << 1.0 << QRect(300, 200, 72, 72);
    // x runs from 20 to 91 and so crosses the document's edge at 48, which brings surround,
    // shadow, frame and checkerboard into one small repaint.
    QTest::newRow("across the border") << 0.0 << int(LayerBlendMode::normal) << 1.0 << QRect(20, 500, 72, 72);
}

// Painting straight into an image the widget is rendered into (as into the backing store) gives
// the pixels of the general path that paints through a surface (a grab), for a full repaint and
// for a small one.
void tst_CanvasView::backingStorePaintMatchesGrab()
{
    QFETCH(double, zoom);
    QFETCH(int, mode);
    QFETCH(double, opacity);
    QFETCH(QRect, dirty);
    CanvasViewFixture f;
    // Covers x from 100 to 1300, so it lies partly over the bare checkerboard and partly over the
    // red layer that starts at 1000.
    f.session.insert(ImportedImage(ramp(1200, 900), QImage(), QStringLiteral("ramp")), QPointF(700, 600));
    f.session.setLayerBlendMode(LayerBlendMode(mode));
    f.session.setLayerOpacity(opacity);
    if (zoom > 0)
        f.session.zoom(zoom, QPointF(400, 300));
    f.view.synchronizeDisplay();

    const QImage expected = f.grab();
    QImage direct(f.view.size(), QImage::Format_RGB32);
    // Magenta marks the pixels that painting has not touched, which the last check relies on.
    direct.fill(Qt::magenta);
    if (dirty.isEmpty())
        f.view.render(&direct);
    else
        f.view.render(&direct, dirty.topLeft(), QRegion(dirty));
    // Converted only after rendering, because the format of the target is part of what is tested.
    direct = direct.convertToFormat(QImage::Format_RGBA8888_Premultiplied);

    const QRect area = dirty.isEmpty() ? direct.rect() : dirty;
    int worst = 0;
    QPoint worstAt;
    // QRect's bottom and right are the last rows and columns inside it, hence the inclusive
    // limits.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const auto a = TestSupport::pixelAt(direct, x, y);
            const auto b = TestSupport::pixelAt(expected, x, y);
            for (int c = 0; c < 4; ++c) {
                if (std::abs(a[c] - b[c]) > worst) {
                    worst = std::abs(a[c] - b[c]);
                    worstAt = QPoint(x, y);
                }
            }
        }
    }
    // A difference of 3 per channel allows for rounding. The worst pixel is reported to show where
    // the two routes part.
    QVERIFY2(worst <= 3, qPrintable(QStringLiteral("differs by %1 at (%2, %3)")
                                        .arg(worst)
                                        .arg(worstAt.x())
                                        .arg(worstAt.y())));
    // Outside a small repaint nothing is written.
    if (!dirty.isEmpty())
        COMPARE_PIXEL(direct, dirty.right() + 1, dirty.top(), (Pixel{255, 0, 255, 255}), 0);
}

// The canvas at one view pixel per document pixel and the exported image are the same pixels for
// a document with a mask, opacity, a clipping stack, a group mask and an adjustment layer.
void tst_CanvasView::exportComposesAsTheCanvas()
{
    EditorSession session;
    session.createDocument(400, 300, false, 72, std::nullopt);
    session.insert(ImportedImage(ramp(300, 200), QImage(), QStringLiteral("base")), QPointF(180, 150));
    session.insert(ImportedImage(ramp(200, 240), QImage(), QStringLiteral("clipped")), QPointF(260, 140));
    session.insert(solid(120, 100, 30, 200, 90, 180), QPointF(90, 220));
    // A reference into the session, so the edits below reach the document that projectSnapshot
    // later captures.
    CanvasDocument &document = *session.document;
    QCOMPARE(document.layers.size(), size_t(3));

    // The base: translucent, masked by a ramp of grey on a placement of its own.
    QImage grey(150, 100, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar((x * 255) / (grey.width() - 1));
    {
        ImageLayer &base = document.layers.edit(0);
        base.opacity = 0.7;
        // A copy of the layer's placement: resizing it for the mask leaves the layer itself at its
        // own size.
        LayerTransform placement = base.transform;
        placement.width = 260;
        placement.height = 180;
        base.mask = LayerMask(ImportedImage(grey, QImage(), QStringLiteral("mask")), true, placement, false);
    }
    // The second layer is clipped to the base and multiplies.
    const QUuid baseID = document.layers[0].id;
    const QUuid clippedID = document.layers[1].id;
    QVERIFY(session.linkMask(baseID, clippedID));
    document.layers.edit(1).blendMode = LayerBlendMode::multiply;
    document.layers.edit(2).blendMode = LayerBlendMode::linearBurn;
    // A Levels layer (red black point 128) at half opacity, with a mask.
    ImageLayer adjustment(QStringLiteral("Adjust"), QSizeF(400, 300));
    adjustment.adjustment = LayerAdjustment{};
    adjustment.adjustment->kind = AdjustmentKind::levels;
    adjustment.adjustment->levels.ranges[1].black = 128;
    adjustment.opacity = 0.5;
    adjustment.mask = LayerMask(ImportedImage(grey, QImage(), QStringLiteral("adjust mask")), true, std::nullopt, true);
    document.layers.push_back(adjustment);

    CanvasView view(session, nullptr);
    QImage canvas(400, 300, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage holds undefined bytes, and drawing layers blends with what is already there.
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        // Scale 1 and a mapping that returns its argument make document coordinates equal image
        // coordinates. The enclosing block ends the painter before the image is read.
        view.drawLayers(document, 1, [](QPointF p) { return p; }, painter);
    }
    const std::optional<ProjectSnapshot> snapshot = session.projectSnapshot();
    QVERIFY(snapshot);
    const QImage exported = ImageExporter::render(*snapshot).image;
    // Size and format have to agree before the rows can be compared byte by byte.
    QCOMPARE(exported.size(), canvas.size());
    QCOMPARE(exported.format(), canvas.format());
    int differing = 0;
    // Counts the rows that differ. Only width * 4 bytes are compared, which leaves out padding at
    // the end of a row.
    for (int y = 0; y < canvas.height(); ++y)
        differing += std::memcmp(canvas.constScanLine(y), exported.constScanLine(y), size_t(canvas.width()) * 4) != 0;
    QCOMPARE(differing, 0);
    // Every part shows: the masked base fades to nothing at its left, the clipped layer appears
    // only where the base does.
    QVERIFY(TestSupport::pixelAt(canvas, 200, 150)[3] > 0);
    QCOMPARE(TestSupport::pixelAt(canvas, 360, 30)[3], 0);
}

// The generated moc code is included below because the Q_OBJECT class is declared in a source file
// and not in a header.
QTEST_MAIN(tst_CanvasView)
#include "tst_CanvasView.moc"

// A closing tab may end the session before its canvas: the canvas then reads nothing of it while
// it loses focus, sees the pointer and repaints.
void tst_CanvasView::outlivingItsSession()
{
    // Allocated on the heap so that it can be deleted while the view is still alive.
    auto *session = new EditorSession;
    session->createDocument(40, 30, true, 72, QColor(Qt::white));
    CanvasView view(*session);
    view.resize(200, 150);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Focus is requested while the session exists, so that clearFocus has something to give up
    // once it is gone.
    view.setFocus();
    delete session;
    QTest::mouseMove(&view, QPoint(50, 50));
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(60, 60));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(60, 60));
    view.clearFocus();
    // repaint paints at once, whereas update would only queue an event that this test never
    // processes. There is nothing to compare: the test passes when the view gets through these
    // calls.
    view.repaint();
    view.hide();
}
