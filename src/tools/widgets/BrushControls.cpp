/*
 * Builds one control bar for several painting tools and keeps it in step with the session. The
 * constructor creates the controls of all these tools at once, and synchronize shows the ones that
 * fit the current tool. A control's callback writes to the session, and the session's changed
 * signal runs synchronize, which copies the state back into the widgets. That copying must not set
 * off the callbacks again, so buttons and the combo box listen for user actions only, and sliders
 * are blocked while they are set. The session is held by reference and has to outlive the bar.
 */
#include "tools/widgets/BrushControls.h"
#include "tools/widgets/SelectionAmountField.h"

#include "app/RunLogged.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"
#include "tools/widgets/SwatchButton.h"
#include "widgets/NumericScrub.h"
#include "widgets/ToolHeaderStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString modeTip = QStringLiteral("Paint with the foreground color (B), or erase pixels away (E)");
const QString blurTip = QStringLiteral("Liquify pushes pixels · Blur softens · Smudge drags color along");
const QString sampleTip = QStringLiteral("Copy from the active layer only, or from every visible layer as shown");

// The parent owns the label, so the constructor keeps a member pointer only for labels that are
// changed later.
QLabel *label(const QString &text, QWidget *parent)
{
    auto *result = new QLabel(text, parent);
    result->setFont(ToolHeaderStyle::controlFont());
    return result;
}

// Rounds half away from zero, as the bar shows every number.
int rounded(double value)
{
    return int(std::lround(value));
}

// The clone stamp's settings and whether its source is set.
struct CloneView
{
    bool aligned = true;
    bool allLayers = false;
    bool hasSource = false;
};
// Reduces the source to whether it exists, since the bar needs that only to decide on the
// Alt-click hint.
CloneView cloneView(const EditorSession &session)
{
    return {session.cloneSettings.aligned, session.cloneSettings.allLayers, session.cloneSource.has_value()};
}
// Replaces both options together, so a caller changing one has to pass the current value of the
// other.
void setCloneSettings(EditorSession &session, bool aligned, bool allLayers)
{
    session.setCloneSettings(CloneSettings{aligned, allLayers});
}

// Writes only what differs, so an unchanged synchronize costs next to nothing.
void showIf(QWidget *widget, bool shown)
{
    // isHidden reads the widget's own flag, whereas isVisible would also depend on its ancestors
    // being on screen.
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}
void checkIf(QAbstractButton *button, bool checked)
{
    // setChecked emits toggled but not clicked, and the buttons' callbacks hang on clicked, so
    // this never writes back to the session.
    if (button->isChecked() != checked)
        button->setChecked(checked);
}
void textIf(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}
void enableIf(QWidget *widget, bool enabled)
{
    if (widget->isEnabled() != enabled)
        widget->setEnabled(enabled);
}

} // namespace

// Formats with one decimal and drops it when it is zero: 2.5 stays "2.5", while 5 and 5.04 both
// become "5". The tail is built from the locale's own decimal point and zero digit, so "5,0" is
// shortened too. The locale comes by value, which leaves the caller's number options unchanged.
QString BrushControls::oneDecimal(double value, QLocale locale)
{
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    QString result = locale.toString(value, 'f', 1);
    const QString tail = locale.decimalPoint() + locale.zeroDigit();
    if (result.endsWith(tail))
        result.chop(tail.size());
    return result;
}

// Creates a checkable button and adds it to the group, which is exclusive by default, so checking
// one button unchecks the others. The order of the calls matters for the blur and healing groups,
// because synchronize finds their buttons by position.
QToolButton *BrushControls::choice(QButtonGroup *group, const QString &objectName, const QString &text,
                                   const QString &toolTip, const std::function<void()> &callback)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setCheckable(true);
    group->addButton(button);
    // The callback is captured by copy, as the caller's function object may be a temporary that is
    // gone by the first click.
    connect(button, &QToolButton::clicked, this, [callback] { runLogged("choosing a brush mode", callback); });
    return button;
}

