/*
 * Checks that the brush tool bar and the editor session stay in step in both directions. A change
 * made through the session must show in the bar's title, controls and texts, and a slider, field
 * or button must write its value to the session. The fixture builds a session, a window and a bar
 * for a chosen tool, and the tests reach the controls by object name. Tests that type into a field
 * first show and activate the window, because key focus depends on it. The last test goes through
 * ContentView to see when the bar is put up and kept.
 */
#include "tools/widgets/BrushControls.h"

#include "app/widgets/ContentView.h"

#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

namespace {

// The session is declared before the window, so it is destroyed after it and outlives the widgets
// that use it. The bar and the extra field belong to the window, which deletes them; the pointers
// here own nothing.
struct BrushControlsFixture
{
    EditorSession session;
    QWidget window;
    BrushControls *bar = nullptr;
    QLineEdit *other = nullptr;

    explicit BrushControlsFixture(NavigationTool tool = NavigationTool::brush)
    {
        // The tool is chosen before the bar exists, so the bar has to read the session's state
        // when it is built and not just follow later changes.
        session.selectTool(tool);
        bar = new BrushControls(session, &window);
        // A second place for the focus to go. Moving the focus here is how a test leaves one of
        // the bar's fields.
        other = new QLineEdit(&window);
        other->move(0, 100);
    }
    template <typename T = QWidget>
    T *named(const char *name) { return bar->findChild<T *>(QLatin1String(name)); }
    // Finds hidden labels too. A null result therefore means that no label carries the text, not
    // that one is out of sight.
    QLabel *labelReading(const QString &text)
    {
        for (QLabel *label : bar->findChildren<QLabel *>())
            if (label->text() == text)
                return label;
        return nullptr;
    }
    // Asks for the widget's own hidden flag, which is kept even while the window has never been
    // shown. isVisible() would be false for everything in such a window. A missing name gives a
    // null pointer and crashes here, so the names must match the bar's.
    bool shown(const char *name) { return !named(name)->isHidden(); }
    // Relies on the title being the first label among the bar's children; a label created ahead of
    // it would be taken for the title.
    QString title() { return bar->findChildren<QLabel *>().first()->text(); }
    void setRadius(double radius)
    {
        // Changes a copy and hands the whole struct back, so the other settings keep their values
        // and the change takes the same way as any other.
        BrushSettings settings = session.brushSettings;
        settings.blurRadius = radius;
        session.setBrushSettings(settings);
    }
};

} // namespace

class tst_BrushControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void titlesAndControlsFollowTheTool();
    void radiusShowsOneDecimal_data();
    void radiusShowsOneDecimal();
    void typedRadius_data();
    void typedRadius();
    void radiusSteps();
    void oneDecimal_data();
    void oneDecimal();
    void slidersAndFieldsSetTheBrush();
    void typingIsNotOverwritten();
    void maskPaint();
    void cloneNoteWithoutSource();
    void colourSwatchOpensTheForegroundPicker();
    void disabledWhileBusy();
    void contentViewShowsTheBarForTheBrushTools();
};

void tst_BrushControls::titlesAndControlsFollowTheTool()
{
    BrushControlsFixture f;
    QCOMPARE(f.title(), QStringLiteral("Brush"));
    QVERIFY(f.shown("brushPaint") && f.shown("brushErase") && f.shown("brushSmoothing") && f.shown("brushColor"));
    QVERIFY(!f.shown("blurRadius"));
    QVERIFY(f.labelReading(QStringLiteral("Opacity")));
    f.session.setBrushMode(BrushToolMode::Erase);
    QCOMPARE(f.title(), QStringLiteral("Eraser"));
    QVERIFY(f.named<QToolButton>("brushErase")->isChecked());

    f.session.selectTool(NavigationTool::smear);
    QCOMPARE(f.title(), QStringLiteral("Smear"));
    QVERIFY(!f.shown("brushPaint") && !f.shown("brushErase") && !f.shown("brushSmoothing"));
    QVERIFY(!f.shown("brushColor"));
    QVERIFY(f.labelReading(QStringLiteral("Strength")));
    // The label is expected to change its text from Opacity to Strength. Hiding one label and
    // showing another would fail here, since the search includes hidden ones.
    QVERIFY(!f.labelReading(QStringLiteral("Opacity")));
    const QList<QAbstractButton *> blur = f.named<QButtonGroup>("blurMode")->buttons();
    QCOMPARE(blur.size(), 3);
    QVERIFY(!blur[0]->isHidden());
    f.session.setBlurMode(BlurToolMode::Liquify);
    QVERIFY(!f.shown("blurRadius"));
    f.session.setBlurMode(BlurToolMode::Blur);
    QVERIFY(f.shown("blurRadius") && f.shown("blurRadiusSlider"));
    QVERIFY(blur[1]->isChecked());

    f.session.selectTool(NavigationTool::spotHealing);
    QCOMPARE(f.title(), QStringLiteral("Spot Healing"));
    QVERIFY(f.shown("brushColor"));
    QVERIFY(!f.named<QButtonGroup>("spotHealingType")->buttons()[0]->isHidden());
    f.session.selectTool(NavigationTool::cloneStamp);
    QCOMPARE(f.title(), QStringLiteral("Clone Stamp"));
    QVERIFY(f.shown("cloneAligned") && f.shown("cloneThisLayer") && f.shown("cloneAllLayers"));
    QVERIFY(!f.shown("brushColor"));
}

