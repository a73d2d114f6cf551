/*
 * Checks which cursor the canvas shows for a tool, the held modifier keys and the place under the
 * pointer, along with a few keys the canvas handles itself. Cursors drawn by CanvasView are
 * compared as images with a fresh one made for the same pixel ratio, and standard Qt cursors by
 * their shape. The fixture activates and focuses the canvas, then sends it events directly, so
 * each one carries exactly the modifiers and the repeat flag a test needs. It chooses no tool, and
 * the move tool test relies on the one the session starts with.
 */
#include "canvas/widgets/CanvasView.h"
#include "commands/ShortcutSettings.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/ImportedImage.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QtTest>

#include <map>

namespace {

// A 300 x 200 document with one layer in a shown, focused canvas of 600 x 400.
struct CanvasCursorsFixture
{
    // Has to outlive the view, which takes it by reference; members are destroyed in reverse
    // order.
    EditorSession session;
    CanvasView view{session, nullptr};

    CanvasCursorsFixture()
    {
        const QImage white = TestSupport::solidImage(300, 200, 255, 255, 255, 255);
        session.insert(ImportedImage(white, PixelAdjust::thumbnail(white), QStringLiteral("Layer 1")), std::nullopt);
        // Forgets the insertion of the layer, so the tests start with an empty undo history.
        session.history.reset();
        QObject::connect(&session, &EditorSession::changed, &view, [this] { view.synchronizeDisplay(); });
        view.resize(600, 400);
        view.show();
        view.activateWindow();
        // The canvas can take keyboard focus only in an active window, so the focus is set after
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.setFocus();
        QCoreApplication::processEvents();
    }

    // A key event sent to the canvas, as the application delivers it (through its filters).
    void send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString &text = {},
              bool autoRepeat = false)
    {
        QKeyEvent event(type, key, modifiers, text, autoRepeat);
        QApplication::sendEvent(&view, &event);
    }

    // Useful for drawn cursors only. A standard shape has no pixmap and gives a null image, and
    // two null images compare equal, so those cursors are checked through shape() instead.
    QImage cursorImage() const { return view.cursor().pixmap().toImage(); }
};

} // namespace

class tst_CanvasCursors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cursorsKeepTheirLogicalSizeAndHotSpot_data();
    void cursorsKeepTheirLogicalSizeAndHotSpot();
    void altAloneTurnsTheZoomCursorToZoomOut();
    void autoRepeatedShiftIsIgnored();
    void shiftEqualsCyclesTheBlendMode();
    void controlPlusZoomsInUnlessZoomInMoved();
    void moveToolShowsWhatAPressWouldDo();
    void pickingAndSelectionMovesShowTheirCursors_data();
    void pickingAndSelectionMovesShowTheirCursors();
};

// The pixel size is the logical size times the ratio: the selection cursor measures 44 x 36, and
// 44 x 1.5 = 66, 36 x 1.5 = 54. Hot spots stay in logical units and are not scaled: the duplicate
// cursor at ratio 1.5 and the copying one at ratio 1 both have (4, 3), though one is 42 x 48
// pixels and the other 28 x 32.
void tst_CanvasCursors::cursorsKeepTheirLogicalSizeAndHotSpot_data()
{
    QTest::addColumn<QCursor>("cursor");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<QPoint>("hotSpot");
    const double r = 1.5;
    QTest::newRow("selection") << CanvasView::selectionCursor(SelectionIcon::ellipticalMarquee, SelectionMode::Add, r)
                               << QSize(66, 54) << QPoint(8, 8);
    QTest::newRow("eyedropper") << CanvasView::eyedropperCursor(r) << QSize(36, 36) << QPoint(5, 19);
    QTest::newRow("wand") << CanvasView::wandCursor(SelectionMode::Subtract, r) << QSize(51, 51) << QPoint(7, 7);
    QTest::newRow("move") << CanvasView::moveCursor(r) << QSize(54, 54) << QPoint(4, 3);
    QTest::newRow("duplicate") << CanvasView::duplicateCursor(r) << QSize(42, 48) << QPoint(4, 3);
    QTest::newRow("load selection") << CanvasView::loadSelectionCursor(r) << QSize(42, 48) << QPoint(11, 2);
    QTest::newRow("rotation") << CanvasView::rotationCursor(r) << QSize(36, 36) << QPoint(12, 12);
    QTest::newRow("pixels, copying") << CanvasView::pixelDragCursor(true, 1) << QSize(28, 32) << QPoint(4, 3);
    QTest::newRow("pixels, moving") << CanvasView::pixelDragCursor(false, 1) << QSize(36, 36) << QPoint(4, 3);
}