// Creates a slider whose callback runs on valueChanged. That signal also follows a setValue from
// code, so synchronize has to block it.
QSlider *BrushControls::slider(const QString &objectName, int minimum, int maximum,
                               const std::function<void(int)> &callback)
{
    auto *result = new QSlider(Qt::Horizontal, this);
    result->setObjectName(objectName);
    // Set before the signal is connected: a minimum of 50 moves the value from 0 to 50, which
    // would otherwise write a blur radius of 0.5 into the session during construction.
    result->setRange(minimum, maximum);
    result->setFixedWidth(100);
    connect(result, &QSlider::valueChanged, this,
            [callback](int value) { runLogged("moving a brush slider", [&] { callback(value); }); });
    return result;
}

// Creates each control with a callback that writes one setting, hands them all to the scrolling
// row, then connects to the session and fills in the state. Most numeric settings have up to three
// ways in, a slider, a field and a scrubbed label, each converting from its own unit to the one
// the session stores.
BrushControls::BrushControls(EditorSession &session, QWidget *parent)
    : ToolHeaderBar(QString(), parent)
    , m_session(session)
{
    // Every member change copies the session's record and changes that one member.
    const auto change = [this](const std::function<void(BrushSettings &)> &edit) {
        // Starting from the session's current record keeps the other settings, including those
        // changed since the bar was built.
        BrushSettings settings = m_session.brushSettings;
        edit(settings);
        m_session.setBrushSettings(settings);
    };
    const auto scrub = [](QWidget *handle, double sensitivity, double minimum, double maximum,
                          std::function<double()> current, std::function<void(double)> set) {
        // Limits and values are in the unit the session stores, so hardness and opacity scrub as
        // fractions up to 1 although their fields show percent.
        NumericScrub::Options options;
        options.sensitivity = sensitivity;
        options.minimum = minimum;
        options.maximum = maximum;
        options.current = std::move(current);
        options.onChange = [set = std::move(set)](double value) {
            runLogged("scrubbing a brush setting", [&] { set(value); });
        };
        new NumericScrub(handle, std::move(options));
    };

    m_modeGroup = new QButtonGroup(this);
    m_paint = choice(m_modeGroup, QStringLiteral("brushPaint"), rawValue(BrushToolMode::Paint), modeTip,
                     [this] { m_session.setBrushMode(BrushToolMode::Paint); });
    m_erase = choice(m_modeGroup, QStringLiteral("brushErase"), rawValue(BrushToolMode::Erase), modeTip,
                     [this] { m_session.setBrushMode(BrushToolMode::Erase); });

    m_blurGroup = new QButtonGroup(this);
    m_blurGroup->setObjectName(QStringLiteral("blurMode"));
    std::vector<QWidget *> blurButtons;
    // The list has to follow the enum's numeric order, since synchronize compares a button's index
    // with int(mode).
    for (BlurToolMode mode : allBlurToolModes)
        blurButtons.push_back(choice(m_blurGroup, QString(), rawValue(mode), blurTip,
                                     [this, mode] { m_session.setBlurMode(mode); }));

    m_healGroup = new QButtonGroup(this);
    m_healGroup->setObjectName(QStringLiteral("spotHealingType"));
    std::vector<QWidget *> healButtons;
    // The same order rule holds here as for the blur modes.
    for (SpotHealingMode mode : allSpotHealingModes)
        healButtons.push_back(choice(m_healGroup, QString(), rawValue(mode), QString(),
                                     [this, mode] { m_session.setSpotHealingMode(mode); }));

    m_aligned = new QCheckBox(QStringLiteral("Aligned"), this);
    m_aligned->setObjectName(QStringLiteral("cloneAligned"));
    m_aligned->setToolTip(QStringLiteral(
        "Keep the source moving with the brush between strokes; off starts every stroke at the source point"));
    // The other option is read at click time, not when the bar is built, so a later change to it
    // is kept.
    connect(m_aligned, &QCheckBox::clicked, this, [this](bool checked) {
        runLogged("setting the clone options",
                  [&] { setCloneSettings(m_session, checked, cloneView(m_session).allLayers); });
    });
    m_sampleGroup = new QButtonGroup(this);
    m_thisLayer = choice(m_sampleGroup, QStringLiteral("cloneThisLayer"), QStringLiteral("This Layer"), sampleTip,
                         [this] { setCloneSettings(m_session, cloneView(m_session).aligned, false); });
    m_allLayers = choice(m_sampleGroup, QStringLiteral("cloneAllLayers"), QStringLiteral("All Layers"), sampleTip,
                         [this] { setCloneSettings(m_session, cloneView(m_session).aligned, true); });

    auto *sizeLabel = label(QStringLiteral("Size"), this);
    // The callbacks copy change because it is a local of the constructor and they outlive it. The
    // inner edit may capture by reference, as change runs it before returning.
    m_size = new SelectionAmountField(
        1, 2000, [this] { return m_session.brushSettings.size; },
        [change](double value) { change([&](BrushSettings &s) { s.size = value; }); }, this);
    m_size->setObjectName(QStringLiteral("brushSize"));
    m_size->setFixedWidth(48);
    auto *sizeUnit = label(QStringLiteral("px"), this);
    scrub(sizeLabel, 1, 1, 2000, [this] { return m_session.brushSettings.size; }, [this, change](double value) {
        change([&](BrushSettings &s) { s.size = value; });
        m_size->showValue();
    });

    auto *hardnessLabel = label(QStringLiteral("Hardness"), this);
    // The slider counts thousandths and the field percent: hardness 0.754 puts the slider at 754
    // and the field at 75.
    m_hardnessSlider = slider(QStringLiteral("brushHardnessSlider"), 0, 1000, [change](int value) {
        change([&](BrushSettings &s) { s.hardness = value / 1000.0; });
    });
    m_hardness = new SelectionAmountField(
        0, 100, [this] { return 100 * m_session.brushSettings.hardness; },
        [change](double value) { change([&](BrushSettings &s) { s.hardness = value / 100; }); }, this);
    m_hardness->setObjectName(QStringLiteral("brushHardness"));
    m_hardness->setFixedWidth(42);
    auto *hardnessUnit = label(QStringLiteral("%"), this);
    scrub(hardnessLabel, 0.01, 0, 1, [this] { return m_session.brushSettings.hardness; },
          [this, change](double value) {
              change([&](BrushSettings &s) { s.hardness = value; });
              m_hardness->showValue();
          });

    m_opacityLabel = label(QStringLiteral("Opacity"), this);
    // The minimum of 10 thousandths is the same 1% floor that the field and the scrubbed label
    // use.
    m_opacitySlider = slider(QStringLiteral("brushOpacitySlider"), 10, 1000, [change](int value) {
        change([&](BrushSettings &s) { s.opacity = value / 1000.0; });
    });
    m_opacity = new SelectionAmountField(
        1, 100, [this] { return 100 * m_session.brushSettings.opacity; },
        [change](double value) { change([&](BrushSettings &s) { s.opacity = value / 100; }); }, this);
    m_opacity->setObjectName(QStringLiteral("brushOpacity"));
    m_opacity->setFixedWidth(42);
    m_opacity->setToolTip(QStringLiteral("Press 1–9 for 10–90%, 0 for 100%"));
    auto *opacityUnit = label(QStringLiteral("%"), this);
    scrub(m_opacityLabel, 0.01, 0.01, 1, [this] { return m_session.brushSettings.opacity; },
          [this, change](double value) {
              change([&](BrushSettings &s) { s.opacity = value; });
              m_opacity->showValue();
          });

    m_radiusLabel = label(QStringLiteral("Radius"), this);
    // Counts hundredths of a pixel, so it spans 0.5 to 20 pixels, while the field and the scrubbed
    // label reach 50.
    m_radiusSlider = slider(QStringLiteral("blurRadiusSlider"), 50, 2000, [change](int value) {
        change([&](BrushSettings &s) { s.blurRadius = value / 100.0; });
    });
    // Takes two callbacks, one that commits the typed text and one that steps the value. Both end
    // by rewriting the text from the session, so the field shows the value as stored, not as
    // typed.
    m_radius = new PickerField(
        [this, change] {
            bool parsed = false;
            const double value = m_radius->locale().toDouble(m_radius->text(), &parsed);
            // Only text the user edited is written. An untouched field showing "2.5" for a stored
            // 2.54 would otherwise round the setting. Typing 500 stores 50, a parsed value that is
            // not finite stores 5, and text that does not parse leaves the setting alone.
            if (m_radius->isModified() && parsed)
                change([&](BrushSettings &s) { s.blurRadius = std::isfinite(value) ? std::clamp(value, 0.5, 50.0) : 5; });
            // Cleared only after the write, so a synchronize that runs during the write still sees
            // a modified field and leaves its text to this callback.
            m_radius->setModified(false);
            m_radius->setText(oneDecimal(m_session.brushSettings.blurRadius, m_radius->locale()));
        },
        [this, change](int step) {
            // Steps whole pixels from the stored radius, not from half-typed text, and stops at
            // the limits: 0.5 stepped down by 1 stays 0.5.
            change([&](BrushSettings &s) { s.blurRadius = std::clamp(s.blurRadius + step, 0.5, 50.0); });
            m_radius->setModified(false);
            m_radius->setText(oneDecimal(m_session.brushSettings.blurRadius, m_radius->locale()));
        },
        this);
    m_radius->setObjectName(QStringLiteral("blurRadius"));
    m_radius->setFixedWidth(42);
    m_radius->setFont(ToolHeaderStyle::controlFont());
    m_radius->setAccessibleName(QStringLiteral("Radius"));
    m_radius->setPlaceholderText(QStringLiteral("Radius"));
    m_radius->setToolTip(QStringLiteral("How far the blur softens, in pixels"));
    m_radiusUnit = label(QStringLiteral("px"), this);
    scrub(m_radiusLabel, 0.1, 0.5, 50, [this] { return m_session.brushSettings.blurRadius; },
          [this, change](double value) {
              change([&](BrushSettings &s) { s.blurRadius = value; });
              // Drops any half-typed text, which would otherwise keep synchronize from updating
              // the field.
              m_radius->setModified(false);
              m_radius->setText(oneDecimal(value, m_radius->locale()));
          });

    m_smoothingLabel = label(QStringLiteral("Smoothing"), this);
    // Counts tenths: 255 on the slider is a smoothing of 25.5.
    m_smoothingSlider = slider(QStringLiteral("brushSmoothingSlider"), 0, 1000, [change](int value) {
        change([&](BrushSettings &s) { s.smoothing = value / 10.0; });
    });
    m_smoothing = new SelectionAmountField(
        0, 100, [this] { return m_session.brushSettings.smoothing; },
        [change](double value) { change([&](BrushSettings &s) { s.smoothing = value; }); }, this);
    m_smoothing->setObjectName(QStringLiteral("brushSmoothing"));
    m_smoothing->setFixedWidth(42);
    m_smoothing->setToolTip(QStringLiteral(
        "The brush trails the pointer on a string this long, so a shaky hand still draws a smooth line"));
    scrub(m_smoothingLabel, 1, 0, 100, [this] { return m_session.brushSettings.smoothing; },
          [this, change](double value) {
              change([&](BrushSettings &s) { s.smoothing = value; });
              m_smoothing->showValue();
          });

    m_maskPaintLabel = label(QStringLiteral("Paint"), this);
    m_maskPaint = new QComboBox(this);
    m_maskPaint->setObjectName(QStringLiteral("maskPaint"));
    m_maskPaint->setFixedWidth(180);
    // The order of the two items is relied on: index 1 means white, both in the callback below and
    // in synchronize.
    m_maskPaint->addItem(QStringLiteral("Black · Hide"), false);
    m_maskPaint->addItem(QStringLiteral("White · Reveal"), true);
    // activated follows a choice by the user and not setCurrentIndex, so synchronize can set the
    // index without writing to the session.
    connect(m_maskPaint, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing the mask paint", [&] { m_session.setMaskPaintWhite(index == 1); });
    });

    m_colorLabel = label(QStringLiteral("Color"), this);
    // The swatch asks for the colour through this function, so it has to be told to repaint when
    // the colour changes; synchronize does that.
    m_color = new SwatchButton([this] { return m_session.foregroundColor(); }, 4, 1, 1, this);
    m_color->setObjectName(QStringLiteral("brushColor"));
    m_color->setFixedSize(34, 18);
    m_color->setToolTip(QStringLiteral("Foreground color"));
    m_color->setAccessibleName(QStringLiteral("Foreground color"));
    connect(m_color, &QAbstractButton::clicked, this,
            [this] { runLogged("opening the colour picker", [this] { m_session.openColorPicker(false); }); });

    m_cloneNote = label(QStringLiteral("Alt-click to set the source"), this);
    m_cloneNote->setObjectName(QStringLiteral("cloneSourceNote"));
    m_cloneNote->setForegroundRole(QPalette::PlaceholderText);
    m_maskNote = label(QStringLiteral("Mask"), this);
    m_maskNote->setObjectName(QStringLiteral("brushMaskNote"));
    m_maskNote->setForegroundRole(QPalette::PlaceholderText);

    // Controls for all the tools go in, since synchronize only switches their visibility and never
    // adds or removes any. Each control stands next to its label and unit in this order.
    std::vector<QWidget *> controls{m_paint, m_erase};
    controls.insert(controls.end(), blurButtons.begin(), blurButtons.end());
    controls.insert(controls.end(), healButtons.begin(), healButtons.end());
    controls.insert(controls.end(),
                    {m_aligned, m_thisLayer, m_allLayers, sizeLabel, m_size, sizeUnit, hardnessLabel,
                     m_hardnessSlider, m_hardness, hardnessUnit, m_opacityLabel, m_opacitySlider, m_opacity,
                     opacityUnit, m_radiusLabel, m_radiusSlider, m_radius, m_radiusUnit, m_smoothingLabel,
                     m_smoothingSlider, m_smoothing, m_maskPaintLabel, m_maskPaint, m_colorLabel, m_color,
                     m_cloneNote, m_maskNote});
    scrolling(controls, QStringLiteral("brushScroll"));

    connect(&session, &EditorSession::changed, this,
            [this] { runLogged("synchronising the brush bar", [this] { synchronize(); }); });
    // Fills in the initial state, as the connection above reacts only to later changes.
    synchronize();
}

