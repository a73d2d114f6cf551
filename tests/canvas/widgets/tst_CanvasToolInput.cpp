/*
 * Sends mouse, wheel and key events to a shown canvas and reads the session afterwards to see
 * which tool took them. Every test builds its own fixture, so viewport, pixels and an empty undo
 * list start out alike. Document points are turned into view points through the viewport as it
 * stands at that moment, so a zoom or pan in mid-test changes where later events land. The outcome
 * is judged by undo steps, stored layer pixels and the viewport, not by how the view passed the
 * event on.
 */
#include "canvas/widgets/CanvasView.h"
#include "tools/widgets/ColorPickerPanelController.h"
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/ImportedImage.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QWheelEvent>
#include <QtTest>

using TestSupport::Pixel;

namespace {

// A 300 x 200 document holding one opaque layer (white unless told), active and selected, in a
// shown canvas of 600 x 400 whose view fits the document.
struct CanvasToolInputFixture
{
    // Declared before the view, which is constructed from it and must be destroyed first.
    EditorSession session;
    CanvasView view{session, nullptr};

    explicit CanvasToolInputFixture(Pixel colour = {255, 255, 255, 255})
    {
        const QImage solid = TestSupport::solidImage(300, 200, uchar(colour[0]), uchar(colour[1]), uchar(colour[2]), uchar(colour[3]));
        session.insert(ImportedImage(solid, PixelAdjust::thumbnail(solid), QStringLiteral("Layer 1")), std::nullopt);
        // Empties the undo list, so that steps() counts from zero after the setup.
        session.history.reset();
        QObject::connect(&session, &EditorSession::changed, &view, [this] { view.synchronizeDisplay(); });
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        session.fit();
        view.setFocus();
        QCoreApplication::processEvents();
    }

    // Rounds to whole view pixels, so a point read back from the session can be off by a fraction.
    // This is why the gradient test allows its line ends a difference of 1.
    QPoint at(QPointF documentPoint) const
    {
        return session.viewport.viewPoint(documentPoint, QSizeF(300, 200)).toPoint();
    }

    // Reads the stored image of the topmost layer, not the screen. The coordinates are the layer's
    // own; they equal document coordinates as long as the layer that fills the document is the
    // last one. After a shape is drawn, the last layer is the shape.
    Pixel pixel(int x, int y) const
    {
        return TestSupport::pixelAt(session.document->layers.back().image->image(), x, y);
    }

    int steps() const { return int(session.history.undoEntries().size()); }
};

// An angle delta of 120 is one notch of an ordinary wheel. sendEvent returns after the view has
// handled the event, so the caller can compare the viewport at once.
void wheelNotch(QWidget &view, QPointF at)
{
    QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
}

} // namespace

class tst_CanvasToolInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void dragGoesToTheCurrentTool_data();
    void dragGoesToTheCurrentTool();
    void gestureStaysWithTheToolThatBeganIt();
    void gradientAndShapeDrags();
    void levelsLeavesOnlyHandAndZoom_data();
    void levelsLeavesOnlyHandAndZoom();
    void clickSamplesIntoTheOpenPicker();
};

// Qt Test runs this once before the other tests. It pins the wheel setting, which otherwise
// follows the desktop, for the notch sent during the drags.
void tst_CanvasToolInput::initTestCase()
{
    QApplication::setWheelScrollLines(3);
}

// A row that does not paint expects the opposite in every check that depends on the tool: no
// stroke, a wheel that moves the viewport, no undo step and a layer that stays white.
void tst_CanvasToolInput::dragGoesToTheCurrentTool_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("paints"); // one "Brush Stroke" step, the wheel held off while it lasts
    QTest::newRow("brush") << int(NavigationTool::brush) << true;
    QTest::newRow("type, no stroke") << int(NavigationTool::type) << false;
    QTest::newRow("eyedropper, no row") << int(NavigationTool::eyedropper) << false;
    QTest::newRow("no tool") << int(NavigationTool::none) << false;
}

