/*
 * Lays out the lens correction controls and ties each to a member of CameraRawOpticsSettings by a
 * pointer to member. Edits go through update() into the open edit's settings, and synchronize(),
 * run on EditorSession::changed and once at construction, reads them back into the widgets. Slider
 * rows fetch their own values through a getter, while check boxes and hue sliders are set from
 * here. The armed state of the fringe eyedropper is kept in the panel state, not in the settings.
 */
#include "filters/widgets/CameraRawOpticsControls.h"

#include "app/RunLogged.h"
#include "canvas/EyedropperIcon.h"
#include "filters/widgets/CameraRawPage.h"
#include "filters/widgets/CameraRawRow.h"
#include "filters/widgets/CameraRawSlider.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

CameraRawOpticsControls::CameraRawOpticsControls(EditorSession &session, QWidget *parent)
    : QWidget(parent)
    , session(session)
{
    using S = CameraRawOpticsSettings;
    // Supplies the reset value of each slider row, so the defaults are written in one place, the
    // settings struct.
    const S defaults;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // Makes a check box for one flag. The click handler captures the member pointer by value
    // because it outlives this constructor, and it listens to clicked, which setChecked() does not
    // emit.
    const auto box = [&](const char *words, const char *name, bool S::*flag, const char *toolTip) {
        auto *check = new QCheckBox(QString::fromUtf8(words), this);
        check->setObjectName(QString::fromUtf8(name));
        check->setToolTip(QString::fromUtf8(toolTip));
        connect(check, &QCheckBox::clicked, this, [this, flag](bool checked) {
            runLogged("switching a lens correction", [&] { update([&](S &o) { o.*flag = checked; }); });
        });
        layout->addWidget(check);
        return check;
    };
    chromaticAberration = box("Remove Chromatic Aberration", "removeChromaticAberration",
                              &S::removeChromaticAberration,
                              "Pulls red and blue fringes apart toward the center to reduce color edging.");
    lensProfile = box("Enable Lens Profile Corrections", "enableLensProfile", &S::enableLensProfile,
                      "Applies generic profile strength when camera metadata is not available.");

    // Shortens the calls below and looks up the reset value from the same member the row edits, so
    // the two cannot be mismatched.
    const auto add = [&](QVBoxLayout *into, const char *key, const char *label, Field field, double minimum,
                         double maximum, const char *toolTip) {
        row(into, QString::fromUtf8(key), QString::fromUtf8(label), field, minimum, maximum, defaults.*field,
            QString::fromUtf8(toolTip));
    };
    // Groups the note and the two profile sliders in one widget, so that synchronize() can hide
    // them together when the profile is off.
    profile = new QWidget(this);
    auto *profileLayout = new QVBoxLayout(profile);
    profileLayout->setContentsMargins(0, 0, 0, 0);
    profileLayout->setSpacing(8);
    profileLayout->addWidget(CameraRawPage::text(
        QStringLiteral("No lens metadata on this layer. Profile sliders set generic correction strength."), 10, true));
    add(profileLayout, "profileDistortion", "Distortion", &S::profileDistortion, 0, 100,
        "How much of the profile distortion correction is applied.");
    add(profileLayout, "profileVignetting", "Vignetting", &S::profileVignetting, 0, 100,
        "How much of the profile vignetting correction is applied.");
    layout->addWidget(profile);

    layout->addWidget(CameraRawPage::text(QStringLiteral("Manual"), 11, false));
    add(layout, "distortion", "Distortion", &S::distortion, -100, 100, "Straightens barrel or pincushion bending.");

    const QString samplerTip = QStringLiteral("Click a purple or green fringe to set its hue range.");
    auto *defringeLine = new QHBoxLayout;
    defringeLine->setSpacing(10);
    auto *defringeLabel = new QLabel(QStringLiteral("Defringe"), this);
    defringeLabel->setMinimumWidth(96);
    defringeLabel->setToolTip(samplerTip);
    defringeSampler = new QToolButton(this);
    defringeSampler->setObjectName(QStringLiteral("defringeSampler"));
    defringeSampler->setAutoRaise(true);
    defringeSampler->setToolTip(samplerTip);
    defringeSampler->setAccessibleName(QStringLiteral("Defringe Eyedropper"));
    connect(defringeSampler, &QToolButton::clicked, this, [this] {
        runLogged("arming the defringe eyedropper", [&] {
            // The this-> is needed: the constructor's parameter has the same name as the member,
            // and the lambda captures this but not the parameter.
            CameraRawPage::panel(this->session, [](CameraRawPanel &p) { p.samplingDefringe = !p.samplingDefringe; });
        });
    });
    defringeLine->addWidget(defringeLabel);
    defringeLine->addWidget(defringeSampler);
    defringeLine->addStretch(1);
    layout->addLayout(defringeLine);
    // Visible only while the eyedropper is armed; synchronize() decides.
    defringeHint =
        CameraRawPage::text(QStringLiteral("Click the fringe on the layer. Click the eyedropper again to stop."), 10, true);
    defringeHint->setObjectName(QStringLiteral("defringeHint"));
    layout->addWidget(defringeHint);

    add(layout, "purpleAmount", "Purple Amount", &S::purpleAmount, 0, 100,
        "Weakens purple fringes inside the purple hue range.");
    // The hue range follows its amount slider, and the green pair below repeats the pattern with
    // its own members.
    layout->addWidget(hueRange(QStringLiteral("purpleHue"), QStringLiteral("Purple Hue"), &S::purpleHue,
                               QStringLiteral("Hue range where purple defringe runs.")));
    add(layout, "greenAmount", "Green Amount", &S::greenAmount, 0, 100,
        "Weakens green fringes inside the green hue range.");
    layout->addWidget(hueRange(QStringLiteral("greenHue"), QStringLiteral("Green Hue"), &S::greenHue,
                               QStringLiteral("Hue range where green defringe runs.")));
    add(layout, "lensVignetting", "Vignetting", &S::lensVignetting, -100, 100,
        "Brightens or darkens the corners to counter lens falloff.");
    add(layout, "lensMidpoint", "Midpoint", &S::lensMidpoint, 0, 100,
        "Moves the vignette correction inward or outward.");

    connect(&session, &EditorSession::changed, this, [this] {
        runLogged("showing the optics page", [&] { synchronize(); });
    });
    // Fills the controls for the first time. It comes last because it uses the boxes, the sampler,
    // the hint and both slider lists.
    synchronize();
}

