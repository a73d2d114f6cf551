// The camera-raw panel on a real session: its frame, the Light, Color and Effects rows writing
// through the session, the Alt clipping view, the eye buttons, the readout and the scope.
#include "filters/widgets/CameraRawControls.h"

#include "filters/FilterEdit.h"
#include "filters/widgets/CameraRawRow.h"
#include "filters/widgets/CameraRawSlider.h"
#include "filters/widgets/ScopeGraph.h"
#include "panels/PanelFixtures.h"
#include "tools/widgets/PickerField.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStyleFactory>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace PanelFixtures;

namespace {

// A session with one 100 × 100 layer and a Camera Raw edit open on it (unless told otherwise),
// and the panel on that session.
struct Open
{
    // Declared before the controls, which work on this session, so it is also destroyed after
    // them.
    EditorSession session;
    std::unique_ptr<CameraRawControls> controls;

    // The edit is begun before the panel is built, so the panel starts out on a running edit. With
    // withEdit false there is none, and raw() and panel() must not be called.
    explicit Open(bool withEdit = true)
    {
        open(session, {pixels(QStringLiteral("A"), 100, 100)}, std::nullopt, 200, 200);
        session.setActiveLayerID(idOf(session, QStringLiteral("A")));
        if (withEdit)
            session.beginFilter(FilterKind::cameraRaw, false);
        // Built without a parent, so the unique_ptr is the sole owner. A test that lends the panel
        // to another parent has to take it back.
        controls = std::make_unique<CameraRawControls>(session, nullptr);
        controls->resize(392, 700);
    }

    // The order matters: the panel goes first because it works on the session, then the edit is
    // cancelled. Jobs still in the thread pool are waited for and their queued results handled
    // while the session is alive.
    ~Open()
    {
        controls.reset();
        session.cancelFilter();
        QThreadPool::globalInstance()->waitForDone();
        settle();
    }

