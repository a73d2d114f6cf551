// The colour mixer, colour grading, detail, optics, geometry and calibration pages of the
// camera-raw panel on a real session with a Camera Raw edit open.
#include "filters/widgets/CameraRawCalibrationControls.h"
#include "filters/widgets/CameraRawDetailControls.h"
#include "filters/widgets/CameraRawGeometryControls.h"
#include "filters/widgets/CameraRawGradingControls.h"
#include "filters/widgets/CameraRawMixerControls.h"
#include "filters/widgets/CameraRawOpticsControls.h"

#include "filters/CameraRawFixture.h"
#include "filters/FilterEdit.h"
#include "filters/widgets/CameraRawRow.h"
#include "filters/widgets/CameraRawSlider.h"
#include "panels/PanelFixtures.h"
#include "tools/widgets/PickerField.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QStyleFactory>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using namespace PanelFixtures;

namespace {

using Session = CameraRawFixture;

// Types a value as a user would. Focus comes first so that leaving or entering the field cannot
// interfere later, and the modified flag is raised by hand because setText does not count as
// typing. Return then commits the text.
void type(PickerField *field, const QString &text)
{
    field->setFocus();
    field->setText(text);
    field->setModified(true);
    QTest::keyClick(field, Qt::Key_Return);
}

// A double-click on the slider's knob, with the slider 200 pixels wide.
void doubleClickKnob(CameraRawSlider *slider)
{
    // A fixed size makes the search below independent of the layout, and y = 11 is the middle of
    // the 22 pixel height.
    slider->resize(200, 22);
    // Walks right to the knob's first pixel, wherever the current value has put it. The click goes
    // 3 pixels further in, clear of the knob's edge.
    int x = 0;
    while (x < slider->width() && !slider->isOnKnob(QPoint(x, 11)))
        ++x;
    QTest::mouseDClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(x + 3, 11));
}

double opacityOf(const QWidget *widget)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    // -1 cannot be a real opacity, so a widget without the effect fails every comparison instead
    // of passing as opaque.
    return effect ? effect->opacity() : -1;
}

template <typename T = QWidget>
T *child(const QWidget &page, const QString &name)
{
    // Looks through all descendants. A missing name ends the run, so callers can use the pointer
    // at once.
    T *found = page.findChild<T *>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

} // namespace

// Every test makes its own session and pages, so the order of the slots carries no state. Most
// pages are never shown, which is why the tests ask isHidden() or isVisibleTo(): isVisible() is
// false for a child of a window that is not on screen.
class tst_CameraRawPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One fixed style keeps slider knobs and widget sizes the same on every desktop.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
    void mixerHueTabRows();
    void mixerColorModeEditsTheSameNumbers();
    void mixerPointColors();
    void mixerTargetedDisarmsTheCurve();
    void wheelPresses_data();
    void wheelPresses();
    void wheelDragAndDoubleClick();
    void gradingReadoutAndViews();
    void gradingRows();
    void calibration();
    void detailMaskViewNeedsAltOnMasking();
    void detailSubGroupsFollowTheirAmounts();
    void opticsRounding();
    void opticsSwitchesAndEyedropper();
    void geometryControls();
    void geometryRows_data();
    void geometryRows();
    void geometryRotateRounding_data();
    void geometryRotateRounding();
    void geometryUpright();
    void pagesWithoutAnEdit();
};

// Checks that the eight rows are tied to the right families, then counts rebuilds to tell a change
// of tab from a change of value.
void tst_CameraRawPages::mixerHueTabRows()
{
    Session s;
    CameraRawMixerControls page(s.session, nullptr);
    const QStringList families{"Reds", "Oranges", "Yellows", "Greens", "Aquas", "Blues", "Purples", "Magentas"};
    // The list above is in the order of the settings arrays, so i picks the same family in the
    // names, the centres and the hue values.
    for (int i = 0; i < 8; ++i) {
        auto *slider = child<CameraRawSlider>(page, QStringLiteral("family") + families[i] + QStringLiteral("Slider"));
        QCOMPARE(slider->track().kind, int(CameraRawSliderTrack::hueShift));
        QCOMPARE(slider->track().value, CameraRawMixerSettings::centers[size_t(i)]);
        QCOMPARE(slider->toolTip(), QStringLiteral("Hue of %1.").arg(families[i]));
    }
    type(child<PickerField>(page, QStringLiteral("familyGreensField")), QStringLiteral("-40"));
    // Greens is fourth in the list, hence index 3.
    QCOMPARE(s.raw().mixer.hue[3], -40.0);
    // Switching the tab rebuilds the rows with the tab's tracks; a value change does not.
    const int built = page.rebuilds();
    // Rebuilding on a value change would destroy the slider being dragged, so the count has to
    // stay the same here.
    s.setRaw([](CameraRawSettings &r) { r.mixer.hue[0] = 5; });
    QCOMPARE(page.rebuilds(), built);
    child<QAbstractButton>(page, QStringLiteral("mixerTab1"))->click();
    QCOMPARE(s.panel().mixerProperty, 1);
    QCOMPARE(page.rebuilds(), built + 1);
    // The tab switch replaced the rows, so the slider is looked up again after the page has
    // settled; a pointer taken earlier would belong to the old rows.
    settle();
    QCOMPARE(child<CameraRawSlider>(page, QStringLiteral("familyRedsSlider"))->track().kind,
             int(CameraRawSliderTrack::colorStrength));
}