CameraRawOpticsControls::~CameraRawOpticsControls()
{
    // Called in the body, while the child widgets and the members used by their callbacks still
    // exist.
    releaseFocus(*this);
}

// Narrows a settings change to its optics part, so callers here cannot alter other sections by
// mistake.
void CameraRawOpticsControls::update(const std::function<void(CameraRawOpticsSettings &)> &change)
{
    CameraRawPage::write(session, [&](CameraRawSettings &s) { change(s.optics); });
}

// Makes a slider row for one number, adds it to the layout and remembers it for synchronize(). The
// range decides the rounding: a row whose minimum is 0 or more works in whole numbers.
void CameraRawOpticsControls::row(QVBoxLayout *layout, const QString &key, const QString &label, Field field,
                                  double minimum, double maximum, double defaultValue, const QString &toolTip)
{
    // Signed rows keep the slider's fractions, so a small distortion or vignette can be set finely.
    const bool whole = minimum >= 0;
    const auto store = [this, field](double v) { update([&](CameraRawOpticsSettings &o) { o.*field = v; }); };
    // The two value callbacks differ: the first rounds on unsigned rows, the second stores what it
    // is given. On a 0 to 100 row the first turns 41.6 into 42; on a -100 to 100 row it stays
    // 41.6.
    auto *r = new CameraRawRow(
        CameraRawPage::fieldSpec(key, label, toolTip, minimum, maximum, 0),
        [this, field] { return CameraRawPage::raw(session).optics.*field; },
        [store, whole](double v) { store(whole ? std::round(v) : v); }, store,
        [store, defaultValue] { store(defaultValue); }, nullptr);
    // The row is created without a parent; adding it to the layout gives it one, which then owns
    // it. The rows list holds plain pointers and deletes nothing.
    layout->addWidget(r);
    rows.append(r);
}

