// The filter sheet on a real session: its frame, rows that write through updateFilter, typed,
// slid and scrubbed values, resets, the sections' rows and rules, the busy state, and the keys.
#include "filters/widgets/FilterSheet.h"

#include "commands/ShortcutSettings.h"
#include "filters/FilterEdit.h"
#include "filters/widgets/CameraRawSlider.h"
#include "panels/PanelFixtures.h"
#include "tools/widgets/PickerField.h"
#include "widgets/FloatingPanel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using namespace PanelFixtures;

namespace {

// A session with one 100 × 100 pixel layer "A" on a 200 × 200 canvas, a filter of the kind open
// on it, and the sheet for that edit.
struct Open
{
    // Declared before sheet, which is built on it, so that the session also outlives the sheet
    // when members are destroyed.
    EditorSession session;
    std::unique_ptr<FilterSheet> sheet;

    // The order matters: the document and its active layer come first, then the selection, since
    // the edit has to find it when beginFilter runs, and the sheet last, because it shows the edit
    // that beginFilter opened.
    explicit Open(FilterKind kind, bool selected = false)
    {
        open(session, {pixels(QStringLiteral("A"), 100, 100)}, std::nullopt, 200, 200);
        session.setActiveLayerID(idOf(session, QStringLiteral("A")));
        if (selected) {
            QPainterPath path;
            path.addRect(10, 10, 50, 50);
            session.document->selection = DocumentSelection(path);
        }
        session.beginFilter(kind, false);
        sheet = std::make_unique<FilterSheet>(session, nullptr);
    }

    // The sheet goes first, while the edit is still open, because its destruction writes typed but
    // uncommitted text into the edit. The edit is then cancelled, which also runs when a test has
    // already committed or cancelled it. Waiting for the global thread pool keeps a render from
    // running on past the session, which is destroyed after this body.
    ~Open()
    {
        sheet.reset();
        session.cancelFilter();
        QThreadPool::globalInstance()->waitForDone();
        settle();
    }

    // Valid only while an edit is open, since filterEdit is dereferenced unchecked. The reference
    // looks into the edit, so a test that needs the earlier values must take a copy.
    const FilterSettings &settings() const { return session.filterEdit->settings; }
    // Gives null when no child has both the name and the type. The default type suits checks that
    // need no more than QWidget, such as isHidden or isEnabled.
    template <typename T = QWidget>
    T *child(const QString &name) const
    {
        return sheet->findChild<T *>(name);
    }
    PickerField *field(const QString &stem) const { return child<PickerField>(stem + QStringLiteral("Field")); }
    // Looked up by the common base, because some rows use a CameraRawSlider; tests that need its
    // track cast the result.
    QAbstractSlider *slider(const QString &stem) const { return child<QAbstractSlider>(stem + QStringLiteral("Slider")); }

    // Selecting everything first makes the typed characters replace the old value instead of
    // adding to it. Return then commits the text as a user would.
    void type(PickerField *into, const QString &text)
    {
        into->setFocus();
        into->selectAll();
        QTest::keyClicks(into, text);
        QTest::keyClick(into, Qt::Key_Return);
    }

    // Hands the sheet to a floating panel that cancels on closing, as the content view does;
    // returns the radius field, focused once the panel's window is active.
    PickerField *inPanel(FloatingPanel &panel)
    {
        // Closing the panel runs this, which is how Escape comes to cancel the edit. It captures
        // this Open, so the panel must be destroyed before it; the tests declare the panel after
        // open for that.
        panel.onClose = [this] { session.cancelFilter(); };
        // Gives up ownership, so that the destructor of Open does not delete the sheet as well.
        // The member is null from here on, so child(), field() and slider() can no longer be used
        // and tests work with the returned field.
        FilterSheet *shown = sheet.release();
        panel.show(QStringLiteral("Gaussian Blur"), shown, nullptr);
        PickerField *radius = shown->findChild<PickerField *>(QStringLiteral("radiusField"));
        // On a timeout the field is returned without focus. The callers wait again inside QVERIFY,
        // which cannot be used here because it returns without a value on failure.
        if (QTest::qWaitForWindowActive(radius->window()))
            radius->setFocus();
        return radius;
    }

    // The rows a user sees, title by title, in order.
    QStringList shownTitles() const
    {
        QStringList titles;
        for (const FilterSheet::Control &row : sheet->controlRows()) {
            // A row is hidden through the widget that holds its title. isHidden reports an
            // explicit hide, so this also works on a sheet that was never shown, where isVisible
            // would be false for every row.
            if (!row.title->parentWidget()->isHidden())
                titles << row.title->text();
        }
        return titles;
    }
};

} // namespace

