/*
 * Exercises the picker sheet's text fields, its saturation and brightness square, its hue strip
 * and its buttons against a real EditorSession. Input goes in as key, mouse and focus events, and
 * results are read from the session's open picker, which holds the colour as hue, saturation and
 * brightness. Picking changes only that picker; the foreground changes when the picker is closed
 * with apply. Text typed into a field stays pending until Return or a loss of focus, while arrow
 * keys and mouse drags act at once.
 */
#include "tools/widgets/ColorPickerSheet.h"

#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Builds the event itself so that a test can pass positions outside the widget, as in a drag past
// its edge. A move carries NoButton as its button and the held ones in buttons, as Qt does.
// Delivery is synchronous, so results can be checked on the next line.
void sendMouse(QWidget *target, QEvent::Type type, QPointF position, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, target->mapToGlobal(position), button, buttons, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(target, &event);
}

// A session with the foreground picker open on its sheet, shown in an active window.
struct ColorPickerSheetFixture
{
    // The window owns the sheet and is declared after the session, so the sheet is destroyed while
    // the session still exists.
    EditorSession session;
    QWidget window;
    ColorPickerSheet *sheet = nullptr;
    QLineEdit *other = nullptr;

    explicit ColorPickerSheetFixture(const PaletteColor &foreground = PaletteColor{0, 0, 0})
    {
        // Set before the picker opens, because the picker starts from the foreground of that
        // moment. The sheet comes last, over a picker that is already open.
        session.setForegroundColor(foreground);
        session.openColorPicker(false);
        // OK and Cancel reach the session through this callback, with true for apply.
        sheet = new ColorPickerSheet(session, [this](bool apply) { session.closeColorPicker(apply); }, &window);
        // Lies outside the sheet and gives the tests somewhere to move the focus when a field has
        // to lose it.
        other = new QLineEdit(&window);
        other->move(0, 400);
        window.show();
        window.activateWindow();
    }
    PickerField *field(const char *name) { return sheet->findChild<PickerField *>(QLatin1String(name)); }
    QWidget *widget(const char *name) { return sheet->findChild<QWidget *>(QLatin1String(name)); }
    // Valid only while a picker is open; after OK or Cancel the session holds none.
    PaletteColor picked() const { return session.colorPicker->picked(); }
    // Types text into the named field, replacing its text, and presses Return.
    void enter(const char *name, const QString &text)
    {
        PickerField *target = field(name);
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        // With the old text selected, the first key typed replaces it.
        target->selectAll();
        QTest::keyClicks(target, text);
        QTest::keyClick(target, Qt::Key_Return);
    }
};

} // namespace

class tst_ColorPickerSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hexPicksAndSnapsBack();
    void okAppliesCancelLeaves_data();
    void okAppliesCancelLeaves();
    void channelsClampAndShowOnFocusLoss();
    void arrowsStep_data();
    void arrowsStep();
    void arrowsInHexChangeNothing();
    void fieldKeepsTheHueThroughBlack();
    void stripAboveItsTopIsRed();
    void focusToAPopupDoesNotCommit();
    void dialogPickerHasNoHint();
    void goneReleasesFocusWithoutEffect();
};

void tst_ColorPickerSheet::hexPicksAndSnapsBack()
{
    ColorPickerSheetFixture f;
    // A widget gets the keyboard focus only in an active window, so each test that types or relies
    // on focus waits for this first.
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QCOMPARE(f.field("hex")->text(), QStringLiteral("000000"));
    f.enter("hex", QStringLiteral("F80"));
    // Three digits are doubled: F80 reads as FF8800, and hex 88 is 136.
    QCOMPARE(f.picked(), (PaletteColor{1, 136.0 / 255, 0}));
    QCOMPARE(f.field("hex")->text(), QStringLiteral("FF8800"));
    QCOMPARE(f.field("g")->text(), QStringLiteral("136"));
    f.enter("hex", QStringLiteral("xyz"));
    // Text that is no colour is thrown away on Return, and the field shows the picked colour
    // again.
    QCOMPARE(f.field("hex")->text(), QStringLiteral("FF8800"));
    QCOMPARE(f.picked(), (PaletteColor{1, 136.0 / 255, 0}));
    // The foreground never changed while picking.
    QCOMPARE(f.session.foregroundColor(), (PaletteColor{0, 0, 0}));
}

void tst_ColorPickerSheet::okAppliesCancelLeaves_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<PaletteColor>("foreground");
    // Both rows pick the same orange, and this column is the foreground after the click: the
    // orange for OK, the starting black for Cancel.
    QTest::newRow("OK") << "pickerOK" << PaletteColor{1, 136.0 / 255, 0};
    QTest::newRow("Cancel") << "pickerCancel" << PaletteColor{0, 0, 0};
}