void tst_CanvasToolInput::dragGoesToTheCurrentTool()
{
    QFETCH(int, tool);
    QFETCH(bool, paints);
    CanvasToolInputFixture f;
    f.session.selectTool(NavigationTool(tool));
    QCOMPARE(int(f.session.tool), tool);
    const QPoint from = f.at(QPointF(150, 100));
    const QPoint to = f.at(QPointF(200, 100));
    // A copy to compare with after the wheel, and to put back.
    const CanvasViewport before = f.session.viewport;
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::NoModifier, from);
    QCOMPARE(bool(f.session.brushStroke), paints);
    wheelNotch(f.view, from);
    // While a stroke is open the notch must leave the viewport alone; without a stroke it must
    // change it, which shows that the wheel does work here.
    QCOMPARE(f.session.viewport == before, paints);
    // Where the wheel did scroll, the next call of at() would otherwise map to another place than
    // from and to, which were worked out before it.
    f.session.viewport = before;
    QTest::mouseMove(&f.view, f.at(QPointF(175, 100)));
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::NoModifier, to);
    if (!paints) // a tool without a row ignores double clicks too
        QTest::mouseDClick(&f.view, Qt::LeftButton, Qt::NoModifier, to);
    QVERIFY(!f.session.brushStroke);
    QCOMPARE(f.steps(), paints ? 1 : 0);
    if (paints)
        QCOMPARE(f.session.history.undoEntries().back().title, QStringLiteral("Brush Stroke"));
    // (175, 100) lies on the path from x 150 to 200. (100, 100) lies 50 pixels before its start
    // and shows that the paint stays near the path.
    QCOMPARE(f.pixel(175, 100), paints ? (Pixel{0, 0, 0, 255}) : (Pixel{255, 255, 255, 255}));
    QCOMPARE(f.pixel(100, 100), (Pixel{255, 255, 255, 255}));
    QVERIFY(f.session.viewport == before);
}

void tst_CanvasToolInput::gestureStaysWithTheToolThatBeganIt()
{
    // A zoom-tool click whose tool changes before the release still zooms in by 2, and the moves
    // between do not pan as the hand would.
    CanvasToolInputFixture f;
    f.session.selectTool(NavigationTool::zoom);
    const QPoint press = f.at(QPointF(150, 100));
    const double start = f.session.viewport.zoom;
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::NoModifier, press);
    // Switches the tool while the button is still down.
    f.session.selectTool(NavigationTool::hand);
    QCOMPARE(f.session.tool, NavigationTool::hand);
    // Moves 40 view pixels down, which would shift the picture if the hand had taken over the
    // gesture.
    QTest::mouseMove(&f.view, press + QPoint(0, 40));
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::NoModifier, press + QPoint(0, 40));
    QCOMPARE(f.session.viewport.zoom, start * 2);
    const QPointF under = f.session.viewport.documentPoint(press, QSizeF(300, 200));
    // The zoom keeps the point under the press in place. Anchored at the release 40 pixels lower,
    // or with a pan in between, another y would be found here. The point is the document's centre,
    // in the middle of the fitted view, so rounding costs nothing and the tolerance can be tight.
    QVERIFY(std::abs(under.x() - 150) < 1e-6 && std::abs(under.y() - 100) < 1e-6);
    // The next press belongs to the hand: a drag pans, the zoom stays.
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseMove(&f.view, press + QPoint(30, 0));
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::NoModifier, press + QPoint(30, 0));
    QCOMPARE(f.session.viewport.zoom, start * 2);
    // Document x 150 has followed the pointer 30 view pixels to the right.
    QVERIFY(std::abs(f.session.viewport.documentPoint(press + QPoint(30, 0), QSizeF(300, 200)).x() - 150) < 1e-6);
}