// Builds a title and two sliders for the ends of a hue range. The returned widget has no parent,
// so the caller must put it in a layout to give it an owner.
QWidget *CameraRawOpticsControls::hueRange(const QString &key, const QString &label, HueRange range,
                                           const QString &toolTip)
{
    // Copies the array, since the settings object it is read from lasts only for this statement.
    const std::array<double, 2> defaults = CameraRawOpticsSettings().*range;
    auto *container = new QWidget;
    auto *layout = new QVBoxLayout(container);
    // The left margin equals the Defringe label's minimum width of 96 plus that line's spacing of
    // 10.
    layout->setContentsMargins(106, 0, 0, 0);
    layout->setSpacing(4);
    QLabel *title = CameraRawPage::text(label, 10, true);
    title->setToolTip(toolTip);
    layout->addWidget(title);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    const std::array<QString, 2> ends{QStringLiteral("Low"), QStringLiteral("High")};
    const std::array<QString, 2> tips{QStringLiteral("Start of the hue range, in degrees."),
                                      QStringLiteral("End of the hue range, in degrees.")};
    // 0 is the low end and 1 the high end, the same index in the labels, tips, defaults and the
    // stored pair.
    for (int end = 0; end < 2; ++end) {
        QLabel *small = CameraRawPage::text(ends[size_t(end)], 10, false);
        small->setToolTip(tips[size_t(end)]);
        const double defaultValue = defaults[size_t(end)];
        auto *slider = new CameraRawSlider(
            0, 360, CameraRawSliderTrack(), tips[size_t(end)],
            [this, range, end](double v) {
                // Stores whole degrees, so 271.4 becomes 271, and changes one end while leaving
                // the other as it is.
                update([&](CameraRawOpticsSettings &o) { (o.*range)[size_t(end)] = std::round(v); });
            },
            [this, range, end, defaultValue] {
                update([&](CameraRawOpticsSettings &o) { (o.*range)[size_t(end)] = defaultValue; });
            },
            container);
        // Key and end together make the name, for example purpleHueLow.
        slider->setObjectName(key + ends[size_t(end)]);
        line->addWidget(small);
        line->addWidget(slider, 1);
        // Keeps the range member and the end next to the slider, which is what synchronize() needs
        // to find its value again.
        hueSliders.append(HueSlider{slider, range, end});
    }
    layout->addLayout(line);
    return container;
}

void CameraRawOpticsControls::synchronize()
{
    const CameraRawOpticsSettings optics = CameraRawPage::raw(session).optics;
    {
        // Silences the boxes while stored values are put in; the blockers lift at the end of this
        // scope.
        const QSignalBlocker aberrationBlocker(chromaticAberration);
        const QSignalBlocker profileBlocker(lensProfile);
        chromaticAberration->setChecked(optics.removeChromaticAberration);
        lensProfile->setChecked(optics.enableLensProfile);
    }
    profile->setVisible(optics.enableLensProfile);

    // Without an open edit this is false, so the icon is dimmed and the hint hidden.
    const bool armed = session.filterEdit && session.filterEdit->cameraRawPanel.samplingDefringe;
    // The icon is made anew on each call, so it follows the armed state, the palette and the
    // screen's pixel ratio.
    defringeSampler->setIcon(EyedropperIcon::icon(
        palette().color(QPalette::Current, armed ? QPalette::Highlight : QPalette::PlaceholderText),
        devicePixelRatioF()));
    defringeHint->setVisible(armed);

    for (CameraRawRow *r : std::as_const(rows))
        r->synchronize();
    // Hue sliders have no getter, unlike the rows, so their values are pushed in from the copy
    // read above.
    for (const HueSlider &h : std::as_const(hueSliders))
        h.slider->display((optics.*h.range)[size_t(h.end)]);
}