void tst_CanvasCursors::cursorsKeepTheirLogicalSizeAndHotSpot()
{
    QFETCH(QCursor, cursor);
    QFETCH(QSize, pixels);
    QFETCH(QPoint, hotSpot);
    QCOMPARE(cursor.pixmap().size(), pixels);
    QCOMPARE(cursor.hotSpot(), hotSpot);
    // Drawn: something opaque (the black) and the transparent ground.
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Both loops stop at the first opaque black pixel, since one is enough to show that the cursor
    // was painted.
    bool black = false;
    for (int y = 0; y < image.height() && !black; ++y)
        for (int x = 0; x < image.width() && !black; ++x)
            black = image.pixel(x, y) == qRgba(0, 0, 0, 255);
    QVERIFY(black);
    // The top right pixel stands for the ground; if the pixmap were not cleared before painting,
    // it would not be transparent here.
    QCOMPARE(qAlpha(image.pixel(image.width() - 1, 0)), 0);
}

void tst_CanvasCursors::altAloneTurnsTheZoomCursorToZoomOut()
{
    CanvasCursorsFixture f;
    f.session.selectTool(NavigationTool::zoom);
    const QImage zoomIn = f.cursorImage();
    // No mouse event comes between the key and the check, so the canvas must refresh its cursor on
    // the key press itself.
    f.send(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QCOMPARE(f.view.heldModifiers(), Qt::KeyboardModifiers(Qt::AltModifier));
    QVERIFY(f.cursorImage() != zoomIn);
    // The release already carries no modifier, since the key it reports is the one being let go.
    // The cursor must return to exactly the first image.
    f.send(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCOMPARE(f.cursorImage(), zoomIn);
}

// Takes the four cases in turn: a repeated press does not set the modifier, a real one does, a
// repeated release does not clear it, and a real one does. Held modifiers therefore change only on
// the first press and the final release.
void tst_CanvasCursors::autoRepeatedShiftIsIgnored()
{
    CanvasCursorsFixture f;
    f.send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, {}, true);
    QCOMPARE(f.view.heldModifiers(), Qt::KeyboardModifiers());
    f.send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QCOMPARE(f.view.heldModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier));
    f.send(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier, {}, true);
    QCOMPARE(f.view.heldModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier));
    f.send(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QCOMPARE(f.view.heldModifiers(), Qt::KeyboardModifiers());
}

void tst_CanvasCursors::shiftEqualsCyclesTheBlendMode()
{
    CanvasCursorsFixture f;
    // Reads the document afresh on each call, so the value is never one remembered from before a
    // key.
    const auto mode = [&f] { return f.session.document->layers.back().blendMode; };
    QCOMPARE(mode(), LayerBlendMode::normal);
    // With Ctrl held as well, the same key must leave the blend mode alone.
    f.send(QEvent::KeyPress, Qt::Key_Equal, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("="));
    QCOMPARE(mode(), LayerBlendMode::normal);
    f.send(QEvent::KeyPress, Qt::Key_Plus, Qt::ShiftModifier, QStringLiteral("+"));
    QVERIFY(mode() != LayerBlendMode::normal);
    // One step back undoes the one step forward, so the two keys walk the same list in opposite
    // directions.
    f.send(QEvent::KeyPress, Qt::Key_Underscore, Qt::ShiftModifier, QStringLiteral("_"));
    QCOMPARE(mode(), LayerBlendMode::normal);
}