class tst_FilterSheet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void frame();
    void logarithmicRow();
    void equalSlideSendsNothing();
    void decimals_data();
    void decimals();
    void decimalComma();
    void rejectedText_data();
    void rejectedText();
    void typedValuesAreHeldToTheRow_data();
    void typedValuesAreHeldToTheRow();
    void scrub();
    void limitedToTheSelection();
    void applying();
    void blurPreviewIsNotBusy();
    void automaticKindWorks();
    void contentAwareFill();
    void backgroundQuality();
    void gradientMapSwatches();
    void noise();
    void blackWhite();
    void colorBalance();
    void doubleClickResetsPaintedRows();
    void previewSwitch();
    void returnAndEscape();
    void remappedReturn();
    void closingCommitsTypedText();
};

// Qt Test runs this before each test function and each data row. The shortcut settings are shared
// by the whole process, so chords saved by remappedReturn would otherwise change what Return does
// in a later test.
void tst_FilterSheet::init()
{
    QVERIFY(ShortcutSettings::shared().save({}));
}

// Runs after a failed test too, so the German default set by decimalComma cannot reach the number
// formatting of the tests after it.
void tst_FilterSheet::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void tst_FilterSheet::frame()
{
    Open open(FilterKind::gaussianBlur);
    QVERIFY(open.session.filterEdit);
    QCOMPARE(open.sheet->minimumWidth(), 380);
    QCOMPARE(open.sheet->maximumWidth(), 380);
    for (const char *name : {"filterPreview", "filterError", "filterLimited", "filterSpinner", "filterActivity",
                             "filterCancel", "filterOK", "radiusSlider", "radiusField"})
        QVERIFY2(open.child(QLatin1String(name)), name);
    // Return is meant to press OK. In a dialog an autoDefault button takes over as the default
    // when it gets focus, so Cancel must not be one.
    QVERIFY(open.child<QPushButton>(QStringLiteral("filterOK"))->isDefault());
    QVERIFY(!open.child<QPushButton>(QStringLiteral("filterCancel"))->autoDefault());
    // With minimum and maximum both 0, QProgressBar shows a busy indicator instead of a
    // percentage.
    QCOMPARE(open.child<QProgressBar>(QStringLiteral("filterSpinner"))->maximum(), 0);
    QVERIFY(open.child<QCheckBox>(QStringLiteral("filterPreview"))->isChecked());
    QCOMPARE(open.field(QStringLiteral("radius"))->text(), QStringLiteral("1"));
    // The sheet is not shown in this test, so isHidden is asked: it tells whether the label itself
    // was hidden, whatever the state of its parent.
    QVERIFY(open.child(QStringLiteral("filterError"))->isHidden());
    QVERIFY(open.child(QStringLiteral("filterLimited"))->isHidden());
}

void tst_FilterSheet::logarithmicRow()
{
    Open open(FilterKind::gaussianBlur);
    // The slider runs from 0 to 1000 over radii from 0.1 to 250 in equal ratios. Halfway gives 0.1
    // × √(250 / 0.1) = 0.1 × 50 = 5, where an even scale would give about 125.
    open.slider(QStringLiteral("radius"))->setValue(500);
    QCOMPARE(open.settings().blurRadius, 5.0);
    QCOMPARE(open.field(QStringLiteral("radius"))->text(), QStringLiteral("5"));
    open.slider(QStringLiteral("radius"))->setValue(0);
    QCOMPARE(open.settings().blurRadius, 0.1);
    // Now the other way round: a radius set through the session has to move the slider back to the
    // matching position, 5 to 500 and 250 to the far end at 1000.
    FilterSettings five = open.settings();
    five.blurRadius = 5;
    open.session.updateFilter(five, true);
    QCOMPARE(open.slider(QStringLiteral("radius"))->value(), 500);
    five.blurRadius = 250;
    open.session.updateFilter(five, true);
    QCOMPARE(open.slider(QStringLiteral("radius"))->value(), 1000);
    QCOMPARE(open.field(QStringLiteral("radius"))->text(), QStringLiteral("250"));
}