void tst_CanvasToolInput::gradientAndShapeDrags()
{
    CanvasToolInputFixture f;
    // Maps its points anew on every call and passes through the middle, so the tool sees a move
    // before the one that ends the drag.
    const auto drag = [&f](QPointF from, QPointF to) {
        QTest::mousePress(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(from));
        QTest::mouseMove(&f.view, f.at((from + to) / 2));
        QTest::mouseMove(&f.view, f.at(to));
        QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(to));
    };
    f.session.selectTool(NavigationTool::gradient);
    drag(QPointF(50, 100), QPointF(250, 100));
    // The release leaves the line open for editing; no undo step exists until Return.
    QVERIFY(f.session.gradientEdit);
    QCOMPARE(f.steps(), 0);
    // A press on the line's end grabs it: the start stays.
    drag(QPointF(250, 100), QPointF(150, 100));
    QVERIFY(std::abs(f.session.gradientEdit->start.x() - 50) < 1);
    QVERIFY(std::abs(f.session.gradientEdit->end.x() - 150) < 1);
    QTest::keyClick(&f.view, Qt::Key_Return);
    // The commit may still be running when the key event returns. This keeps the event loop going
    // until it is done, and the checks of history and pixels below rely on that.
    QTRY_VERIFY(!f.session.isProjectBusy);
    QVERIFY(!f.session.gradientEdit);
    QCOMPARE(f.steps(), 1);
    QCOMPARE(f.session.history.undoEntries().back().title, QStringLiteral("Gradient"));
    // With the line running from x 50 to 150, x 20 lies before its start and x 200 beyond its end,
    // so both show a pure end colour. Had the end stayed at 250, x 200 would be three quarters
    // along the line and still greyish.
    QCOMPARE(f.pixel(20, 100), (Pixel{0, 0, 0, 255}));
    QCOMPARE(f.pixel(200, 100), (Pixel{255, 255, 255, 255}));
    drag(QPointF(50, 100), QPointF(250, 100));
    // Escape drops the second line, so the count stays at the one step already made.
    QTest::keyClick(&f.view, Qt::Key_Escape);
    QVERIFY(!f.session.gradientEdit);
    QCOMPARE(f.steps(), 1);

    f.session.selectTool(NavigationTool::shape);
    // The shape becomes a new layer on top, 100 - 50 = 50 wide and 80 - 50 = 30 high, in one step.
    drag(QPointF(50, 50), QPointF(100, 80));
    QCOMPARE(f.steps(), 2);
    QCOMPARE(f.session.document->layers.back().name, QStringLiteral("Rectangle 1"));
    QCOMPARE(f.session.document->layers.back().image->size(), QSize(50, 30));
}

void tst_CanvasToolInput::levelsLeavesOnlyHandAndZoom_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("armed"); // the Levels eyedropper
    QTest::addColumn<bool>("space");
    // Exactly one of these effects is expected per row; the test checks that the others stay away.
    // The last row has both the eyedropper and Space, and Space wins.
    QTest::addColumn<QString>("outcome"); // "nothing", "pans", "zooms" or "samples"
    QTest::newRow("move") << int(NavigationTool::move) << false << false << "nothing";
    QTest::newRow("brush") << int(NavigationTool::brush) << false << false << "nothing";
    QTest::newRow("marquee") << int(NavigationTool::marquee) << false << false << "nothing";
    QTest::newRow("hand") << int(NavigationTool::hand) << false << false << "pans";
    QTest::newRow("zoom") << int(NavigationTool::zoom) << false << false << "zooms";
    QTest::newRow("move with Space") << int(NavigationTool::move) << false << true << "pans";
    QTest::newRow("eyedropper armed") << int(NavigationTool::move) << true << false << "samples";
    QTest::newRow("eyedropper armed, Space") << int(NavigationTool::brush) << true << true << "pans";
}

