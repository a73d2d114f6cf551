#pragma once

#include "commands/CommandPaletteEntry.h"

#include <optional>
#include <vector>

// One open palette: its entries, the query as typed and the highlighted row of the ranked list.
class CommandPaletteModel
{
public:
    explicit CommandPaletteModel(std::vector<CommandPaletteEntry> all) : entries(std::move(all)) {}

    // A changed text highlights the first row again; the same text keeps the highlight.
    void setQuery(const QString &text);
    // Moves the highlight with wrap-around; 0 when nothing matches.
    void move(int delta);
    // The highlighted row, which Return runs: at first the best match, enabled or not (a disabled
    // one runs nothing and says why it is off).
    std::optional<CommandPaletteEntry> selected() const;

    int selectedIndex = 0;
    const std::vector<CommandPaletteEntry> entries;
    QString query;
};
