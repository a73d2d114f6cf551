/*
 * Drives the canvas with synthetic mouse and key events while a painting tool is chosen, and
 * checks what reaches the session. Each test builds its own fixture, turns document points into
 * view positions with at(), and then reads the result from the session: the live stroke, the
 * layer's pixels, the undo entries, the brush settings or the clone source. The undo history is
 * emptied during setup, so steps() counts just what the test itself did. The fixture fits the view
 * only after the window is exposed, because positions depend on the size the canvas was given.
 */
#include "canvas/widgets/CanvasView.h"
#include "session/EditorSession.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/ImportedImage.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using TestSupport::Pixel;

namespace {

// A 300 x 200 document holding one opaque white layer, active and selected, with the brush tool,
// in a shown canvas of 600 x 400 whose view fits the document.
struct CanvasBrushFixture
{
    QWidget window;
    EditorSession session;
    CanvasView *view = nullptr;
    QLineEdit *field = nullptr;
    QPushButton *button = nullptr;

    CanvasBrushFixture()
    {
        auto *layout = new QVBoxLayout(&window);
        // The canvas, the field and the button are children of the window, which deletes them; the
        // pointers here do not own them.
        view = new CanvasView(session, &window);
        field = new QLineEdit(&window);
        button = new QPushButton(QStringLiteral("Panel"), &window);
        layout->addWidget(view);
        layout->addWidget(field);
        layout->addWidget(button);
        const QImage white = TestSupport::solidImage(300, 200, 255, 255, 255, 255);
        session.insert(ImportedImage(white, PixelAdjust::thumbnail(white), QStringLiteral("Layer 1")), std::nullopt);
        // Drops the entry left by inserting the layer, so that the tests count undo steps from
        // zero.
        session.history.reset();
        session.selectTool(NavigationTool::brush);
        QObject::connect(&session, &EditorSession::changed, view, [this] { view->synchronizeDisplay(); });
        view->setMinimumSize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        // Comes after the window is exposed and pending events are handled, so the fit works with
        // the laid-out size of the canvas rather than an earlier one.
        session.fit();
        view->setFocus();
        QCoreApplication::processEvents();
    }

    // Rounds to a whole view pixel, so the point the canvas works back from it can differ from
    // documentPoint by a fraction of a document pixel.
    QPoint at(QPointF documentPoint) const
    {
        return session.viewport.viewPoint(documentPoint, QSizeF(300, 200)).toPoint();
    }

    // Reads the layer's stored image, not the screen. The layer is as large as the document, so x
    // and y are document coordinates as well.
    Pixel pixel(int x, int y) const
    {
        return TestSupport::pixelAt(session.document->layers.back().image->image(), x, y);
    }

    int steps() const { return int(session.history.undoEntries().size()); }
};

// sendEvent delivers before it returns, so the effect can be checked on the next line, and it
// leaves ownership of the event on the stack here. Just the press is sent, with no release.
void key(QWidget *target, Qt::Key code, const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    QApplication::sendEvent(target, &press);
}

} // namespace

class tst_CanvasBrush : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dragPaintsOneStep();
    void escapeDropsTheStroke();
    void shiftPressDrawsALineFromTheLastStroke();
    void bracketAndDigitKeys_data();
    void bracketAndDigitKeys();
    void cloneWithoutSourceIsANotice();
    void altTapKeepsTheCloneSource();
};