    // Both accessors return references to the live edit, so a test that wants to compare before
    // and after must take a copy.
    const CameraRawSettings &raw() const { return session.filterEdit->settings.cameraRaw; }
    const CameraRawPanel &panel() const { return session.filterEdit->cameraRawPanel; }
    template <typename T = QWidget>
    T *child(const QString &name) const
    {
        T *found = controls->findChild<T *>(name);
        if (!found)
            qFatal("no child %s", qPrintable(name));
        return found;
    }
    // Enters a value as a user would, without needing the window to be active. The field is found
    // by its key, so "exposure" becomes "exposureField".
    void type(const QString &key, const QString &text) const
    {
        auto *field = child<PickerField>(key + QStringLiteral("Field"));
        field->setFocus();
        field->setText(text);
        // setText clears the modified flag of a line edit, so it is set again to make the text
        // count as typed by the user.
        field->setModified(true);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

// Alt pressed or released on the widget; an auto-repeated release is sent as such.
void altKey(QWidget *widget, QEvent::Type type, bool autoRepeat = false)
{
    if (autoRepeat) {
        // QTest's key functions cannot mark an event as auto-repeated, so this one is built by
        // hand and sent directly.
        QKeyEvent event(type, Qt::Key_Alt, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(widget, &event);
    } else if (type == QEvent::KeyPress) {
        QTest::keyPress(widget, Qt::Key_Alt, Qt::AltModifier);
    } else {
        QTest::keyRelease(widget, Qt::Key_Alt, Qt::NoModifier);
    }
}

} // namespace

class tst_CameraRawControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One fixed style keeps sizes and painted pixels independent of the native style of the
    // platform.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
    void frame();
    void readout();
    void typedValues_data();
    void typedValues();
    void returnSetsTheFieldNotTheDialog();
    void slidersRoundToTheirDecimals();
    void altShowsClipping();
    void temperatureAndTintChooseCustom();
    void whiteBalancePicker();
    void resets_data();
    void resets();
    void stylePickers();
    void eyes();
    void sectionLookups();
    void indicators();
    void withoutAnEdit();
    void synchronizeBuildsNothing();
    void histogramSpansTheWidth();
    void vectorscopeShowsRedRightOfCentre();
};

void tst_CameraRawControls::frame()
{
    Open o;
    QCOMPARE(o.child(QStringLiteral("cameraRawScope"))->height(), 110);
    QVERIFY(qobject_cast<QScrollArea *>(o.child(QStringLiteral("cameraRawGroups"))));
    QVERIFY(o.child<QToolButton>(QStringLiteral("shadowClipping")));
    QVERIFY(o.child<QToolButton>(QStringLiteral("highlightClipping")));
    // The order is that of the groups, since the loop uses one index for the object names, the
    // titles and the groups.
    const QStringList stems{"Light", "Color", "ColorGrading", "Effects", "Curve",
                            "ColorMixer", "Detail", "Optics", "Geometry", "Calibration"};
    QCOMPARE(o.controls->groups().size(), 10);
    for (int i = 0; i < 10; ++i) {
        const CameraRawControls::Group &g = o.controls->groups()[i];
        QCOMPARE(g.header, o.child<QToolButton>(stems[i] + QStringLiteral("Section")));
        QCOMPARE(g.eye, o.child<QToolButton>(stems[i] + QStringLiteral("Eye")));
        QCOMPARE(g.header->text(), CameraRawControls::title(i));
        // isHidden is asked instead of isVisible because the panel itself is never shown in this
        // test, and a child of an unshown window is not visible even when open.
        QCOMPARE(!g.body->isHidden(), i <= 2); // only Light, Color and Color Grading start open
    }
    // The Detail, Optics and Geometry bodies hold their pages.
    QVERIFY(o.controls->groups()[6].body->findChild<QWidget *>(QStringLiteral("sharpenMaskingSlider")));
    QVERIFY(o.controls->groups()[7].body->findChild<QWidget *>(QStringLiteral("defringeSampler")));
    QVERIFY(o.controls->groups()[8].body->findChild<QWidget *>(QStringLiteral("drawGuides")));
    // A header opens and closes its body and tells the session nothing.
    const CameraRawPanel before = o.panel();
    // Effects starts closed and Light starts open, so the two clicks cover opening and closing.
    o.controls->groups()[3].header->click();
    QVERIFY(!o.controls->groups()[3].body->isHidden());
    o.controls->groups()[0].header->click();
    QVERIFY(o.controls->groups()[0].body->isHidden());
    QCOMPARE(o.panel(), before);

    auto *exposure = o.child<QWidget>(QStringLiteral("exposureSlider"));
    QCOMPARE(exposure->toolTip(), QStringLiteral("Brightens or darkens the whole picture, in stops of light. Hold "
                                                 "Alt to see clipped highlights."));
    QCOMPARE(o.child<QLabel>(QStringLiteral("whiteBalanceHint"))->isHidden(), true);
    QCOMPARE(o.child<QToolButton>(QStringLiteral("whiteBalanceSelector"))->toolTip(),
             QStringLiteral("Click a pixel that should be neutral."));
}

void tst_CameraRawControls::readout()
{
    Open o;
    auto *label = o.child<QLabel>(QStringLiteral("cameraRawReadout"));
    // Without a measured pixel the readout shows dashes, not zeros, which would look like black.
    QCOMPARE(label->text(), QStringLiteral("R —   G —   B —"));
    CameraRawPanel panel = o.panel();
    panel.readout = std::array<int32_t, 3>{12, 34, 56};
    // The panel state is copied, changed and handed back whole; the label must follow without a
    // call to synchronize.
    o.session.setCameraRawPanel(panel);
    QCOMPARE(label->text(), QStringLiteral("R 12   G 34   B 56"));
}

// What is stored and what is shown are separate columns because they differ: 1.237 is kept in full
// while the field rounds it to 1.24.
void tst_CameraRawControls::typedValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("exposure kept unrounded") << "exposure" << "1.237" << 1.237 << "1.24";
    // The range ends at 5, so 9 is stored as 5, and the field shows the stored value.
    QTest::newRow("exposure clamped by the session") << "exposure" << "9" << 5.0 << "5";
    QTest::newRow("unparsable ignored") << "exposure" << "abc" << 0.0 << "0";
    // "inf" does parse as a number, so it has to be turned away by a check of its own.
    QTest::newRow("non-finite ignored") << "contrast" << "inf" << 0.0 << "0";
    QTest::newRow("whole numbers shown") << "contrast" << "12.6" << 12.6 << "13";
    QTest::newRow("two decimals, trailing zeros") << "exposure" << "0.5" << 0.5 << "0.5";
}

void tst_CameraRawControls::typedValues()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(double, stored);
    QFETCH(QString, shown);
    Open o;
    o.type(key, text);
    CameraRawSettings settings = o.raw();
    // The rows use just these two keys; a new key needs its own case here, or contrast would be
    // compared instead.
    const double value = key == QLatin1String("exposure") ? settings.exposure : settings.contrast;
    QCOMPARE(value, stored);
    QCOMPARE(o.child<PickerField>(key + QStringLiteral("Field"))->text(), shown);
}

