#pragma once

#include "commands/CommandPaletteEntry.h"

#include <QObject>
#include <QPointer>

#include <set>

class EditorSession;
class QAction;
class QMenuBar;
class QWidget;

// The command palette popup over the main window: built afresh at each opening from the menu
// bar, the layer-mask commands and the tools; a chosen command runs after the popup has closed
// and the keyboard has gone back to the canvas of the session it was opened on (never to the
// field that held it before, which would take the next Undo for its own).
class CommandPaletteController : public QObject
{
    Q_OBJECT

public:
    explicit CommandPaletteController(QWidget *window);

    // Opens the palette, or closes it when it is open.
    void toggle(EditorSession &session, const QMenuBar &bar, QAction *toggleAction);
    void close();
    void run(const CommandPaletteEntry &entry);
    QWidget *popupWidget() const { return popup; }

    // Menu titles never listed: the palette's own item.
    static const std::set<QString> skipped;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window;
    QPointer<QWidget> popup;
    QPointer<EditorSession> session; // of the last opening
};
