/*
 * Lets a line edit tell its owner when an entry is finished or should step, while command chords
 * are left to the window. A key press passes the numericFieldTakes filter first, then stepping,
 * then committing, and what remains reaches QLineEdit. Return and a later loss of focus both
 * commit, so the commit callback must stand being run twice for the same text.
 */
#include "tools/widgets/PickerField.h"

#include "app/RunLogged.h"
#include "widgets/NumericFieldKeys.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <utility>

PickerField::PickerField(std::function<void()> commit, std::function<void(int)> step, QWidget *parent)
    : QLineEdit(parent)
    , m_commit(std::move(commit))
    , m_step(std::move(step))
{
    takeNumbersOnly(*this);
}

bool PickerField::event(QEvent *event)
{
    // Left unaccepted, the chord goes on to the shortcuts of the window.
    if (event->type() == QEvent::ShortcutOverride && !numericFieldTakes(*static_cast<QKeyEvent *>(event)))
        return true;
    return QLineEdit::event(event);
}

void PickerField::keyPressEvent(QKeyEvent *event)
{
    if (!numericFieldTakes(*event)) {
        event->ignore(); // a command that is not available now changes nothing here either
        return;
    }
    const int key = event->key();
    if (m_step && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        const int size = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
        runLogged("stepping a field", [&] { m_step(key == Qt::Key_Up ? size : -size); });
        event->accept();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        runLogged("committing a field", [&] { m_commit(); });
    QLineEdit::keyPressEvent(event);
}

void PickerField::focusOutEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason)
        runLogged("committing a field", [&] { m_commit(); });
    QLineEdit::focusOutEvent(event);
}

void releaseFocus(QWidget &widget)
{
    // focusWidget can name a child that would merely receive the focus later, so hasFocus checks
    // that it holds it now. clearFocus then runs focusOutEvent at once, with a reason that
    // commits.
    QWidget *focused = widget.focusWidget();
    if (focused && focused != &widget && widget.isAncestorOf(focused) && focused->hasFocus())
        focused->clearFocus();
}