void tst_CanvasBrush::dragPaintsOneStep()
{
    CanvasBrushFixture f;
    QTest::mousePress(f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(150, 100)));
    // The stroke exists from the press on, before any move, and is gone once the release has
    // turned it into one undo step.
    QVERIFY(f.session.brushStroke);
    QTest::mouseMove(f.view, f.at(QPointF(175, 100)));
    QTest::mouseRelease(f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(200, 100)));
    QVERIFY(!f.session.brushStroke);
    QCOMPARE(f.steps(), 1);
    QCOMPARE(f.session.history.undoEntries().back().title, QStringLiteral("Brush Stroke"));
    QCOMPARE(f.pixel(175, 100), (Pixel{0, 0, 0, 255}));
    // 60 pixels below the line, well outside a brush that starts at size 40.
    QCOMPARE(f.pixel(175, 160), (Pixel{255, 255, 255, 255}));
    f.session.undo();
    QCOMPARE(f.pixel(175, 100), (Pixel{255, 255, 255, 255}));
}

void tst_CanvasBrush::escapeDropsTheStroke()
{
    CanvasBrushFixture f;
    QTest::mousePress(f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(150, 100)));
    QTest::mouseMove(f.view, f.at(QPointF(200, 100)));
    key(f.view, Qt::Key_Escape, QString());
    QVERIFY(!f.session.brushStroke);
    // The button is still down when Escape ends the stroke, so a release follows in real use too;
    // it must neither commit the dropped stroke nor add a step.
    QTest::mouseRelease(f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(200, 100)));
    QCOMPARE(f.steps(), 0);
    QCOMPARE(f.pixel(175, 100), (Pixel{255, 255, 255, 255}));
}

void tst_CanvasBrush::shiftPressDrawsALineFromTheLastStroke()
{
    CanvasBrushFixture f;
    // A small brush keeps the line thin, so the pixel 20 below it can show that nothing but the
    // line was painted.
    f.session.brushSettings.size = 10;
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(50, 50)));
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::ShiftModifier, f.at(QPointF(250, 50)));
    // The point halfway is 100 pixels from both clicks, so two separate dabs of size 10 could not
    // have blackened it.
    QCOMPARE(f.steps(), 2);
    // The second step joins the two clicks.
    QCOMPARE(f.pixel(150, 50), (Pixel{0, 0, 0, 255}));
    QCOMPARE(f.pixel(150, 70), (Pixel{255, 255, 255, 255}));
}

// The settings start at size 40, hardness 1 and opacity 1, which is what the rows without effect
// expect. "]" takes the size from 40 to 48, "{" lowers the hardness from 1 to 0.75, and "5" sets
// the opacity to 0.5. With a panel widget focused the brackets still work but the digit does not.
void tst_CanvasBrush::bracketAndDigitKeys_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("focus"); // 0 canvas, 1 text field, 2 another widget
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("hardness");
    QTest::addColumn<double>("opacity");
    // Keys typed: "]", "{", "5".
    QTest::newRow("brush, canvas focused") << int(NavigationTool::brush) << 0 << 48.0 << 0.75 << 0.5;
    QTest::newRow("brush, text field focused") << int(NavigationTool::brush) << 1 << 40.0 << 1.0 << 1.0;
    QTest::newRow("brush, panel focused: no digits") << int(NavigationTool::brush) << 2 << 48.0 << 0.75 << 1.0;
    QTest::newRow("hand tool") << int(NavigationTool::hand) << 0 << 40.0 << 1.0 << 1.0;
}

void tst_CanvasBrush::bracketAndDigitKeys()
{
    QFETCH(int, tool);
    QFETCH(int, focus);
    QFETCH(double, size);
    QFETCH(double, hardness);
    QFETCH(double, opacity);
    CanvasBrushFixture f;
    f.session.selectTool(NavigationTool(tool));
    // The order has to match the numbers in the focus column.
    QWidget *const targets[] = {f.view, f.field, f.button};
    QWidget *target = targets[focus];
    target->setFocus();
    QCoreApplication::processEvents();
    // Focus may arrive late, and the outcome depends on which widget has it, so the keys wait
    // until the target is the focus widget.
    QTRY_COMPARE(QApplication::focusWidget(), target);
    key(target, Qt::Key_BracketRight, QStringLiteral("]"));
    key(target, Qt::Key_BraceLeft, QStringLiteral("{"), Qt::ShiftModifier);
    key(target, Qt::Key_5, QStringLiteral("5"));
    QCOMPARE(f.session.brushSettings.size, size);
    QCOMPARE(f.session.brushSettings.hardness, hardness);
    QCOMPARE(f.session.brushSettings.opacity, opacity);
}

