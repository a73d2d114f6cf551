/*
 * Edits a whole-number setting that is held elsewhere. Typing and the arrow keys go out through
 * the setter, but the stored value changes only in sync, so the owner must call sync after the
 * setting changes or leaving the field shows an old number. Return, Enter, Escape and an ordinary
 * loss of focus put the stored value back on screen.
 */
#include "tools/widgets/SelectionAmountField.h"

#include "app/RunLogged.h"
#include "widgets/NumericFieldKeys.h"
#include "widgets/ToolHeaderStyle.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <cmath>
#include <utility>

SelectionAmountField::SelectionAmountField(int minimum, int maximum,
                                           std::function<double()> getter, std::function<void(double)> setter,
                                           QWidget *parent)
    : QLineEdit(parent)
    , minimum(minimum)
    , maximum(maximum)
    , getter(std::move(getter))
    , setter(std::move(setter))
    , value(minimum)
{
    setFont(ToolHeaderStyle::controlFont());
    setFixedWidth(40);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QString pattern = minimum < 0 ? QStringLiteral("-?[0-9]*") : QStringLiteral("[0-9]*");
    setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        runLogged("typing an amount", [&] { edited(text); });
    });
}

void SelectionAmountField::sync(int newValue)
{
    value = newValue;
    if (!hasFocus() && !keepsText)
        showValue();
}

void SelectionAmountField::showValue()
{
    const QString text = QString::number(value);
    if (this->text() != text)
        setText(text);
}

void SelectionAmountField::edited(const QString &text)
{
    // An emptied field or a lone minus is an unfinished entry: nothing is written and the setting
    // keeps its last value.
    if (text.isEmpty() || text == QLatin1String("-"))
        return;
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    // Too many digits for an int fail to parse and count as the end of the range they point to.
    // With 1 to 5000, both 9999 and 99999999999 write 5000.
    const int number = ok ? std::clamp(parsed, minimum, maximum)
                          : (text.startsWith(QLatin1Char('-')) ? minimum : maximum);
    setter(number);
}

bool SelectionAmountField::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && !numericFieldTakes(*static_cast<QKeyEvent *>(event)))
        return true; // left unaccepted: the chord goes on to the window's shortcuts
    return QLineEdit::event(event);
}

void SelectionAmountField::keyPressEvent(QKeyEvent *event)
{
    if (!numericFieldTakes(*event)) {
        event->ignore();
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        runLogged("leaving an amount field", [this] { showValue(); });
        event->accept();
        return;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        runLogged("stepping an amount", [&] {
            const double size = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
            // The step starts from the setting, not the typed text, and keeps its fraction: 12.4
            // steps up to 13.4 and shows 13. setText does not emit textEdited, so the rounded
            // number is not written back.
            const double next = std::clamp(getter() + (key == Qt::Key_Up ? size : -size), double(minimum),
                                           double(maximum));
            setter(next);
            setText(QString::number(std::lround(next)));
        });
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SelectionAmountField::focusOutEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason) {
        // The edit is not over, so the flag stops sync from replacing the text until the field
        // loses focus for another reason.
        keepsText = true;
    } else {
        keepsText = false;
        showValue();
    }
    QLineEdit::focusOutEvent(event);
}
