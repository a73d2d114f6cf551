/*
 * Turns one effect kind into a column of controls and keeps them in step with the session. The
 * constructor picks the rows; each numeric row stores a getter and a setter in a Slider record, so
 * bar, scrubbed label and typed field share apply(), which clamps and writes through the session.
 * After a write, synchronize() reads the effects back and refreshes the controls, with signals
 * blocked so that showing a value does not write it again. Drags and scrubs must pair
 * beginEffectsChange() with finishEffectsChange(); the destructor closes whatever is still open.
 */
#include "panels/widgets/EffectsSheet.h"

#include "session/EditorSession.h"
#include "panels/GuardedCall.h"
#include "widgets/NativeShortcut.h"
#include "widgets/NumericScrub.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Opacity is stored 0 to 1 and shown 0 to 100.
template <typename Effect>
std::optional<double> shownOpacity(const std::optional<Effect> &effect)
{
    // A stored 0.35 is shown as 35. An absent effect gives no value, which makes synchronize()
    // skip the row.
    return effect ? std::optional(effect->opacity * 100) : std::nullopt;
}

// seam: SwatchButton (corner radius 3, ring 1, outline alpha 1) once the colour swatches land;
// until then a plain button filled with the colour.
class EffectSwatch : public QToolButton
{
public:
    // The colour is passed as a function and asked for at each paint, so a repaint is enough to
    // show a changed colour.
    EffectSwatch(std::function<PaletteColor()> colour, QWidget *parent)
        : QToolButton(parent)
        , colour(std::move(colour))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const PaletteColor c = colour();
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)));
        // The half-pixel inset keeps the 1-pixel outline inside the widget: at 36 by 18 the path
        // runs from 0.5 to 35.5 across, and the pen covers 0 to 36.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }

private:
    std::function<PaletteColor()> colour;
};

} // namespace

