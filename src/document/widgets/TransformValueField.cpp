/*
 * Edits one number by dragging its label, typing or stepping, and reports each result through
 * onValue. The input handlers do not store the number themselves: it comes back through sync,
 * which makes value the last one the owner confirmed. The end of a drag or a real loss of focus
 * calls onFinish. An event filter on the line edit tells real losses of focus from passing ones
 * and handles the keys.
 */
#include "document/widgets/TransformValueField.h"

#include "widgets/NumericFieldKeys.h"
#include "widgets/NumericScrub.h"
#include "widgets/ToolHeaderStyle.h"
#include "session/EditorSession.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <cmath>

namespace {

QLabel *quietLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(ToolHeaderStyle::controlFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

} // namespace

TransformValueField::TransformValueField(const QString &label, const QString &unit, double minimum,
                                         double maximum, EditorSession &session, std::function<void()> onFinish,
                                         std::function<void(double)> onValue, QWidget *parent)
    : QWidget(parent)
    , edit(new QLineEdit(this))
    , session(&session)
    , onFinish(std::move(onFinish))
    , onValue(std::move(onValue))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    QLabel *name = quietLabel(label, this);
    NumericScrub::Options options;
    options.sensitivity = 1;
    options.minimum = minimum;
    options.maximum = maximum;
    options.increment = 1;
    options.current = [this] { return value; };
    options.onChange = [this](double v) {
        // Written directly because sync leaves the text alone while the edit has focus.
        edit->setText(formatted(v));
        this->onValue(v);
    };
    options.onEnd = [this] { this->onFinish(); };
    scrub = new NumericScrub(name, std::move(options));
    layout->addWidget(name);

    edit->setObjectName(QStringLiteral("transform") + label);
    edit->setAccessibleName(label);
    edit->setFont(ToolHeaderStyle::controlFont());
    takeNumbersOnly(*edit);
    edit->installEventFilter(this);
    edit->setText(formatted(value));
    layout->addWidget(edit, 1);
    // textEdited is emitted for user input and not for setText, so refreshed text does not return
    // as a new value. Unfinished input such as a lone minus sign fails to convert, and the last
    // preview stays.
    connect(edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        bool ok = false;
        const double typed = text.toDouble(&ok);
        if (ok)
            this->onValue(typed);
    });

    if (!unit.isEmpty())
        layout->addWidget(quietLabel(unit, this));
}

void TransformValueField::sync(double v)
{
    // Stored even when the text is kept, so that leaving the field can restore the newest number.
    value = v;
    if (edit->hasFocus() || keepsText)
        return;
    const QString text = formatted(v);
    if (edit->text() != text)
        edit->setText(text);
}

QString TransformValueField::formatted(double v)
{
    const double whole = std::round(v);
    // Going through an integer also drops the sign of a negative zero: -0.003 gives 0.
    if (std::abs(v - whole) < 0.005)
        return QString::number(qint64(whole));
    return QString::number(v, 'f', 2);
}

void TransformValueField::endScrub()
{
    scrub->end();
}

bool TransformValueField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != edit)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
            || reason == Qt::MenuBarFocusReason) {
            // Switching windows or opening a menu is a passing loss: the edit stays open, and the
            // flag protects half-typed text from sync until focus returns.
            keepsText = true;
            return false;
        }
        keepsText = false;
        // Focus moves before the press reaches the clicked widget. The zero timer lets that press
        // be handled before the edit is finished, and it lapses if this field is destroyed first.
        if (reason == Qt::MouseFocusReason)
            QTimer::singleShot(0, this, [this] { onFinish(); });
        else
            onFinish();
        edit->setText(formatted(value));
        return false;
    }
    if (event->type() == QEvent::FocusIn) {
        keepsText = false;
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Escape:
        // Cancelling now means that the later loss of focus finds no field edit to commit.
        if (session->transformEdit && session->transformEdit->fromFields)
            session->cancelTransform();
        [[fallthrough]];
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The keyboard goes back to the canvas (InputRouting); losing it finishes the edit.
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const double step = key->modifiers() & Qt::ShiftModifier ? 10 : 1;
        // Steps from the last synced value, not from the text, so unreadable text does no harm: at
        // 12, Shift and Up give 22.
        const double stepped = value + (key->key() == Qt::Key_Up ? step : -step);
        edit->setText(formatted(stepped));
        onValue(stepped);
        return true;
    }
    default:
        return false;
    }
}