void tst_FilterSheet::equalSlideSendsNothing()
{
    // Motion Blur's angle: one slider step is 0.18°, which rounds to the kept whole degree.
    Open open(FilterKind::motionBlur);
    QAbstractSlider *angle = open.slider(QStringLiteral("angle"));
    // Angle 0 lies in the middle of the slider, so one step up is the smallest change to either
    // side.
    QCOMPARE(angle->value(), 500);
    // Created after the sheet, so it counts only what the slides below cause.
    QSignalSpy changes(&open.session, &EditorSession::changed);
    // The rounded value equals the kept one, so the row must not send it: an equal update would
    // still emit changed for nothing.
    angle->setValue(501);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(open.settings().motionAngle, 0.0);
    angle->setValue(510); // 1.8° rounds to 2
    // Asks for at least one signal, as the test does not fix how many an update emits.
    QVERIFY(changes.count() > 0);
    QCOMPARE(open.settings().motionAngle, 2.0);
}

void tst_FilterSheet::decimals_data()
{
    QTest::addColumn<double>("exposure");
    QTest::addColumn<QString>("shown");
    // Trailing zeros after the decimal separator are dropped, so 1.5 is not shown as 1.50. The row
    // with 10 makes sure that this trimming leaves the zero of a whole number alone.
    QTest::newRow("1.5") << 1.5 << QStringLiteral("1.5");
    QTest::newRow("1") << 1.0 << QStringLiteral("1");
    QTest::newRow("-0.25") << -0.25 << QStringLiteral("-0.25");
    QTest::newRow("10") << 10.0 << QStringLiteral("10");
}

void tst_FilterSheet::decimals()
{
    QFETCH(double, exposure);
    QFETCH(QString, shown);
    Open open(FilterKind::exposure);
    FilterSettings settings = open.settings();
    settings.exposureSettings.exposure = exposure;
    // Sets the value through the session, so the text comes from the sheet following the edit and
    // not from typing.
    open.session.updateFilter(settings, true);
    QCOMPARE(open.field(QStringLiteral("exposure"))->text(), shown);
}

void tst_FilterSheet::decimalComma()
{
    // Set before the sheet is built, so that its fields are made under the German locale. There
    // the comma separates decimals, both when text is read and when the value is shown again.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Open open(FilterKind::exposure);
    open.type(open.field(QStringLiteral("exposure")), QStringLiteral("1,5"));
    QCOMPARE(open.settings().exposureSettings.exposure, 1.5);
    QCOMPARE(open.field(QStringLiteral("exposure"))->text(), QStringLiteral("1,5"));
}

void tst_FilterSheet::rejectedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("words") << QStringLiteral("abc");
    // Written as a number, but beyond the largest double of about 1.8e308, so it has no finite
    // value.
    QTest::newRow("1e400") << QStringLiteral("1e400");
    // This and inf can parse as doubles, so a successful conversion is not enough: the value has
    // to be finite as well.
    QTest::newRow("nan") << QStringLiteral("nan");
    QTest::newRow("inf") << QStringLiteral("inf");
    QTest::newRow("empty") << QString();
}

void tst_FilterSheet::rejectedText()
{
    QFETCH(QString, text);
    Open open(FilterKind::motionBlur);
    QSignalSpy changes(&open.session, &EditorSession::changed);
    open.type(open.field(QStringLiteral("distance")), text);
    // Rejected text must not reach the edit at all, not even as an update with the old value.
    QCOMPARE(changes.count(), 0);
    QCOMPARE(open.settings().motionDistance, 10.0);
    QCOMPARE(open.field(QStringLiteral("distance"))->text(), QStringLiteral("10"));
    // With its old text back, the field must no longer count as edited by the user.
    QVERIFY(!open.field(QStringLiteral("distance"))->isModified());
}

void tst_FilterSheet::typedValuesAreHeldToTheRow_data()
{
    QTest::addColumn<FilterKind>("kind");
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Beyond either end of the row the value is held to the limit instead of being refused: 500
    // becomes 300, and −900 becomes −200.
    QTest::newRow("Reds 500") << FilterKind::blackWhite << QStringLiteral("reds") << QStringLiteral("500")
                              << QStringLiteral("300");
    QTest::newRow("Reds -900") << FilterKind::blackWhite << QStringLiteral("reds") << QStringLiteral("-900")
                               << QStringLiteral("-200");
    // The three tones share the axis titles; this name finds the row of the Shadows, as the check
    // of shadowCyanRed below confirms.
    QTest::newRow("Cyan / Red 250") << FilterKind::colorBalance << QStringLiteral("cyan/Red")
                                    << QStringLiteral("250") << QStringLiteral("100");
    QTest::newRow("Radius 12.34") << FilterKind::gaussianBlur << QStringLiteral("radius") << QStringLiteral("12.34")
                                  << QStringLiteral("12.3"); // kept as typed, shown with 1 decimal
}