EffectsSheet::EffectsSheet(EditorSession &session, LayerEffectKind kind, QWidget *parent)
    : QWidget(parent)
    , session(session)
    , kind(kind)
{
    setObjectName(QStringLiteral("effectsSheet"));
    setFixedWidth(340);
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    // The pointer to member selects the effect, so one lambda serves each effect type that has an
    // opacity. Reading multiplies by 100 and writing divides by 100, which lets the row work in
    // percent throughout.
    const auto opacityRow = [this](auto member) {
        slider(QStringLiteral("Opacity"),
               [member](const LayerEffects &e) { return shownOpacity(e.*member); },
               [member](LayerEffects &e, double v) {
                   // Writing to an absent effect does nothing; it does not create the effect.
                   if (e.*member)
                       (e.*member)->opacity = v / 100;
               },
               0, 100, QStringLiteral("%"));
    };
    // A number of the effect record, shown in its stored unit.
    const auto number = [](auto member, auto field) {
        // Both lambdas are wrapped in std::function here because the record fields differ in type,
        // while Slider needs one common signature.
        return std::pair{std::function<std::optional<double>(const LayerEffects &)>(
                             [member, field](const LayerEffects &e) -> std::optional<double> {
                                 return e.*member ? std::optional(double((*(e.*member)).*field)) : std::nullopt;
                             }),
                         std::function<void(LayerEffects &, double)>([member, field](LayerEffects &e, double v) {
                             if (e.*member)
                                 (*(e.*member)).*field = v;
                         })};
    };
    // When fieldMaximum is given, typing and scrubbing reach further than the bar. Stroke size,
    // for example, slides from 0 to 20 px but can be typed up to 500.
    const auto numberRow = [&](const QString &label, auto member, auto field, double minimum, double maximum,
                               const QString &unit, std::optional<double> fieldMaximum = std::nullopt) {
        auto [value, setValue] = number(member, field);
        slider(label, value, setValue, minimum, maximum, unit, fieldMaximum);
    };
    const QString px = QStringLiteral("px");
    const QString degrees = QStringLiteral("°");

    // Each call below appends to the layout as it runs, so the order of the calls is the order of
    // the rows on screen.
    switch (kind) {
    case LayerEffectKind::stroke:
        header(QStringLiteral("Stroke"), true);
        colour(true);
        numberRow(QStringLiteral("Size"), &LayerEffects::stroke, &StrokeEffect::size, 0, 20, px, 500);
        opacityRow(&LayerEffects::stroke);
        break;
    case LayerEffectKind::dropShadow:
        header(QStringLiteral("Drop Shadow"), false);
        opacityRow(&LayerEffects::shadow);
        numberRow(QStringLiteral("Angle"), &LayerEffects::shadow, &ShadowEffect::angle, -180, 180, degrees);
        numberRow(QStringLiteral("Distance"), &LayerEffects::shadow, &ShadowEffect::distance, 0, 100, px, 5000);
        numberRow(QStringLiteral("Blur"), &LayerEffects::shadow, &ShadowEffect::blur, 0, 100, px, 500);
        break;
    case LayerEffectKind::colorOverlay:
        header(QStringLiteral("Color Overlay"), false);
        opacityRow(&LayerEffects::colorOverlay);
        break;
    case LayerEffectKind::innerShadow:
        header(QStringLiteral("Inner Shadow"), false);
        opacityRow(&LayerEffects::innerShadow);
        numberRow(QStringLiteral("Angle"), &LayerEffects::innerShadow, &InnerShadowEffect::angle, -180, 180, degrees);
        numberRow(QStringLiteral("Distance"), &LayerEffects::innerShadow, &InnerShadowEffect::distance, 0, 50, px,
                  5000);
        numberRow(QStringLiteral("Blur"), &LayerEffects::innerShadow, &InnerShadowEffect::blur, 0, 100, px, 500);
        break;
    case LayerEffectKind::outerGlow:
        header(QStringLiteral("Outer Glow"), false);
        numberRow(QStringLiteral("Size"), &LayerEffects::outerGlow, &OuterGlowEffect::size, 0, 100, px, 500);
        opacityRow(&LayerEffects::outerGlow);
        break;
    case LayerEffectKind::innerGlow:
        header(QStringLiteral("Inner Glow"), false);
        numberRow(QStringLiteral("Size"), &LayerEffects::innerGlow, &InnerGlowEffect::size, 0, 100, px, 500);
        opacityRow(&LayerEffects::innerGlow);
        break;
    }

    // The buttons are not added to rows, so they stay visible and the sheet can still be closed
    // when the effect is absent.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("effectsCancel"));
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("effectsOK"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    NativeShortcut::bind(*this, ok, cancel);
    connect(cancel, &QPushButton::clicked, this, [this] {
        guardedCall("cancelling an effect", [this] { this->session.finishEffectsEditing(false); });
    });
    connect(ok, &QPushButton::clicked, this, [this] {
        guardedCall("keeping an effect", [this] { this->session.finishEffectsEditing(true); });
    });

    connect(&session, &EditorSession::changed, this, [this] {
        guardedCall("showing an effect", [this] { synchronize(); });
    });
    // Fills the controls once by hand, since the connection above only reacts to later changes.
    synchronize();
}

// Typed text has to be committed here: the fields are deleted later, by the QWidget base, when the
// sliders vector and this class's event filter no longer exist. The application filter goes first,
// in case the sheet dies during a slider press. The change is finished last, so that a drag or
// scrub cut short does not stay open.
EffectsSheet::~EffectsSheet()
{
    qApp->removeEventFilter(this);
    // seam: releaseFocus(*this) once the colour bars land; until then the field being typed in
    // commits here.
    for (size_t i = 0; i < sliders.size(); ++i) {
        if (sliders[i].field->hasFocus())
            guardedCall("applying a typed effect value", [this, i] { commit(i); });
    }
    guardedCall("ending an effect change", [this] { session.finishEffectsChange(); });
}

void EffectsSheet::header(const QString &title, bool strokePositionSwitch)
{
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(title, this);
    QFont font = label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Weight(600));
    label->setFont(font);
    row->addWidget(label);
    row->addStretch(1);
    // Most kinds carry the swatch in the title row. The stroke uses that place for its position
    // switch, and its colour gets a row of its own from the constructor.
    if (!strokePositionSwitch) {
        row->addWidget(colour(false));
    } else {
        auto *position = new QWidget(this);
        position->setObjectName(QStringLiteral("strokePosition"));
        position->setAccessibleName(QStringLiteral("Position"));
        auto *positionLayout = new QHBoxLayout(position);
        positionLayout->setContentsMargins(0, 0, 0, 0);
        positionGroup = new QButtonGroup(this);
        positionGroup->setExclusive(true);
        // Ids follow the order of the texts: 0 is Outside, 1 is Inside. The click handler and
        // synchronize() both rely on this, so reordering the texts means changing them too.
        int id = 0;
        for (const QString &text : {QStringLiteral("Outside"), QStringLiteral("Inside")}) {
            auto *button = new QToolButton(position);
            button->setText(text);
            button->setCheckable(true);
            positionGroup->addButton(button, id++);
            positionLayout->addWidget(button);
        }
        // idClicked comes from clicks and not from setChecked(), so updating the switch in
        // synchronize() does not write to the effect.
        connect(positionGroup, &QButtonGroup::idClicked, this, [this](int clicked) {
            guardedCall("placing the stroke", [this, clicked] {
                session.changeEffects([clicked](LayerEffects &effects) {
                    if (effects.stroke)
                        effects.stroke->inside = clicked == 1;
                });
            });
        });
        row->addWidget(position);
        rows.push_back(position);
    }
    layout->addLayout(row);
}

