/*
 * Checks the canvas's rulers, the guides dragged out of them and the pixel grid. A shared fixture
 * puts a session, a canvas and two rulers in one window with a known origin, so an expected
 * document position is the view position less that origin. The guide tests send mouse and key
 * events to the ruler or the canvas, then read the outcome from the session: its guides, its
 * running guide drag and the titles of its undo entries. The grid tests compare pixels, most
 * closely against a plainly drawn reference grid.
 */
#include "canvas/widgets/CanvasRulerCorner.h"
#include "canvas/widgets/CanvasRulerView.h"
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtTest>

#include <cmath>

using TestSupport::Pixel;

namespace {

// A 400 x 300 document in a canvas of 600 x 400 with the rulers above and left of it, as the
// content view lays them out, shown at zoom 1 with the document's origin at view (100, 50).
struct CanvasRulersFixture
{
    // Declared before the host and so destroyed after it: the host deletes its child widgets,
    // which were built on this session, while the session still exists.
    EditorSession session;
    QWidget host;
    // The three pointers do not own: the widgets belong to the host, which deletes them.
    CanvasView *canvas = nullptr;
    CanvasRulerView *top = nullptr;
    CanvasRulerView *left = nullptr;

    CanvasRulersFixture()
    {
        session.createDocument(400, 300, false, 72, std::nullopt);
        session.setShowsRulers(true);
        auto *grid = new QGridLayout(&host);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        canvas = new CanvasView(session, &host);
        top = new CanvasRulerView(session, CanvasGuide::horizontal, *canvas, &host);
        left = new CanvasRulerView(session, CanvasGuide::vertical, *canvas, &host);
        grid->addWidget(new CanvasRulerCorner(&host), 0, 0);
        grid->addWidget(top, 0, 1);
        grid->addWidget(left, 1, 0);
        grid->addWidget(canvas, 1, 1);
        // Brings the canvas up to date after a change of the session. With the canvas as context
        // object, the connection ends when the canvas is destroyed.
        QObject::connect(&session, &EditorSession::changed, canvas, [this] { canvas->synchronizeDisplay(); });
        // The 18 pixels over 600 x 400 are the thickness of the rulers, so the canvas cell gets
        // exactly 600 x 400.
        host.resize(618, 418);
        host.show();
        // QVERIFY would only leave the constructor and let the test go on with a canvas that is
        // not on screen, so a failure here aborts the run.
        if (!QTest::qWaitForWindowExposed(&host))
            qFatal("the canvas was not shown");
        QCoreApplication::processEvents();
        // Zoom comes before the pan: place() measures where the origin lies at the current zoom
        // and moves it from there.
        session.zoom(1, std::nullopt);
        place(QPointF(100, 50));
        // Drops what the setup may have recorded, so titles() lists only the steps a test takes
        // itself.
        session.history.reset();
    }

    // Pans so that the document's origin lies at `origin` in view coordinates.
    void place(QPointF origin)
    {
        // Moves by the difference between the wanted and the present position of the origin, so it
        // works from any earlier pan. The size has to be that of the fixture's document.
        const QPointF now = session.viewport.viewPoint(QPointF(0, 0), QSizeF(400, 300));
        session.viewport.translate(QSizeF(origin.x() - now.x(), origin.y() - now.y()));
        // The viewport was changed directly, so the signal is sent by hand to make the canvas
        // follow.
        Q_EMIT session.changed();
    }

    // A view point of the canvas in the coordinates of `widget`.
    static QPointF in(const QWidget &widget, const CanvasView &canvas, QPointF viewPoint)
    {
        // Goes through global coordinates because ruler and canvas are sibling widgets. The view
        // point (200, -9) becomes (200, 9) in the top ruler, which is 18 high and ends where the
        // canvas begins.
        return widget.mapFromGlobal(canvas.mapToGlobal(viewPoint));
    }

    // Delivers the event straight to `widget`, even when the point lies outside it, as happens
    // while a widget holds the mouse during a drag. `buttons` is the state after the event: left
    // for a press or a move, none for a release.
    static void mouse(QWidget &widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }

    // A drag with the left button from the ruler point `from` through the canvas view points.
    void dragFromRuler(CanvasRulerView &ruler, QPointF from, std::vector<QPointF> viewPoints)
    {
        // The ruler receives the whole drag, also over the canvas. Note the two systems: `from` is
        // in ruler coordinates, the other points are in view coordinates.
        mouse(ruler, QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (QPointF point : viewPoints)
            mouse(ruler, QEvent::MouseMove, in(ruler, *canvas, point), Qt::LeftButton);
        // Releases at the last point of the path, so `viewPoints` must hold at least one.
        mouse(ruler, QEvent::MouseButtonRelease, in(ruler, *canvas, viewPoints.back()), Qt::NoButton);
    }

    // The tests read the last title as the latest step.
    QStringList titles() const
    {
        QStringList found;
        for (const auto &entry : session.history.undoEntries())
            found << entry.title;
        return found;
    }
};

const Pixel kTick{158, 158, 158, 255};
const Pixel kBackground{51, 51, 51, 255};

// The grid drawn as one antialiased winding path, literally.
void literalGrid(QImage &image, const CanvasViewport &viewport, QSizeF size, QRectF visible, QRectF clip)
{
    // `visible` is the part of the document on view. Rounding its first edge up and its last edge
    // down keeps the lines inside: from 2.3 to 7.8 they run at 3 to 7.
    const QPointF first = viewport.documentPoint(visible.topLeft(), size);
    const QPointF last = viewport.documentPoint(visible.bottomRight(), size);
    // One device pixel in view units, for example 0.5 at a ratio of 2. The lines are centred on
    // their position, hence the w / 2 below.
    const double w = 1 / viewport.devicePixelRatio;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (double x = std::ceil(first.x()); x <= std::floor(last.x()); ++x)
        path.addRect(QRectF(viewport.viewPoint(QPointF(x, 0), size).x() - w / 2, visible.top(), w, visible.height()));
    for (double y = std::ceil(first.y()); y <= std::floor(last.y()); ++y)
        path.addRect(QRectF(visible.left(), viewport.viewPoint(QPointF(0, y), size).y() - w / 2, visible.width(), w));
    QPainter painter(&image);
    painter.setClipRect(clip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, QColor::fromRgbF(0.55, 0.55, 0.55, 0.45));
}

} // namespace

// Qt Test runs a slot once for each row of the _data slot that shares its name. Tests that need a
// session build their own, so none depends on what another left behind.
class tst_CanvasRulers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void majorStep_data();
    void majorStep();
    void labelRoundsHalvesAway();
    void ticksFollowTheStep();
    void dragOutOfTheRulerMakesAGuide_data();
    void dragOutOfTheRulerMakesAGuide();
    void guideDropsAboveTheHiddenRulersStay();
    void lockedGuidesStartNothing();
    void escapeCancelsAGuideDrag();
    void guidesMoveAndGoAcrossTheCanvas();
    void rulerPressWithoutDocumentDoesNothing();
    void pixelGridLinesAtZoom8_data();
    void pixelGridLinesAtZoom8();
    void pixelGridOnlyFromZoom8InsideTheDocument();
    void pixelGridMatchesOnePath_data();
    void pixelGridMatchesOnePath();
};

void tst_CanvasRulers::majorStep_data()
{
    // The rows agree with one rule: the smallest step that spans at least 70 pixels. At scale 8 a
    // step of 5 gives 40 and 10 gives 80, so 10; at 0.03 a step of 2500 gives 75.
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("step");
    QTest::newRow("100 %") << 1.0 << 100.0;
    QTest::newRow("800 %") << 8.0 << 10.0;
    QTest::newRow("3 %") << 0.03 << 2500.0;
    // Even 50000 spans only 50 pixels here, and it is still the answer: the largest step is the
    // fallback.
    QTest::newRow("0.1 %: none fits") << 0.001 << 50000.0;
    QTest::newRow("below 0.01 %") << 0.00001 << 50000.0;
    // The limit itself counts as enough: 100 x 0.7 is 70, so the step does not go up.
    QTest::newRow("exactly 70 px") << 0.7 << 100.0;
    QTest::newRow("3200 %") << 32.0 << 5.0;
}

void tst_CanvasRulers::majorStep()
{
    QFETCH(double, scale);
    QFETCH(double, step);
    QCOMPARE(CanvasRulerView::majorStep(scale), step);
}

void tst_CanvasRulers::labelRoundsHalvesAway()
{
    QCOMPARE(CanvasRulerView::label(2.5), QStringLiteral("3"));
    // Tells rounding away from zero apart from adding a half and rounding down, which would give
    // -2.
    QCOMPARE(CanvasRulerView::label(-2.5), QStringLiteral("-3"));
    QCOMPARE(CanvasRulerView::label(-100.0004), QStringLiteral("-100"));
    QCOMPARE(CanvasRulerView::label(0), QStringLiteral("0"));
}

