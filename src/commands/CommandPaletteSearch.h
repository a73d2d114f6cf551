#pragma once

#include "commands/CommandPaletteEntry.h"

#include <optional>
#include <vector>

// Matching of palette queries against entry titles. A blank query scores 0; otherwise a match
// scores a tier (5,000,000 whole query at a word start, 4,000,000 every word at a word start,
// 3,000,000 substring, 2,000,000 substring without spaces, else 1,000,000 + 100 × bonus of the
// greedy subsequence) minus a quarter of the title's length in characters.
class CommandPaletteSearch
{
public:
    static std::optional<int> score(const QString &query, const QString &text);
    // The matching entries, best score first, enabled before disabled at equal scores, then in
    // input order. A blank query scores every entry alike: the enabled ones come first.
    static std::vector<CommandPaletteEntry> rank(const std::vector<CommandPaletteEntry> &entries,
                                                 const QString &query);
};
