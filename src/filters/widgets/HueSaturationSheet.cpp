/*
 * Builds the panel that edits hue, saturation and lightness and keeps it in step with the session.
 * Edits of the values go through change(), which alters a copy of the settings and passes it on;
 * the session's changed signal, like many handlers here, calls synchronize(), which writes the
 * session's state back into the widgets. The helpers at the top give each row its accessors,
 * limits and slider track, which depend on colorize and the range. A field's modified flag
 * protects text being typed, so code that sets a value clears that flag before it synchronizes.
 */
#include "filters/widgets/HueSaturationSheet.h"

#include "app/RunLogged.h"
#include "filters/widgets/CameraRawSlider.h"
#include "filters/widgets/SpectrumEditor.h"
#include "session/EditorSession.h"
#include "tools/widgets/PickerField.h"
#include "widgets/NativeShortcut.h"
#include "widgets/NumericScrub.h"
#include "widgets/SampleButton.h"
#include "widgets/SampleEyedropper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Describes one value row. The accessors are member pointers, so the slider, the scrub, the field
// and reset() share one code path for the three values.
struct Row
{
    const char *title;
    // The degree sign makes this UTF-8 text of two bytes; it has to be read with fromUtf8, as
    // Latin-1 would show two characters.
    const char *unit;
    double (HueSaturationSettings::*get)() const;
    void (HueSaturationSettings::*set)(double);
};

// The position here is the row index used by bounds(), track() and the sheet's widget arrays, so
// reordering the entries means changing those switches too.
const std::array<Row, 3> rows{{
    {"Hue", "°", &HueSaturationSettings::hue, &HueSaturationSettings::setHue},
    {"Saturation", "", &HueSaturationSettings::saturation, &HueSaturationSettings::setSaturation},
    {"Lightness", "", &HueSaturationSettings::lightness, &HueSaturationSettings::setLightness},
}};

// The neutral settings used when colorize is off. They carry the master range, so a handler that
// assigns them whole also leaves the chosen colour range.
HueSaturationSettings plain()
{
    return HueSaturationSettings(0, 0, 0, false, ColorRange::master);
}

// Falls back to neutral settings when no edit is open, so callbacks that read a value need no
// check of their own.
HueSaturationSettings current(const EditorSession &session)
{
    return session.hueSaturationEdit ? session.hueSaturationEdit->settings : plain();
}

// Under colorize, hue and saturation run upward from 0; otherwise they run to both sides of 0.
// Lightness has the same limits in both modes. A typed hue of 250 is therefore kept under colorize
// but becomes 180 without it.
std::pair<double, double> bounds(unsigned long index, bool colorize)
{
    switch (index) {
    case 0:
        return colorize ? std::pair(0.0, 360.0) : std::pair(-180.0, 180.0);
    case 1:
        return colorize ? std::pair(0.0, 100.0) : std::pair(-100.0, 100.0);
    default:
        return {-100.0, 100.0};
    }
}

// Relies on the numeric values of the ranges after master going up in steps of 60 degrees from 1:
// value 1 gives 0 and value 3 gives 120.
double rangeHue(ColorRange range)
{
    return range == ColorRange::master ? 0 : (int(range) - 1) * 60.0;
}

// The second member of the result is a hue where the row needs one. For the hue row under colorize
// it is 180, the middle of the 0 to 360 limits; otherwise it is the hue of the chosen range.
// Colorize is tested before the range, so the saturation track then follows the current hue and
// has to be rebuilt when the hue changes, which synchronize() does.
CameraRawSliderTrack track(unsigned long index, const HueSaturationSettings &s)
{
    switch (index) {
    case 0:
        return {8, s.colorize ? 180 : rangeHue(s.range), {}, {}};
    case 1:
        if (s.colorize)
            return {5, s.hue(), {}, {}};
        if (s.range != ColorRange::master)
            return {5, rangeHue(s.range), {}, {}};
        return {3, 0, {}, {}};
    default:
        return {7, 0, Qt::black, Qt::white};
    }
}