void tst_CanvasRulers::ticksFollowTheStep()
{
    CanvasRulersFixture f;
    // The top ruler spans the canvas's columns: document x at ruler column 100 + x. Major every
    // 100, half every 50, minor every 10; the edge line takes the bottom row.
    const QImage image = f.top->grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(image.height(), 18);
    const auto tickLength = [&image](int column) {
        // Counts tick-coloured pixels upwards from row 16, just above the edge line in row 17. A
        // major tick fills rows 16 to 10, which is 7, plus the row under the edge line makes 8. A
        // column without a tick gives 1, not 0.
        int length = 0;
        for (int y = 16; y >= 0 && TestSupport::isNearPixel(TestSupport::pixelAt(image, column, y), kTick, 1); --y)
            ++length;
        return length + 1; // the edge line covers the tick's last row
    };
    QCOMPARE(tickLength(100), 8);     // 0
    QCOMPARE(tickLength(100 + 10), 3);  // 10
    QCOMPARE(tickLength(100 + 50), 5);  // 50
    QCOMPARE(tickLength(100 + 100), 8); // 100
    QCOMPARE(tickLength(100 - 50), 5);  // −50
    QCOMPARE(tickLength(100 - 100), 8); // −100, at the ruler's first column
    COMPARE_PIXEL(image, 100 + 5, 14, kBackground, 0);
    // Labels stand right of the major ticks, negative ones too: "-100" left of the document.
    const auto inked = [&image](QRect area) {
        // Counts pixels clearly brighter than the background's 51. Ticks would count too, so the
        // areas below stop at row 8, above the longest tick, which begins at row 10.
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += TestSupport::pixelAt(image, x, y)[0] > 90;
        return count;
    };
    QVERIFY(inked(QRect(102, 0, 10, 9)) > 0);   // "0"
    QVERIFY(inked(QRect(2, 0, 22, 9)) > inked(QRect(202, 0, 22, 9))); // "-100" is longer than "100"
    QCOMPARE(inked(QRect(120, 0, 25, 9)), 0); // no label at minor ticks

    // The left ruler reads y: document 0 at its row 50, the same lengths across it.
    const QImage side = f.left->grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(side.width(), 18);
    // The edge line takes column 17, so a major tick of 8 reaches from there to column 10 and
    // column 9 is background. Row 60 is document y 10, a minor tick of 3 that ends at column 15.
    COMPARE_PIXEL(side, 17 - 7, 50, kTick, 1);
    COMPARE_PIXEL(side, 17 - 8, 50, kBackground, 1);
    COMPARE_PIXEL(side, 17 - 2, 60, kTick, 1);
    COMPARE_PIXEL(side, 17 - 3, 60, kBackground, 1);
}

void tst_CanvasRulers::dragOutOfTheRulerMakesAGuide_data()
{
    QTest::addColumn<bool>("backOverTheRuler");
    QTest::newRow("into the canvas") << false;
    QTest::newRow("back over the ruler") << true;
}

void tst_CanvasRulers::dragOutOfTheRulerMakesAGuide()
{
    QFETCH(bool, backOverTheRuler);
    CanvasRulersFixture f;
    // With snapping off, the guide keeps the exact half pixel of the pointer.
    f.session.setSnapEnabled(false);
    std::vector<QPointF> path{QPointF(200, 40), QPointF(200, 120.5)};
    if (backOverTheRuler)
        path.push_back(QPointF(200, -9));
    // The press is at x 300 and the moves are at x 200: a horizontal guide takes its position from
    // y alone.
    f.dragFromRuler(*f.top, QPointF(300, 9), path);
    QVERIFY(!f.session.guideDrag);
    if (backOverTheRuler) {
        QVERIFY(f.session.document->guides.empty());
        // A new guide brought back to the ruler leaves no undo step.
        QVERIFY(f.titles().isEmpty());
        return;
    }
    QCOMPARE(f.session.document->guides.size(), size_t(1));
    const CanvasGuide guide = f.session.document->guides.front();
    QCOMPARE(guide.axis, CanvasGuide::horizontal);
    QCOMPARE(guide.position, 70.5); // the pointer's y, 120.5, less the origin's 50
    QCOMPARE(f.titles(), QStringList{QStringLiteral("New Guide")});
    // The drag began on the ruler but leaves the focus on the canvas, the widget that takes Escape
    // during a guide drag.
    QCOMPARE(f.canvas->hasFocus(), true);
}