// The panel docks in a dialog whose default button commits the filter: Return in a field sets
// that field and keeps the keyboard there, and only Return elsewhere reaches the default button.
void tst_CameraRawControls::returnSetsTheFieldNotTheDialog()
{
    Open o;
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    o.controls->setParent(&dialog);
    // The dialog deletes its children, while the unique_ptr in Open owns the panel as well. The
    // guard is declared after the dialog, so it runs before the dialog is destroyed, also when a
    // failed check returns early, and prevents a double deletion.
    const auto handBack = qScopeGuard([&o] { o.controls->setParent(nullptr); });
    layout->addWidget(o.controls.get());
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    layout->addWidget(ok);
    int commits = 0;
    connect(ok, &QPushButton::clicked, &dialog, [&commits] { ++commits; });
    dialog.show();
    dialog.activateWindow();
    // Keyboard focus needs an active window, so the focus checks below would mean nothing without
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    auto *field = o.child<PickerField>(QStringLiteral("exposureField"));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("0.3"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(o.raw().exposure, 0.3);
    QCOMPARE(commits, 0);
    QVERIFY(dialog.isVisible());
    QVERIFY(field->hasFocus());
    // Nothing is selected this time: the 5 goes behind the 0.3 that is still there and gives 0.35,
    // which shows that Return left both the focus and the cursor in place.
    QTest::keyClicks(field, QStringLiteral("5"));
    // Enter on the keypad is a different key from Return and must be kept from the default button
    // as well.
    QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(commits, 0);
    QCOMPARE(field->text(), QStringLiteral("0.35"));

    // Without a field holding the keyboard, Return is the dialog's again.
    field->clearFocus();
    // Sent to the dialog itself, the key reaches the default button, so the count goes from 0 to
    // 1.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(commits, 1);
}

void tst_CameraRawControls::slidersRoundToTheirDecimals()
{
    Open o;
    // Position 613 of -5..5 is 1.13 (up to binary noise); position 503 of -100..100 is 0.6.
    o.child<QSlider>(QStringLiteral("exposureSlider"))->setValue(613);
    // The exact comparison works because the slider's value is rounded to two decimals before it
    // is stored, unlike typed values, which are kept as entered.
    QCOMPARE(o.raw().exposure, 1.13);
    o.child<QSlider>(QStringLiteral("contrastSlider"))->setValue(503);
    // Contrast has no decimals, so 0.6 from the slider is stored as 1.
    QCOMPARE(o.raw().contrast, 1.0);
}

void tst_CameraRawControls::altShowsClipping()
{
    Open o;
    o.controls->show();
    QVERIFY(QTest::qWaitForWindowExposed(o.controls.get()));
    altKey(o.controls.get(), QEvent::KeyPress);
    // setValue carries no modifiers of its own, so the test first makes sure that the application
    // reports Alt as held.
    QVERIFY(QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier));
    o.child<QSlider>(QStringLiteral("exposureSlider"))->setValue(700);
    // The kind of view follows the slider being moved: exposure and whites show highlights,
    // shadows and blacks show shadows. Moving another slider with Alt still held switches the
    // view.
    QCOMPARE(o.panel().clippingPreview, std::optional(CameraRawClipping::highlights));
    o.child<QSlider>(QStringLiteral("shadowsSlider"))->setValue(300);
    QCOMPARE(o.panel().clippingPreview, std::optional(CameraRawClipping::shadows));
    // An auto-repeated release changes nothing; a real one clears the view.
    altKey(o.controls.get(), QEvent::KeyRelease, true);
    QCOMPARE(o.panel().clippingPreview, std::optional(CameraRawClipping::shadows));
    altKey(o.controls.get(), QEvent::KeyRelease);
    QCOMPARE(o.panel().clippingPreview, std::nullopt);
    // Contrast has no clipping kind: Alt on it clears a view.
    altKey(o.controls.get(), QEvent::KeyPress);
    o.child<QSlider>(QStringLiteral("whitesSlider"))->setValue(600);
    QCOMPARE(o.panel().clippingPreview, std::optional(CameraRawClipping::highlights));
    o.child<QSlider>(QStringLiteral("contrastSlider"))->setValue(600);
    QCOMPARE(o.panel().clippingPreview, std::nullopt);
    altKey(o.controls.get(), QEvent::KeyRelease);
    // The preview job carries the view while it is set.
    altKey(o.controls.get(), QEvent::KeyPress);
    o.child<QSlider>(QStringLiteral("blacksSlider"))->setValue(400);
    // The job is asked for twice, with Alt down and after its release, because it has to carry the
    // state of that moment.
    QCOMPARE(o.session.filterEdit->previewJob().cameraRawClipping, std::optional(CameraRawClipping::shadows));
    altKey(o.controls.get(), QEvent::KeyRelease);
    QCOMPARE(o.session.filterEdit->previewJob().cameraRawClipping, std::nullopt);
}