void tst_FilterSheet::typedValuesAreHeldToTheRow()
{
    QFETCH(FilterKind, kind);
    QFETCH(QString, stem);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Open open(kind);
    open.type(open.field(stem), typed);
    QCOMPARE(open.field(stem)->text(), shown);
    // Out of range is not an error for the edit, since the value was held to the row before it got
    // there.
    QVERIFY(!open.session.filterEdit->error);
    if (kind == FilterKind::blackWhite)
        QCOMPARE(QString::number(open.settings().blackWhiteSettings.reds), shown);
    if (kind == FilterKind::colorBalance)
        QCOMPARE(open.settings().colorBalanceSettings.shadowCyanRed, 100.0);
    // The field shows 12.3, but the setting keeps the second decimal, so shortening the text must
    // not feed back into the value.
    if (kind == FilterKind::gaussianBlur)
        QCOMPARE(open.settings().blurRadius, 12.34);
}

void tst_FilterSheet::scrub()
{
    Open open(FilterKind::exposure);
    open.sheet->show();
    // The drag below is sent to the title's own coordinates, so the sheet is laid out and on
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(open.sheet.get()));
    QLabel *title = open.sheet->controlRows()[1].title; // Offset, 4 decimals
    QTest::mousePress(title, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseMove(title, QPoint(8, 5));
    QTest::mouseMove(title, QPoint(25, 5));
    QTest::mouseRelease(title, Qt::LeftButton, Qt::NoModifier, QPoint(25, 5));
    // One pixel is one unit of the last decimal, counted from the press and not from the first
    // move: (25 − 5) × 0.0001 = 0.002. Counting from x 8 would give 0.0017.
    QCOMPARE(open.settings().exposureSettings.offset, 0.002);
    QCOMPARE(open.field(QStringLiteral("offset"))->text(), QStringLiteral("0.002"));
}

void tst_FilterSheet::limitedToTheSelection()
{
    Open plain(FilterKind::gaussianBlur);
    QVERIFY(plain.child(QStringLiteral("filterLimited"))->isHidden());
    // A second session with its own edit, so the two sheets differ only in whether a selection was
    // there when the filter began.
    Open selected(FilterKind::gaussianBlur, true);
    QVERIFY(!selected.child(QStringLiteral("filterLimited"))->isHidden());
    QCOMPARE(selected.child<QLabel>(QStringLiteral("filterLimited"))->text(), QStringLiteral("Limited to the selection"));
}

void tst_FilterSheet::applying()
{
    Open open(FilterKind::gaussianBlur);
    open.child<QPushButton>(QStringLiteral("filterOK"))->click();
    // Checked before the event loop runs again, while the commit is still under way. The first
    // operand guards the dereference in case the edit has already ended.
    QVERIFY(open.session.filterEdit && open.session.filterEdit->isCommitting);
    QVERIFY(!open.child(QStringLiteral("filterSpinner"))->isHidden());
    QVERIFY(!open.child(QStringLiteral("filterActivity"))->isHidden());
    QCOMPARE(open.child<QLabel>(QStringLiteral("filterActivity"))->text(), QStringLiteral("Applying…"));
    // The whole sheet is off during the commit, so no row can change the settings that are being
    // applied.
    QVERIFY(!open.sheet->isEnabled());
    // Runs the event loop until the commit has finished and closed the edit; the title can be
    // checked only after that.
    QTRY_VERIFY(!open.session.filterEdit);
    QCOMPARE(titles(open.session).last(), QStringLiteral("Gaussian Blur"));
}

void tst_FilterSheet::blurPreviewIsNotBusy()
{
    Open open(FilterKind::gaussianBlur);
    // Moves the radius from 1 to about 10.9, which starts a preview render.
    open.slider(QStringLiteral("radius"))->setValue(600);
    QVERIFY(open.session.filterEdit->isRendering);
    // A render alone does not make this sheet busy: with a blur the user may go on sliding and
    // press OK while the preview catches up, unlike the kinds that report Working… in the tests
    // below.
    QVERIFY(open.child(QStringLiteral("filterSpinner"))->isHidden());
    QVERIFY(open.child(QStringLiteral("filterActivity"))->isHidden());
    QVERIFY(open.child(QStringLiteral("filterOK"))->isEnabled());
}