// The refusal of a clone press without a source shows in the view's message line (a status tip
// sent up from the canvas), not as an alert; Alt and a press set the source and take it away.
void tst_CanvasBrush::cloneWithoutSourceIsANotice()
{
    CanvasBrushFixture f;
    // Watches the window rather than the canvas, since status tips travel up through the parents.
    // It returns false so that events go on to the window as usual. Declared after the fixture, it
    // is destroyed first, and Qt drops a destroyed filter by itself.
    struct Tips : QObject
    {
        QStringList seen;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::StatusTip)
                seen << static_cast<QStatusTipEvent *>(event)->tip();
            return false;
        }
    } tips;
    f.window.installEventFilter(&tips);
    f.session.selectTool(NavigationTool::cloneStamp);
    QTest::mousePress(f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(150, 100)));
    QTest::mouseRelease(f.view, Qt::LeftButton, Qt::NoModifier, f.at(QPointF(150, 100)));
    QVERIFY(!f.session.brushError);
    QVERIFY(!f.session.brushStroke);
    QCOMPARE(f.steps(), 0);
    // Comparing the whole list also proves that the press and its release gave one notice between
    // them, not two.
    QCOMPARE(tips.seen, QStringList{QStringLiteral("Alt-click where Clone Stamp should copy from first.")});

    QTest::mousePress(f.view, Qt::LeftButton, Qt::AltModifier, f.at(QPointF(40, 30)));
    QTest::mouseRelease(f.view, Qt::LeftButton, Qt::AltModifier, f.at(QPointF(40, 30)));
    QVERIFY(f.session.cloneSource);
    // The Alt-click sends exactly one more tip.
    QCOMPARE(tips.seen.size(), 2);
    QCOMPARE(tips.seen.back(), QString());
}

// Only an Alt-click moves the clone source: Alt pressed and let go over the canvas, with no
// click between (on the way to the menu bar, or a click the window manager kept), leaves it.
void tst_CanvasBrush::altTapKeepsTheCloneSource()
{
    CanvasBrushFixture f;
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.session.selectTool(NavigationTool::cloneStamp);
    f.session.setCloneSource(QPointF(40, 30));
    const QPoint over = f.at(QPointF(200, 150));
    QCursor::setPos(f.view->mapToGlobal(over));
    QTest::mouseMove(f.view, over);
    // The second tap starts from whatever state the first one left behind, so a source that
    // changed only on every other tap would be caught as well.
    for (int tap = 0; tap < 2; ++tap) {
        QTest::keyPress(f.view, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(f.view, Qt::Key_Alt, Qt::NoModifier);
        QCoreApplication::processEvents();
    }
    QCOMPARE(f.session.cloneSource, std::optional(QPointF(40, 30)));

    QTest::keyPress(f.view, Qt::Key_Alt, Qt::AltModifier);
    QTest::mousePress(f.view, Qt::LeftButton, Qt::AltModifier, over);
    QTest::mouseRelease(f.view, Qt::LeftButton, Qt::AltModifier, over);
    QTest::keyRelease(f.view, Qt::Key_Alt, Qt::NoModifier);
    QVERIFY(f.session.cloneSource);
    // Compared after rounding, because the click was placed on a whole view pixel and may map back
    // to slightly beside (200, 150).
    QCOMPARE(f.session.cloneSource->toPoint(), QPoint(200, 150));
    // Choosing a source is not an edit and leaves no undo step.
    QCOMPARE(f.steps(), 0);
}

QTEST_MAIN(tst_CanvasBrush)
#include "tst_CanvasBrush.moc"