void tst_CameraRawControls::temperatureAndTintChooseCustom()
{
    Open o;
    for (const QString &key : {QStringLiteral("temperature"), QStringLiteral("tint")}) {
        FilterSettings settings = o.session.filterEdit->settings;
        // Each round starts from Auto, so the change to Custom can only come from the value typed
        // in that round.
        settings.cameraRaw.whiteBalance = 1;
        o.session.updateFilter(settings, true);
        QCOMPARE(o.child<QComboBox>(QStringLiteral("whiteBalance"))->currentText(), QStringLiteral("Auto"));
        o.type(key, QStringLiteral("20"));
        QCOMPARE(o.raw().whiteBalance, 0);
        QCOMPARE(o.child<QComboBox>(QStringLiteral("whiteBalance"))->currentText(), QStringLiteral("Custom"));
    }
    // The second round copies the session's settings, so the temperature of the first one is still
    // there beside the tint.
    QCOMPARE(o.raw().temperature, 20.0);
    QCOMPARE(o.raw().tint, 20.0);
    QCOMPARE(o.child<CameraRawSlider>(QStringLiteral("temperatureSlider"))->track().kind,
             int(CameraRawSliderTrack::temperature));
}

void tst_CameraRawControls::whiteBalancePicker()
{
    Open o;
    auto *picker = o.child<QComboBox>(QStringLiteral("whiteBalance"));
    QCOMPARE(picker->count(), 2);
    QCOMPARE(picker->itemText(0), QStringLiteral("Custom"));
    QCOMPARE(picker->itemText(1), QStringLiteral("Auto"));
    o.type(QStringLiteral("temperature"), QStringLiteral("-30"));
    // Auto is stored as 1 immediately, while the temperature stays at −30 until a measurement is
    // delivered.
    Q_EMIT picker->activated(1); // Auto: shown at once, measured later
    QCOMPARE(o.raw().whiteBalance, 1);
    QCOMPARE(o.raw().temperature, -30.0);
    Q_EMIT picker->activated(0); // Custom before the job ends: its result is dropped
    QCOMPARE(o.raw().whiteBalance, 0);
    // Waiting for the worker and then handling the queued events gives a late result every chance
    // to arrive. Neither the Custom choice nor the −30 may be overwritten by it.
    QThreadPool::globalInstance()->waitForDone();
    settle();
    QCOMPARE(o.raw().whiteBalance, 0);
    QCOMPARE(o.raw().temperature, -30.0);
    // The eyedropper button arms sampling and shows the hint.
    o.child<QToolButton>(QStringLiteral("whiteBalanceSelector"))->click();
    QVERIFY(o.panel().samplingWhiteBalance);
    QVERIFY(!o.child<QLabel>(QStringLiteral("whiteBalanceHint"))->isHidden());
}