void tst_BrushControls::radiusShowsOneDecimal_data()
{
    QTest::addColumn<double>("radius");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("slider");
    // The slider counts hundredths and ends at 2000, which is a radius of 20. A radius of 35 would
    // be 3500, so the handle rests at the end while the field still shows 35.
    QTest::newRow("35") << 35.0 << "35" << 2000;
    QTest::newRow("2.5") << 2.5 << "2.5" << 250;
    QTest::newRow("0.5") << 0.5 << "0.5" << 50;
}

void tst_BrushControls::radiusShowsOneDecimal()
{
    QFETCH(double, radius);
    QFETCH(QString, text);
    QFETCH(int, slider);
    BrushControlsFixture f(NavigationTool::smear);
    f.setRadius(radius);
    QCOMPARE(f.named<QLineEdit>("blurRadius")->text(), text);
    QCOMPARE(f.named<QSlider>("blurRadiusSlider")->value(), slider);
    // With 35 the handle stops at 20. If moving it from code counted as a user's change, the
    // session would end up with 20.
    QCOMPARE(f.session.brushSettings.blurRadius, radius); // the slider wrote nothing back
}

void tst_BrushControls::typedRadius_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("radius");
    // Finite numbers are brought into the range 0.5 to 50. Text that gives no finite number leaves
    // the 12 set by the test.
    QTest::newRow("too large") << "80" << 50.0;
    QTest::newRow("too small") << "0.2" << 0.5;
    // Letters are refused as typed: the field is left empty, which sets nothing.
    QTest::newRow("letters") << "abc" << 12.0;
    QTest::newRow("not finite") << "inf" << 12.0;
    QTest::newRow("empty") << "" << 12.0;
    QTest::newRow("7.25") << "7.25" << 7.25;
}

void tst_BrushControls::typedRadius()
{
    QFETCH(QString, typed);
    QFETCH(double, radius);
    BrushControlsFixture f(NavigationTool::smear);
    f.session.setBlurMode(BlurToolMode::Blur);
    f.setRadius(12);
    f.window.show();
    f.window.activateWindow();
    // A field gets key focus just in an active window, and activation depends on the window
    // system, so it is waited for. The focus itself is then polled for the same reason.
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    auto *field = f.named<QLineEdit>("blurRadius");
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    field->selectAll();
    // Clears the field with a key press of its own, since the "empty" row types nothing and would
    // otherwise leave the old text standing.
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(f.session.brushSettings.blurRadius, radius);
    // The text is a rounded view of the value: for 7.25 the session keeps 7.25 while the field
    // shows one decimal.
    QCOMPARE(field->text(), BrushControls::oneDecimal(radius));
}

