/*
 * Shows a setting through one callback and writes it through others, so the field holds no number
 * of its own. Typed text goes straight to the setter, while the arrow keys call the step callback
 * and then read the getter. Text is written back only when that cannot disturb typing: sync()
 * passes over a focused field, and showValue() is for the moments when the field must show the
 * getter's text regardless.
 */
#include "tools/widgets/TextStyleField.h"

#include "app/RunLogged.h"
#include "widgets/NumericFieldKeys.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <utility>

TextStyleField::TextStyleField(std::function<QString()> getter, std::function<void(const QString &)> setter,
                               std::function<void(double)> step, QWidget *parent)
    : QLineEdit(parent)
    , m_getter(std::move(getter))
    , m_setter(std::move(setter))
    , m_step(std::move(step))
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    takeNumbersOnly(*this);
    // textEdited() fires for the user's edits but not for setText(), so showValue() cannot set off
    // the setter.
    connect(this, &QLineEdit::textEdited, this,
            [this](const QString &text) { runLogged("typing a text setting", [&] { m_setter(text); }); });
}

void TextStyleField::sync()
{
    if (!hasFocus() && !m_holdsTypedText)
        showValue();
}

void TextStyleField::showValue()
{
    const QString text = m_getter();
    // Setting equal text would still move the cursor and drop the selection.
    if (this->text() != text)
        setText(text);
}

void TextStyleField::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Nothing is left to commit here, since the setter has had each edit already.
        runLogged("showing a text setting", [this] {
            showValue();
            selectAll();
        });
        event->accept();
        return;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        const double size = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
        runLogged("stepping a text setting", [&] {
            // The field has focus while stepping, so sync() would skip it; the new value is shown
            // directly.
            m_step(key == Qt::Key_Up ? size : -size);
            showValue();
        });
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TextStyleField::focusOutEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    // Set before anything else runs, because sync() reads it once the focus is gone.
    m_holdsTypedText = reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason;
    if (!m_holdsTypedText)
        runLogged("showing a text setting", [this] { showValue(); });
    QLineEdit::focusOutEvent(event);
}