// A reset goes back to the default of each slider, which is not always zero: grain size returns to
// 25 and the vignette midpoint to 50.
void tst_CameraRawControls::resets_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("expected");
    QTest::newRow("vignette midpoint") << "vignetteMidpoint" << 50.0;
    QTest::newRow("vignette feather") << "vignetteFeather" << 50.0;
    QTest::newRow("grain size") << "grainSize" << 25.0;
    QTest::newRow("grain roughness") << "grainRoughness" << 50.0;
    QTest::newRow("texture") << "texture" << 0.0;
    QTest::newRow("exposure") << "exposure" << 0.0;
}

void tst_CameraRawControls::resets()
{
    QFETCH(QString, key);
    QFETCH(double, expected);
    Open o;
    // 7 is none of the defaults in the table, so the check before the double click proves that the
    // reset has something to undo.
    o.type(key, QStringLiteral("7"));
    CameraRawRow *row = nullptr;
    // The row is found by its key because the test needs its label, slider and field together; a
    // key without a row fails at the check below.
    for (CameraRawRow *r : o.controls->sliderRows())
        if (r->spec().key == key)
            row = r;
    QVERIFY(row);
    QVERIFY(row->slider()->shown() != expected);
    QTest::mouseDClick(row->label(), Qt::LeftButton);
    QCOMPARE(row->slider()->shown(), expected);
    // The expected text is built with the decimals of the row and the locale of the field, so the
    // test also holds where the decimal mark is a comma.
    QCOMPARE(row->field()->text(), CameraRawRow::format(expected, row->spec().decimals, row->field()->locale()));
}

void tst_CameraRawControls::stylePickers()
{
    Open o;
    auto *glow = o.child<QComboBox>(QStringLiteral("glowStyle"));
    QCOMPARE(glow->count(), 3);
    QCOMPARE(glow->itemText(0), QStringLiteral("Diffusion"));
    QCOMPARE(glow->itemText(1), QStringLiteral("Bloom"));
    QCOMPARE(glow->itemText(2), QStringLiteral("Halation"));
    // The signal is emitted by hand because only a user's choice may write to the session; a
    // change made in code is tested further down.
    Q_EMIT glow->activated(2);
    QCOMPARE(o.raw().glowStyle, 2);
    auto *vignette = o.child<QComboBox>(QStringLiteral("vignetteStyle"));
    Q_EMIT vignette->activated(1);
    QCOMPARE(o.raw().vignetteStyle, 1);
    // Programmatic changes write nothing.
    glow->setCurrentIndex(0);
    // The box now shows entry 0 while the session still holds 2.
    QCOMPARE(o.raw().glowStyle, 2);
    // The session's value comes back on the next change.
    o.type(QStringLiteral("glow"), QStringLiteral("10"));
    // Typing into an unrelated field changes the session, and the refresh that follows puts the
    // box back in step with it.
    QCOMPARE(glow->currentIndex(), 2);
}

void tst_CameraRawControls::eyes()
{
    Open o;
    QToolButton *eye = o.child<QToolButton>(QStringLiteral("LightEye"));
    // An eye appears only when its group changes the picture, so with all settings at their
    // defaults there is nothing to hide.
    QVERIFY(eye->isHidden()); // Light changes nothing yet
    o.type(QStringLiteral("exposure"), QStringLiteral("1"));
    QVERIFY(!eye->isHidden());
    QCOMPARE(eye->toolTip(), QStringLiteral("Hide Light in the preview"));
    eye->click();
    // Hiding clears a flag in the panel state; the value in the settings is untouched, so the
    // second click can bring it back.
    QVERIFY(!o.panel().groups.light);
    QCOMPARE(o.raw().exposure, 1.0); // the settings stay
    QCOMPARE(eye->toolTip(), QStringLiteral("Show Light in the preview"));
    QCOMPARE(eye->accessibleName(), QStringLiteral("Show Light"));
    // The hidden group drops out of what the preview and the commit render.
    QCOMPARE(o.session.filterEdit->renderSettings().cameraRaw.exposure, 0.0);
    eye->click();
    // Showing the group again restores the 1.0 without it being typed anew.
    QCOMPARE(o.session.filterEdit->renderSettings().cameraRaw.exposure, 1.0);
    // Grading's eye follows the grading wheels.
    QToolButton *grading = o.child<QToolButton>(QStringLiteral("ColorGradingEye"));
    QVERIFY(grading->isHidden());
    FilterSettings settings = o.session.filterEdit->settings;
    // A wheel has no slider row to type into here, so the change goes through the session, and the
    // eye has to follow that too.
    settings.cameraRaw.grading.midtones.saturation = 20;
    o.session.updateFilter(settings, true);
    QVERIFY(!grading->isHidden());
    grading->click();
    QVERIFY(!o.panel().groups.grading);
    // Each eye has its own flag: hiding Color Grading leaves Light shown.
    QVERIFY(o.panel().groups.light);
}