void tst_FilterSheet::automaticKindWorks()
{
    Open open(FilterKind::removeBackground);
    QVERIFY(open.session.filterEdit);
    // The busy state can be checked only while a render runs, so the test is skipped when none was
    // started.
    if (!open.session.filterEdit->isRendering)
        QSKIP("no background render in flight");
    QVERIFY(!open.child(QStringLiteral("filterSpinner"))->isHidden());
    QCOMPARE(open.child<QLabel>(QStringLiteral("filterActivity"))->text(), QStringLiteral("Working…"));
    // For this kind the result comes from the render itself, so OK has to wait for it.
    QVERIFY(!open.child(QStringLiteral("filterOK"))->isEnabled());
    QTRY_VERIFY(!open.session.filterEdit->isRendering);
    QVERIFY(open.child(QStringLiteral("filterSpinner"))->isHidden());
    // Enabled once the preview is installed, kept off while the edit carries an error.
    QCOMPARE(open.child(QStringLiteral("filterOK"))->isEnabled(), !open.session.filterEdit->error.has_value());
    // Compared with the edit's error and not with a fixed value, so the test holds whether the
    // render succeeds or fails: the message shows exactly when there is an error.
    QCOMPARE(open.child(QStringLiteral("filterError"))->isHidden(), !open.session.filterEdit->error.has_value());
}

void tst_FilterSheet::contentAwareFill()
{
    Open open(FilterKind::contentAwareFill, true);
    QVERIFY(open.session.filterEdit);
    QStringList texts;
    // The hint is looked for among the texts of all labels, so the test does not depend on an
    // object name for it.
    for (const QLabel *label : open.sheet->findChildren<QLabel *>())
        texts << label->text();
    QVERIFY(texts.contains(QStringLiteral("Fill the selection using surrounding pixels from this layer.")));
    // The busy checks apply only if the render is still running at this point; the ones after the
    // wait hold either way.
    if (open.session.filterEdit->isRendering) {
        QCOMPARE(open.child<QLabel>(QStringLiteral("filterActivity"))->text(), QStringLiteral("Working…"));
        QVERIFY(!open.child(QStringLiteral("filterOK"))->isEnabled());
    }
    QTRY_VERIFY(!open.session.filterEdit->isRendering);
    QVERIFY(!open.session.filterEdit->error);
    QVERIFY(open.child(QStringLiteral("filterOK"))->isEnabled());

    // A selection over the whole layer leaves nothing to take the fill from.
    open.sheet.reset();
    // The first edit has to end before another can begin on the new selection, and the sheet that
    // showed it is already gone.
    open.session.cancelFilter();
    QPainterPath everything;
    // From −10 to 290 in both directions, this covers the 200 × 200 canvas and the layer on it
    // with room to spare.
    everything.addRect(-10, -10, 300, 300);
    open.session.document->selection = DocumentSelection(everything);
    open.session.beginFilter(FilterKind::contentAwareFill, false);
    open.sheet = std::make_unique<FilterSheet>(open.session, nullptr);
    QTRY_VERIFY(!open.session.filterEdit->isRendering);
    QCOMPARE(open.child<QLabel>(QStringLiteral("filterError"))->text(),
             QStringLiteral("Not enough unselected, opaque image pixels to synthesize a fill. Use a smaller selection "
                            "with some surrounding image."));
    QVERIFY(!open.child(QStringLiteral("filterError"))->isHidden());
    // The edit stays open with its error, but there is no result to apply, so OK must stay off
    // even though the render is over.
    QVERIFY(!open.child(QStringLiteral("filterOK"))->isEnabled());
}