void tst_CanvasRulers::guideDropsAboveTheHiddenRulersStay()
{
    CanvasRulersFixture f;
    f.session.setSnapEnabled(false);
    f.session.setShowsRulers(false);
    // The point that counts as ruler in the test above, where a drop there discards the guide.
    QVERIFY(!f.canvas->isOverRuler(QPointF(200, -9)));
    f.dragFromRuler(*f.top, QPointF(300, 9), {QPointF(200, 100), QPointF(200, -9)});
    QCOMPARE(f.session.document->guides.size(), size_t(1));
    // The view's -9 less the origin's 50: a guide may lie outside the document.
    QCOMPARE(f.session.document->guides.front().position, -59.0);
}

void tst_CanvasRulers::lockedGuidesStartNothing()
{
    CanvasRulersFixture f;
    CanvasGuide guide;
    guide.id = QUuid::createUuid();
    guide.axis = CanvasGuide::vertical;
    guide.position = 100;
    f.session.addGuide(guide);
    f.session.setLocksGuides(true);
    // First a drag that would make a guide, then a press on the existing one at view x 200, which
    // is document x 100 plus the origin's 100.
    f.dragFromRuler(*f.top, QPointF(300, 9), {QPointF(200, 100)});
    f.session.selectTool(NavigationTool::move);
    QTest::mousePress(f.canvas, Qt::LeftButton, {}, QPoint(200, 150));
    QVERIFY(!f.session.guideDrag);
    QTest::mouseMove(f.canvas, QPoint(260, 150));
    QTest::mouseRelease(f.canvas, Qt::LeftButton, {}, QPoint(260, 150));
    // Still one guide at its old place, so nothing was added and nothing moved.
    QCOMPARE(f.session.document->guides.size(), size_t(1));
    QCOMPARE(f.session.document->guides.front().position, 100.0);
}

void tst_CanvasRulers::escapeCancelsAGuideDrag()
{
    CanvasRulersFixture f;
    // Sent one by one because dragFromRuler() would end with a release, and Escape has to arrive
    // while the button is down.
    CanvasRulersFixture::mouse(*f.top, QEvent::MouseButtonPress, QPointF(300, 9), Qt::LeftButton);
    CanvasRulersFixture::mouse(*f.top, QEvent::MouseMove, CanvasRulersFixture::in(*f.top, *f.canvas, QPointF(200, 100)), Qt::LeftButton);
    QVERIFY(f.session.guideDrag);
    QTest::keyClick(f.canvas, Qt::Key_Escape);
    QVERIFY(!f.session.guideDrag);
    // The release that follows a cancelled drag must not create the guide after all.
    CanvasRulersFixture::mouse(*f.top, QEvent::MouseButtonRelease, CanvasRulersFixture::in(*f.top, *f.canvas, QPointF(200, 100)),
                   Qt::NoButton);
    QVERIFY(f.session.document->guides.empty());
    QVERIFY(f.titles().isEmpty());
}