QWidget *EffectsSheet::colour(bool asRow)
{
    // Black stands in when the edited effects have no colour for this kind.
    auto *swatch = new EffectSwatch(
        [this] { return session.editingEffects().color(kind).value_or(PaletteColor{0, 0, 0}); }, this);
    swatch->setObjectName(QStringLiteral("effectColor"));
    swatch->setFixedSize(36, 18);
    swatch->setToolTip(rawValue(kind) + QStringLiteral(" color"));
    swatch->setAccessibleName(rawValue(kind) + QStringLiteral(" color"));
    // seam: EditorSession::openEffectColorPicker(kind) on click once the colour picker lands
    colourSwatch = swatch;
    // Without asRow the bare swatch is returned and the caller must place it in a layout, as
    // header() does. With asRow the finished row is already in the layout and the return value can
    // be ignored. Either way, the outermost widget goes into rows, so hiding it hides the label as
    // well.
    if (!asRow) {
        rows.push_back(swatch);
        return swatch;
    }
    auto *row = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(QStringLiteral("Color"), row);
    label->setFixedWidth(64);
    swatch->setParent(row);
    rowLayout->addWidget(label);
    rowLayout->addWidget(swatch);
    rowLayout->addStretch(1);
    layout->addWidget(row);
    rows.push_back(row);
    return row;
}

