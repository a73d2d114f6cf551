#pragma once

#include "commands/CommandPaletteEntry.h"

#include <set>
#include <vector>

class QMenuBar;

// The palette's entries of the menu bar: every visible, titled item, titled by its menu path.
class CommandPaletteMenu
{
public:
    // The menu text without mnemonic markers ("&&" stays one "&").
    static QString plain(const QString &text);
    static std::vector<CommandPaletteEntry> entries(const QMenuBar &bar, const std::set<QString> &skipped);
    // The action property, set with the enabled state, that tells an item is off because of an
    // edit in progress (CommandPaletteEntry::keptOffByEdit).
    static constexpr const char *keptOffByEdit = "keptOffByEdit";
};