void tst_CanvasRulers::guidesMoveAndGoAcrossTheCanvas()
{
    CanvasRulersFixture f;
    f.session.setSnapEnabled(false);
    CanvasGuide guide;
    guide.id = QUuid::createUuid();
    guide.axis = CanvasGuide::vertical;
    guide.position = 100; // view x 200
    f.session.addGuide(guide);
    f.session.history.reset();
    f.session.selectTool(NavigationTool::move);

    // Pressed within 5 pixels and dragged: "Move Guide".
    QTest::mousePress(f.canvas, Qt::LeftButton, {}, QPoint(203, 150));
    QVERIFY(f.session.guideDrag);
    QCOMPARE(f.canvas->cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(f.canvas, QPoint(250, 150));
    // The guide goes to the pointer, without keeping the 3 pixels between press and guide: view
    // 250 less 100 is 150, where a kept distance would give 147. The position is read through
    // displayedGuides() because the drag is still running.
    QCOMPARE(f.session.displayedGuides().front().position, 150.0);
    QCOMPARE(f.canvas->cursor().shape(), Qt::SizeHorCursor); // held for the whole drag
    QTest::mouseRelease(f.canvas, Qt::LeftButton, {}, QPoint(250, 150));
    QVERIFY(!f.session.guideDrag);
    QCOMPARE(f.session.document->guides.front().position, 150.0);
    QCOMPARE(f.titles(), QStringList{QStringLiteral("Move Guide")});

    // Dropped over the left ruler (negative view x): "Delete Guide".
    QTest::mousePress(f.canvas, Qt::LeftButton, {}, QPoint(250, 150));
    // Any x from -18 to -1 lies over the left ruler, which is 18 wide.
    QTest::mouseMove(f.canvas, QPoint(-5, 150));
    QTest::mouseRelease(f.canvas, Qt::LeftButton, {}, QPoint(-5, 150));
    QVERIFY(f.session.document->guides.empty());
    QCOMPARE(f.titles().back(), QStringLiteral("Delete Guide"));

    // Away from every guide a press is the tool's.
    f.session.addGuide(guide);
    // The guide is back at view x 200, so this press is 20 pixels away, beyond the reach of 5.
    QTest::mousePress(f.canvas, Qt::LeftButton, {}, QPoint(220, 150));
    QVERIFY(!f.session.guideDrag);
    QTest::mouseRelease(f.canvas, Qt::LeftButton, {}, QPoint(220, 150));

    // Losing the focus ends a drag where it is.
    QTest::mousePress(f.canvas, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(f.canvas, QPoint(240, 150));
    f.canvas->clearFocus();
    QVERIFY(!f.session.guideDrag);
    // View 240 less 100. The position is kept without any release having been sent.
    QCOMPARE(f.session.document->guides.front().position, 140.0);
}

void tst_CanvasRulers::rulerPressWithoutDocumentDoesNothing()
{
    CanvasRulersFixture f;
    f.session.clearProject();
    QVERIFY(!f.session.document);
    f.dragFromRuler(*f.top, QPointF(300, 9), {QPointF(200, 100)});
    QVERIFY(!f.session.guideDrag);
    // repaint() paints at once, so both rulers' painting runs here without a document.
    f.top->repaint();
    f.left->repaint();
}

void tst_CanvasRulers::pixelGridLinesAtZoom8_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("period");    // device pixels between lines
    QTest::newRow("ratio 1") << 1.0 << 8;
    // The period stays 8 at a ratio of 2 because zoom counts device pixels per document pixel; in
    // view units the lines are then 4 apart.
    QTest::newRow("ratio 2") << 2.0 << 8;
}

void tst_CanvasRulers::pixelGridLinesAtZoom8()
{
    QFETCH(double, ratio);
    QFETCH(int, period);
    EditorSession session;
    session.createDocument(40, 30, false, 72, std::nullopt);
    CanvasView view(session, nullptr);
    CanvasViewport &viewport = session.viewport;
    // The view is never shown here, so the test sets the viewport's size and ratio itself.
    viewport.resize(QSizeF(200, 150), ratio, QSizeF(40, 30));
    viewport.setZoom(8, QPointF(100, 75), QSizeF(40, 30));
    // The document's origin half a device pixel right of a device pixel boundary: every line
    // covers one device pixel whole.
    const QPointF origin = viewport.viewPoint(QPointF(0, 0), QSizeF(40, 30));
    const double half = 0.5 / ratio;
    // For an origin at 12.3 and a ratio of 1 this moves it to 16.5. The extra 4 is a whole number
    // of pixels and keeps the half. A line centred on 16.5 covers pixel 16 and touches no
    // neighbour.
    viewport.translate(QSizeF(std::floor(origin.x()) + half - origin.x() + 4,
                              std::floor(origin.y()) + half - origin.y() + 4));

    QImage image(int(200 * ratio), int(150 * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(0, 0, 0));
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&image);
        view.drawPixelGrid(QRectF(0, 0, 200, 150), *session.document, painter);
    }
    const QPointF at = viewport.viewPoint(QPointF(10, 10), QSizeF(40, 30)) * ratio; // a line crossing
    const int x = int(std::floor(at.x()));
    // Three rows below the crossing, between two horizontal lines, so only the vertical line is
    // measured.
    const int y = int(std::floor(at.y())) + 3;
    // Grey 0.55 at alpha 0.45 over black: 63.
    COMPARE_PIXEL(image, x, y, (Pixel{63, 63, 63, 255}), 1);
    COMPARE_PIXEL(image, x - 1, y, (Pixel{0, 0, 0, 255}), 0);
    COMPARE_PIXEL(image, x + 1, y, (Pixel{0, 0, 0, 255}), 0);
    COMPARE_PIXEL(image, x + period, y, (Pixel{63, 63, 63, 255}), 1);
    COMPARE_PIXEL(image, x + period - 1, y, (Pixel{0, 0, 0, 255}), 0);
    // Crossings are no darker than the lines.
    COMPARE_PIXEL(image, x, int(std::floor(at.y())), (Pixel{63, 63, 63, 255}), 1);
}

