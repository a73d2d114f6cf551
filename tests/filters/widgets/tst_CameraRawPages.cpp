// The colour mixer, colour grading and calibration pages of the camera-raw panel on a real
// session with a Camera Raw edit open.
#include "filters/widgets/CameraRawCalibrationControls.h"
#include "filters/widgets/CameraRawGradingControls.h"
#include "filters/widgets/CameraRawMixerControls.h"

#include "filters/FilterEdit.h"
#include "filters/widgets/CameraRawRow.h"
#include "filters/widgets/CameraRawSlider.h"
#include "panels/PanelFixtures.h"
#include "tools/widgets/PickerField.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStyleFactory>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using namespace PanelFixtures;

namespace {

struct Session
{
    EditorSession session;

    explicit Session(bool withEdit = true)
    {
        open(session, {pixels(QStringLiteral("A"), 64, 64)}, std::nullopt, 64, 64);
        session.setActiveLayerID(idOf(session, QStringLiteral("A")));
        if (withEdit)
            session.beginFilter(FilterKind::cameraRaw, false);
    }
    ~Session()
    {
        session.cancelFilter();
        QThreadPool::globalInstance()->waitForDone();
        settle();
    }
    CameraRawSettings raw() const
    {
        return session.filterEdit ? session.filterEdit->settings.cameraRaw : CameraRawSettings();
    }
    CameraRawPanel panel() const { return session.filterEdit->cameraRawPanel; }
    void setPanel(const std::function<void(CameraRawPanel &)> &change)
    {
        CameraRawPanel p = panel();
        change(p);
        session.setCameraRawPanel(p);
    }
    void setRaw(const std::function<void(CameraRawSettings &)> &change)
    {
        FilterSettings s = session.filterEdit->settings;
        change(s.cameraRaw);
        session.updateFilter(s, true);
    }
};

template <typename T = QWidget>
T *child(const QWidget &page, const QString &name)
{
    T *found = page.findChild<T *>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

} // namespace

class tst_CameraRawPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
};

void tst_CameraRawPages::mixerHueTabRows()
{
    Session s;
    CameraRawMixerControls page(s.session, nullptr);
    const QStringList families{"Reds", "Oranges", "Yellows", "Greens", "Aquas", "Blues", "Purples", "Magentas"};
    for (int i = 0; i < 8; ++i) {
        auto *slider = child<CameraRawSlider>(page, QStringLiteral("family") + families[i] + QStringLiteral("Slider"));
        QCOMPARE(slider->track().kind, int(CameraRawSliderTrack::hueShift));
        QCOMPARE(slider->track().value, CameraRawMixerSettings::centers[size_t(i)]);
        QCOMPARE(slider->toolTip(), QStringLiteral("Hue of %1.").arg(families[i]));
    }
    auto *greens = child<PickerField>(page, QStringLiteral("familyGreensField"));
    greens->setFocus();
    greens->setText(QStringLiteral("-40"));
    greens->setModified(true);
    QTest::keyClick(greens, Qt::Key_Return);
    QCOMPARE(s.raw().mixer.hue[3], -40.0);
    // Switching the tab rebuilds the rows with the tab's tracks; a value change does not.
    const int built = page.rebuilds();
    s.setRaw([](CameraRawSettings &r) { r.mixer.hue[0] = 5; });
    QCOMPARE(page.rebuilds(), built);
    child<QAbstractButton>(page, QStringLiteral("mixerTab1"))->click();
    QCOMPARE(s.panel().mixerProperty, 1);
    QCOMPARE(page.rebuilds(), built + 1);
    settle();
    QCOMPARE(child<CameraRawSlider>(page, QStringLiteral("familyRedsSlider"))->track().kind,
             int(CameraRawSliderTrack::colorStrength));
}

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
    QCOMPARE(hue->track().value, 240.0);
    hue->setValue(750); // +50
    QCOMPARE(s.raw().mixer.hue[5], 50.0);
    QCOMPARE(child<CameraRawSlider>(page, QStringLiteral("familyBluesSlider"))->shown(), 50.0);
}

