#pragma once

#include "commands/ShortcutChord.h"
#include "commands/ShortcutDefinition.h"
#include "document/AdjustmentKind.h"
#include "document/LayerList.h"
#include "filters/FilterKind.h"

#include <QString>
#include <QStringList>

#include <vector>

class EditorSession;

// One command of the menu bar: the row of the command table that the menus, the shortcut
// definitions and the shortcut settings all read.
//
// all() holds every menu item in menu order: its id (the action's object name), its title, the
// menu and submenu it sits in and its group there (a separator parts two groups), its default
// chord and the title of its row in the shortcut sheet, and the rules the menus' state pass runs
// on the front tab (enabled, checked, text). What an item does when triggered lives beside the
// menus (TavriskMenus), keyed by the id; the table is headless.
//
// The "Menus" section of ShortcutDefinition::all() is made from the rows that have a default
// chord, in sheet order; a command whose key is shared with the canvas (the canvas-only switch)
// heads the "Canvas & Layers" section instead. A user's override is stored under the sheet's id
// ("Menus:<shortcutTitle>"), so a row's shortcutTitle is part of the stored format and never
// changes even when the menu title does.
//
// Adding a menu command: one row here, one handler in TavriskMenus.cpp.
struct MenuCommand
{
    enum class Menu { file, edit, view, select, image, filter, layer };
    enum class Kind {
        item,
        checkable,
        // A submenu; the rows whose `submenu` is its title follow it. Its own action has the id.
        submenu,
    };

    // What the rules read: the front tab's session and what only the window knows.
    struct Context
    {
        const EditorSession &session;
        LayerHandle activeLayer;
        bool document = false;
        // The front tab's controller may start project file work (ProjectController::canStart).
        bool canStart = false;
        // The same once a save or export (canWrite) or a close (canClose) has settled the edits
        // in progress (ProjectController::canStartOnceSettled).
        bool canWrite = false;
        bool canClose = false;
        // A text field has keyboard focus.
        bool fieldFocused = false;
        // A text field has keyboard focus, or text is being typed on the canvas.
        bool textFocus = false;
        // The window has a canvas-only mode.
        bool canvasOnlyAvailable = false;
        // The navigator's stored setting is on.
        bool navigatorShown = false;
    };
    using Rule = bool (*)(const Context &);
    using TextRule = QString (*)(const Context &);

    // Object name of the action, unique across the menu bar; empty for a submenu without one.
    QString id{};
    // Menu text: "&" marks the mnemonic, "&&" is a literal ampersand.
    QString title{};
    Menu menu = Menu::file;
    // Title of the submenu row this item sits in; empty when directly in the menu.
    QString submenu{};
    // Neighbouring items of different groups in one menu are parted by a separator.
    int group = 0;
    Kind kind = Kind::item;
    // The default chord; an empty key means no default key and no row in the shortcut sheet.
    ShortcutChord chord{};
    // Title of the command's row in the shortcut sheet (with a default chord only).
    QString shortcutTitle{};
    // Place of that row among the sheet's "Menus" rows, from 1.
    int sheetOrder = 0;
    // The row is in "Canvas & Layers", ahead of the canvas's own rows, not in "Menus".
    bool canvasShortcut = false;
    // False while the operation is not built: the item keeps its place, title and key but stays
    // disabled, and triggering it does nothing.
    bool built = true;
    // State rules, each optional: an item without an enabled rule is never disabled (unless not
    // built), one without a checked or text rule keeps its check mark or title.
    Rule enabled = nullptr;
    Rule checked = nullptr;
    TextRule text = nullptr;
    // The command changes layers (set by the table for the Image, Filter and Layer menus and the
    // Edit items that edit pixels). It is off while an edit it can neither settle nor run beside
    // is open (EditorSession::holdsUnsettledEdit), and so is a row whose own rule refuses an edit
    // in progress (canEditLayers refuses a pending gradient or an open transform); otherwise it
    // settles the session's pending gradient, transform, distort or floating selection before it
    // runs (EditorSession::settlePendingEdits). A refused command says on the status line which
    // edit keeps it off and how to finish it (EditorSession::settleRefusal).
    bool changesLayers = false;

    // The table, built on first use and never changed. GUI thread.
    static const std::vector<MenuCommand> &all();
    // The row with this id, or null.
    static const MenuCommand *find(const QString &id);
    // The ids of the rows not built, in table order.
    static const QStringList &unbuiltIds();
    // "&File", "&Edit", "&View", "&Select", "&Image", "Fil&ter", "&Layer".
    static QString menuTitle(Menu menu);
    // The id of a filter item: rawValue without spaces and "&", first letter in lower case
    // ("gaussianBlur", "bloom/Glow", "blackWhite").
    static QString filterId(FilterKind kind);
    // The id of a New Adjustment Layer item: "new", rawValue without spaces, "/" and "&", then
    // "Adjustment" ("newHueSaturationAdjustment", "newBlackWhiteAdjustment").
    static QString adjustmentId(AdjustmentKind kind);

    bool hasShortcut() const { return !chord.key.isEmpty(); }
    // Whether the item is enabled now: built, its rule holds, and for a command that changes
    // layers no unsettled edit is open (the Edit items act on text being typed first).
    bool isEnabled(const Context &context) const;
    // Whether running it now changes layers, so the session's pending edits are settled first.
    bool settlesFirst(const Context &context) const;
    // Whether it is off now because of an edit in progress (EditorSession::settleRefusal names
    // it), rather than by its own rule: a command that changes layers (or a submenu of such
    // commands), or a save or export while a sheet previews. Only then does a refusal say which
    // edit keeps it off.
    bool keptOffByEdit(const Context &context) const;
    // The command's row of the shortcut sheet: its title, section and default chord.
    ShortcutDefinition shortcut() const;
};