// Copies the session's state into the widgets and writes nothing back. It runs on every changed
// signal, so it compares before most writes and has to leave alone a radius the user is still
// typing.
void BrushControls::synchronize()
{
    const NavigationTool tool = m_session.tool;
    const BrushSettings &settings = m_session.brushSettings;
    const bool erase = m_session.brushMode == BrushToolMode::Erase;
    const bool mask = m_session.isMaskSelected;
    const CloneView clone = cloneView(m_session);

    // The tool is tested before the brush mode, so a leftover erase mode does not turn the title
    // of another tool into Eraser.
    textIf(titleLabel, tool == NavigationTool::spotHealing  ? QStringLiteral("Spot Healing")
                     : tool == NavigationTool::cloneStamp ? QStringLiteral("Clone Stamp")
                     : tool == NavigationTool::smear      ? QStringLiteral("Smear")
                     : erase                              ? QStringLiteral("Eraser")
                                                          : QStringLiteral("Brush"));
    showIf(m_paint, tool == NavigationTool::brush);
    showIf(m_erase, tool == NavigationTool::brush);
    // Only the button to be checked is touched; its exclusive group clears the other one.
    checkIf(erase ? m_erase : m_paint, true);
    const QList<QAbstractButton *> blurButtons = m_blurGroup->buttons();
    // buttons() returns them in the order they were added, which makes the index comparable with
    // the enum value.
    for (int i = 0; i < blurButtons.size(); ++i) {
        showIf(blurButtons[i], tool == NavigationTool::smear);
        if (i == int(m_session.blurMode))
            checkIf(blurButtons[i], true);
    }
    const QList<QAbstractButton *> healButtons = m_healGroup->buttons();
    for (int i = 0; i < healButtons.size(); ++i) {
        showIf(healButtons[i], tool == NavigationTool::spotHealing);
        if (i == int(m_session.spotHealingMode))
            checkIf(healButtons[i], true);
    }
    showIf(m_aligned, tool == NavigationTool::cloneStamp);
    showIf(m_thisLayer, tool == NavigationTool::cloneStamp);
    showIf(m_allLayers, tool == NavigationTool::cloneStamp);
    checkIf(m_aligned, clone.aligned);
    checkIf(clone.allLayers ? m_allLayers : m_thisLayer, true);
    showIf(m_cloneNote, tool == NavigationTool::cloneStamp && !clone.hasSource);
    // Smear uses the same opacity setting under another name, so only the label changes.
    textIf(m_opacityLabel, tool == NavigationTool::smear ? QStringLiteral("Strength") : QStringLiteral("Opacity"));
    // Fields get whole numbers, while the session keeps the finer value a slider or scrub may have
    // set.
    m_size->sync(rounded(settings.size));
    m_hardness->sync(rounded(100 * settings.hardness));
    m_opacity->sync(rounded(100 * settings.opacity));

    // Of the smear modes only Blur has a radius; Liquify and Smudge hide its label, slider, field
    // and unit.
    const bool radius = tool == NavigationTool::smear && m_session.blurMode == BlurToolMode::Blur;
    for (QWidget *widget : {static_cast<QWidget *>(m_radiusLabel), static_cast<QWidget *>(m_radiusSlider),
                            static_cast<QWidget *>(m_radius), static_cast<QWidget *>(m_radiusUnit)})
        showIf(widget, radius);
    // A modified field holds text not yet committed, and overwriting it would lose what the user
    // is typing.
    if (!m_radius->isModified()) {
        const QString shown = oneDecimal(settings.blurRadius, m_radius->locale());
        if (m_radius->text() != shown)
            m_radius->setText(shown);
    }
    const bool smoothing = tool == NavigationTool::brush;
    showIf(m_smoothingLabel, smoothing);
    showIf(m_smoothingSlider, smoothing);
    showIf(m_smoothing, smoothing);
    m_smoothing->sync(rounded(settings.smoothing));

    // Setting a slider would emit valueChanged and write its rounded value back: a hardness of
    // 0.7546 would become 0.755. The earlier states are saved so that the end of the method
    // restores them instead of simply unblocking.
    const bool radiusBlocked = m_radiusSlider->blockSignals(true);
    const bool hardnessBlocked = m_hardnessSlider->blockSignals(true);
    const bool opacityBlocked = m_opacitySlider->blockSignals(true);
    const bool smoothingBlocked = m_smoothingSlider->blockSignals(true);
    // A radius above 20 exceeds the slider's range: 30 asks for 3000 and stops at 2000. With
    // signals blocked, the session still keeps 30.
    m_radiusSlider->setValue(rounded(100 * settings.blurRadius));
    m_hardnessSlider->setValue(rounded(1000 * settings.hardness));
    m_opacitySlider->setValue(rounded(1000 * settings.opacity));
    m_smoothingSlider->setValue(rounded(10 * settings.smoothing));

    showIf(m_maskPaintLabel, mask);
    showIf(m_maskPaint, mask);
    showIf(m_maskNote, mask);
    const int maskIndex = m_session.maskPaintWhite ? 1 : 0;
    if (m_maskPaint->currentIndex() != maskIndex)
        m_maskPaint->setCurrentIndex(maskIndex);
    // On a mask, the black or white choice takes the place of the foreground colour.
    const bool colour = tool != NavigationTool::cloneStamp && tool != NavigationTool::smear && !mask;
    showIf(m_colorLabel, colour);
    showIf(m_color, colour);
    enableIf(m_color, m_session.canEditPalette());
    // Remembers the last colour shown, so the swatch repaints only when it differs.
    if (m_shownColor != m_session.foregroundColor()) {
        m_shownColor = m_session.foregroundColor();
        m_color->update();
    }
    // Disabling the bar disables the controls inside it as well.
    enableIf(this, !m_session.showsBusyIndicator);

    m_radiusSlider->blockSignals(radiusBlocked);
    m_hardnessSlider->blockSignals(hardnessBlocked);
    m_opacitySlider->blockSignals(opacityBlocked);
    m_smoothingSlider->blockSignals(smoothingBlocked);
}