void tst_ColorPickerSheet::okAppliesCancelLeaves()
{
    QFETCH(QString, button);
    QFETCH(PaletteColor, foreground);
    ColorPickerSheetFixture f;
    // Picked through the session and not by typing, so this test needs no active window.
    f.session.setColorPickerHSB(PickerHSB(PaletteColor{1, 136.0 / 255, 0}));
    QCOMPARE(f.session.foregroundColor(), (PaletteColor{0, 0, 0}));
    f.sheet->findChild<QPushButton *>(button)->click();
    QVERIFY(!f.session.colorPicker);
    QCOMPARE(f.session.foregroundColor(), foreground);
}

void tst_ColorPickerSheet::channelsClampAndShowOnFocusLoss()
{
    ColorPickerSheetFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    // 300 is limited to 255, which makes the channel 1.0, but Return doesn't end the editing, so
    // the typed text stays.
    f.enter("r", QStringLiteral("300"));
    QCOMPARE(f.picked().red, 1.0);
    QCOMPARE(f.field("r")->text(), QStringLiteral("300")); // still being edited
    // Leaving the field replaces the typed text with the value in use. The focus change may take a
    // moment, hence the retry.
    f.other->setFocus();
    QTRY_COMPARE(f.field("r")->text(), QStringLiteral("255"));
    // A number too large for 64 bits reads as 255.
    f.enter("g", QStringLiteral("99999999999999999999999"));
    QCOMPARE(f.picked().green, 1.0);
    // An emptied field changes nothing and shows the value again when left.
    f.enter("b", QString());
    f.other->setFocus();
    QTRY_COMPARE(f.field("b")->text(), QStringLiteral("0"));
    // Red and green come from the two limited entries, and blue is still the 0 it started with.
    QCOMPARE(f.picked(), (PaletteColor{1, 1, 0}));
}

void tst_ColorPickerSheet::arrowsStep_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("expected");
    // A plain arrow steps by 1 and Shift makes it 10, held within 0 to 255: 4 less 10 would be -6
    // and ends at 0.
    QTest::newRow("up") << 100 << int(Qt::Key_Up) << false << 101;
    QTest::newRow("shift down") << 100 << int(Qt::Key_Down) << true << 90;
    QTest::newRow("up clamps") << 255 << int(Qt::Key_Up) << false << 255;
    QTest::newRow("shift down clamps") << 4 << int(Qt::Key_Down) << true << 0;
}

void tst_ColorPickerSheet::arrowsStep()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(int, expected);
    // Channels run from 0 to 1, so dividing by 255 makes the green field start at exactly the
    // number in the row.
    ColorPickerSheetFixture f(PaletteColor{0.2, start / 255.0, 0.6});
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.field("g")->setFocus();
    QTRY_VERIFY(f.field("g")->hasFocus());
    QTest::keyClick(f.field("g"), Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
    // An arrow picks at once and rewrites the text while the field keeps the focus, unlike typed
    // text, which waits.
    QCOMPARE(f.picked().green, expected / 255.0);
    QCOMPARE(f.field("g")->text(), QString::number(expected));
    // 0.2 of 255 is 51: stepping green leaves red where it was.
    QCOMPARE(f.picked().red, 51 / 255.0);
}

