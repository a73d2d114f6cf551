#pragma once

#include "commands/ShortcutChord.h"

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QShortcut;
class QWidget;

// Serves one built-in "Canvas & Layers" chord on one sheet by clicking a button: Return
// confirms, Escape cancels, Alt+P toggles the levels preview. While the user keeps plain Return
// or Escape, the key takes its usual course (default button, dialog rejection) and the shortcut
// stays disabled; once the command has another chord, that chord clicks the button and the
// built-in key is swallowed on the sheet. Follows ShortcutSettings::changed while it lives.
//
// A child of the sheet; GUI thread only.
class NativeShortcut : public QObject
{
    Q_OBJECT

public:
    NativeShortcut(const ShortcutChord &builtIn, QWidget &widget, QAbstractButton &button);

    // Binds Return to `confirm` and Escape to `cancel` on the sheet; either may be null.
    static void bind(QWidget &widget, QAbstractButton *confirm, QAbstractButton *cancel);

    // Applies the chord in force.
    void synchronize();

    bool eventFilter(QObject *watched, QEvent *event) override;

    const QShortcut &shortcut() const { return *m_shortcut; }

private:
    ShortcutChord m_builtIn;
    QWidget *m_widget;
    QPointer<QAbstractButton> m_button;
    QShortcut *m_shortcut;
};
