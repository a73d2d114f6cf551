/*
 * Works out the row range a key press selects, anchored at the far end of the selected block.
 */
#include "panels/LayerRowSelection.h"

#include <algorithm>

std::optional<LayerRowSelection::Choice> LayerRowSelection::step(int rowCount, int active, int step,
                                                                   bool extend,
                                                                   const std::function<bool(int)> &isSelected)
{
    const int target = active + step;
    if (active < 0 || active >= rowCount || target < 0 || target >= rowCount)
        return std::nullopt;
    if (!extend)
        return Choice{target, target, target};
    int topEnd = active;
    while (topEnd > 0 && isSelected(topEnd - 1))
        --topEnd;
    int bottomEnd = active;
    while (bottomEnd + 1 < rowCount && isSelected(bottomEnd + 1))
        ++bottomEnd;
    // With rows 2 to 4 selected and 4 active, Up keeps 2 and shrinks to 2 to 3; with 2 active, Up
    // keeps 4 and grows to 1 to 4.
    const int anchor = active == bottomEnd ? topEnd : bottomEnd;
    return Choice{std::min(anchor, target), std::max(anchor, target), target};
}