void tst_BrushControls::radiusSteps()
{
    BrushControlsFixture f(NavigationTool::smear);
    f.session.setBlurMode(BlurToolMode::Blur);
    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    auto *field = f.named<QLineEdit>("blurRadius");
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Up);
    // Nothing sets the radius before this step, so the expected 6 rests on the default in
    // BrushSettings. A change of that default changes this number and the 16 below.
    QCOMPARE(f.session.brushSettings.blurRadius, 6.0);
    QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(f.session.brushSettings.blurRadius, 16.0);
    // Set from outside while the field has the focus. The next step must start from 45 and stop at
    // the upper end of 50; starting from the old 16 would give 26.
    f.setRadius(45);
    QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(f.session.brushSettings.blurRadius, 50.0);
    f.setRadius(1);
    QTest::keyClick(field, Qt::Key_Down);
    // One step down from 1 would be 0, so the result is held at the lower end of 0.5.
    QCOMPARE(f.session.brushSettings.blurRadius, 0.5);
    QCOMPARE(field->text(), QStringLiteral("0.5"));
}

void tst_BrushControls::oneDecimal_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 5.0 << "C" << "5";
    QTest::newRow("half") << 2.5 << "C" << "2.5";
    // 12.04 rounds to 12.0, and a decimal that is zero is dropped. The check has to come after
    // rounding, or this row would read "12.0".
    QTest::newRow("rounds away a zero") << 12.04 << "C" << "12";
    QTest::newRow("no group separator") << 1234.5 << "en_US" << "1234.5";
    QTest::newRow("decimal comma") << 2.5 << "de_DE" << "2,5";
    // Just the decimal zero goes: the zeros of 1200 itself stay, and no group separator is put in.
    QTest::newRow("decimal comma whole") << 1200.0 << "de_DE" << "1200";
}

void tst_BrushControls::oneDecimal()
{
    QFETCH(double, value);
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(BrushControls::oneDecimal(value, QLocale(locale)), text);
}

void tst_BrushControls::slidersAndFieldsSetTheBrush()
{
    BrushControlsFixture f;
    // The hardness and opacity sliders count thousandths, so 250 is 0.25, which the field shows as
    // 25 percent. The smoothing slider counts tenths: 125 is 12.5, stored as it is but shown as
    // 13.
    f.named<QSlider>("brushHardnessSlider")->setValue(250);
    QCOMPARE(f.session.brushSettings.hardness, 0.25);
    QCOMPARE(f.named<QLineEdit>("brushHardness")->text(), QStringLiteral("25"));
    f.named<QSlider>("brushOpacitySlider")->setValue(500);
    QCOMPARE(f.session.brushSettings.opacity, 0.5);
    f.named<QSlider>("brushSmoothingSlider")->setValue(125);
    QCOMPARE(f.session.brushSettings.smoothing, 12.5);
    QCOMPARE(f.named<QLineEdit>("brushSmoothing")->text(), QStringLiteral("13"));

    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    auto *size = f.named<QLineEdit>("brushSize");
    size->setFocus();
    QTRY_VERIFY(size->hasFocus());
    size->selectAll();
    QTest::keyClicks(size, QStringLiteral("5000"));
    // Checked before Return: the session follows the typing and is already held at 2000, while the
    // field may still read 5000. Return then brings the text in line.
    QCOMPARE(f.session.brushSettings.size, 2000.0);
    QTest::keyClick(size, Qt::Key_Return);
    QCOMPARE(size->text(), QStringLiteral("2000"));
    QCOMPARE(f.session.brushSettings.color, (PaletteColor{0, 0, 0})); // other members untouched
}

void tst_BrushControls::typingIsNotOverwritten()
{
    BrushControlsFixture f;
    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    auto *size = f.named<QLineEdit>("brushSize");
    size->setFocus();
    QTRY_VERIFY(size->hasFocus());
    size->selectAll();
    QTest::keyClicks(size, QStringLiteral("12"));
    // Copied after the typing, so that the size is the one thing that differs from what the
    // session holds.
    BrushSettings settings = f.session.brushSettings;
    settings.size = 99;
    f.session.setBrushSettings(settings);
    // The field has the focus, so a change from elsewhere must not replace what the user is
    // typing. The new value appears once the focus moves away, and leaving must not write the 12
    // back over the 99.
    QCOMPARE(size->text(), QStringLiteral("12"));
    f.other->setFocus();
    QTRY_COMPARE(size->text(), QStringLiteral("99"));
}