void EffectsSheet::slider(const QString &label, std::function<std::optional<double>(const LayerEffects &)> value,
                          std::function<void(LayerEffects &, double)> setValue, double minimum, double maximum,
                          const QString &unit, std::optional<double> fieldMaximum)
{
    // The callbacks below keep this index and not a reference, because later rows make the vector
    // grow and may move its records.
    const size_t index = sliders.size();
    auto *row = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(10);
    auto *name = new QLabel(label, row);
    name->setFixedWidth(64);
    auto *bar = new QSlider(Qt::Horizontal, row);
    bar->setObjectName(label.toLower() + QStringLiteral("Slider"));
    // The bar has 1000 steps whatever the range of the value: one step is 0.02 for 0 to 20 px and
    // 0.36 for -180 to 180 degrees.
    bar->setRange(0, 1000);
    bar->setFixedWidth(130);
    name->setBuddy(bar);
    // seam: PickerField (commit and step callbacks) once the colour bars land; until then a line
    // edit whose Return, focus-out and arrow keys the sheet filters.
    auto *field = new QLineEdit(row);
    field->setObjectName(label.toLower() + QStringLiteral("Field"));
    field->setAccessibleName(label);
    field->setPlaceholderText(label);
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(48);
    field->installEventFilter(this);
    auto *fieldBox = new QHBoxLayout;
    fieldBox->setSpacing(2);
    fieldBox->addWidget(field);
    fieldBox->addWidget(new QLabel(unit, row));
    rowLayout->addWidget(name);
    rowLayout->addWidget(bar);
    rowLayout->addLayout(fieldBox);
    layout->addWidget(row);
    rows.push_back(row);
    sliders.push_back(Slider{std::move(value), std::move(setValue), minimum, maximum,
                             fieldMaximum.value_or(maximum), bar, field});

    NumericScrub::Options scrub;
    scrub.sensitivity = 1;
    scrub.minimum = minimum;
    scrub.maximum = fieldMaximum.value_or(maximum);
    // A scrub starts from the stored value, not from the rounded text, and from the minimum if the
    // effect is absent.
    scrub.current = [this, index] {
        return sliders[index].value(session.editingEffects()).value_or(sliders[index].minimum);
    };
    scrub.onChange = [this, index](double v) {
        guardedCall("scrubbing an effect value", [this, index, v] {
            apply(sliders[index], v);
            // Drops any half-typed text. synchronize() leaves modified fields alone, so without
            // this the field would keep the old draft beside the new value.
            sliders[index].field->setModified(false);
            synchronize();
        });
    };
    scrub.onStart = [this] { guardedCall("starting an effect scrub", [this] { session.beginEffectsChange(); }); };
    scrub.onEnd = [this] { guardedCall("ending an effect scrub", [this] { session.finishEffectsChange(); }); };
    new NumericScrub(name, scrub);

    // Maps the step back to a value: on the angle row, position 250 gives -180 + 250 * 360 / 1000
    // = -90. Wheel and keyboard moves arrive here too, but without sliderPressed, so no begin and
    // finish pair surrounds them.
    connect(bar, &QSlider::valueChanged, this, [this, index](int position) {
        guardedCall("moving an effect slider", [this, index, position] {
            const Slider &record = sliders[index];
            apply(record, record.minimum + position * (record.maximum - record.minimum) / 1000);
            record.field->setModified(false);
            synchronize();
        });
    });
    // One drag, from press to release (also outside the window), is one history entry.
    connect(bar, &QSlider::sliderPressed, this, [this] {
        guardedCall("starting an effect drag", [this] {
            session.beginEffectsChange();
            // During the press the sheet watches the whole application, so that eventFilter() sees
            // the release even if the bar does not get it.
            qApp->installEventFilter(this);
        });
    });
    connect(bar, &QSlider::sliderReleased, this, [this] {
        guardedCall("ending an effect drag", [this] {
            qApp->removeEventFilter(this);
            session.finishEffectsChange();
        });
    });
}

// Out-of-range input is pulled to the nearest limit and not refused: 600 typed for a stroke size
// becomes 500, and -5 becomes 0. The upper limit is fieldMaximum; the bar stays within maximum
// through its own range.
void EffectsSheet::apply(const Slider &slider, double value)
{
    const double clamped = std::clamp(value, slider.minimum, slider.fieldMaximum);
    const auto setValue = slider.setValue;
    session.changeEffects([&setValue, clamped](LayerEffects &effects) { setValue(effects, clamped); });
}