void tst_CameraRawPages::mixerPointColors()
{
    Session s;
    CameraRawMixerControls page(s.session, nullptr);
    auto *editor = child<QCheckBox>(page, QStringLiteral("visualizeRange"))->parentWidget();
    s.setPanel([](CameraRawPanel &p) { p.mixerMode = 2; });
    QVERIFY(editor->isHidden()); // index 0 of an empty list selects nothing
    CameraRawPointColor point;
    point.hue = 120;
    point.saturation = 0.5;
    point.luminance = 0.5;
    s.setRaw([&](CameraRawSettings &r) { r.mixer.points = {point, point}; });
    QVERIFY(!editor->isHidden());
    QVERIFY(child<QAbstractButton>(page, QStringLiteral("pickedColor1")));
    QCOMPARE(child<CameraRawSlider>(page, QStringLiteral("hueShiftSlider"))->track().value, 120.0);
    child<QAbstractButton>(page, QStringLiteral("pickedColor1"))->click();
    QCOMPARE(s.panel().selectedPointColor, 1);
    child<QCheckBox>(page, QStringLiteral("visualizeRange"))->click();
    QVERIFY(s.raw().mixer.points[1].visualizeRange);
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
    QTest::newRow("halfway right") << QPointF(61.5, 43) << 0.0 << 50.0;
    QTest::newRow("top of the rim") << QPointF(43, 0) << 90.0 << 100.0;
    QTest::newRow("inside the rim band") << QPointF(83, 43) << 0.0 << 100.0;
    QTest::newRow("bottom") << QPointF(43, 80) << 270.0 << 100.0;
    QTest::newRow("left") << QPointF(6, 43) << 180.0 << 100.0;
    QTest::newRow("corner, outside") << QPointF(2, 2) << 10.0 << 20.0;
}