void tst_ColorPickerSheet::arrowsInHexChangeNothing()
{
    ColorPickerSheetFixture f(PaletteColor{0.2, 0.4, 0.6});
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    const PickerHSB before = f.session.colorPicker->hsb;
    // Created after the picker is open, so it counts only what the focus and the keys cause. A
    // count of 0 asks for more than an equal colour: the session must not announce a change at
    // all.
    QSignalSpy changed(&f.session, &EditorSession::changed);
    f.field("hex")->setFocus();
    QTRY_VERIFY(f.field("hex")->hasFocus());
    QTest::keyClick(f.field("hex"), Qt::Key_Up);
    QTest::keyClick(f.field("hex"), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(f.session.colorPicker->hsb, before);
    QCOMPARE(changed.count(), 0);
}

void tst_ColorPickerSheet::fieldKeepsTheHueThroughBlack()
{
    ColorPickerSheetFixture f;
    // Black has no hue of its own in RGB, so the checks below compare the stored hue, saturation
    // and brightness and not the picked colour, which couldn't show a lost hue.
    f.session.setColorPickerHSB(PickerHSB(200, 0.5, 0.5));
    QWidget *field = f.widget("saturationBrightness");
    QCOMPARE(field->size(), QSize(256, 256));
    // Across 256 pixels, x gives the saturation and y the brightness from the top down: 128 / 256
    // is 0.5 and 1 - 64 / 256 is 0.75.
    sendMouse(field, QEvent::MouseButtonPress, QPointF(128, 64), Qt::LeftButton);
    QCOMPARE(f.session.colorPicker->hsb, PickerHSB(200, 0.5, 0.75));
    sendMouse(field, QEvent::MouseMove, QPointF(300, 400), Qt::LeftButton); // past the bottom right
    // Both axes stop at their ends. At brightness 0 the colour is black, yet hue 200 is kept, so
    // dragging back up returns to the same blue.
    QCOMPARE(f.session.colorPicker->hsb, PickerHSB(200, 1, 0));
    sendMouse(field, QEvent::MouseMove, QPointF(256, -10), Qt::LeftButton);
    QCOMPARE(f.session.colorPicker->hsb, PickerHSB(200, 1, 1));
    sendMouse(field, QEvent::MouseButtonRelease, QPointF(256, -10), Qt::NoButton);
    QCOMPARE(f.widget("hueStrip")->accessibleDescription(), QStringLiteral("200 degrees"));
    // Moves without the button pick nothing.
    sendMouse(field, QEvent::MouseMove, QPointF(0, 0), Qt::NoButton);
    QCOMPARE(f.session.colorPicker->hsb, PickerHSB(200, 1, 1));
}

void tst_ColorPickerSheet::stripAboveItsTopIsRed()
{
    ColorPickerSheetFixture f(PaletteColor{0, 0, 1});
    QWidget *strip = f.widget("hueStrip");
    sendMouse(strip, QEvent::MouseButtonPress, QPointF(17, 64), Qt::LeftButton);
    // The strip runs from 360 at the top to 0 at the bottom: 360 * (1 - 64 / 256) is 270.
    QCOMPARE(f.session.colorPicker->hsb.hue, 270.0);
    sendMouse(strip, QEvent::MouseMove, QPointF(17, -3), Qt::LeftButton);
    // The top stays 360 and doesn't wrap to 0, though both are red; the bottom end gives 0.
    QCOMPARE(f.session.colorPicker->hsb.hue, 360.0);
    QCOMPARE(f.picked(), (PaletteColor{1, 0, 0}));
    sendMouse(strip, QEvent::MouseMove, QPointF(17, 300), Qt::LeftButton);
    QCOMPARE(f.session.colorPicker->hsb.hue, 0.0);
}

void tst_ColorPickerSheet::focusToAPopupDoesNotCommit()
{
    ColorPickerSheetFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    PickerField *red = f.field("r");
    red->setFocus();
    QTRY_VERIFY(red->hasFocus());
    red->selectAll();
    QTest::keyClicks(red, QStringLiteral("200"));
    // Sent by hand, so the field really keeps the focus. A popup, such as a context menu, takes it
    // only for a while, so the typed 200 has to stay pending.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(red, &popup);
    QCOMPARE(f.picked().red, 0.0);
    // Any lasting loss of focus, here by Tab, applies the pending text without Return.
    QFocusEvent other(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(red, &other);
    QCOMPARE(f.picked().red, 200 / 255.0);
}

void tst_ColorPickerSheet::dialogPickerHasNoHint()
{
    EditorSession session;
    {
        // No picker is open here, so the sheet must also cope with being built on a session
        // without one; it then has the hint. The block destroys this sheet before the dialog
        // picker opens.
        ColorPickerSheet sheet(session, [](bool) {}, nullptr);
        QVERIFY(sheet.findChild<QLabel *>(QStringLiteral("pickerHint")));
    }
    session.openDialogColorPicker(QStringLiteral("Matte"), PaletteColor{1, 1, 1}, [](const PaletteColor &) {});
    ColorPickerSheet sheet(session, [](bool) {}, nullptr);
    QVERIFY(!sheet.findChild<QLabel *>(QStringLiteral("pickerHint")));
    QCOMPARE(sheet.findChild<QLineEdit *>(QStringLiteral("hex"))->text(), QStringLiteral("FFFFFF"));
}

void tst_ColorPickerSheet::goneReleasesFocusWithoutEffect()
{
    auto f = std::make_unique<ColorPickerSheetFixture>();
    QVERIFY(QTest::qWaitForWindowActive(&f->window));
    PickerField *red = f->field("r");
    red->setFocus();
    QTRY_VERIFY(red->hasFocus());
    red->selectAll();
    // Left without Return, so the field holds pending text when its sheet goes.
    QTest::keyClicks(red, QStringLiteral("255"));
    // A new picker replaced the one this sheet served: leaving the field changes nothing.
    f->session.openColorPicker(true);
    const PickerHSB before = f->session.colorPicker->hsb;
    // Deleting the focused field takes its focus away, which must not apply the text to the new
    // picker. The child leaves its parent as it is deleted, so the window doesn't delete it again.
    delete f->sheet;
    QCOMPARE(f->session.colorPicker->hsb, before);
}

QTEST_MAIN(tst_ColorPickerSheet)
#include "tst_ColorPickerSheet.moc"
