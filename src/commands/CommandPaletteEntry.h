#pragma once

#include <QString>

#include <functional>
#include <optional>

// One command the palette offers: what its row shows and what running it does. A snapshot taken
// when the palette opens; invoke holds only guarded pointers, so it does nothing once its target
// has gone.
struct CommandPaletteEntry
{
    QString title;
    std::optional<QString> shortcut;
    bool enabled = true;
    bool checked = false;
    std::function<void()> invoke;
    // Off because of an edit in progress: running the row says which edit and how to finish it.
    bool keptOffByEdit = false;
};