// Both mixer layouts are views of one set of numbers: a value set through the Color page's slider
// has to turn up in the row of the same family.
void tst_CameraRawPages::mixerColorModeEditsTheSameNumbers()
{
    Session s;
    CameraRawMixerControls page(s.session, nullptr);
    child<QAbstractButton>(page, QStringLiteral("mixerPage1"))->click();
    QCOMPARE(s.panel().mixerMode, 1);
    child<QAbstractButton>(page, QStringLiteral("mixerSwatch5"))->click(); // Blues
    QCOMPARE(s.panel().mixerFamily, 5);
    settle();
    auto *hue = child<CameraRawSlider>(page, QStringLiteral("colorHueSlider"));
    // The slider's track is coloured around the centre of the chosen family, 240 degrees for
    // Blues, which shows that the swatch click reached it.
    QCOMPARE(hue->track().value, 240.0);
    // -100 + 0.75 × 200 = 50 on the 0 to 1000 positions.
    hue->setValue(750); // +50
    QCOMPARE(s.raw().mixer.hue[5], 50.0);
    QCOMPARE(child<CameraRawSlider>(page, QStringLiteral("familyBluesSlider"))->shown(), 50.0);
}

void tst_CameraRawPages::mixerPointColors()
{
    Session s;
    CameraRawMixerControls page(s.session, nullptr);
    // The box that holds the point editor is reached through one of its children.
    auto *editor = child<QCheckBox>(page, QStringLiteral("visualizeRange"))->parentWidget();
    s.setPanel([](CameraRawPanel &p) { p.mixerMode = 2; });
    QVERIFY(editor->isHidden()); // index 0 of an empty list selects nothing
    CameraRawPointColor point;
    point.hue = 120;
    point.saturation = 0.5;
    point.luminance = 0.5;
    // Two equal points, so the checks on points[1] and on the preview's index cannot pass by
    // telling the points apart by colour.
    s.setRaw([&](CameraRawSettings &r) { r.mixer.points = {point, point}; });
    QVERIFY(!editor->isHidden());
    QVERIFY(child<QAbstractButton>(page, QStringLiteral("pickedColor1")));
    // The selected index was 0 all along; once the list has an entry it becomes valid, and the hue
    // track takes that point's 120 degrees.
    QCOMPARE(child<CameraRawSlider>(page, QStringLiteral("hueShiftSlider"))->track().value, 120.0);
    child<QAbstractButton>(page, QStringLiteral("pickedColor1"))->click();
    QCOMPARE(s.panel().selectedPointColor, 1);
    child<QCheckBox>(page, QStringLiteral("visualizeRange"))->click();
    QVERIFY(s.raw().mixer.points[1].visualizeRange);
    // The preview job names the point whose range it shows, so it must follow the selected index
    // and not the first entry.
    QCOMPARE(s.session.filterEdit->previewJob().pointColor, 1);
    // A selection past the list hides the editor and clears the box.
    s.setPanel([](CameraRawPanel &p) { p.selectedPointColor = 5; });
    QVERIFY(editor->isHidden());
    QVERIFY(!child<QCheckBox>(page, QStringLiteral("visualizeRange"))->isChecked());
}

void tst_CameraRawPages::mixerTargetedDisarmsTheCurve()
{
    Session s;
    CameraRawMixerControls page(s.session, nullptr);
    // Armed first, so that the click has something to switch off: only one of the two targeted
    // tools may listen to the layer.
    s.setPanel([](CameraRawPanel &p) { p.curveTargeted = true; });
    child<QAbstractButton>(page, QStringLiteral("mixerTargeted"))->click();
    QVERIFY(s.panel().mixerTargeted);
    QVERIFY(!s.panel().curveTargeted);
    QVERIFY(child<QAbstractButton>(page, QStringLiteral("mixerTargeted"))->isChecked());
}