void tst_CameraRawPages::wheelPresses()
{
    QFETCH(QPointF, press);
    QFETCH(double, hue);
    QFETCH(double, saturation);
    Session s;
    s.setRaw([](CameraRawSettings &r) {
        r.grading.shadows.hue = 10;
        r.grading.shadows.saturation = 20;
    });
    CameraRawGradingControls page(s.session, nullptr);
    QWidget *wheel = child(page, QStringLiteral("gradeWheelShadows"))->findChild<QWidget *>(QStringLiteral("gradeDisc"));
    QCOMPARE(wheel->size(), QSize(86, 86));
    QMouseEvent event(QEvent::MouseButtonPress, press, wheel->mapToGlobal(press), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(wheel, &event);
    QVERIFY(qAbs(s.raw().grading.shadows.hue - hue) < 1e-9);
    QVERIFY(qAbs(s.raw().grading.shadows.saturation - saturation) < 1e-9);
}

void tst_CameraRawPages::wheelDragAndDoubleClick()
{
    Session s;
    s.setRaw([](CameraRawSettings &r) { r.grading.midtones.luminance = 30; });
    CameraRawGradingControls page(s.session, nullptr);
    QWidget *wheel = child(page, QStringLiteral("gradeWheelMidtones"))->findChild<QWidget *>(QStringLiteral("gradeDisc"));
    QTest::mousePress(wheel, Qt::LeftButton, Qt::NoModifier, QPoint(43, 43));
    QTest::mouseMove(wheel, QPoint(43, 200)); // far outside: full saturation, the pointer's hue
    QMouseEvent move(QEvent::MouseMove, QPointF(43, 200), wheel->mapToGlobal(QPointF(43, 200)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(wheel, &move);
    QCOMPARE(s.raw().grading.midtones.hue, 270.0);
    QCOMPARE(s.raw().grading.midtones.saturation, 100.0);
    QTest::mouseRelease(wheel, Qt::LeftButton, Qt::NoModifier, QPoint(43, 200));
    QTest::mouseDClick(wheel, Qt::LeftButton, Qt::NoModifier, QPoint(60, 43));
    QCOMPARE(s.raw().grading.midtones.hue, 0.0);
    QCOMPARE(s.raw().grading.midtones.saturation, 0.0);
    QCOMPARE(s.raw().grading.midtones.luminance, 30.0);
}

void tst_CameraRawPages::gradingReadoutAndViews()
{
    QCOMPARE(CameraRawGradingControls::readout({359.6, 12.5, 0}), QStringLiteral("360°  13"));
    QCOMPARE(CameraRawGradingControls::readout({}), QStringLiteral("0°  0"));
    Session s;
    CameraRawGradingControls page(s.session, nullptr);
    auto *picker = child<QComboBox>(page, QStringLiteral("gradePage"));
    QCOMPARE(picker->count(), 5);
    Q_EMIT picker->activated(4); // Global
    QCOMPARE(s.panel().gradingView, 4);
    QList<QWidget *> globals;
    for (QWidget *w : page.findChildren<QWidget *>(QStringLiteral("gradeWheelGlobal")))
        globals << w;
    QCOMPARE(globals.size(), 1);
    QVERIFY(!globals[0]->isHidden());
    QVERIFY(globals[0]->parentWidget()->isVisibleTo(&page));
    for (QWidget *w : page.findChildren<QWidget *>(QStringLiteral("gradeWheelShadows")))
        QVERIFY(!w->isVisibleTo(&page));
    s.setRaw([](CameraRawSettings &r) { r.grading.global = {359.6, 12.5, 0}; });
    QCOMPARE(globals[0]->findChild<QLabel *>(QStringLiteral("gradeReadout"))->text(), QStringLiteral("360°  13"));
}

void tst_CameraRawPages::gradingRows()
{
    Session s;
    CameraRawGradingControls page(s.session, nullptr);
    auto *blending = child<CameraRawSlider>(page, QStringLiteral("gradeBlendingSlider"));
    blending->setValue(200);
    QCOMPARE(s.raw().grading.blending, 20.0);
    blending->resize(200, 22);
    int x = 0;
    while (x < blending->width() && !blending->isOnKnob(QPoint(x, 11)))
        ++x;
    QTest::mouseDClick(blending, Qt::LeftButton, Qt::NoModifier, QPoint(x + 3, 11));
    QCOMPARE(s.raw().grading.blending, 50.0);
    // The luminance slider under a wheel resets only the luminance.
    s.setRaw([](CameraRawSettings &r) { r.grading.shadows = {40, 30, 20}; });
    auto *luminance = page.findChild<QWidget *>(QStringLiteral("gradeWheelShadows"))
                          ->findChild<CameraRawSlider *>(QStringLiteral("gradeLuminance"));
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
    QCOMPARE(picker->currentIndex(), 5);
    Q_EMIT picker->activated(2);
    QCOMPARE(int(s.raw().calibration.processVersion), 2);
    auto *summaryLabel = child<QLabel>(page, QStringLiteral("processSummary"));
    QCOMPARE(summaryLabel->text(), summary(CameraRawProcessVersion(2)));
    QCOMPARE(summaryLabel->toolTip(), summaryLabel->text());
    // Slider values are whole numbers: -33.6 stores -34; typed values keep their digits.
    child<QSlider>(page, QStringLiteral("greenHueSlider"))->setValue(332);
    QCOMPARE(s.raw().calibration.greenHue, -34.0);
    auto *field = child<PickerField>(page, QStringLiteral("greenHueField"));
    field->setFocus();
    field->setText(QStringLiteral("-33.6"));
    field->setModified(true);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(s.raw().calibration.greenHue, -33.6);
    QCOMPARE(field->text(), QStringLiteral("-34"));
    // Setting the picker in a refresh writes nothing.
    picker->setCurrentIndex(0);
    QCOMPARE(int(s.raw().calibration.processVersion), 2);
}

QTEST_MAIN(tst_CameraRawPages)
#include "tst_CameraRawPages.moc"
