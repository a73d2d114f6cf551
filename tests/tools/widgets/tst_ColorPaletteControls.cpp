/*
 * Checks the foreground and background swatches, their swap and default buttons, and the picker
 * panel by running them inside a whole ContentView on a real EditorSession. Nearly every test
 * builds its own fixture, changes the session or clicks a widget, then reads the result from the
 * other side: session colours, grabbed pixels or the panel's window. The open picker is session
 * state, and the panel is expected to appear, retitle itself and vanish as that state changes.
 * While a layer mask is the target, the swatches stand for the mask paint instead, and a click
 * asks for white or black in a small popup.
 */
#include "tools/widgets/ColorPaletteControls.h"

#include "app/widgets/ContentView.h"
#include "session/EditorSession.h"
#include "support/TestSupport.h"
#include "tools/widgets/SwatchButton.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

namespace {

// A session with one pixel layer that has a mask, active.
void openMaskedLayer(EditorSession &session)
{
    const QImage image = TestSupport::solidImage(10, 10, 5, 6, 7, 255);
    ImageLayer layer(ImportedImage(image, image, QStringLiteral("A")), QPointF(0, 0));
    const QImage grey = TestSupport::solidGrey(10, 10, 255);
    layer.mask = LayerMask(ImportedImage(grey, grey, QStringLiteral("Layer Mask")), true, std::nullopt, true);
    CanvasDocument document(100, 100);
    document.layers = {layer};
    session.document = document;
    // The document goes into the session first, so the id names a layer the session already holds.
    session.setActiveLayerID(document.layers[0].id);
    session.selectedLayerIDs = {document.layers[0].id};
}

// The visible panel window of the colour picker, or null.
QWidget *pickerPanel()
{
    // The panel is a window of its own, so the search runs over the top-level widgets. A hidden
    // panel counts as none, which lets a test check that it closed whether the widget was
    // destroyed or only hidden.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("colorPickerPanel") && top->isVisible())
            return top;
    }
    return nullptr;
}

// Renders the widget off screen and reads its middle pixel, clear of any ring or outline at the
// edge. A 24 by 24 swatch is read at (12, 12). This works in tests that never show the view.
QColor shown(QWidget *swatch)
{
    return swatch->grab().toImage().pixelColor(swatch->width() / 2, swatch->height() / 2);
}

struct ColorPaletteControlsFixture
{
    // Declared before the view, which is built on it: members are destroyed in reverse order, so
    // the session outlives the view.
    EditorSession session;
    ContentView view{session, nullptr, nullptr};
    QWidget *palette = nullptr;
    QAbstractButton *foreground = nullptr;
    QAbstractButton *background = nullptr;

    ColorPaletteControlsFixture()
    {
        palette = view.findChild<ColorPaletteControls *>();
        // Found by object name and owned by the view. A name that matches nothing leaves null
        // here.
        foreground = view.findChild<QAbstractButton *>(QStringLiteral("foregroundSwatch"));
        background = view.findChild<QAbstractButton *>(QStringLiteral("backgroundSwatch"));
    }
};

} // namespace

// Qt Test runs the slots in the order declared, with init() before each one and before each data
// row. A slot ending in _data fills the table for the slot it is named after.
class tst_ColorPaletteControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void geometryAndTips();
    void disabledWhileBusyOrPainting();
    void swapAndDefault();
    void foregroundClickShowsThePanel();
    void panelFollowsEveryPicker();
    void maskTargetShowsMaskPaintAndAsks_data();
    void maskTargetShowsMaskPaintAndAsks();
    void targetingTheMaskCancelsThePicker();
    void swatchRingAndOutline();
};

void tst_ColorPaletteControls::init()
{
    // Stored settings outlast a test, so they are emptied first to keep one test from shaping the
    // next.
    QSettings().clear();
}

void tst_ColorPaletteControls::geometryAndTips()
{
    ColorPaletteControlsFixture f;
    // A failed QVERIFY returns from the test, so the lines below never follow a null pointer.
    QVERIFY(f.palette && f.foreground && f.background);
    QCOMPARE(f.palette->size(), QSize(42, 42));
    QCOMPARE(f.foreground->geometry(), QRect(3, 3, 24, 24));
    QCOMPARE(f.background->geometry(), QRect(15, 15, 24, 24));
    // The swatches overlap: the foreground spans 3 to 26 on both axes and the background 15 to 38.
    // The point (16, 16) is inside both, so finding the foreground there proves it lies on top,
    // while (30, 30) is in the background alone.
    QCOMPARE(f.palette->childAt(16, 16), f.foreground);
    QCOMPARE(f.palette->childAt(30, 30), f.background);
    QCOMPARE(f.foreground->toolTip(), QStringLiteral("Foreground color"));
    QCOMPARE(f.background->toolTip(), QStringLiteral("Background color"));
    QCOMPARE(f.view.findChild<QWidget *>(QStringLiteral("swapColors"))->toolTip(),
             QStringLiteral("Swap foreground and background (X)"));
    QCOMPARE(f.view.findChild<QWidget *>(QStringLiteral("defaultColors"))->toolTip(),
             QStringLiteral("Default colors (D)"));
    // The two small buttons sit in the corners the swatches leave free, top right and bottom left,
    // and reach the edge of the 42 by 42 palette.
    QCOMPARE(f.view.findChild<QWidget *>(QStringLiteral("swapColors"))->geometry(), QRect(30, 0, 12, 12));
    QCOMPARE(f.view.findChild<QWidget *>(QStringLiteral("defaultColors"))->geometry(), QRect(2, 30, 12, 12));
}