void tst_CameraRawControls::sectionLookups()
{
    QCOMPARE(CameraRawControls::title(2), QStringLiteral("Color Grading"));
    // The ten sections have indices 0 to 9, so 10 is the first one past the end.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, CameraRawControls::title(10));
    try {
        // Caught by hand instead of with the macro because the message is compared too. The catch
        // would also take std::out_of_range, which derives from std::logic_error; the text tells
        // them apart.
        CameraRawControls::changes(CameraRawControls::Section(10), CameraRawSettings());
        QFAIL("no exception");
    } catch (const std::logic_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("unknown Camera Raw section"));
    }
    CameraRawGroups groups;
    // A negative section must throw as well, not index in front of the first flag.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, CameraRawControls::flag(CameraRawControls::Section(-1), groups));
}

void tst_CameraRawControls::indicators()
{
    Open o;
    // The cast to ClipButton gives access to its on member, which is compared with the flag in the
    // panel state.
    auto *shadow = dynamic_cast<ClipButton *>(o.child<QToolButton>(QStringLiteral("shadowClipping")));
    auto *highlight = dynamic_cast<ClipButton *>(o.child<QToolButton>(QStringLiteral("highlightClipping")));
    QVERIFY(shadow && highlight);
    shadow->click();
    QVERIFY(o.panel().showShadowClipping);
    QVERIFY(!o.panel().showHighlightClipping);
    QVERIFY(shadow->on);
    QVERIFY(!highlight->on);
    // The indicator reaches the renderer through the preview job, not just the look of the button.
    QVERIFY(o.session.filterEdit->previewJob().shadowClipping);
    highlight->click();
    // The second click switches shadows off while highlights stay on, so the two work
    // independently.
    shadow->click();
    QVERIFY(!o.panel().showShadowClipping);
    QVERIFY(o.panel().showHighlightClipping);
}

void tst_CameraRawControls::withoutAnEdit()
{
    // Without an edit every control must ignore input. The checks go through the widgets and
    // filterEdit itself, since raw() and panel() would read an edit that does not exist.
    Open o(false);
    QCOMPARE(o.child<QLabel>(QStringLiteral("cameraRawReadout"))->text(), QStringLiteral("R —   G —   B —"));
    o.child<QToolButton>(QStringLiteral("shadowClipping"))->click();
    o.type(QStringLiteral("exposure"), QStringLiteral("2"));
    o.child<QToolButton>(QStringLiteral("LightEye"))->click();
    altKey(o.controls.get(), QEvent::KeyPress);
    altKey(o.controls.get(), QEvent::KeyRelease);
    QVERIFY(!o.session.filterEdit);
    // The typed 2 has nowhere to go, so the field returns to 0 instead of showing a value nobody
    // stored.
    QCOMPARE(o.child<PickerField>(QStringLiteral("exposureField"))->text(), QStringLiteral("0"));
    QCOMPARE(o.child<QComboBox>(QStringLiteral("whiteBalance"))->currentIndex(), 0);
}

void tst_CameraRawControls::synchronizeBuildsNothing()
{
    Open o;
    // Counted before any change, so widgets created by a later refresh, hidden ones included, make
    // the totals differ.
    const int widgets = int(o.controls->findChildren<QWidget *>().size());
    QList<QWidget *> rows;
    for (CameraRawRow *row : o.controls->sliderRows())
        rows << row;
    // Three ways of refreshing are tried in turn: a settings change, a panel change and a direct
    // call.
    o.type(QStringLiteral("exposure"), QStringLiteral("1"));
    CameraRawPanel panel = o.panel();
    panel.readout = std::array<int32_t, 3>{1, 2, 3};
    o.session.setCameraRawPanel(panel);
    o.controls->synchronize();
    QCOMPARE(int(o.controls->findChildren<QWidget *>().size()), widgets);
    QList<QWidget *> after;
    for (CameraRawRow *row : o.controls->sliderRows())
        after << row;
    // Compares the pointers: rows deleted and rebuilt in equal number would pass the count but not
    // this.
    QCOMPARE(after, rows);
}