void tst_CanvasCursors::controlPlusZoomsInUnlessZoomInMoved()
{
    CanvasCursorsFixture f;
    f.session.zoom(1, std::nullopt);
    // There is no menu in this test, so the canvas itself has to answer the key: one step takes
    // the zoom from 1 to 1.25.
    f.send(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier, QStringLiteral("+"));
    QCOMPARE(f.session.viewport.zoom, 1.25);
    ShortcutSettings::Overrides moved;
    // Gives Zoom In another chord. Ctrl and plus then no longer belong to it, and the canvas must
    // stop zooming on them.
    moved.insert(QStringLiteral("Menus:Zoom In"), ShortcutChord(QStringLiteral("9"), ShortcutChord::ctrl));
    QVERIFY(ShortcutSettings::shared().save(moved));
    f.send(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier, QStringLiteral("+"));
    QCOMPARE(f.session.viewport.zoom, 1.25);
    // The settings object is shared by the whole process, so the override is taken out again for
    // the tests that follow.
    QVERIFY(ShortcutSettings::shared().save({}));
}

void tst_CanvasCursors::moveToolShowsWhatAPressWouldDo()
{
    CanvasCursorsFixture f;
    // At zoom 1 a document pixel is a view pixel, so the points below land where they are meant
    // to.
    f.session.zoom(1, std::nullopt);
    const auto at = [&f](QPointF p) { return f.session.viewport.viewPoint(p, QSizeF(300, 200)).toPoint(); };
    // The expected cursors have to be made for the view's own ratio, or their images would differ
    // in size.
    const double ratio = f.view.fractionalRatio();
    // Builds the move by hand so that it carries the modifiers with no button down, which makes it
    // a hover and not a drag.
    const auto hover = [&f](QPoint point, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent move(QEvent::MouseMove, point, f.view.mapToGlobal(point), Qt::NoButton, Qt::NoButton, modifiers);
        QApplication::sendEvent(&f.view, &move);
    };
    hover(at(QPointF(150, 100)));
    QCOMPARE(f.cursorImage(), CanvasView::moveCursor(ratio).pixmap().toImage());
    hover(at(QPointF(150, 100)), Qt::AltModifier);
    QCOMPARE(f.cursorImage(), CanvasView::duplicateCursor(ratio).pixmap().toImage());
    hover(at(QPointF(300, 100))); // the right edge's handle
    QCOMPARE(f.view.cursor().shape(), Qt::SizeHorCursor);
    // Over the same handle, Ctrl turns the resize into a distortion, and the cursor changes
    // without the pointer having moved.
    hover(at(QPointF(300, 100)), Qt::ControlModifier);
    QCOMPARE(f.cursorImage(), CanvasView::distortCursor(ratio).pixmap().toImage());
    // The knob stands 28 view pixels above the middle of the top edge, so the offset is taken off
    // after mapping to the view.
    hover(at(QPointF(150, 0)) - QPoint(0, 28)); // the knob
    QCOMPARE(f.cursorImage(), CanvasView::rotationCursor(ratio).pixmap().toImage());
    // Off the layer a press still moves the active one; without an active layer it moves none.
    hover(QPoint(2, 2));
    QCOMPARE(f.cursorImage(), CanvasView::moveCursor(ratio).pixmap().toImage());
    // With no active layer there is nothing for a press to move, so the same point now shows the
    // plain arrow.
    f.session.selectLayer(std::nullopt);
    hover(QPoint(2, 2));
    QCOMPARE(f.view.cursor().shape(), Qt::ArrowCursor);
}