void EffectsSheet::commit(size_t index)
{
    const Slider &record = sliders[index];
    bool ok = false;
    // Parsed with the field's own locale, the one synchronize() formats with, so a decimal comma
    // is read where the locale uses one. Empty or unreadable text leaves ok false.
    const double number = record.field->locale().toDouble(record.field->text().trimmed(), &ok);
    // The modified check protects precision. A stored 37.4 is shown as 37, and merely leaving the
    // field must not turn it into 37. The finite check rejects text that parses as infinity or
    // NaN.
    if (record.field->isModified() && ok && std::isfinite(number))
        apply(record, number);
    // Cleared before synchronize(), which otherwise would take the text for a draft and leave
    // rejected input standing.
    record.field->setModified(false);
    synchronize();
}

void EffectsSheet::step(size_t index, double delta)
{
    const Slider &record = sliders[index];
    if (const std::optional<double> current = record.value(session.editingEffects()))
        apply(record, *current + delta);
    record.field->setModified(false);
    synchronize();
}

int EffectsSheet::indexOfField(const QObject *field) const
{
    for (size_t i = 0; i < sliders.size(); ++i) {
        if (sliders[i].field == field)
            return int(i);
    }
    return -1;
}

// Serves two filters: the one on each field, and the one on the application while a bar is
// pressed. During a press a field's focus-out can therefore pass through twice; the second commit
// finds the modified flag cleared and writes nothing.
bool EffectsSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (const int index = indexOfField(watched); index >= 0) {
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // Opening a context menu or the menu bar takes the focus only for a while, so the
            // draft is kept until the focus really leaves.
            if (reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason)
                guardedCall("applying a typed effect value", [this, index] { commit(size_t(index)); });
            // Not consumed, because the line edit has to handle its own loss of focus.
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                guardedCall("applying a typed effect value", [this, index] { commit(size_t(index)); });
                // Consumed, so the key press does not travel on from the field to its parents.
                return true;
            case Qt::Key_Up:
            case Qt::Key_Down: {
                const double size = (key->modifiers() & Qt::ShiftModifier) ? 10 : 1;
                const double delta = key->key() == Qt::Key_Up ? size : -size;
                guardedCall("stepping an effect value", [this, index, delta] { step(size_t(index), delta); });
                return true;
            }
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    // The application's events while a slider is pressed: a release anywhere ends the drag.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (const Slider &record : sliders) {
            if (record.slider->isSliderDown())
                record.slider->setSliderDown(false);
        }
    }
    return false;
}

void EffectsSheet::synchronize()
{
    // seam: the colour picker's preview (previewEffectColor of the picker's quantized colour)
    // once the colour picker lands
    const LayerEffects effects = session.editingEffects();
    const bool present = effects.contains(kind);
    for (QWidget *row : rows) {
        row->setVisible(present);
        // A new colour changes no widget property, so the repaint has to be requested for the
        // swatch to show it.
        row->update();
    }
    if (positionGroup && effects.stroke) {
        const QSignalBlocker blocker(positionGroup);
        positionGroup->button(effects.stroke->inside ? 1 : 0)->setChecked(true);
    }
    for (const Slider &record : sliders) {
        const std::optional<double> v = record.value(effects);
        // The row keeps its last contents, but it is hidden while the effect is absent.
        if (!v)
            continue;
        {
            const QSignalBlocker blocker(record.slider);
            // The inverse of the valueChanged mapping: 5 on a 0 to 20 row is position 250. A typed
            // 300 on that row works out at 15000, which QSlider limits to 1000. With signals
            // blocked, that limited position is not written back as 20.
            record.slider->setValue(int(std::lround((*v - record.minimum) / (record.maximum - record.minimum) * 1000)));
        }
        QLocale locale = record.field->locale();
        // Without group separators 5000 reads as 5000 and not as 5,000, which suits the narrow
        // field.
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        const QString text = locale.toString(std::nearbyint(*v), 'f', 0);
        // Skips a field being typed in, and an unchanged text too, since setText() would move the
        // cursor and drop the selection.
        if (!record.field->isModified() && record.field->text() != text)
            record.field->setText(text);
    }
}