void tst_CameraRawControls::histogramSpansTheWidth()
{
    Open o;
    auto *graph = o.child<ScopeGraph>(QStringLiteral("cameraRawScope"));
    graph->resize(392, 110);
    const QImage empty = graph->grab().toImage();
    // On a high-density screen the grabbed image has more pixels than the widget has units, so
    // positions are scaled before a pixel is read.
    const double scale = double(empty.width()) / graph->width();
    CameraRawScope scope;
    // With all bins equal, each one is also the maximum and is drawn at full height, so no gap can
    // come from the data.
    scope.red.fill(100);
    scope.green.fill(100);
    scope.blue.fill(100);
    CameraRawPanel panel = o.panel();
    panel.scope = scope;
    o.session.setCameraRawPanel(panel);
    const QImage shot = graph->grab().toImage();
    // Every bin at the peak: the three areas (blue painted last) cover the graph from the left
    // edge to the right, turning the background bluer and less red.
    for (const int x : {1, graph->width() / 2, graph->width() - 2}) {
        // Height 60 of 110 is about the middle, inside the filled areas and away from the upper
        // edge.
        const QPoint at(int(x * scale), int(60 * scale));
        const QColor before = empty.pixelColor(at);
        const QColor after = shot.pixelColor(at);
        // The background is compared at the same point, and the margin of 20 keeps small
        // differences in blending from deciding the result.
        QVERIFY2(after.blue() > before.blue() + 20 && after.red() < before.red() - 20,
                 qPrintable(QString::number(x) + before.name() + after.name()));
    }
}

void tst_CameraRawControls::vectorscopeShowsRedRightOfCentre()
{
    Open o;
    const std::optional<CameraRawScope> scope = CameraRawScope::make(TestSupport::solidImage(16, 16, 255, 0, 0, 255));
    QVERIFY(scope);
    CameraRawPanel panel = o.panel();
    panel.scope = scope;
    panel.scopeMode = CameraRawScopeMode::vectorscope;
    o.session.setCameraRawPanel(panel);
    auto *graph = o.child<ScopeGraph>(QStringLiteral("cameraRawScope"));
    graph->resize(392, 110);
    QCOMPARE(graph->accessibleName(), QStringLiteral("Vectorscope"));
    // One solid colour falls into a single cell, so the largest count marks where red was placed.
    const auto lit = std::max_element(scope->vectorscope.begin(), scope->vectorscope.end());
    const int index = int(lit - scope->vectorscope.begin());
    // The counts are stored row by row, 64 to a row: index 2080 would be column 32 in row 32, the
    // neutral cell used below.
    const QRectF cell = ScopeGraph::cell(index % 64, index / 64, QSizeF(graph->size()));
    // The grid is a square on the bottom edge, centred: the neutral cell sits mid-graph.
    const QRectF centre = ScopeGraph::cell(32, 32, QSizeF(graph->size()));
    QVERIFY(QRectF(graph->rect()).contains(centre));
    QVERIFY(QRectF(graph->rect()).contains(cell));
    QVERIFY(cell.center().x() > centre.center().x());
    const QImage shot = graph->grab().toImage();
    const double scale = double(shot.width()) / graph->width();
    const QColor c = shot.pixelColor(int(cell.center().x() * scale), int(cell.center().y() * scale));
    // The mark must be bright in red and green alike; pure red, the colour of the picture, would
    // fail the green half.
    QVERIFY2(c.red() > 200 && c.green() > 200, qPrintable(c.name()));
    // The context menu's choice goes to the panel state; the settings stay.
    const CameraRawSettings settings = o.raw();
    // Calls the graph's own mode hook, so the test needs no open menu.
    graph->mode(CameraRawScopeMode::histogram);
    QCOMPARE(o.panel().scopeMode, CameraRawScopeMode::histogram);
    QCOMPARE(graph->accessibleName(), QStringLiteral("RGB histogram"));
    QCOMPARE(o.raw(), settings);
}

QTEST_MAIN(tst_CameraRawControls)
#include "tst_CameraRawControls.moc"