// Both columns are words that the test interprets: the state says what to set up, with " Alt" at
// its end when the key is held, and the cursor names the expected one.
void tst_CanvasCursors::pickingAndSelectionMovesShowTheirCursors_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("cursor");
    QTest::newRow("eyedropper tool") << "eyedropper" << "eyedropper";
    QTest::newRow("Alt with the brush") << "brush Alt" << "eyedropper";
    QTest::newRow("Alt with the clone stamp") << "clone Alt" << "cross";
    QTest::newRow("open colour picker") << "picker" << "eyedropper";
    QTest::newRow("hue targeting") << "targeting" << "sideways";
    QTest::newRow("moving the outline") << "outline" << "outline";
    QTest::newRow("moving the pixels") << "pixels" << "pixels";
    QTest::newRow("duplicating the pixels") << "pixels Alt" << "duplicate";
}

void tst_CanvasCursors::pickingAndSelectionMovesShowTheirCursors()
{
    QFETCH(QString, state);
    QFETCH(QString, cursor);
    CanvasCursorsFixture f;
    f.session.zoom(1, std::nullopt);
    const double ratio = f.view.fractionalRatio();
    // The centre of the 50 x 50 square selected further down, so that a press there falls inside
    // the selection.
    const QPoint inside = f.session.viewport.viewPoint(QPointF(125, 75), QSizeF(300, 200)).toPoint();
    const bool alt = state.endsWith(QLatin1String(" Alt"));
    if (state.startsWith(QLatin1String("eyedropper")))
        f.session.selectTool(NavigationTool::eyedropper);
    else if (state.startsWith(QLatin1String("brush")))
        f.session.selectTool(NavigationTool::brush);
    else if (state.startsWith(QLatin1String("clone")))
        f.session.selectTool(NavigationTool::cloneStamp);
    // The colour picker and hue targeting are checked with the tool the session starts with, as no
    // branch above has chosen another.
    if (state == QLatin1String("picker"))
        f.session.openColorPicker(false);
    if (state == QLatin1String("targeting")) {
        f.session.beginHueSaturation();
        // Stops here if the adjustment did not open, since targeting is a state of that edit.
        QVERIFY(f.session.hueSaturationEdit);
        f.session.setHueTargeting(true);
    }
    if (state == QLatin1String("outline") || state.startsWith(QLatin1String("pixels"))) {
        f.session.selectTool(NavigationTool::marquee);
        QPainterPath square;
        square.addRect(QRectF(100, 50, 50, 50));
        f.session.applySelection(square, SelectionMode::New, QStringLiteral("Marquee"));
        Qt::KeyboardModifiers held;
        // Without Ctrl a press inside the selection moves its outline; with Ctrl it moves the
        // selected pixels, and with Alt added it duplicates them.
        held.setFlag(Qt::ControlModifier, state != QLatin1String("outline"));
        held.setFlag(Qt::AltModifier, alt);
        // The button is not released, because these cursors belong to a move in progress.
        QTest::mousePress(&f.view, Qt::LeftButton, held, inside);
    } else if (alt) {
        // The remaining Alt rows need just the held key, with no button pressed.
        f.send(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    }
    // Refreshes the canvas once more before its cursor is read, so the check does not hang on
    // whether each call above did so.
    f.view.synchronizeDisplay();
    // The two standard shapes are missing here on purpose, as they have no pixmap to compare. at()
    // throws for a name not listed, so a mistyped row fails instead of passing.
    const std::map<QString, QCursor> cursors{
        {QStringLiteral("eyedropper"), CanvasView::eyedropperCursor(ratio)},
        {QStringLiteral("outline"), CanvasView::moveSelectionCursor(ratio)},
        {QStringLiteral("pixels"), CanvasView::movePixelsCursor(ratio)},
        {QStringLiteral("duplicate"), CanvasView::duplicateCursor(ratio)},
    };
    if (cursor == QLatin1String("cross"))
        QCOMPARE(f.view.cursor().shape(), Qt::CrossCursor);
    else if (cursor == QLatin1String("sideways"))
        QCOMPARE(f.view.cursor().shape(), Qt::SizeHorCursor);
    else
        QCOMPARE(f.cursorImage(), cursors.at(cursor).pixmap().toImage());
}

QTEST_MAIN(tst_CanvasCursors)
#include "tst_CanvasCursors.moc"
