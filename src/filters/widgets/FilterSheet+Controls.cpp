// The sheet's row builders: value rows (slider, field, scrubbable title), check boxes and
// captions; writing, showing and resetting a row's value; the title column; the colour tracks.
#include "filters/widgets/FilterSheet.h"

#include "app/RunLogged.h"
#include "filters/widgets/CameraRawSlider.h"
#include "tools/widgets/PickerField.h"
#include "widgets/NumericScrub.h"
#include "widgets/SheetLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// QSlider holds whole numbers only, so a plain row spreads its range over these steps: a range of
// 0 to 100 moves by 0.1 a step.
constexpr int sliderSteps = 1000;

// "Remove Distortion" names its widgets removeDistortionSlider and removeDistortionField.
QString stemOf(const QString &title)
{
    QString stem = title;
    stem.remove(QLatin1Char(' '));
    if (!stem.isEmpty())
        stem[0] = stem[0].toLower();
    return stem;
}

// The value at a plain slider's position, and back.
double sliderValue(const FilterSheet::Control &row, int position)
{
    // Equal steps multiply the value by equal factors: from 1 to 100, position 500 gives 10. The
    // minimum must be above 0 for the logarithm to exist.
    if (row.logarithmic) {
        const double low = std::log(row.minimum);
        return std::exp(low + position * (std::log(row.maximum) - low) / sliderSteps);
    }
    return row.minimum + (row.maximum - row.minimum) * position / sliderSteps;
}

// The inverse of sliderValue, rounded to the nearest step. A value outside the row's range lands
// on the nearer end.
int sliderPosition(const FilterSheet::Control &row, double value)
{
    double fraction = 0;
    if (row.logarithmic) {
        const double low = std::log(row.minimum);
        fraction = (std::log(value) - low) / (std::log(row.maximum) - low);
    } else {
        fraction = (value - row.minimum) / (row.maximum - row.minimum);
    }
    const double position = std::round(fraction * sliderSteps);
    // An empty range, or the logarithm of 0 or of a negative value, gives an infinity or NaN; the
    // slider then goes to 0, as converting such a number to int is undefined.
    return std::isfinite(position) ? int(std::clamp(position, 0.0, double(sliderSteps))) : 0;
}