void tst_CameraRawPages::wheelPresses_data()
{
    QTest::addColumn<QPointF>("press");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("saturation");
    // The disc is 86 pixels wide with its centre at (43, 43). This press is 18.5 pixels to the
    // right, and 50 % there means full saturation is reached at 37 pixels.
    QTest::newRow("halfway right") << QPointF(61.5, 43) << 0.0 << 50.0;
    // 43 pixels from the centre is past 37, so saturation is held at 100. Hue runs anticlockwise
    // from the right, which makes the top 90 degrees although y falls towards it.
    QTest::newRow("top of the rim") << QPointF(43, 0) << 90.0 << 100.0;
    QTest::newRow("inside the rim band") << QPointF(83, 43) << 0.0 << 100.0;
    QTest::newRow("bottom") << QPointF(43, 80) << 270.0 << 100.0;
    QTest::newRow("left") << QPointF(6, 43) << 180.0 << 100.0;
    // 41 pixels off in both directions is about 58 from the centre, outside the disc. The press is
    // ignored and the starting values 10 and 20 remain.
    QTest::newRow("corner, outside") << QPointF(2, 2) << 10.0 << 20.0;
}

void tst_CameraRawPages::wheelPresses()
{
    QFETCH(QPointF, press);
    QFETCH(double, hue);
    QFETCH(double, saturation);
    Session s;
    // Nonzero starting values tell an ignored press from one that stored zeros.
    s.setRaw([](CameraRawSettings &r) {
        r.grading.shadows.hue = 10;
        r.grading.shadows.saturation = 20;
    });
    CameraRawGradingControls page(s.session, nullptr);
    // Every wheel names its disc the same, so the search starts from the wheel's own widget.
    QWidget *wheel = child(page, QStringLiteral("gradeWheelShadows"))->findChild<QWidget *>(QStringLiteral("gradeDisc"));
    QCOMPARE(wheel->size(), QSize(86, 86));
    // Built by hand because the QTest helpers take whole pixels and one row presses at 61.5.
    QMouseEvent event(QEvent::MouseButtonPress, press, wheel->mapToGlobal(press), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(wheel, &event);
    // Hue and saturation come from an angle and a distance, so they are compared with a small
    // tolerance.
    QVERIFY(qAbs(s.raw().grading.shadows.hue - hue) < 1e-9);
    QVERIFY(qAbs(s.raw().grading.shadows.saturation - saturation) < 1e-9);
}

// A drag that began inside the disc goes on outside it, unlike a press there, and a double-click
// clears the colour of the wheel but not its luminance.
void tst_CameraRawPages::wheelDragAndDoubleClick()
{
    Session s;
    s.setRaw([](CameraRawSettings &r) { r.grading.midtones.luminance = 30; });
    CameraRawGradingControls page(s.session, nullptr);
    QWidget *wheel = child(page, QStringLiteral("gradeWheelMidtones"))->findChild<QWidget *>(QStringLiteral("gradeDisc"));
    QTest::mousePress(wheel, Qt::LeftButton, Qt::NoModifier, QPoint(43, 43));
    QTest::mouseMove(wheel, QPoint(43, 200)); // far outside: full saturation, the pointer's hue
    // This move states that the left button is held, which makes it part of the drag whatever
    // buttons the helper's own move reports.
    QMouseEvent move(QEvent::MouseMove, QPointF(43, 200), wheel->mapToGlobal(QPointF(43, 200)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(wheel, &move);
    // The pointer is 157 pixels straight below the centre: the direction gives 270 degrees and the
    // distance, far beyond 37, is held at 100 %.
    QCOMPARE(s.raw().grading.midtones.hue, 270.0);
    QCOMPARE(s.raw().grading.midtones.saturation, 100.0);
    QTest::mouseRelease(wheel, Qt::LeftButton, Qt::NoModifier, QPoint(43, 200));
    // 17 pixels right of the centre. Handled as a plain press this would store a saturation of
    // about 46, so the 0 below shows that the reset has the last word.
    QTest::mouseDClick(wheel, Qt::LeftButton, Qt::NoModifier, QPoint(60, 43));
    QCOMPARE(s.raw().grading.midtones.hue, 0.0);
    QCOMPARE(s.raw().grading.midtones.saturation, 0.0);
    QCOMPARE(s.raw().grading.midtones.luminance, 30.0);
}

void tst_CameraRawPages::gradingReadoutAndViews()
{
    // Rounding does not wrap: 359.6 becomes 360 and not 0. The half in 12.5 goes up to 13.
    QCOMPARE(CameraRawGradingControls::readout({359.6, 12.5, 0}), QStringLiteral("360°  13"));
    QCOMPARE(CameraRawGradingControls::readout({}), QStringLiteral("0°  0"));
    Session s;
    CameraRawGradingControls page(s.session, nullptr);
    auto *picker = child<QComboBox>(page, QStringLiteral("gradePage"));
    QCOMPARE(picker->count(), 5);
    // Emitting activated stands for a choice made by the user; changing the index from code would
    // not send it.
    Q_EMIT picker->activated(4); // Global
    QCOMPARE(s.panel().gradingView, 4);
    QList<QWidget *> globals;
    for (QWidget *w : page.findChildren<QWidget *>(QStringLiteral("gradeWheelGlobal")))
        globals << w;
    // The other wheels can appear in several views, but Global must exist once, since globals[0]
    // is used as the one on show.
    QCOMPARE(globals.size(), 1);
    QVERIFY(!globals[0]->isHidden());
    // Asks whether the view around the wheel would be visible if the page were shown, which works
    // for a page that is not on screen.
    QVERIFY(globals[0]->parentWidget()->isVisibleTo(&page));
    for (QWidget *w : page.findChildren<QWidget *>(QStringLiteral("gradeWheelShadows")))
        QVERIFY(!w->isVisibleTo(&page));
    // The readout under the wheel has to follow a change made outside the page, with the same
    // rounding as above.
    s.setRaw([](CameraRawSettings &r) { r.grading.global = {359.6, 12.5, 0}; });
    QCOMPARE(globals[0]->findChild<QLabel *>(QStringLiteral("gradeReadout"))->text(), QStringLiteral("360°  13"));
}

void tst_CameraRawPages::gradingRows()
{
    Session s;
    CameraRawGradingControls page(s.session, nullptr);
    auto *blending = child<CameraRawSlider>(page, QStringLiteral("gradeBlendingSlider"));
    // Blending runs from 0 to 100, so position 200 of 1000 is 20.
    blending->setValue(200);
    QCOMPARE(s.raw().grading.blending, 20.0);
    doubleClickKnob(blending);
    // The reset gives the row's own default of 50, which is neither 0 nor the value before the
    // drag.
    QCOMPARE(s.raw().grading.blending, 50.0);
    // The luminance slider under a wheel resets only the luminance.
    s.setRaw([](CameraRawSettings &r) { r.grading.shadows = {40, 30, 20}; });
    // The luminance sliders share one name, so the search is limited to the Shadows wheel.
    auto *luminance = page.findChild<QWidget *>(QStringLiteral("gradeWheelShadows"))
                          ->findChild<CameraRawSlider *>(QStringLiteral("gradeLuminance"));
    // Position 750 is +50 on -100 to 100. Comparing the whole wheel shows that hue 40 and
    // saturation 30 were not touched.
    luminance->setValue(750);
    QCOMPARE(s.raw().grading.shadows, (CameraRawGradeWheel{40, 30, 50}));
}

void tst_CameraRawPages::calibration()
{
    Session s;
    CameraRawCalibrationControls page(s.session, nullptr);
    auto *picker = child<QComboBox>(page, QStringLiteral("processVersion"));
    QCOMPARE(picker->count(), 6);
    QCOMPARE(picker->itemText(0), QStringLiteral("Version 1"));
    QCOMPARE(picker->itemText(5), QStringLiteral("Version 6"));
    // A new edit uses the last entry, the sixth.
    QCOMPARE(picker->currentIndex(), 5);
    Q_EMIT picker->activated(2);
    // The stored number is the index and not the number in the label: index 2 is shown as "Version
    // 3".
    QCOMPARE(int(s.raw().calibration.processVersion), 2);
    auto *summaryLabel = child<QLabel>(page, QStringLiteral("processSummary"));
    QCOMPARE(summaryLabel->text(), summary(CameraRawProcessVersion(2)));
    // The tooltip repeats the text, so it stays readable where the label has no room for all of
    // it.
    QCOMPARE(summaryLabel->toolTip(), summaryLabel->text());
    // Slider values are whole numbers: -33.6 stores -34; typed values keep their digits.
    child<QSlider>(page, QStringLiteral("greenHueSlider"))->setValue(332);
    QCOMPARE(s.raw().calibration.greenHue, -34.0);
    auto *field = child<PickerField>(page, QStringLiteral("greenHueField"));
    type(field, QStringLiteral("-33.6"));
    QCOMPARE(s.raw().calibration.greenHue, -33.6);
    // The field shows a rounded number while the setting keeps -33.6, so the shown text must not
    // be read back as the value.
    QCOMPARE(field->text(), QStringLiteral("-34"));
    // Setting the picker in a refresh writes nothing.
    picker->setCurrentIndex(0);
    QCOMPARE(int(s.raw().calibration.processVersion), 2);
}

void tst_CameraRawPages::detailMaskViewNeedsAltOnMasking()
{
    Session s;
    CameraRawDetailControls page(s.session, nullptr);
    // The page has to be on screen here, since the test relies on real keyboard state.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTest::keyPress(&page, Qt::Key_Alt, Qt::AltModifier);
    // The page can see the Alt key through the application's modifiers, so the test first makes
    // sure the simulated press has reached them.
    QVERIFY(QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
    child<QSlider>(page, QStringLiteral("sharpenMaskingSlider"))->setValue(304); // 30.4
    // Position 304 gives 30.4, stored as the whole number 30.
    QCOMPARE(s.raw().detail.sharpenMasking, 30.0);
    QVERIFY(s.panel().detailMaskPreview);
    // Another row with Alt held ends the view; so does Masking without Alt, or a typed value.
    child<QSlider>(page, QStringLiteral("sharpenRadiusSlider"))->setValue(200);
    QCOMPARE(s.raw().detail.sharpenRadius, 20.0);
    QVERIFY(!s.panel().detailMaskPreview);
    // Turns the view back on, so that the typed value that follows has something to end.
    child<QSlider>(page, QStringLiteral("sharpenMaskingSlider"))->setValue(400);
    QVERIFY(s.panel().detailMaskPreview);
    type(child<PickerField>(page, QStringLiteral("sharpenMaskingField")), QStringLiteral("40.5"));
    QCOMPARE(s.raw().detail.sharpenMasking, 40.5);
    QVERIFY(!s.panel().detailMaskPreview);
    QTest::keyRelease(&page, Qt::Key_Alt, Qt::NoModifier);
    // The same slider as before, now with Alt released: the value is stored but the view stays
    // off.
    child<QSlider>(page, QStringLiteral("sharpenMaskingSlider"))->setValue(500);
    QCOMPARE(s.raw().detail.sharpenMasking, 50.0);
    QVERIFY(!s.panel().detailMaskPreview);
    // Amount reaches 150 at the slider's end.
    child<QSlider>(page, QStringLiteral("sharpenAmountSlider"))->setValue(1000);
    QCOMPARE(s.raw().detail.sharpenAmount, 150.0);
}

void tst_CameraRawPages::detailSubGroupsFollowTheirAmounts()
{
    Session s;
    CameraRawDetailControls page(s.session, nullptr);
    auto *luminance = child(page, QStringLiteral("noiseLuminanceGroup"));
    auto *color = child(page, QStringLiteral("noiseColorGroup"));
    // Dimming and disabling act on a whole group, so the dependent rows must sit inside the right
    // one.
    QVERIFY(luminance->isAncestorOf(child(page, QStringLiteral("noiseLuminanceDetailSlider"))));
    QVERIFY(luminance->isAncestorOf(child(page, QStringLiteral("noiseLuminanceContrastSlider"))));
    QVERIFY(color->isAncestorOf(child(page, QStringLiteral("noiseColorSmoothnessSlider"))));
    // The amount is 0 at the start, so its detail rows would have no effect; they are dimmed to
    // 0.45 and take no input.
    QCOMPARE(opacityOf(luminance), 0.45);
    QVERIFY(!luminance->isEnabled());
    child<QSlider>(page, QStringLiteral("noiseLuminanceSlider"))->setValue(10); // 1
    QCOMPARE(s.raw().detail.noiseLuminance, 1.0);
    QCOMPARE(opacityOf(luminance), 1.0);
    QVERIFY(luminance->isEnabled());
    // Raising luminance noise wakes its own group and leaves the colour group dimmed.
    QCOMPARE(opacityOf(color), 0.45);
    // Anything above 0 counts, even a value that would round away on a slider.
    s.setRaw([](CameraRawSettings &r) { r.detail.noiseColor = 0.5; });
    QCOMPARE(opacityOf(color), 1.0);
    // A row's reset writes its own default, not 0.
    s.setRaw([](CameraRawSettings &r) { r.detail.noiseColorDetail = 80; });
    auto *detail = child<CameraRawSlider>(page, QStringLiteral("noiseColorDetailSlider"));
    doubleClickKnob(detail);
    QCOMPARE(s.raw().detail.noiseColorDetail, 50.0);
}

void tst_CameraRawPages::opticsRounding()
{
    Session s;
    CameraRawOpticsControls page(s.session, nullptr);
    // Signed rows keep the slider's fractions; rows from 0 store whole numbers.
    child<QSlider>(page, QStringLiteral("distortionSlider"))->setValue(562);
    QVERIFY(qAbs(s.raw().optics.distortion - 12.4) < 1e-9);
    // 124 of 1000 over 0 to 100 is also 12.4, but this row starts at 0 and stores 12. Typing the
    // same number below keeps the digits.
    child<QSlider>(page, QStringLiteral("purpleAmountSlider"))->setValue(124);
    QCOMPARE(s.raw().optics.purpleAmount, 12.0);
    type(child<PickerField>(page, QStringLiteral("purpleAmountField")), QStringLiteral("12.4"));
    QCOMPARE(s.raw().optics.purpleAmount, 12.4);
    // Hue sliders store whole degrees: 299.52 and 63.36.
    auto *high = child<CameraRawSlider>(page, QStringLiteral("purpleHueHigh"));
    // Hue positions span 0 to 360 degrees, so a step is 0.36: 832 × 0.36 = 299.52 and, for the
    // green slider, 176 × 0.36 = 63.36.
    high->setValue(832);
    QCOMPARE(s.raw().optics.purpleHue[1], 300.0);
    child<QSlider>(page, QStringLiteral("greenHueLow"))->setValue(176);
    QCOMPARE(s.raw().optics.greenHue[0], 63.0);
    // Moving the low end of a range leaves the high end where it was.
    QCOMPARE(s.raw().optics.greenHue[1], 120.0);
    // A double-click on the knob gives the range's default back.
    doubleClickKnob(high);
    QCOMPARE(s.raw().optics.purpleHue[1], 310.0);
    // Midpoint runs from 0 to 100.
    child<QSlider>(page, QStringLiteral("lensMidpointSlider"))->setValue(100);
    QCOMPARE(s.raw().optics.lensMidpoint, 10.0);
    // Set from outside the page; the second entry of the pair must arrive at the High slider.
    s.setRaw([](CameraRawSettings &r) { r.optics.greenHue = {75, 126}; });
    QCOMPARE(child<CameraRawSlider>(page, QStringLiteral("greenHueHigh"))->shown(), 126.0);
}

void tst_CameraRawPages::opticsSwitchesAndEyedropper()
{
    Session s;
    CameraRawOpticsControls page(s.session, nullptr);
    // Two levels up from the slider: its row, then the box that holds the profile rows and is
    // hidden as a whole.
    auto *profile = child(page, QStringLiteral("profileDistortionSlider"))->parentWidget()->parentWidget();
    QVERIFY(profile->isHidden());
    child<QCheckBox>(page, QStringLiteral("enableLensProfile"))->click();
    QVERIFY(s.raw().optics.enableLensProfile);
    QVERIFY(!profile->isHidden());
    // Both profile amounts start at full strength, so switching the profile on takes effect
    // without touching a slider.
    QCOMPARE(child<CameraRawSlider>(page, QStringLiteral("profileDistortionSlider"))->shown(), 100.0);
    QCOMPARE(child<CameraRawSlider>(page, QStringLiteral("profileVignettingSlider"))->shown(), 100.0);
    child<QCheckBox>(page, QStringLiteral("removeChromaticAberration"))->click();
    QVERIFY(s.raw().optics.removeChromaticAberration);
    // Changed behind the page's back to check that the box follows the settings and does not just
    // keep its last click.
    s.setRaw([](CameraRawSettings &r) { r.optics.removeChromaticAberration = false; });
    QVERIFY(!child<QCheckBox>(page, QStringLiteral("removeChromaticAberration"))->isChecked());

    // The eyedropper arms and disarms sampling only; the settings stay as they were.
    auto *sampler = child<QToolButton>(page, QStringLiteral("defringeSampler"));
    auto *hint = child<QLabel>(page, QStringLiteral("defringeHint"));
    QCOMPARE(hint->text(), QStringLiteral("Click the fringe on the layer. Click the eyedropper again to stop."));
    QVERIFY(hint->isHidden());
    // A full copy of the settings, so that any write by the eyedropper would show up in the
    // comparison.
    const CameraRawSettings before = s.raw();
    sampler->click();
    QVERIFY(s.panel().samplingDefringe);
    QVERIFY(!hint->isHidden());
    QCOMPARE(s.raw(), before);
    sampler->click();
    QVERIFY(!s.panel().samplingDefringe);
    QVERIFY(hint->isHidden());
}

void tst_CameraRawPages::geometryControls()
{
    Session s;
    CameraRawGeometryControls page(s.session, nullptr);
    QCOMPARE(child<QAbstractButton>(page, QStringLiteral("upright0"))->text(), QStringLiteral("Off"));
    QCOMPARE(child<QAbstractButton>(page, QStringLiteral("upright1"))->text(), QStringLiteral("Guided"));
    QVERIFY(child<QAbstractButton>(page, QStringLiteral("upright0"))->isChecked());
    QCOMPARE(child<QPushButton>(page, QStringLiteral("drawGuides"))->text(), QStringLiteral("Draw Guides"));
    QCOMPARE(child<QLabel>(page, QStringLiteral("drawGuidesHint"))->text(),
             QStringLiteral("Drag on the layer to place a guide. Draw at least two lines."));
    QCOMPARE(child<QPushButton>(page, QStringLiteral("clearGuides"))->text(), QStringLiteral("Clear Guides"));
    auto *crop = child<QCheckBox>(page, QStringLiteral("constrainCrop"));
    QCOMPARE(crop->text(), QStringLiteral("Constrain Crop"));
    crop->click();
    QVERIFY(s.raw().geometry.constrainCrop);
    auto *projection = child<QComboBox>(page, QStringLiteral("projection"));
    QCOMPARE(projection->count(), 2);
    // The second entry is rectilinear. The signal is emitted directly because it stands for a
    // user's choice.
    Q_EMIT projection->activated(1);
    QCOMPARE(s.raw().geometry.projection, CameraRawProjection::rectilinear);
    // Showing the settings writes nothing back.
    s.setRaw([](CameraRawSettings &r) {
        r.geometry.projection = CameraRawProjection::perspective;
        r.geometry.constrainCrop = false;
    });
    QCOMPARE(projection->currentIndex(), 0);
    QVERIFY(!crop->isChecked());
    QCOMPARE(s.raw().geometry.projection, CameraRawProjection::perspective);
}

void tst_CameraRawPages::geometryRows_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("limit");
    QTest::newRow("vertical") << "vertical" << "Vertical" << 100.0;
    QTest::newRow("horizontal") << "horizontal" << "Horizontal" << 100.0;
    // Rotate is the one row with a limit of 45; the others run from -100 to 100.
    QTest::newRow("rotate") << "rotate" << "Rotate" << 45.0;
    QTest::newRow("aspect") << "aspect" << "Aspect" << 100.0;
    QTest::newRow("scale") << "scale" << "Scale" << 100.0;
    QTest::newRow("offsetX") << "offsetX" << "Offset X" << 100.0;
    QTest::newRow("offsetY") << "offsetY" << "Offset Y" << 100.0;
}

void tst_CameraRawPages::geometryRows()
{
    QFETCH(QString, key);
    QFETCH(QString, label);
    QFETCH(double, limit);
    Session s;
    CameraRawGeometryControls page(s.session, nullptr);
    // Row names are built from the key, so a row's key and the prefix of its slider's name must
    // stay equal.
    auto *slider = child<CameraRawSlider>(page, key + QStringLiteral("Slider"));
    QCOMPARE(slider->minimumValue(), -limit);
    QCOMPARE(slider->maximumValue(), limit);
    auto *row = qobject_cast<CameraRawRow *>(slider->parentWidget());
    QVERIFY(row);
    QCOMPARE(row->label()->text(), label);
    slider->setValue(1000);
    // Ends at the far left, so the stored value is -limit: -45 for Rotate, -100 for the others.
    slider->setValue(0);
    const CameraRawGeometrySettings g = s.raw().geometry;
    const std::array<double, 7> values{g.vertical, g.horizontal, g.rotate, g.aspect, g.scale, g.offsetX, g.offsetY};
    // One of the seven fields holds the limit and the other six are still at their default of 0,
    // which rules out a slider that writes two fields.
    QCOMPARE(std::count(values.begin(), values.end(), -limit), 1);
    QCOMPARE(std::count(values.begin(), values.end(), 0.0), 6);
}

void tst_CameraRawPages::geometryRotateRounding_data()
{
    QTest::addColumn<int>("position"); // on a -50..50 track: 0.1 per step
    QTest::addColumn<double>("stored");
    // -50 + 625 × 0.1 = 12.5 and -50 + 375 × 0.1 = -12.5. Halves go away from zero, to 13 and -13,
    // so rotating left and right behave alike.
    QTest::newRow("12.5") << 625 << 13.0;
    QTest::newRow("-12.5") << 375 << -13.0;
    QTest::newRow("12.6") << 626 << 13.0;
    QTest::newRow("12.4") << 624 << 12.0;
}

void tst_CameraRawPages::geometryRotateRounding()
{
    QFETCH(int, position);
    QFETCH(double, stored);
    Session s;
    CameraRawGeometryControls page(s.session, nullptr);
    // A wider track than the row's own makes the slider report exact halves.
    auto *slider = child<CameraRawSlider>(page, QStringLiteral("rotateSlider"));
    // On the row's own -45 to 45 a step is 0.09, and 12.5 would need position 638.9, which does
    // not exist.
    slider->reshape(-50, 50, CameraRawSliderTrack(), 0);
    slider->setValue(position);
    QCOMPARE(s.raw().geometry.rotate, stored);
}

// Walks through the guide panel's states in one session. Upright decides whether the panel shows,
// the drawing switch whether the hint shows, and the list of guides whether Clear Guides shows;
// the three are checked apart.
void tst_CameraRawPages::geometryUpright()
{
    Session s;
    CameraRawGeometryControls page(s.session, nullptr);
    // The panel is the parent of the Draw Guides button.
    auto *guidePanel = child(page, QStringLiteral("drawGuides"))->parentWidget();
    auto *draw = child<QPushButton>(page, QStringLiteral("drawGuides"));
    auto *hint = child(page, QStringLiteral("drawGuidesHint"));
    auto *clear = child(page, QStringLiteral("clearGuides"));
    QVERIFY(guidePanel->isHidden());
    child<QAbstractButton>(page, QStringLiteral("upright1"))->click();
    QCOMPARE(s.raw().geometry.upright, CameraRawUpright::guided);
    QVERIFY(!guidePanel->isHidden());
    // There is no guide to clear yet, and the hint waits until drawing is switched on.
    QVERIFY(clear->isHidden());
    QVERIFY(hint->isHidden());
    draw->click();
    QVERIFY(s.panel().drawingGuides);
    QVERIFY(draw->isChecked());
    QVERIFY(!hint->isHidden());
    // Two guides, one vertical and one horizontal, each a pair of end points given as fractions of
    // 1.
    s.setRaw([](CameraRawSettings &r) { r.geometry.guides = {{{0.1, 0.1}, {0.1, 0.9}}, {{0.2, 0.5}, {0.8, 0.5}}}; });
    QVERIFY(!clear->isHidden());
    // Off disarms drawing and hides the panel, but keeps the guides.
    child<QAbstractButton>(page, QStringLiteral("upright0"))->click();
    QCOMPARE(s.raw().geometry.upright, CameraRawUpright::off);
    QVERIFY(!s.panel().drawingGuides);
    QCOMPARE(s.raw().geometry.guides.size(), size_t(2));
    QVERIFY(guidePanel->isHidden());
    // The kept guides bring Clear Guides back at once, while drawing stays off until it is asked
    // for again.
    child<QAbstractButton>(page, QStringLiteral("upright1"))->click();
    QVERIFY(!clear->isHidden());
    QVERIFY(!draw->isChecked());
    // Guided again keeps drawing as it is; Clear Guides leaves drawing alone too.
    draw->click();
    child<QAbstractButton>(page, QStringLiteral("upright1"))->click();
    QVERIFY(s.panel().drawingGuides);
    // Clearing empties the list and hides its own button; the user can go on drawing new guides
    // straight away.
    child<QAbstractButton>(page, QStringLiteral("clearGuides"))->click();
    QVERIFY(s.raw().geometry.guides.empty());
    QVERIFY(clear->isHidden());
    QVERIFY(s.panel().drawingGuides);
    draw->click();
    QVERIFY(!s.panel().drawingGuides);
    QVERIFY(!draw->isChecked());
}

// Without an edit the pages show default settings, and using their controls must neither open an
// edit nor change the document or the panel state.
void tst_CameraRawPages::pagesWithoutAnEdit()
{
    Session s(false);
    CameraRawDetailControls detail(s.session, nullptr);
    CameraRawOpticsControls optics(s.session, nullptr);
    CameraRawGeometryControls geometry(s.session, nullptr);
    QCOMPARE(child<CameraRawSlider>(detail, QStringLiteral("sharpenRadiusSlider"))->shown(), 10.0);
    // The noise amounts default to 0, so both groups are dimmed just as in a fresh edit.
    QCOMPARE(opacityOf(child(detail, QStringLiteral("noiseLuminanceGroup"))), 0.45);
    QCOMPARE(opacityOf(child(detail, QStringLiteral("noiseColorGroup"))), 0.45);
    QVERIFY(child(optics, QStringLiteral("profileDistortionSlider"))->parentWidget()->parentWidget()->isHidden());
    QCOMPARE(child<CameraRawSlider>(optics, QStringLiteral("purpleHueLow"))->shown(), 270.0);
    QCOMPARE(child<CameraRawSlider>(optics, QStringLiteral("lensMidpointSlider"))->shown(), 50.0);
    QVERIFY(child<QAbstractButton>(geometry, QStringLiteral("upright0"))->isChecked());
    QVERIFY(child(geometry, QStringLiteral("drawGuides"))->parentWidget()->isHidden());

    // A copy by value, since the comparison at the end needs the state from before the controls
    // were used.
    const CanvasDocument document = *s.session.document;
    // Created after the three pages are built, so it counts signals caused by the controls below
    // and none from setting up.
    QSignalSpy changed(&s.session, &EditorSession::changed);
    child<QSlider>(detail, QStringLiteral("sharpenMaskingSlider"))->setValue(500);
    child<QSlider>(optics, QStringLiteral("purpleHueHigh"))->setValue(100);
    child<QCheckBox>(optics, QStringLiteral("enableLensProfile"))->click();
    // The eyedropper and Draw Guides change panel state and not settings, so they test that this
    // path is blocked too.
    child<QAbstractButton>(optics, QStringLiteral("defringeSampler"))->click();
    child<QAbstractButton>(geometry, QStringLiteral("upright1"))->click();
    child<QSlider>(geometry, QStringLiteral("rotateSlider"))->setValue(900);
    child<QAbstractButton>(geometry, QStringLiteral("drawGuides"))->click();
    child<QCheckBox>(geometry, QStringLiteral("constrainCrop"))->click();
    QVERIFY(!s.session.filterEdit);
    // Zero signals means that even the panel-only switches stayed silent, not just that the
    // settings came out equal.
    QCOMPARE(changed.count(), 0);
    QVERIFY(*s.session.document == document);
}

// Supplies main() with a QApplication; the moc include below is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(tst_CameraRawPages)
#include "tst_CameraRawPages.moc"