void tst_FilterSheet::backgroundQuality()
{
    Open open(FilterKind::removeBackground);
    // The refinement rows exist from the start but are hidden while the first quality is chosen,
    // so the list of shown titles is empty.
    QCOMPARE(open.shownTitles(), QStringList());
    auto *basic = open.sheet->findChild<QWidget *>(QStringLiteral("backgroundQuality"));
    QVERIFY(basic);
    QList<QAbstractButton *> buttons = basic->findChildren<QAbstractButton *>();
    QCOMPARE(buttons.size(), 2);
    QVERIFY(buttons[0]->isChecked());
    buttons[1]->click();
    QCOMPARE(open.settings().backgroundQuality, BackgroundQuality(1));
    QCOMPARE(open.shownTitles(), (QStringList{QStringLiteral("Refine"), QStringLiteral("Contrast"),
                                              QStringLiteral("Shift Edge")}));
    // The rows share one title width, so their sliders start at the same x however long the title
    // is.
    const int width = open.sheet->controlRows()[0].title->width();
    QVERIFY(width >= 60);
    for (const FilterSheet::Control &row : open.sheet->controlRows())
        QCOMPARE(row.title->width(), width);
    // Going back to the first quality has to hide the rows again, not just leave them without
    // effect.
    buttons[0]->click();
    QCOMPARE(open.shownTitles(), QStringList());
}

// A click on a Gradient Map swatch opens the picker on that colour; the sheet forwards each
// picked colour into the edit and cancel puts the colour back.
void tst_FilterSheet::gradientMapSwatches()
{
    Open open(FilterKind::gradientMap);
    // A copy, since settings() refers to the live edit and would follow the picked colour.
    const GradientMapSettings opened = open.settings().gradientMapSettings;
    auto *shadows = open.child<QAbstractButton>(QStringLiteral("shadowsSwatch"));
    QVERIFY(shadows && open.child<QAbstractButton>(QStringLiteral("highlightsSwatch")));
    shadows->click();
    QVERIFY(open.session.colorPicker);
    QCOMPARE(open.session.colorPicker->target.kind, ColorPickerTarget::Kind::GradientMap);
    // False means that the picker works on the shadows colour, the swatch that was clicked.
    QVERIFY(!open.session.colorPicker->target.highlights);
    // Hue 0 at full saturation and brightness is pure red, {1, 0, 0}. It must reach the edit while
    // the picker is still open, and leave the highlights as they were.
    open.session.setColorPickerHSB(PickerHSB(0, 1, 1));
    QCOMPARE(open.settings().gradientMapSettings.shadows, (AdjustmentColor{1, 0, 0}));
    QCOMPARE(open.settings().gradientMapSettings.highlights, opened.highlights);
    open.session.closeColorPicker(false);
    QCOMPARE(open.settings().gradientMapSettings, opened);
}

void tst_FilterSheet::noise()
{
    Open open(FilterKind::addNoise);
    auto *uniform = open.child<QAbstractButton>(QStringLiteral("uniformChoice"));
    auto *gaussian = open.child<QAbstractButton>(QStringLiteral("gaussianChoice"));
    auto *mono = open.child<QCheckBox>(QStringLiteral("monochromatic"));
    // Both choices stand for one flag, noiseGaussian, which starts out false. Choosing one has to
    // clear the other, while the monochromatic box is independent of them.
    QVERIFY(uniform->isChecked());
    gaussian->click();
    QVERIFY(open.settings().noiseGaussian);
    QVERIFY(gaussian->isChecked());
    mono->click();
    QVERIFY(open.settings().noiseMonochromatic);
    uniform->click();
    QVERIFY(!open.settings().noiseGaussian);
}

void tst_FilterSheet::blackWhite()
{
    Open open(FilterKind::blackWhite);
    const QStringList colours{QStringLiteral("Reds"),  QStringLiteral("Yellows"), QStringLiteral("Greens"),
                              QStringLiteral("Cyans"), QStringLiteral("Blues"),   QStringLiteral("Magentas")};
    QCOMPARE(open.shownTitles(), colours);
    QCheckBox *tint = nullptr;
    // The sheet has other check boxes, such as the preview switch, so the one for the tint is
    // picked by its text.
    for (QCheckBox *box : open.sheet->findChildren<QCheckBox *>()) {
        if (box->text() == QStringLiteral("Tint"))
            tint = box;
    }
    QVERIFY(tint);
    QVERIFY(!tint->isChecked());
    tint->click();
    QVERIFY(open.settings().blackWhiteSettings.tint);
    // Turning the tint on adds its two rows after the six colours, and turning it off at the end
    // removes them again.
    QCOMPARE(open.shownTitles(), colours + QStringList({QStringLiteral("Hue"), QStringLiteral("Saturation")}));
    // Each colour row is painted in shades of its own hue; Saturation follows the tint's hue.
    auto *reds = qobject_cast<CameraRawSlider *>(open.slider(QStringLiteral("reds")));
    QVERIFY(reds);
    QCOMPARE(reds->track(), (CameraRawSliderTrack{6, 0, {}, {}}));
    // Cyan lies opposite red on the hue circle, at 180°.
    QCOMPARE(qobject_cast<CameraRawSlider *>(open.slider(QStringLiteral("cyans")))->track().value, 180.0);
    FilterSettings settings = open.settings();
    // The new hue arrives through the session, so the Saturation row has to repaint its track when
    // the edit changes and not only when its own sheet changes the hue.
    settings.blackWhiteSettings.tintHue = 200;
    open.session.updateFilter(settings, true);
    QCOMPARE(qobject_cast<CameraRawSlider *>(open.slider(QStringLiteral("saturation")))->track(),
             (CameraRawSliderTrack{5, 200, {}, {}}));
    tint->click();
    QCOMPARE(open.shownTitles(), colours);
}

