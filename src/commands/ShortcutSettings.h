#pragma once

#include "commands/ShortcutChord.h"
#include "commands/ShortcutDefinition.h"

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;

// The user's reassignments of the built-in shortcuts (ShortcutDefinition::all()).
//
// Stored in the default QSettings under "keyboardShortcuts.v1" as compact JSON: one member per
// shortcut id ("<section>:<title>") holding {"key": <key text>, "modifiers": <mask>}. A stored
// set is used whole or not at all: one that fails problem() is ignored with a warning and the
// defaults hold until the user saves a valid set. Ids that name no definition are carried along
// and written back, never consulted.
//
// Besides answering which chord is in force for a definition, a menu key or a sheet key, it
// rewrites the key presses of the canvas, the layers list and the on-canvas text editor so that
// the code handling them only ever sees default chords: a press of a reassigned chord becomes
// the default chord, and a default chord that was given away is dropped.
//
// One instance (shared()), GUI thread only.
class ShortcutSettings : public QObject
{
    Q_OBJECT

public:
    static constexpr char settingsKey[] = "keyboardShortcuts.v1";
    using Overrides = QHash<QString, ShortcutChord>;

    // Created (and loaded) on first use; lives until the program ends.
    static ShortcutSettings &shared();

    // Replaces the overrides with the stored set when it is valid (else with none); emits changed.
    void reload();
    // Installs and stores a valid set and emits changed; refuses an invalid one (false), changing
    // nothing.
    bool save(const Overrides &proposed);
    // The message of the first problem of the set in table order, or none when it is valid.
    static std::optional<QString> problem(const Overrides &proposed);

    Overrides overrides() const { return m_overrides; }
    // The chord in force for the definition: its override, else its default.
    ShortcutChord chord(const ShortcutDefinition &definition) const;
    // The chord in force for the first row outside "Menus" whose default is `wanted`; `wanted`
    // itself when there is none.
    ShortcutChord native(const ShortcutChord &wanted) const;
    // The key in force for a menu item's default key (only its first combination counts): that
    // of the "Menus" row with that default, else the key itself.
    QKeySequence menu(const QKeySequence &sequence) const;

    // The key press to handle in place of `event` (a new event), or null when it must be
    // dropped. For the canvas view and the layers list.
    std::unique_ptr<QKeyEvent> canvasEvent(const QKeyEvent &event) const;
    // The same for the on-canvas text editor, over the "Text Editing" rows and Escape.
    std::unique_ptr<QKeyEvent> textEvent(const QKeyEvent &event) const;

Q_SIGNALS:
    void changed();

private:
    ShortcutSettings();
    void install(Overrides overrides);

    Overrides m_overrides;
    // By table row: the chord in force and its signature (see ShortcutSettings.cpp).
    std::vector<ShortcutChord> m_inForce;
    std::vector<quint32> m_inForceSignatures;
};
