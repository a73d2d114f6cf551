/*
 * Sends made-up key events to a shown canvas and checks whether the canvas accepted them and what
 * they did to the session. A key the canvas does not accept counts as left for the window. Each
 * test builds a fixture of its own, so tools, layers and history start afresh; only the shared
 * shortcut settings outlive a test, and init() empties them first. Several tests use the mouse as
 * well, to start a stroke or to find out whether the temporary hand is held.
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

namespace {

// A 300 x 200 document holding one opaque white layer, active and selected, in a shown canvas
// of 600 x 400 that has the keyboard focus.
struct CanvasKeysFixture
{
    EditorSession session;
    // Declared after the session it refers to, so it is built after it and destroyed before it.
    CanvasView view{session, nullptr};

    CanvasKeysFixture()
    {
        const QImage white = TestSupport::solidImage(300, 200, 255, 255, 255, 255);
        session.insert(ImportedImage(white, PixelAdjust::thumbnail(white), QStringLiteral("Layer 1")), std::nullopt);
        // Drops the undo step of the insert, so that strokesTakeEveryKey can expect an empty
        // history.
        session.history.reset();
        QObject::connect(&session, &EditorSession::changed, &view, [this] { view.synchronizeDisplay(); });
        view.resize(600, 400);
        view.show();
        // A QVERIFY here would only return from the constructor and let the test run on with a
        // hidden canvas; qFatal stops the program.
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("the canvas was not shown");
        QCoreApplication::processEvents();
        session.fit();
        view.setFocus();
        QCoreApplication::processEvents();
    }

    // Sends one key event to the canvas; whether it was accepted.
    bool send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              const QString &text = {}, bool autoRepeat = false)
    {
        // sendEvent delivers before it returns, so the accepted flag can be read straight away.
        QKeyEvent event(type, key, modifiers, text, autoRepeat);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
    {
        return send(QEvent::KeyPress, key, modifiers, text);
    }

    QPoint middle() const { return session.viewport.viewPoint(QPointF(150, 100), QSizeF(300, 200)).toPoint(); }

    // Whether a left press now starts a hand pan (the temporary hand is held).
    bool handHeld()
    {
        // Sends a real click: when the hand is not held, the current tool gets it, so with the
        // brush it can paint. The callers look at no pixels afterwards. The panning state has to
        // be read before the release, while the button is still down.
        QTest::mousePress(&view, Qt::LeftButton, {}, middle());
        const bool panning = view.isPanning();
        QTest::mouseRelease(&view, Qt::LeftButton, {}, middle());
        return panning;
    }
};

QString letter(int key)
{
    // The Qt key codes of A to Z are the codes of the capital letters, so Key_V gives "V" and then
    // "v", the text of a press without Shift.
    return QString(QChar(key)).toLower();
}

} // namespace

class tst_CanvasKeys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void lettersPickTools_data();
    void lettersPickTools();
    void strokesTakeEveryKey();
    void deleteKeys();
    void arrowsNudgeWithTheMoveTool();
    void shiftUPicksTheShapeTool();
    void spaceHoldsTheHand();
    void aReassignedHandKeyEndsAtItsRelease();
    void paletteKeysAndUnusedKeys();
};

// Runs before each test and each data row. A test that saves its own shortcut would otherwise
// leave it behind in the shared settings, and the Q that aReassignedHandKeyEndsAtItsRelease
// assigns would still hold the hand in paletteKeysAndUnusedKeys.
void tst_CanvasKeys::init()
{
    QVERIFY(ShortcutSettings::shared().save({}));
}

void tst_CanvasKeys::lettersPickTools_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("tool");
    QTest::newRow("V") << int(Qt::Key_V) << int(NavigationTool::move);
    QTest::newRow("C") << int(Qt::Key_C) << int(NavigationTool::crop);
    QTest::newRow("B") << int(Qt::Key_B) << int(NavigationTool::brush);
    QTest::newRow("E") << int(Qt::Key_E) << int(NavigationTool::brush);
    QTest::newRow("J") << int(Qt::Key_J) << int(NavigationTool::spotHealing);
    QTest::newRow("S") << int(Qt::Key_S) << int(NavigationTool::cloneStamp);
    QTest::newRow("R") << int(Qt::Key_R) << int(NavigationTool::smear);
    QTest::newRow("G") << int(Qt::Key_G) << int(NavigationTool::gradient);
    QTest::newRow("U") << int(Qt::Key_U) << int(NavigationTool::shape);
    QTest::newRow("T") << int(Qt::Key_T) << int(NavigationTool::type);
    QTest::newRow("I") << int(Qt::Key_I) << int(NavigationTool::eyedropper);
    QTest::newRow("H") << int(Qt::Key_H) << int(NavigationTool::hand);
    QTest::newRow("Z") << int(Qt::Key_Z) << int(NavigationTool::zoom);
}

void tst_CanvasKeys::lettersPickTools()
{
    QFETCH(int, key);
    QFETCH(int, tool);
    CanvasKeysFixture f;
    // No row expects the marquee, so a change of tool can only come from the key.
    f.session.selectTool(NavigationTool::marquee);
    // With Control the letter is the window's.
    QVERIFY(!f.press(key, Qt::ControlModifier, letter(key)));
    QCOMPARE(f.session.tool, NavigationTool::marquee);
    QVERIFY(f.press(key, Qt::NoModifier, letter(key)));
    QCOMPARE(int(f.session.tool), tool);
    // E and B both pick the brush; only the mode tells them apart.
    if (key == Qt::Key_E)
        QCOMPARE(f.session.brushMode, BrushToolMode::Erase);
    if (key == Qt::Key_B)
        QCOMPARE(f.session.brushMode, BrushToolMode::Paint);
}

void tst_CanvasKeys::strokesTakeEveryKey()
{
    CanvasKeysFixture f;
    f.session.selectTool(NavigationTool::brush);
    QTest::mousePress(&f.view, Qt::LeftButton, {}, f.middle());
    QTest::mouseMove(&f.view, f.middle() + QPoint(20, 0));
    QVERIFY(f.session.brushStroke);
    // Outside a stroke V would pick the move tool and Delete would delete the layer. During one
    // they are accepted but do nothing, which the unchanged tool, stroke and layer count show.
    QVERIFY(f.press(Qt::Key_V, Qt::NoModifier, QStringLiteral("v")));
    QVERIFY(f.press(Qt::Key_Return));
    QVERIFY(f.press(Qt::Key_Delete));
    QCOMPARE(f.session.tool, NavigationTool::brush);
    QVERIFY(f.session.brushStroke);
    QCOMPARE(f.session.document->layers.size(), size_t(1));
    // Escape drops the stroke.
    QVERIFY(f.press(Qt::Key_Escape));
    QVERIFY(!f.session.brushStroke);
    // The button is still down after Escape. Its release must not bring the dropped stroke back or
    // record an undo step.
    QTest::mouseRelease(&f.view, Qt::LeftButton, {}, f.middle() + QPoint(20, 0));
    QVERIFY(f.session.history.undoEntries().empty());
}

void tst_CanvasKeys::deleteKeys()
{
    // The three presses share one layer, so the plain Delete, which removes it, has to come last.
    CanvasKeysFixture f;
    // Shift+Delete is used up whether or not content-aware fill can run.
    QVERIFY(f.press(Qt::Key_Delete, Qt::ShiftModifier));
    QCOMPARE(f.session.document->layers.size(), size_t(1));
    // Control+Delete is the window's.
    QVERIFY(!f.press(Qt::Key_Delete, Qt::ControlModifier));
    QCOMPARE(f.session.document->layers.size(), size_t(1));
    // Delete alone deletes the layer (no selection).
    QVERIFY(f.press(Qt::Key_Delete));
    QCOMPARE(f.session.document->layers.size(), size_t(0));
}

void tst_CanvasKeys::arrowsNudgeWithTheMoveTool()
{
    CanvasKeysFixture f;
    f.session.selectTool(NavigationTool::move);
    const double x = f.session.document->layers.front().transform.x;
    const double y = f.session.document->layers.front().transform.y;
    QVERIFY(f.press(Qt::Key_Right));
    QCOMPARE(f.session.document->layers.front().transform.x, x + 1);
    QVERIFY(f.press(Qt::Key_Right, Qt::ShiftModifier));
    // The steps add up: 1 for the plain arrow and 10 with Shift make x + 11. Up lowers y, as y
    // grows downwards.
    QCOMPARE(f.session.document->layers.front().transform.x, x + 11);
    QVERIFY(f.press(Qt::Key_Up, Qt::ShiftModifier));
    QCOMPARE(f.session.document->layers.front().transform.y, y - 10);
    // Control+arrow without a selection goes on to the window; with another tool arrows do too.
    QVERIFY(!f.press(Qt::Key_Right, Qt::ControlModifier));
    f.session.selectTool(NavigationTool::brush);
    QVERIFY(!f.press(Qt::Key_Right));
    // Still x + 11, so neither of the two refused presses moved the layer.
    QCOMPARE(f.session.document->layers.front().transform.x, x + 11);
}

void tst_CanvasKeys::shiftUPicksTheShapeTool()
{
    CanvasKeysFixture f;
    f.session.selectTool(NavigationTool::brush);
    QVERIFY(f.press(Qt::Key_U, Qt::ShiftModifier, QStringLiteral("U")));
    QCOMPARE(f.session.tool, NavigationTool::shape);
    // With the shape tool it is the shape tool's own (it keeps the tool).
    QVERIFY(f.press(Qt::Key_U, Qt::ShiftModifier, QStringLiteral("U")));
    QCOMPARE(f.session.tool, NavigationTool::shape);
}

void tst_CanvasKeys::spaceHoldsTheHand()
{
    CanvasKeysFixture f;
    f.session.selectTool(NavigationTool::brush);
    QVERIFY(!f.handHeld());
    QVERIFY(f.press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
    QVERIFY(f.handHeld());
    QVERIFY(!f.session.brushStroke);
    // Releases delivered by auto-repeat never end it; the real release does.
    f.send(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QVERIFY(f.handHeld());
    f.send(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QVERIFY(!f.handHeld());
}

void tst_CanvasKeys::aReassignedHandKeyEndsAtItsRelease()
{
    CanvasKeysFixture f;
    // Saved while the canvas already exists, so the new key has to work without building the
    // canvas again.
    QVERIFY(ShortcutSettings::shared().save(
        {{QStringLiteral("Canvas & Layers:Temporary Hand tool (hold)"), ShortcutChord(QStringLiteral("q"), 0)}}));
    f.session.selectTool(NavigationTool::brush);
    QVERIFY(f.press(Qt::Key_Q, Qt::NoModifier, QStringLiteral("q")));
    QVERIFY(f.handHeld());
    // Space is no longer the hand's, and its release does not end it.
    f.send(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QVERIFY(f.handHeld());
    f.send(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    QVERIFY(!f.handHeld());
}

void tst_CanvasKeys::paletteKeysAndUnusedKeys()
{
    CanvasKeysFixture f;
    // Neither colour is black, so the swap by X (red to blue) and the reset by D (blue to black)
    // each show in the foreground.
    f.session.setForegroundColor(PaletteColor{1, 0, 0});
    f.session.setBackgroundColor(PaletteColor{0, 0, 1});
    QVERIFY(f.press(Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    QCOMPARE(f.session.paletteColor(false), (PaletteColor{0, 0, 1}));
    QVERIFY(f.press(Qt::Key_D, Qt::NoModifier, QStringLiteral("d")));
    QCOMPARE(f.session.paletteColor(false), (PaletteColor{0, 0, 0}));
    QVERIFY(!f.press(Qt::Key_F5));
    // Q is free only because init() removed the assignment of the test before.
    QVERIFY(!f.press(Qt::Key_Q, Qt::NoModifier, QStringLiteral("q")));
}

// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(tst_CanvasKeys)
#include "tst_CanvasKeys.moc"