void tst_ColorPaletteControls::disabledWhileBusyOrPainting()
{
    ColorPaletteControlsFixture f;
    QVERIFY(f.palette->isEnabled());
    // No event loop runs between the setter and the check, so the palette has to follow within the
    // call.
    f.session.setIsProjectBusy(true);
    QVERIFY(!f.palette->isEnabled());
    f.session.setIsProjectBusy(false);
    QVERIFY(f.palette->isEnabled());
}

void tst_ColorPaletteControls::swapAndDefault()
{
    ColorPaletteControlsFixture f;
    f.session.setForegroundColor(PaletteColor{1, 0, 0});
    QCOMPARE(shown(f.foreground), QColor(255, 0, 0));
    f.view.findChild<QAbstractButton *>(QStringLiteral("swapColors"))->click();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. White arrives here from the background the session started with.
    QCOMPARE(f.session.foregroundColor(), (PaletteColor{1, 1, 1}));
    QCOMPARE(f.session.backgroundColor, (PaletteColor{1, 0, 0}));
    QCOMPARE(shown(f.background), QColor(255, 0, 0));
    // Starts from white over red, so both colours have to change to reach black over white.
    f.view.findChild<QAbstractButton *>(QStringLiteral("defaultColors"))->click();
    QCOMPARE(f.session.foregroundColor(), (PaletteColor{0, 0, 0}));
    QCOMPARE(f.session.backgroundColor, (PaletteColor{1, 1, 1}));
}

void tst_ColorPaletteControls::foregroundClickShowsThePanel()
{
    ColorPaletteControlsFixture f;
    f.view.show();
    QWidget *hit = f.palette->childAt(16, 16);
    // Goes through childAt and a real mouse click, so stacking order counts too. The point is
    // mapped into the hit widget: with the foreground at (3, 3), palette (16, 16) becomes (13,
    // 13).
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(f.palette, QPoint(16, 16)));
    QVERIFY(f.session.colorPicker);
    QVERIFY(!f.session.colorPicker->target.background);
    QWidget *panel = pickerPanel();
    QVERIFY(panel);
    QCOMPARE(panel->windowTitle(), QStringLiteral("Color Picker (Foreground Color)"));
    // Choosing in the panel and OK sets the foreground and hides the panel.
    f.session.setColorPickerHSB(PickerHSB(0, 1, 1));
    // Picking alone leaves the foreground black; only OK writes the red of hue 0 at full
    // saturation and brightness.
    QCOMPARE(f.session.foregroundColor(), (PaletteColor{0, 0, 0}));
    panel->findChild<QPushButton *>(QStringLiteral("pickerOK"))->click();
    QCOMPARE(f.session.foregroundColor(), (PaletteColor{1, 0, 0}));
    QVERIFY(!pickerPanel());
    QCOMPARE(shown(f.foreground), QColor(255, 0, 0));
}

void tst_ColorPaletteControls::panelFollowsEveryPicker()
{
    ColorPaletteControlsFixture f;
    f.view.show();
    // Opened through the session with no swatch clicked, which shows the panel follows the session
    // and not its own buttons.
    f.session.openDialogColorPicker(QStringLiteral("Extension Color"), PaletteColor{}, [](const PaletteColor &) {});
    QWidget *panel = pickerPanel();
    QVERIFY(panel);
    QCOMPARE(panel->windowTitle(), QStringLiteral("Color Picker (Extension Color)"));
    f.session.closeColorPicker(true);
    QVERIFY(!pickerPanel());
    f.session.openColorPicker(true);
    QVERIFY(pickerPanel());
    // Looked up anew for each picker, so the test doesn't depend on the panel being the same
    // widget each time.
    QCOMPARE(pickerPanel()->windowTitle(), QStringLiteral("Color Picker (Background Color)"));
    // Closing the panel's window cancels.
    pickerPanel()->close();
    QVERIFY(!f.session.colorPicker);
    QCOMPARE(f.session.backgroundColor, (PaletteColor{1, 1, 1}));
}