void tst_FilterSheet::colorBalance()
{
    Open open(FilterKind::colorBalance);
    // In layout order: each tone's caption, then its three axes; then the check box.
    QStringList order;
    // Qualified to call the layout() of QWidget, whatever FilterSheet itself declares under that
    // name.
    QLayout *layout = open.sheet->QWidget::layout();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *item = layout->itemAt(i)->widget();
        // Layout items that hold no widget, such as spacers or nested layouts, give null here.
        if (!item)
            continue;
        // Captions and the check box of the section carry no object name, which sets them apart
        // from the named parts of the frame, such as filterError or filterPreview. A row is
        // recognised by the field inside it and listed by that field's accessible name.
        if (auto *label = qobject_cast<QLabel *>(item); label && label->objectName().isEmpty())
            order << label->text();
        else if (auto *box = qobject_cast<QCheckBox *>(item); box && box->objectName().isEmpty())
            order << box->text();
        else if (item->findChild<PickerField *>())
            order << item->findChild<PickerField *>()->accessibleName();
    }
    const QStringList axes{QStringLiteral("Cyan / Red"), QStringLiteral("Magenta / Green"),
                           QStringLiteral("Yellow / Blue")};
    // Three tones of one caption and three axes each, plus the check box, make 3 × 4 + 1 = 13
    // entries.
    const QStringList expected = QStringList({QStringLiteral("Shadows")}) + axes + QStringList({QStringLiteral("Midtones")})
                                 + axes + QStringList({QStringLiteral("Highlights")}) + axes
                                 + QStringList({QStringLiteral("Preserve Luminosity")});
    QCOMPARE(order, expected);
    // controlRows runs tone by tone, three axes each: row 0 is Cyan / Red of the Shadows and row 8
    // = 2 × 3 + 2 is Yellow / Blue of the Highlights.
    auto *cyanRed = qobject_cast<CameraRawSlider *>(open.sheet->controlRows()[0].slider);
    QCOMPARE(cyanRed->track(), FilterSheet::cyanRedTrack());
    QCOMPARE(qobject_cast<CameraRawSlider *>(open.sheet->controlRows()[8].slider)->track(),
             FilterSheet::yellowBlueTrack());
}

void tst_FilterSheet::doubleClickResetsPaintedRows()
{
    {
        Open open(FilterKind::blackWhite);
        open.sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(open.sheet.get()));
        open.type(open.field(QStringLiteral("greens")), QStringLiteral("150"));
        QCOMPARE(open.settings().blackWhiteSettings.greens, 150.0);
        // Row 2 is Greens. The reset goes back to the default of 40 and not to 0, and the field
        // has to follow.
        QTest::mouseDClick(open.sheet->controlRows()[2].title, Qt::LeftButton);
        QCOMPARE(open.settings().blackWhiteSettings.greens, 40.0);
        QCOMPARE(open.field(QStringLiteral("greens"))->text(), QStringLiteral("40"));
    }
    {
        Open open(FilterKind::motionBlur);
        open.sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(open.sheet.get()));
        open.type(open.field(QStringLiteral("angle")), QStringLiteral("30"));
        // The same gesture on Motion Blur's angle row must leave the typed 30 alone.
        QTest::mouseDClick(open.sheet->controlRows()[0].title, Qt::LeftButton);
        QCOMPARE(open.settings().motionAngle, 30.0);
    }
}