// The value in the field's locale: no group separators, `decimals` digits, then trailing zeros
// and a trailing decimal point dropped.
QString shown(const QLocale &base, double value, int decimals)
{
    QLocale locale = base;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', decimals);
    // With 2 decimals 1.50 becomes "1.5" and 2.00 becomes "2". Without decimals nothing may be
    // cut, or 100 would turn into "1".
    if (decimals > 0) {
        const QString zero = locale.zeroDigit();
        while (text.endsWith(zero))
            text.chop(zero.size());
        const QString point = locale.decimalPoint();
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

} // namespace

QLabel *FilterSheet::words(const QString &text, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Keeps any markup in the text from being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("filterWords"));
    if (secondary) {
        QFont font = label->font();
        font.setPixelSize(12);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    return label;
}

// Builds one value row and appends it to controls. The slider, scrub and field each write through
// their own commit function, and all of them reach the setting through accessor, so a row needs no
// code of its own.
void FilterSheet::control(const QString &title, Accessor accessor, double minimum, double maximum,
                          const QString &unit, int decimals, bool logarithmic, Track track)
{
    // The coloured slider is handed the bare minimum, maximum and value, with no logarithmic
    // conversion as in sliderValue.
    if (track && logarithmic)
        throw std::logic_error("a coloured track is linear");
    const QString stem = stemOf(title);
    // The position this row will have once it is pushed at the end. The handlers keep this index
    // and not a reference, since controls goes on growing; rows must therefore never be reordered
    // or removed.
    const std::size_t index = controls.size();

    auto *row = new QWidget(this);
    auto *label = new QLabel(title, row);

    NumericScrub::Options scrub;
    // One unit of the last shown digit: 1 for 0 decimals, 0.01 for 2.
    scrub.sensitivity = std::pow(10.0, -decimals);
    scrub.minimum = minimum;
    scrub.maximum = maximum;
    // Accessors take settings they may change, so reading a value needs a local copy.
    scrub.current = [this, accessor] {
        FilterSettings current = settings();
        return accessor(current);
    };
    scrub.onChange = [this, index](double value) {
        runLogged("scrubbing a filter value", [&] { commitScrub(index, value); });
    };
    new NumericScrub(label, std::move(scrub));

    QAbstractSlider *slider = nullptr;
    if (track) {
        slider = new CameraRawSlider(minimum, maximum, track(settings()), title + QStringLiteral(". Double-click to reset."),
                                     [this, index](double value) { commitSlider(index, value); },
                                     [this, index] { reset(index); }, row);
        // Lets eventFilter reset the row on a double-click on its title; plain rows have no such
        // reset.
        label->installEventFilter(this);
    } else {
        auto *plain = new QSlider(Qt::Horizontal, row);
        plain->setRange(0, sliderSteps);
        connect(plain, &QSlider::valueChanged, this, [this, index](int position) {
            runLogged("moving a filter slider", [&] { commitSlider(index, sliderValue(controls.at(index), position)); });
        });
        slider = plain;
    }
    slider->setObjectName(stem + QStringLiteral("Slider"));
    label->setBuddy(slider);

    auto *field = new PickerField([this, index] { commitField(index); }, {}, row);
    field->setObjectName(stem + QStringLiteral("Field"));
    field->setAccessibleName(title);
    field->setPlaceholderText(title);
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(56);

    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(10);
    rowLayout->addWidget(label);
    rowLayout->addWidget(slider, 1);
    auto *entry = new QHBoxLayout;
    entry->setSpacing(2);
    entry->addWidget(field);
    entry->addWidget(new QLabel(unit, row));
    rowLayout->addLayout(entry);
    layout->addWidget(row);

    // Moved from only here, after the scrub has copied the accessor and the slider has used the
    // track.
    controls.push_back({std::move(accessor), minimum, maximum, decimals, logarithmic, slider, field, label,
                        std::move(track)});
}

// Rounds to the row's decimals, so 0.237 with 2 decimals is stored as 0.24. Slider steps that
// round to the value already stored cause no update: in a 0 to 100 row without decimals, 49.6 and
// 50.4 are both 50.
void FilterSheet::commitSlider(std::size_t index, double value)
{
    const Control &row = controls.at(index);
    const double scale = std::pow(10.0, row.decimals);
    const double rounded = std::round(value * scale) / scale;
    FilterSettings current = settings();
    if (row.accessor(current) == rounded)
        return;
    update([&](FilterSettings &s) { row.accessor(s) = rounded; });
    written(index);
}

// Stores the value as it comes; the range and step were given to the scrub when the row was built.
void FilterSheet::commitScrub(std::size_t index, double value)
{
    const Control &row = controls.at(index);
    update([&](FilterSettings &s) { row.accessor(s) = value; });
    written(index);
}

void FilterSheet::commitField(std::size_t index)
{
    const Control &row = controls.at(index);
    // Leaving a field that was not edited must not write its text back: a stored 0.1234 shown as
    // 0.12 would lose its last digits.
    if (row.field->isModified()) {
        bool ok = false;
        // The same locale that shown formats with, so a decimal comma is read back as one. Text
        // that is no number leaves the setting as it was.
        const double typed = row.field->locale().toDouble(row.field->text().trimmed(), &ok);
        // A typed number beyond the row is held to it, as the slider and the scrub are: the
        // session repairs no Black & White or Color Balance value.
        if (ok && std::isfinite(typed)) {
            const double value = std::clamp(typed, row.minimum, row.maximum);
            update([&](FilterSettings &s) { row.accessor(s) = value; });
        }
    }
    written(index);
}

void FilterSheet::written(std::size_t index)
{
    // Must come before synchronize, because showControl does not touch the text of a field still
    // marked as modified.
    controls.at(index).field->setModified(false);
    synchronize();
}

void FilterSheet::showControl(Control &row, const FilterSettings &settings)
{
    FilterSettings copy = settings;
    const double value = row.accessor(copy);
    if (row.track) {
        // The cast holds because control creates a CameraRawSlider exactly when the row has a
        // track.
        static_cast<CameraRawSlider *>(row.slider)->reshape(row.minimum, row.maximum, row.track(settings), value);
    } else {
        // Unblocked, setValue would run commitSlider and could replace the stored value by the
        // slider's coarser one: in a range of 0 to 10000, 1234 sits at step 123, which reads back
        // as 1230.
        const QSignalBlocker blocker(row.slider);
        row.slider->setValue(sliderPosition(row, value));
    }
    const QString text = shown(row.field->locale(), value, row.decimals);
    // Typing in progress is left alone. Equal text is not set again, since setText moves the
    // cursor and drops the selection.
    if (!row.field->isModified() && row.field->text() != text)
        row.field->setText(text);
}

// Takes the one value from default-constructed settings and leaves the rest as passed in.
FilterSettings FilterSheet::resetting(const Accessor &accessor, FilterSettings settings)
{
    FilterSettings defaults;
    accessor(settings) = accessor(defaults);
    return settings;
}

void FilterSheet::reset(std::size_t index)
{
    const Control &row = controls.at(index);
    update([&](FilterSettings &s) { s = resetting(row.accessor, s); });
    written(index);
}

// Gives all titles one width, at least 60, so that the sliders start in a line. Hidden rows do not
// widen the column but still receive the width. sizeHint ignores a fixed width set earlier, so
// this can run again after rows appear or disappear.
void FilterSheet::alignTitles()
{
    if (controls.empty())
        return;
    int widest = 60;
    for (const Control &row : controls) {
        // isHidden tells whether the row itself was hidden; isVisible would also be false while
        // the sheet is not yet on screen.
        if (!row.title->parentWidget()->isHidden())
            widest = std::max(widest, row.title->sizeHint().width());
    }
    for (const Control &row : controls)
        row.title->setFixedWidth(widest);
}

void FilterSheet::flag(const QString &title, const QString &tooltip, Flag accessor)
{
    auto *box = new QCheckBox(title, this);
    box->setToolTip(tooltip);
    layout->addWidget(box);
    // clicked is not sent by setChecked, so showing a setting in the box does not write it back.
    connect(box, &QCheckBox::clicked, this, [this, accessor](bool on) {
        runLogged("switching a filter option", [&] { update([&](FilterSettings &s) { accessor(s) = on; }); });
    });
    flags.emplace_back(box, std::move(accessor));
}

// Returns an empty pop-up for the caller to fill and connect. Its parent widget is the whole row,
// which is what a visibility rule should hide.
QComboBox *FilterSheet::menu(const QString &title, const QString &objectName, const QString &tooltip)
{
    auto *row = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(10);
    auto *label = new QLabel(title, row);
    auto *popup = new QComboBox(row);
    popup->setObjectName(objectName);
    popup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    label->setBuddy(popup);
    rowLayout->addWidget(label);
    rowLayout->addWidget(popup);
    rowLayout->addStretch(1);
    row->setToolTip(tooltip);
    layout->addWidget(row);
    return popup;
}

void FilterSheet::headline(const QString &text)
{
    layout->addWidget(sheetLabel(text, 13, QFont::Weight(600), this));
}

CameraRawSliderTrack FilterSheet::cyanRedTrack()
{
    // The two colours stand in the order of the axis title, as in the next two tracks.
    return {7, 0, QColor::fromRgbF(0.10f, 0.72f, 0.80f), QColor::fromRgbF(0.86f, 0.18f, 0.20f)};
}

CameraRawSliderTrack FilterSheet::magentaGreenTrack()
{
    return {7, 0, QColor::fromRgbF(0.80f, 0.22f, 0.70f), QColor::fromRgbF(0.24f, 0.70f, 0.30f)};
}

CameraRawSliderTrack FilterSheet::yellowBlueTrack()
{
    return {7, 0, QColor::fromRgbF(0.95f, 0.82f, 0.18f), QColor::fromRgbF(0.22f, 0.40f, 0.92f)};
}

// Resets a coloured row when its enabled title is double-clicked with the left button. The event
// is passed on to the base class either way.
bool FilterSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const Control &row = controls[i];
            if (row.title == watched && row.track && row.title->isEnabled()) {
                runLogged("resetting a filter value", [&] { reset(i); });
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