SampleButton *sampleButton(HueSampleMode mode, QWidget *parent)
{
    auto *button = new SampleButton(
        [mode](QPainter &painter, const QColor &colour) { sampleEyedropper(painter, mode, colour); }, parent);
    button->setObjectName(QStringLiteral("hue") + rawValue(mode));
    button->setToolTip(help(mode));
    // The button is given an icon painter but no text here, so this name is what assistive tools
    // can read out.
    button->setAccessibleName(rawValue(mode) + QStringLiteral(" color"));
    return button;
}

// Draws a finger and a palm as one united outline, so no line shows where they meet.
void pointingHand(QPainter &painter, const QColor &colour)
{
    QPainterPath finger;
    finger.addRoundedRect(QRectF(-1.5, -7, 3, 9), 1.5, 1.5);
    QPainterPath palm;
    palm.addRoundedRect(QRectF(-4, 0, 9.5, 7.5), 2.5, 2.5);
    painter.save();
    // Painter transforms apply to the shape in reverse order. The union spans -4 to 5.5 across and
    // -7 to 7.5 down, so its centre is (0.75, 0.25); the last translate brings that to the origin,
    // the rotation turns it 35 degrees counter-clockwise about it, and the first translate puts it
    // at (12, 10).
    painter.translate(12, 10);
    painter.rotate(-35);
    painter.translate(-0.75, -0.25);
    painter.setPen(QPen(QBrush(colour), 1.2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(finger.united(palm));
    painter.restore();
}

} // namespace

HueSaturationSheet::HueSaturationSheet(EditorSession &editor, QWidget *parent)
    : QWidget(parent)
    , editor(editor)
{
    // Qt's default Tab order follows the order of creation, so moving a line in this block also
    // moves a keyboard stop.
    rangeMenu = new QComboBox(this);
    for (size_t i = 0; i < samplers.size(); ++i)
        samplers[i] = sampleButton(allHueSampleModes[i], this);
    samplerDivider = new QFrame(this);
    samplerDivider->setFrameShape(QFrame::VLine);
    samplerDivider->setForegroundRole(QPalette::Mid);
    targetButton = new SampleButton(pointingHand, this);
    for (unsigned long i = 0; i < rows.size(); ++i)
        rowWidgets[i] = row(i);
    // The editor hands back complete settings with a new band, so the edit replaces the copy as a
    // whole. The lambdas outlive the constructor and capture `this`, hence this->editor instead of
    // the parameter of the same name.
    spectrum = new SpectrumEditor([this] { return current(this->editor); },
                                  [this](const HueSaturationSettings &s) { change([&](HueSaturationSettings &t) { t = s; }); },
                                  this);
    invertBox = new QCheckBox(QStringLiteral("Apply outside this range instead"), this);
    colorizeBox = new QCheckBox(QStringLiteral("Colorize"), this);
    previewBox = new QCheckBox(QStringLiteral("Preview"), this);
    resetButton = new QPushButton(QStringLiteral("Reset"), this);
    limitedNote = new QLabel(QStringLiteral("Limited to the selection"), this);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    progressBar = new QProgressBar(this);
    okButton = new QPushButton(QStringLiteral("OK"), this);

    setFixedWidth(460);
    rangeMenu->setObjectName(QStringLiteral("hueRange"));
    rangeMenu->setFixedWidth(160);
    auto *rangeLabel = new QLabel(QStringLiteral("Range"), this);
    rangeLabel->setBuddy(rangeMenu);
    rangeLabel->hide();
    // The item order has to match the numeric values of ColorRange: synchronize() selects by
    // int(s.range), while a choice is looked up by position in allColorRanges.
    for (ColorRange range : allColorRanges)
        rangeMenu->addItem(rawValue(range));
    samplerDivider->setFixedHeight(16);
    targetButton->setObjectName(QStringLiteral("hueTargeting"));
    targetButton->setToolTip(QStringLiteral(
        "Targeted adjustment: drag on the image to change that color's saturation, or its hue with Ctrl held"));
    targetButton->setAccessibleName(QStringLiteral("Targeted adjustment"));
    spectrum->setObjectName(QStringLiteral("hueSpectrum"));
    invertBox->setObjectName(QStringLiteral("hueInvert"));
    colorizeBox->setObjectName(QStringLiteral("hueColorize"));
    previewBox->setObjectName(QStringLiteral("huePreview"));
    resetButton->setObjectName(QStringLiteral("hueReset"));
    cancelButton->setObjectName(QStringLiteral("hueCancel"));
    okButton->setObjectName(QStringLiteral("hueOK"));
    // An auto-default button in a dialog takes Enter when it has the focus; turning that off
    // leaves Enter to OK.
    resetButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    okButton->setDefault(true);
    NativeShortcut::bind(*this, okButton, cancelButton);
    QFont font = limitedNote->font();
    font.setPixelSize(12);
    limitedNote->setFont(font);
    limitedNote->setForegroundRole(QPalette::PlaceholderText);
    limitedNote->setObjectName(QStringLiteral("hueLimited"));
    progressBar->setObjectName(QStringLiteral("hueProgress"));
    // Equal limits turn the bar into a busy indicator without a percentage.
    progressBar->setRange(0, 0);
    progressBar->setFixedWidth(40);
    progressBar->setTextVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(rangeMenu);
    top->addStretch(1);
    auto *tools = new QHBoxLayout;
    tools->setSpacing(6);
    for (SampleButton *button : samplers)
        tools->addWidget(button);
    tools->addWidget(samplerDivider);
    tools->addWidget(targetButton);
    top->addLayout(tools);
    layout->addLayout(top);
    for (QWidget *each : rowWidgets)
        layout->addWidget(each);
    layout->addWidget(spectrum);
    layout->addWidget(invertBox);
    auto *boxes = new QHBoxLayout;
    boxes->setSpacing(18);
    boxes->addWidget(colorizeBox);
    boxes->addWidget(previewBox);
    boxes->addWidget(resetButton);
    boxes->addStretch(1);
    layout->addLayout(boxes);
    layout->addWidget(limitedNote);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    layout->addWidget(line);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(progressBar);
    buttons->addWidget(okButton);
    layout->addLayout(buttons);

    // The activated signal comes from the user's choice and not from setCurrentIndex(), so
    // synchronize() cannot set off another change. The boxes below use clicked for the same
    // reason.
    connect(rangeMenu, &QComboBox::activated, this, [this](int index) {
        runLogged("choosing a hue range", [&] {
            if (index >= 0 && index < int(allColorRanges.size()))
                change([&](HueSaturationSettings &s) { s.range = allColorRanges[size_t(index)]; });
        });
    });
    for (size_t i = 0; i < samplers.size(); ++i) {
        const HueSampleMode mode = allHueSampleModes[i];
        connect(samplers[i], &QAbstractButton::clicked, this, [this, mode] {
            runLogged("choosing a hue eyedropper", [&] {
                // Eyedroppers and targeted adjustment exclude each other, so each handler switches
                // the other off first. Clicking the eyedropper already in use passes an empty
                // mode, which stops sampling.
                this->editor.setHueTargeting(false);
                const bool active = this->editor.hueSampleMode == mode;
                this->editor.setHueSampleMode(active ? std::optional<HueSampleMode>() : std::optional(mode));
            });
            // The click may have flipped the button's own checked state, so the buttons are set
            // again from the session.
            synchronize();
        });
    }
    connect(targetButton, &QAbstractButton::clicked, this, [this] {
        runLogged("switching targeted adjustment", [&] {
            this->editor.setHueSampleMode(std::optional<HueSampleMode>());
            this->editor.setHueTargeting(!this->editor.hueTargeting);
        });
        synchronize();
    });
    connect(invertBox, &QCheckBox::clicked, this, [this](bool checked) {
        runLogged("inverting a hue range", [&] { change([&](HueSaturationSettings &s) { s.invertRange = checked; }); });
    });
    connect(colorizeBox, &QCheckBox::clicked, this, [this](bool checked) {
        runLogged("switching colorize", [&] {
            // Switching the mode replaces the settings as a whole, because values do not carry
            // over between the two sets of limits: a colorize hue of 300 would lie outside -180 to
            // 180.
            change([&](HueSaturationSettings &s) { s = checked ? HueSaturationSettings::colorizeStart() : plain(); });
        });
        // Unfinished typing belongs to the old settings. With the flags cleared, synchronize()
        // overwrites it.
        for (PickerField *field : fields)
            field->setModified(false);
        synchronize();
    });
    connect(previewBox, &QCheckBox::clicked, this, [this](bool checked) {
        // Goes to the session directly, since change() would pass on the old preview flag.
        runLogged("switching the hue/saturation preview",
                  [&] { this->editor.updateHueSaturation(current(this->editor), checked); });
    });
    connect(resetButton, &QPushButton::clicked, this, [this] {
        runLogged("resetting hue/saturation", [&] {
            // The mode picks the starting settings, so Reset under colorize does not fall back to
            // the neutral ones.
            change([](HueSaturationSettings &s) { s = s.colorize ? HueSaturationSettings::colorizeStart() : plain(); });
        });
        for (PickerField *field : fields)
            field->setModified(false);
        synchronize();
    });
    connect(cancelButton, &QPushButton::clicked, this,
            [this] { runLogged("cancelling hue/saturation", [this] { this->editor.cancelHueSaturation(); }); });
    connect(okButton, &QPushButton::clicked, this,
            [this] { runLogged("applying hue/saturation", [this] { this->editor.commitHueSaturation({}); }); });
    connect(&editor, &EditorSession::changed, this,
            [this] { runLogged("showing hue/saturation", [this] { synchronize(); }); });
    // Comes last because synchronize() touches nearly every widget made above.
    synchronize();
}

// The focus is released here because the fields and change() are still usable. If a field lost
// focus only while QWidget destroyed its children, its commit would run on a sheet whose own part
// is already gone.
HueSaturationSheet::~HueSaturationSheet()
{
    // A field being typed in commits while the edit is still open.
    releaseFocus(*this);
}

// Builds the label, slider and field of one row and stores them under its index. The callbacks
// look up fields[index] when they run, so they may be set up before the field exists.
QWidget *HueSaturationSheet::row(unsigned long index)
{
    const Row &r = rows.at(index);
    const QString title = QString::fromUtf8(r.title);
    auto *container = new QWidget(this);
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *label = new QLabel(title, container);
    label->setFixedWidth(76);
    NumericScrub::Options scrub;
    // These limits are placeholders; synchronize() gives the scrub its real ones, which change
    // with colorize.
    scrub.sensitivity = 1;
    scrub.minimum = 0;
    scrub.maximum = 0;
    scrub.current = [this, get = r.get] { return (current(editor).*get)(); };
    scrub.onChange = [this, index, set = r.set](double value) {
        runLogged("scrubbing a hue/saturation value", [&] {
            change([&](HueSaturationSettings &s) { (s.*set)(value); });
            fields[index]->setModified(false);
            synchronize();
        });
    };
    scrubs[index] = new NumericScrub(label, std::move(scrub));
    // Lets eventFilter() see double-clicks on the label, which reset the row.
    label->installEventFilter(this);
    labels[index] = label;

    const HueSaturationSettings s = current(editor);
    const auto [low, high] = bounds(index, s.colorize);
    auto *slider = new CameraRawSlider(
        low, high, track(index, s), title + QStringLiteral(". Double-click to reset."),
        [this, index, get = r.get, set = r.set](double value) {
            // The slider moves in whole numbers. Going from 12.3 to 12.4 rounds to 12 both times,
            // so the second step returns early and the session is not updated again.
            const double w = std::round(value);
            const double was = (current(editor).*get)();
            if (w == was)
                return;
            change([&](HueSaturationSettings &t) { (t.*set)(w); });
            fields[index]->setModified(false);
            synchronize();
        },
        [this, index] { reset(index); }, container);
    slider->setObjectName(title.toLower() + QStringLiteral("Slider"));
    label->setBuddy(slider);
    sliders[index] = slider;

    auto *field = new PickerField([this, index] { runLogged("typing a hue/saturation value", [&] { commitField(index); }); },
                                  {}, container);
    field->setObjectName(title.toLower() + QStringLiteral("Field"));
    field->setAccessibleName(title);
    field->setPlaceholderText(title);
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(48);
    fields[index] = field;
    auto *unit = new QLabel(QString::fromUtf8(r.unit), container);

    layout->addWidget(label, 0);
    layout->addWidget(slider, 1);
    auto *entry = new QHBoxLayout;
    entry->setSpacing(2);
    entry->addWidget(field);
    entry->addWidget(unit);
    layout->addLayout(entry);
    return container;
}

// Text is read in the field's own locale, the one synchronize() writes it in.
void HueSaturationSheet::commitField(unsigned long index)
{
    // Every commit (Return, Enter or focus loss) stores the value clamped into the row's bounds.
    PickerField *field = fields.at(index);
    bool parsed = false;
    const double value = field->locale().toDouble(field->text(), &parsed);
    // An untouched field is skipped: it shows a rounded number, and storing that on focus loss
    // would turn 12.4 into 12.
    if (field->isModified() && parsed && std::isfinite(value)) {
        const Row &r = rows.at(index);
        change([&](HueSaturationSettings &s) {
            const auto [low, high] = bounds(index, s.colorize);
            (s.*(r.set))(std::clamp(value, low, high));
        });
    }
    // Runs for rejected text too, so synchronize() replaces it with the stored value.
    field->setModified(false);
    synchronize();
}

void HueSaturationSheet::reset(unsigned long index)
{
    const Row &r = rows.at(index);
    change([&](HueSaturationSettings &s) {
        const HueSaturationSettings reference = s.colorize ? HueSaturationSettings::colorizeStart() : plain();
        (s.*(r.set))((reference.*(r.get))());
    });
    fields.at(index)->setModified(false);
    synchronize();
}

// Without an open edit the copy starts from plain() and the preview counts as on.
void HueSaturationSheet::change(const std::function<void(HueSaturationSettings &)> &edit)
{
    HueSaturationSettings settings = current(editor);
    edit(settings);
    editor.updateHueSaturation(settings, editor.hueSaturationEdit ? editor.hueSaturationEdit->previewEnabled : true);
}

// Resets a row on a left double-click on its enabled label. The event is not swallowed, so the
// label and its other filters still receive it.
bool HueSaturationSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (unsigned long i = 0; i < labels.size(); ++i) {
            if (watched == labels[i] && labels[i]->isEnabled())
                runLogged("resetting a hue/saturation row", [&] { reset(i); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HueSaturationSheet::synchronize()
{
    if (!editor.hueSaturationEdit)
        return;
    // This refers to the session's own settings, not to a copy, so nothing below may change or
    // close the edit.
    const HueSaturationSettings &s = editor.hueSaturationEdit->settings;
    const bool showRanges = s.range != ColorRange::master && !s.colorize;
    rangeMenu->setCurrentIndex(int(s.range));
    rangeMenu->setEnabled(!s.colorize);
    for (size_t i = 0; i < samplers.size(); ++i) {
        samplers[i]->setVisible(showRanges);
        samplers[i]->setChecked(editor.hueSampleMode == allHueSampleModes[i]);
    }
    samplerDivider->setVisible(showRanges);
    targetButton->setVisible(!s.colorize);
    targetButton->setChecked(editor.hueTargeting);
    for (unsigned long i = 0; i < rows.size(); ++i) {
        const auto [low, high] = bounds(i, s.colorize);
        scrubs[i]->reshape(1, low, high);
        const double v = (s.*(rows[i].get))();
        // The slider position is clamped to the row's limits, while the field shows the stored
        // value itself.
        sliders[i]->reshape(low, high, track(i, s), std::clamp(v, low, high));
        QLocale locale = fields[i]->locale();
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        const QString text = locale.toString(v, 'f', 0);
        // Modified text is left alone so that a session change does not wipe out typing. Equal
        // text is not set again, because setText() moves the cursor and drops the undo history.
        if (!fields[i]->isModified() && fields[i]->text() != text)
            fields[i]->setText(text);
    }
    spectrum->setVisible(showRanges);
    spectrum->synchronize();
    invertBox->setVisible(showRanges);
    invertBox->setChecked(s.invertRange);
    colorizeBox->setChecked(s.colorize);
    previewBox->setChecked(editor.hueSaturationEdit->previewEnabled);
    limitedNote->setVisible(!editor.adjustmentEditingOriginal && editor.document && editor.document->selection);
    const bool committing = editor.committingHue.has_value();
    progressBar->setVisible(committing);
    // Disabling the sheet disables its children as well, Cancel and OK among them, so a click here
    // cannot start a second commit.
    setEnabled(!committing);
}