void tst_ColorPaletteControls::maskTargetShowsMaskPaintAndAsks_data()
{
    // The last column is the mask paint expected after the choice. Mask paint is what the
    // foreground shows and the background shows its opposite, so choosing white for the background
    // must leave the paint black, hence false.
    QTest::addColumn<bool>("background");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("maskPaintWhite");
    QTest::newRow("background white") << true << "White · Reveal" << false;
    QTest::newRow("background black") << true << "Black · Hide" << true;
    QTest::newRow("foreground white") << false << "White · Reveal" << true;
}

void tst_ColorPaletteControls::maskTargetShowsMaskPaintAndAsks()
{
    QFETCH(bool, background);
    QFETCH(QString, choice);
    QFETCH(bool, maskPaintWhite);
    ColorPaletteControlsFixture f;
    f.view.show();
    openMaskedLayer(f.session);
    // Red is neither mask colour, so white in the swatch can only come from the mask paint. The
    // check at the end shows that the choice left this colour alone.
    f.session.setForegroundColor(PaletteColor{1, 0, 0});
    f.session.setIsMaskSelected(true);
    f.session.setMaskPaintWhite(true);
    QCOMPARE(shown(f.foreground), QColor(Qt::white));
    QCOMPARE(shown(f.background), QColor(Qt::black));
    // Starts from the opposite of the expected value, so the choice has to change something to
    // pass.
    f.session.setMaskPaintWhite(!maskPaintWhite);
    (background ? f.background : f.foreground)->click();
    QVERIFY(!f.session.colorPicker);
    auto *popup = f.palette->findChild<QFrame *>(QStringLiteral("maskColorChoice"));
    QVERIFY(popup);
    QVERIFY(popup->isVisible());
    QPushButton *button = nullptr;
    for (QPushButton *candidate : popup->findChildren<QPushButton *>())
        if (candidate->text() == choice)
            button = candidate;
    QVERIFY(button);
    button->click();
    QCOMPARE(f.session.maskPaintWhite, maskPaintWhite);
    // The popup may go only once the event loop has run, so this retries instead of looking once.
    QTRY_VERIFY(!f.palette->findChild<QFrame *>(QStringLiteral("maskColorChoice")));
    QCOMPARE(f.session.foregroundColor(), (PaletteColor{1, 0, 0}));
}

void tst_ColorPaletteControls::targetingTheMaskCancelsThePicker()
{
    ColorPaletteControlsFixture f;
    f.view.show();
    openMaskedLayer(f.session);
    f.session.openColorPicker(false);
    f.session.setColorPickerHSB(PickerHSB(0, 1, 1));
    QVERIFY(pickerPanel());
    f.session.setIsMaskSelected(true);
    // Emitted by hand, so the test doesn't rest on the setter having sent it.
    Q_EMIT f.session.changed();
    QVERIFY(!f.session.colorPicker);
    QVERIFY(!pickerPanel());
    // The red picked above is dropped, so the picker was cancelled and not applied.
    QCOMPARE(f.session.foregroundColor(), (PaletteColor{0, 0, 0}));
}

void tst_ColorPaletteControls::swatchRingAndOutline()
{
    SwatchButton plain([] { return PaletteColor{0, 0, 1}; }, 3, 0, 0.5, nullptr);
    plain.resize(20, 20);
    const QImage flat = plain.grab().toImage();
    QCOMPARE(flat.pixelColor(3, 10), QColor(0, 0, 255)); // no ring
    const QColor edge = flat.pixelColor(0, 10);           // half-transparent black over blue
    // Half-opaque black over blue 255 gives about 127; the wide range leaves room for how the edge
    // is blended.
    QVERIFY2(edge.blue() > 90 && edge.blue() < 170, qPrintable(edge.name()));
    SwatchButton ringed([] { return PaletteColor{0, 0, 1}; }, 3, 1, 1, nullptr);
    ringed.resize(20, 20);
    const QImage ring = ringed.grab().toImage();
    QCOMPARE(ring.pixelColor(10, 10), QColor(0, 0, 255));
    // Blue has no red in it, so a high red value one pixel in can only be the ring. The outline
    // stays outside it in column 0, fully black at opacity 1.
    QVERIFY2(ring.pixelColor(1, 10).red() > 200, qPrintable(ring.pixelColor(1, 10).name())); // the white ring
    QCOMPARE(ring.pixelColor(0, 10), QColor(0, 0, 0));
}

// The .moc include is needed because the Q_OBJECT class is declared in this source file and not in
// a header.
QTEST_MAIN(tst_ColorPaletteControls)
#include "tst_ColorPaletteControls.moc"