void tst_FilterSheet::previewSwitch()
{
    Open open(FilterKind::gaussianBlur);
    auto *preview = open.child<QCheckBox>(QStringLiteral("filterPreview"));
    preview->click();
    // The switch is kept in the edit, and the check box only mirrors it.
    QVERIFY(!open.session.filterEdit->showsPreview);
    QVERIFY(!preview->isChecked());
    // Later changes keep the switch as the edit holds it.
    open.type(open.field(QStringLiteral("radius")), QStringLiteral("4"));
    QCOMPARE(open.settings().blurRadius, 4.0);
    // Changing a value must not turn the preview back on.
    QVERIFY(!open.session.filterEdit->showsPreview);
}

void tst_FilterSheet::returnAndEscape()
{
    // In a floating panel as the content view shows it: Return is OK, Escape closes (cancels).
    QWidget anchor;
    {
        Open open(FilterKind::gaussianBlur);
        // Declared after open, so it is destroyed first, while the session that its closing
        // callback uses still exists.
        FloatingPanel panel(QStringLiteral("filterPanel"), anchor);
        PickerField *radius = open.inPanel(panel);
        QVERIFY(QTest::qWaitForWindowActive(radius->window()));
        QTest::keyClick(radius, Qt::Key_Escape);
        // No waiting here: Escape closes the panel, and the cancel in its callback ends the edit
        // within the same key press.
        QVERIFY(!open.session.filterEdit);
    }
    {
        Open open(FilterKind::gaussianBlur);
        FloatingPanel panel(QStringLiteral("filterPanel"), anchor);
        PickerField *radius = open.inPanel(panel);
        QVERIFY(QTest::qWaitForWindowActive(radius->window()));
        radius->selectAll();
        QTest::keyClicks(radius, QStringLiteral("3"));
        QTest::keyClick(radius, Qt::Key_Return);
        // The typed value first, then OK.
        QVERIFY(open.session.filterEdit && open.session.filterEdit->isCommitting);
        // 3 and not the opening 1 shows that the text was committed before OK; in the other order
        // the filter would run with the old radius.
        QCOMPARE(open.settings().blurRadius, 3.0);
        QTRY_VERIFY(!open.session.filterEdit);
        QCOMPARE(titles(open.session).last(), QStringLiteral("Gaussian Blur"));
    }
}

void tst_FilterSheet::remappedReturn()
{
    const QString applyId = QStringLiteral("Canvas & Layers:Apply current canvas operation");
    const QString finishTextId = QStringLiteral("Text Editing:Finish editing text");
    // Both commands keep the Return key but ask for a modifier, so plain Return belongs to neither
    // of them. The next init() clears this again.
    QVERIFY(ShortcutSettings::shared().save({{applyId, ShortcutChord(QChar(ShortcutChord::returnKey), 1)},
                                             {finishTextId, ShortcutChord(QChar(ShortcutChord::returnKey), 2)}}));
    QWidget anchor;
    Open open(FilterKind::gaussianBlur);
    FloatingPanel panel(QStringLiteral("filterPanel"), anchor);
    PickerField *radius = open.inPanel(panel);
    QVERIFY(QTest::qWaitForWindowActive(radius->window()));
    QTest::keyClick(radius, Qt::Key_Return);
    // Plain Return must not apply the filter now, although OK is still the default button. The
    // edit stays open, neither committed nor cancelled.
    QVERIFY(open.session.filterEdit && !open.session.filterEdit->isCommitting);
    // Return follows the chord saved above, so with Control held it presses OK.
    QTest::keyClick(radius, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(open.session.filterEdit && open.session.filterEdit->isCommitting);
    QTRY_VERIFY(!open.session.filterEdit);
}

void tst_FilterSheet::closingCommitsTypedText()
{
    Open open(FilterKind::gaussianBlur);
    open.sheet->show();
    // The field gets keyboard focus only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(open.sheet.get()));
    PickerField *radius = open.field(QStringLiteral("radius"));
    radius->setFocus();
    radius->selectAll();
    QTest::keyClicks(radius, QStringLiteral("7"));
    // Typing alone sends nothing; the edit keeps its opening radius until the text is committed.
    QCOMPARE(open.settings().blurRadius, 1.0);
    // Synchronizing leaves the typed text alone.
    Q_EMIT open.session.changed();
    QCOMPARE(radius->text(), QStringLiteral("7"));
    // Destroying the sheet without Return or a change of focus still has to commit the 7. The edit
    // is open at this moment and can take it, which is why the destructor of Open drops the sheet
    // before it cancels.
    open.sheet.reset();
    QCOMPARE(open.settings().blurRadius, 7.0);
}

QTEST_MAIN(tst_FilterSheet)
#include "tst_FilterSheet.moc"