void tst_CanvasToolInput::levelsLeavesOnlyHandAndZoom()
{
    QFETCH(int, tool);
    QFETCH(bool, armed);
    QFETCH(bool, space);
    QFETCH(QString, outcome);
    CanvasToolInputFixture f({90, 90, 90, 255});
    f.session.selectTool(NavigationTool(tool));
    f.session.beginLevels();
    QVERIFY(f.session.levels);
    if (armed)
        f.session.setLevelsSampleMode(LevelsSample::black);
    // Taken after Levels is open and the eyedropper armed, so that any difference found later
    // comes from the mouse gesture.
    const LevelsSettings settings = f.session.levels->settings;
    const LayerTransform placement = f.session.document->layers.back().transform;
    const CanvasViewport before = f.session.viewport;
    if (space)
        QTest::keyPress(&f.view, Qt::Key_Space);
    // A click for the zoom tool, a drag of 40 view pixels for the others.
    const QPoint from = f.at(QPointF(150, 100));
    const QPoint to = outcome == QLatin1String("zooms") ? from : from + QPoint(40, 0);
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&f.view, (from + to) / 2);
    QTest::mouseMove(&f.view, to);
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::NoModifier, to);
    // Space is let go after the button, so it is held for the whole drag.
    if (space)
        QTest::keyRelease(&f.view, Qt::Key_Space);

    QVERIFY(f.session.levels);
    // None of the tools that Levels shuts out may have begun work of its own.
    QVERIFY(!f.session.transformEdit && !f.session.brushStroke && !f.session.lassoDraft && !f.session.selection());
    QCOMPARE(f.session.document->layers.back().transform, placement);
    QCOMPARE(f.steps(), 0);
    // A spot just right of the press, where a brush drag would leave paint.
    QCOMPARE(f.pixel(160, 100), (Pixel{90, 90, 90, 255}));
    QCOMPARE(f.session.viewport.zoom, outcome == QLatin1String("zooms") ? before.zoom * 2 : before.zoom);
    // Compares two truths: panX must change in the rows that pan and must stay in the others. It
    // stays for the zoom click as well, because that click is on the document's centre.
    QCOMPARE(f.session.viewport.panX != before.panX, outcome == QLatin1String("pans"));
    QCOMPARE(!(f.session.levels->settings == settings), outcome == QLatin1String("samples"));
    f.session.cancelLevels();
}

void tst_CanvasToolInput::clickSamplesIntoTheOpenPicker()
{
    CanvasToolInputFixture f({40, 120, 200, 255});
    f.session.selectTool(NavigationTool::brush);
    const PaletteColor foreground = f.session.foregroundColor();
    f.session.openColorPicker(false);
    QVERIFY(f.session.colorPicker && f.view.picking());
    // Outlives the panel controller below, which is given a reference to it.
    QWidget anchor;
    ColorPickerPanelController panel(anchor);
    panel.show(*f.session.colorPicker, f.session);
    QVERIFY(panel.panel().isVisible());
    // Showing the panel can take the activation away. The canvas gets it back before the click, so
    // that the later check proves the click itself handed it to the panel.
    f.view.activateWindow();
    f.view.setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&f.view));

    QTest::mouseClick(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(150, 100)));
    // 40, 120 and 200 are 28, 78 and C8 in hexadecimal: the layer's own colour.
    QCOMPARE(f.session.colorPicker->picked(), PaletteColor::fromHex(QStringLiteral("2878C8")).value());
    QVERIFY(f.session.foregroundColor() == foreground); // the picker takes it, not the palette
    QVERIFY(!f.session.brushStroke);
    QCOMPARE(f.steps(), 0);
    QCOMPARE(f.pixel(150, 100), (Pixel{40, 120, 200, 255}));
    // Window activation arrives through the window system, so it is waited for.
    QTRY_VERIFY(QApplication::activeWindow() && QApplication::activeWindow() != &f.view);
    QCOMPARE(QApplication::activeWindow()->objectName(), QStringLiteral("colorPickerPanel"));

    // Applied, the sample is the foreground colour, and the brush paints again.
    f.session.closeColorPicker(true);
    QVERIFY(!f.view.picking());
    QCOMPARE(f.session.foregroundColor(), PaletteColor::fromHex(QStringLiteral("2878C8")).value());
    f.view.activateWindow();
    QTest::mouseClick(&f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(50, 50)));
    QTRY_VERIFY(f.steps() > 0);
    QCOMPARE(f.session.history.undoEntries().back().title, QStringLiteral("Brush Stroke"));
}

QTEST_MAIN(tst_CanvasToolInput)
#include "tst_CanvasToolInput.moc"
