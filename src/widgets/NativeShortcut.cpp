/*
 * Routes a chord to a button through a QShortcut whose key follows the settings. When the chord
 * has been changed, the two halves work together: the shortcut answers the new chord and the event
 * filter swallows the built-in one.
 */
#include "widgets/NativeShortcut.h"

#include "commands/ShortcutSettings.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

NativeShortcut::NativeShortcut(const ShortcutChord &builtIn, QWidget &widget, QAbstractButton &button)
    : QObject(&widget)
    , m_builtIn(builtIn)
    , m_widget(&widget)
    , m_button(&button)
    , m_shortcut(new QShortcut(&widget))
{
    m_shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(m_shortcut, &QShortcut::activated, this, [this] {
        // A hidden button is not clicked; a disabled one ignores the click by itself.
        if (m_button && m_button->isVisible())
            m_button->click();
    });
    widget.installEventFilter(this);
    connect(&ShortcutSettings::shared(), &ShortcutSettings::changed, this, &NativeShortcut::synchronize);
    synchronize();
}

void NativeShortcut::bind(QWidget &widget, QAbstractButton *confirm, QAbstractButton *cancel)
{
    // The new object makes itself a child of the sheet, which deletes it; no pointer needs
    // keeping.
    if (confirm)
        new NativeShortcut(ShortcutChord(ShortcutChord::returnKey, 0), widget, *confirm);
    if (cancel)
        new NativeShortcut(ShortcutChord(ShortcutChord::escapeKey, 0), widget, *cancel);
}

void NativeShortcut::synchronize()
{
    const ShortcutChord current = ShortcutSettings::shared().native(m_builtIn);
    m_shortcut->setKey(QKeySequence(current.combination()));
    // Plain Return and Escape that nobody moved are left to their usual handling, with which a
    // shortcut on the same key would compete.
    const bool usual = m_builtIn.modifiers == 0 && current == m_builtIn
        && (m_builtIn.key == QString(QChar(ShortcutChord::returnKey))
            || m_builtIn.key == QString(QChar(ShortcutChord::escapeKey)));
    // An unchanged Escape leaves the shortcut disabled, while an unchanged Alt+P has a modifier
    // and so stays enabled.
    m_shortcut->setEnabled(!usual);
}

bool NativeShortcut::eventFilter(QObject *watched, QEvent *event)
{
    // Presses that a child ignores also arrive here, as Qt passes them up to the parent. The
    // setting is read at each press, so a change applies at once.
    if (watched == m_widget && event->type() == QEvent::KeyPress) {
        const ShortcutChord pressed(*static_cast<QKeyEvent *>(event));
        if (pressed == m_builtIn && !(ShortcutSettings::shared().native(m_builtIn) == m_builtIn))
            return true;
    }
    return QObject::eventFilter(watched, event);
}