void tst_BrushControls::maskPaint()
{
    BrushControlsFixture f;
    QVERIFY(!f.shown("maskPaint") && !f.shown("brushMaskNote"));
    f.session.setIsMaskSelected(true);
    // Sent by hand so that the bar looks at the session again after the mask was selected.
    Q_EMIT f.session.changed();
    QVERIFY(f.shown("maskPaint") && f.shown("brushMaskNote"));
    QVERIFY(!f.shown("brushColor"));
    auto *box = f.named<QComboBox>("maskPaint");
    QCOMPARE(box->currentText(), QStringLiteral("Black · Hide"));
    // Qt sends activated when a user picks an entry, not when code sets the index, so the signal
    // is raised directly. Raising it does not move the box's own selection; the new text checked
    // below must come from the bar's update.
    Q_EMIT box->activated(1);
    QVERIFY(f.session.maskPaintWhite);
    QCOMPARE(box->currentText(), QStringLiteral("White · Reveal"));
}

void tst_BrushControls::cloneNoteWithoutSource()
{
    BrushControlsFixture f(NavigationTool::cloneStamp);
    QVERIFY(f.shown("cloneSourceNote"));
    QCOMPARE(f.named<QLabel>("cloneSourceNote")->text(), QStringLiteral("Alt-click to set the source"));
    f.session.setCloneSource(QPointF(5, 5));
    QVERIFY(!f.shown("cloneSourceNote"));
    // The buttons write the clone settings.
    f.named<QAbstractButton>("cloneAllLayers")->click();
    QVERIFY(f.session.cloneSettings.allLayers);
    // A click toggles the button, so the expected false depends on the aligned setting being on by
    // default.
    f.named<QAbstractButton>("cloneAligned")->click();
    QVERIFY(!f.session.cloneSettings.aligned);
    f.session.selectTool(NavigationTool::brush);
    QVERIFY(!f.shown("cloneSourceNote"));
}

void tst_BrushControls::colourSwatchOpensTheForegroundPicker()
{
    BrushControlsFixture f;
    auto *swatch = f.named<QAbstractButton>("brushColor");
    QCOMPARE(swatch->size(), QSize(34, 18));
    QCOMPARE(swatch->toolTip(), QStringLiteral("Foreground color"));
    swatch->click();
    // The click is expected to open the picker as state on the session, so the test looks there
    // and needs no dialog on screen.
    QVERIFY(f.session.colorPicker);
    QCOMPARE(f.session.colorPicker->target.title(), QStringLiteral("Color Picker (Foreground Color)"));
}

void tst_BrushControls::disabledWhileBusy()
{
    BrushControlsFixture f;
    QVERIFY(f.bar->isEnabled());
    f.session.showsBusyIndicator = true;
    // Writing the member sends no signal by itself, so without this the bar would not learn of the
    // change. Disabling the bar is enough for its fields, because a Qt widget counts as disabled
    // while its parent is.
    Q_EMIT f.session.changed();
    QVERIFY(!f.bar->isEnabled());
    QVERIFY(!f.named("brushSize")->isEnabled());
    f.session.showsBusyIndicator = false;
    Q_EMIT f.session.changed();
    QVERIFY(f.named("brushSize")->isEnabled());
}

void tst_BrushControls::contentViewShowsTheBarForTheBrushTools()
{
    EditorSession session;
    ContentView view(session, nullptr, nullptr);
    session.selectTool(NavigationTool::brush);
    view.synchronize();
    auto *bar = qobject_cast<BrushControls *>(view.headerWidget());
    QVERIFY(bar);
    QCOMPARE(bar->objectName(), QStringLiteral("toolHeader"));
    QVERIFY(bar->findChild<QWidget *>(QStringLiteral("brushScroll")));
    for (NavigationTool tool : {NavigationTool::spotHealing, NavigationTool::cloneStamp, NavigationTool::smear}) {
        session.selectTool(tool);
        view.synchronize();
        // Compares pointers: switching between these tools must keep the same widget and not build
        // a new one that merely looks alike.
        QCOMPARE(view.headerWidget(), bar); // one bar serves the four tools
    }
    QCOMPARE(bar->findChildren<QLabel *>().first()->text(), QStringLiteral("Smear"));
    session.selectTool(NavigationTool::hand);
    view.synchronize();
    // The cast gives null both for another kind of header and for none, so the test does not fix
    // which one the hand tool gets. The bar pointer is not used after this change of tool.
    QVERIFY(!qobject_cast<BrushControls *>(view.headerWidget()));
}

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(tst_BrushControls)
#include "tst_BrushControls.moc"
