/*
 * Ties a label, a slider and an optional numeric field to one model value through callbacks.
 * Slider moves go straight to sliderChange, while typed and scrubbed numbers go through
 * m_entryChange. The way back is synchronize(), which reads m_value and refreshes slider and
 * field; scrubbing and committing call it themselves, but slider moves and resets leave it to the
 * owner. The field's modified flag decides whether its text is pending input or merely a display
 * of the model.
 */
#include "filters/widgets/CameraRawRow.h"

#include "app/RunLogged.h"
#include "filters/widgets/CameraRawSlider.h"
#include "tools/widgets/PickerField.h"
#include "widgets/NumericScrub.h"

#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

#include <cmath>
#include <utility>

CameraRawRow::CameraRawRow(Spec spec, std::function<double()> value, std::function<void(double)> sliderChange,
                           std::function<void(double)> entryChange, std::function<void()> reset, QWidget *parent)
    : QWidget(parent)
    , m_spec(std::move(spec))
    , m_value(std::move(value))
    , m_entryChange(std::move(entryChange))
    , m_reset(std::move(reset))
{
    m_label = new QLabel(m_spec.label, this);
    // Reads m_spec because spec has been moved from. m_reset is copied rather than moved, since a
    // double-click on the label uses it too.
    m_slider = new CameraRawSlider(m_spec.minimum, m_spec.maximum, m_spec.track, m_spec.toolTip,
                                   std::move(sliderChange), m_reset, this);
    if (m_spec.fixedLabelWidth)
        m_label->setFixedWidth(m_spec.labelWidth);
    else
        m_label->setMinimumWidth(m_spec.labelWidth);
    m_label->setToolTip(m_spec.toolTip);
    m_slider->setObjectName(m_spec.key + QStringLiteral("Slider"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_label, 0);
    layout->addWidget(m_slider, 1);

    if (m_spec.scrubSensitivity) {
        NumericScrub::Options options;
        options.sensitivity = *m_spec.scrubSensitivity;
        options.minimum = m_spec.minimum;
        options.maximum = m_spec.maximum;
        options.current = [this] { return m_value ? m_value() : 0.0; };
        options.onChange = [this](double v) {
            runLogged("scrubbing a camera-raw row", [&] {
                if (m_entryChange)
                    m_entryChange(v);
                // Drops pending typed text; otherwise synchronize() would skip a focused, modified
                // field and the scrubbed value would not show.
                if (m_field)
                    m_field->setModified(false);
                synchronize();
            });
        };
        m_scrub = new NumericScrub(m_label, std::move(options));
    }
    if (m_spec.fieldWidth > 0) {
        m_field = new PickerField([this] { commitField(); }, {}, this);
        m_field->setObjectName(m_spec.key + QStringLiteral("Field"));
        m_field->setAccessibleName(m_spec.label);
        m_field->setPlaceholderText(m_spec.label);
        m_field->setToolTip(m_spec.toolTip);
        m_field->setAlignment(Qt::AlignRight);
        m_field->setFixedWidth(m_spec.fieldWidth);
        // Return sets this field only: the panel stays open with the keyboard in the field.
        m_field->installEventFilter(this);
        layout->addWidget(m_field, 0);
    }
    if (m_spec.resetOnLabelDoubleClick)
        m_label->installEventFilter(this);
    setAccessibleName(m_spec.label);
}

CameraRawRow::~CameraRawRow()
{
    // Must happen here, while the members still exist: the child field is deleted later, in
    // ~QWidget, when the callbacks that commitField() uses are already gone.
    releaseFocus(*this);
}

void CameraRawRow::commitField()
{
    bool parsed = false;
    const double typed = m_field->locale().toDouble(m_field->text().trimmed(), &parsed);
    // Untouched text is not written back, because it is rounded: 0.126 shown as 0.13 would
    // otherwise become 0.13 in the model. The number is read in the field's locale and passed on
    // without clamping.
    if (m_field->isModified() && parsed && std::isfinite(typed) && m_entryChange)
        m_entryChange(typed);
    // Clearing the flag first lets synchronize() replace the text even with focus, so input that
    // does not parse, such as "abc", gives way to the model's value.
    m_field->setModified(false);
    synchronize();
}

QString CameraRawRow::format(double value, int decimals, const QLocale &locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = plain.toString(value, 'f', std::max(decimals, 0));
    // Guarded so that whole numbers keep their zeros: at 0 decimals "10" must not become "1". At
    // two decimals "100.00" loses zeros up to the point, then the point, giving "100".
    if (decimals > 0) {
        const QString zero = plain.zeroDigit();
        const QString point = plain.decimalPoint();
        while (text.endsWith(zero))
            text.chop(zero.size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    // A value that rounds to zero from below shows as 0, not -0.
    if (text == plain.negativeSign() + plain.zeroDigit())
        text = plain.zeroDigit();
    return text;
}

void CameraRawRow::synchronize()
{
    const double value = m_value ? m_value() : 0;
    m_slider->display(value);
    if (m_field && !(m_field->hasFocus() && m_field->isModified())) {
        const QString text = format(value, m_spec.decimals, m_field->locale());
        // Set only on a difference, because setText() moves the cursor and drops the selection and
        // undo history.
        if (m_field->text() != text)
            m_field->setText(text);
    }
}

bool CameraRawRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad's Enter carries KeypadModifier, so that one is tolerated; with Shift, Ctrl or
        // another modifier the key is passed on.
        const bool plain = !(key->modifiers() & ~Qt::KeypadModifier);
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Taken here, the key never reaches the panel's default button.
            runLogged("committing a camera-raw field", [&] { commitField(); });
            return true;
        }
    }
    if (watched == m_label && event->type() == QEvent::MouseButtonDblClick) {
        runLogged("resetting a camera-raw row", [&] {
            if (m_reset)
                m_reset();
        });
        // Without a scrubber the double-click ends here; with one it goes on, so the label's other
        // handling still sees it.
        return m_scrub == nullptr;
    }
    return QWidget::eventFilter(watched, event);
}