void tst_CanvasRulers::pixelGridOnlyFromZoom8InsideTheDocument()
{
    CanvasRulersFixture f;
    // Counts the colour changes along the middle row of the area. A plain surface gives 0, and a
    // line on it gives at least two, one on each side.
    const auto gridShown = [&f](QRect area) {
        const QImage image = f.canvas->grab(area).toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        int columns = 0;
        for (int x = 0; x + 1 < image.width(); ++x)
            columns += TestSupport::pixelAt(image, x, image.height() / 2) != TestSupport::pixelAt(image, x + 1, image.height() / 2);
        return columns;
    };
    // A white layer over the whole document leaves the grid as the only source of colour changes.
    f.session.insert(ImportedImage(TestSupport::solidImage(400, 300, 255, 255, 255, 255), QImage(),
                                   QStringLiteral("white")), std::nullopt);
    f.session.zoom(7.9, QPointF(300, 200));
    QCOMPARE(gridShown(QRect(280, 180, 40, 40)), 0);
    f.session.zoom(8, QPointF(300, 200));
    // At a ratio of 1, 40 pixels hold five periods of 8, about ten changes; 8 leaves room for a
    // line cut off at the edge.
    QVERIFY(gridShown(QRect(280, 180, 40, 40)) >= 8);
    f.session.setShowsPixelGrid(false);
    QCOMPARE(gridShown(QRect(280, 180, 40, 40)), 0);
    f.session.setShowsPixelGrid(true);
    // Outside the document: the background alone.
    f.place(QPointF(300, 0));
    // The document now begins at view x 300, and this area ends before 210.
    QCOMPARE(gridShown(QRect(10, 100, 200, 40)), 0);
}

void tst_CanvasRulers::pixelGridMatchesOnePath_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("zoom");
    // Eighteen combinations. The fractional ratio, offsets and zoom put lines across device pixel
    // boundaries, where antialiasing spreads them over two pixels.
    for (const double ratio : {1.0, 1.5, 2.0})
        for (const double offset : {0.0, 0.3, 0.5})
            for (const double zoom : {8.0, 13.7}) {
                const QByteArray name = QByteArray::number(ratio) + " offset " + QByteArray::number(offset) + " zoom "
                                        + QByteArray::number(zoom);
                QTest::newRow(name.constData()) << ratio << offset << zoom;
            }
}

void tst_CanvasRulers::pixelGridMatchesOnePath()
{
    QFETCH(double, ratio);
    QFETCH(double, offset);
    QFETCH(double, zoom);
    EditorSession session;
    session.createDocument(64, 48, false, 72, std::nullopt);
    CanvasView view(session, nullptr);
    CanvasViewport &viewport = session.viewport;
    const QSizeF size(64, 48);
    viewport.resize(QSizeF(600, 400), ratio, size);
    viewport.setZoom(zoom, QPointF(300, 200), size);
    // The factor gives x and y different fractions, for example 0.5 and 0.35, so an error in one
    // axis cannot hide behind the other.
    viewport.translate(QSizeF(offset, offset * 0.7));

    const QRectF exposed(20, 10, 550, 370);
    QImage fast(int(600 * ratio), int(400 * ratio), QImage::Format_ARGB32_Premultiplied);
    fast.setDevicePixelRatio(ratio);
    fast.fill(QColor(40, 120, 200));
    // Copied before anything is drawn, so both grids start from the same ground. QImage separates
    // the two as soon as one is painted on.
    QImage literal = fast;
    {
        QPainter painter(&fast);
        painter.setClipRect(exposed);
        view.drawPixelGrid(exposed, *session.document, painter);
    }
    const QRectF documentRect(viewport.viewPoint(QPointF(0, 0), size), size * viewport.viewScale());
    // The reference must stop at the document's edge as well as at the exposed area: at zoom 8 and
    // a ratio of 1 the document is 512 wide, less than the exposed 550.
    literalGrid(literal, viewport, size, exposed.intersected(documentRect), exposed);
    QVERIFY2(TestSupport::largestDifference(fast, literal) <= 2,
             qPrintable(TestSupport::firstDifference(fast, literal)));
}

// Supplies the main function with the QApplication that widgets need. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_CanvasRulers)
#include "tst_CanvasRulers.moc"
