#pragma once

#include "widgets/FloatingPanel.h"
#include "commands/widgets/CommandPaletteController.h"
#include "commands/MenuCommand.h"
#include "filters/FilterKind.h"

#include <QHash>
#include <QKeySequence>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class CanvasView;
class EditorSession;
struct MenuCommand;
class ProjectController;
class QAction;
class QLineEdit;
class QMenu;
class QMenuBar;
class QWidget;

// The application's menu bar: "File", "Edit", "View", "Select", "Image", "Filter" and "Layer"
// with every command of the program, each a QAction whose object name is its stable id and whose
// dynamic property "originalShortcut" holds its default key. Shortcuts follow the user's
// overrides (ShortcutSettings). Every action is also added to the host window, so its shortcut
// works while the menu bar is hidden.
//
// Items act on the front project tab at the moment they are triggered, and show its state: one
// state pass (synchronize) sets every item's enabled state, check mark and text after each change
// of the front session, each change of the tabs (watchFront) and each focus change (focusMoved).
// Undo, Redo, Cut, Copy, Paste, All and the two fill keys act on a focused text field first.
//
// The items, their places, default keys and state rules are the rows of the command table
// (MenuCommand::all()); what each one does is its handler here, keyed by the same id. Commands
// whose operation is not built yet keep their place, title and key but stay disabled
// (unbuiltIds()).
//
// Owned by the menu bar; GUI thread only.
class TavriskMenus : public QObject
{
    Q_OBJECT

public:
    // The front tab as the menus see it: never without a session and a controller.
    struct FrontTab
    {
        QUuid id;
        EditorSession *session = nullptr;
        ProjectController *controller = nullptr;
    };

    // What the menus ask of the window and its tabs. `current` is required and always yields a
    // tab; the others may be left empty (no layers copied between tabs; no canvas-only mode).
    struct Tabs
    {
        std::function<FrontTab()> current;
        // True when layers copied in one of the open tabs were pasted into the front tab.
        std::function<bool()> pasteCopiedLayer;
        // Switches the window's canvas-only mode.
        std::function<void()> toggleCanvasOnly;
    };

    // Builds the menus into `bar` and follows the front tab. `host` is the main window: it gets
    // every action, anchors the shortcuts panel and is the window Close Project may close. The
    // owner connects the tabs' change notification to watchFront().
    TavriskMenus(Tabs tabs, QMenuBar &bar, QWidget &host);
    ~TavriskMenus() override;

    // Appends one item: title (with "&" as mnemonic marker), id, default key (empty for none),
    // handler run on trigger. Returns the new action.
    QAction *add(QMenu &menu, const QString &id, const QString &title, const QKeySequence &key,
                 std::function<void()> handler);
    // The first action under the menu bar with this id (submenu actions included), or null.
    QAction *action(const QString &id) const;
    // Rebuilds the "Open Recent" submenu from RecentProjects.
    void listRecent(QMenu *menu);

    // Follows the current front tab's session and runs the state pass.
    void watchFront();
    // The state pass.
    void synchronize();
    // Remembers the text field or canvas that took keyboard focus (a menu bar taking focus
    // changes nothing), then runs the state pass.
    void focusMoved(QWidget *old, QWidget *now);
    // Applies the shortcuts in force to every action made by add().
    void remap();

    // The id of a filter item: rawValue without spaces and "&", first letter in lower case
    // ("gaussianBlur", "bloom/Glow", "blackWhite").
    static QString filterName(FilterKind kind);
    // The items whose operation is not built yet (MenuCommand::unbuiltIds()); the state pass
    // keeps them disabled.
    static const QStringList &unbuiltIds();

protected:
    // The key of a disabled command that changes layers, reaching the host window unused, says
    // on the status line which edit in progress keeps the command off and how to finish it
    // (explainRefusal); the keys of commands off for other reasons stay silent.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FrontTab front() const;
    EditorSession &session() const;
    ProjectController &controller() const;
    // The shortcut in force for an action made by add().
    QKeySequence shortcutFor(const QAction &action) const;

    // Builds the menus from the command table (MenuCommand::all()).
    void build(QMenuBar &bar);
    // What each command does, by id (TavriskMenus.cpp). A command that is not built may have none.
    QHash<QString, std::function<void()>> handlers();

    // Handlers (TavriskMenus+Handlers.cpp).
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void selectAll();
    void fill(bool foreground);
    void zoomKey(int direction);
    void toggleCanvasOnly();
    // Edit ▸ Keyboard Shortcuts…: a new sheet in the shortcuts panel, closed when it is done.
    void showShortcuts();

    // The state pass (TavriskMenus+State.cpp).
    void synchronizeFront();
    // What the table's rules read for a tab.
    MenuCommand::Context context(const FrontTab &tab) const;
    // Whether the command with this id changes layers now, so it settles the front tab's pending
    // edits before it runs.
    bool settlesFirst(const QString &id) const;
    // Whether the command with this id is off now because of an edit in progress
    // (MenuCommand::keptOffByEdit): only then does its refusal name the edit.
    bool keptOffByEdit(const QString &id) const;

    Tabs m_tabs;
    QMenuBar &m_bar;
    QWidget &m_host;
    FloatingPanel m_shortcutsPanel;
    // The command palette, over the main window.
    CommandPaletteController m_palette;
    QMetaObject::Connection m_frontConnection;
    std::optional<QUuid> m_frontTab;
    QPointer<QLineEdit> m_focusedField;
    QPointer<CanvasView> m_focusedCanvas;
    // Every command of the table with its action, made once: the state pass runs after every
    // change, drags included.
    struct Command
    {
        const MenuCommand *command;
        QAction *action;
    };
    std::vector<Command> m_commands;
};
