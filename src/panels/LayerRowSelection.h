#pragma once

#include <functional>
#include <optional>

// Which rows of the layer list a key press selects, from the rows' selected flags alone.
class LayerRowSelection
{
public:
    // Select the rows first to last (inclusive), the layer of row `active` becoming active.
    struct Choice
    {
        int first = 0;
        int last = 0;
        int active = 0;
        friend bool operator==(const Choice &, const Choice &) = default;
    };

    // Up (step -1) or Down (+1) from the active row. Without `extend`, the next row alone. With
    // it, the block of consecutive selected rows around the active row grows or shrinks: its
    // far end stays (the top end when the active row is the block's bottom end, else the bottom
    // end) and the selection runs from there to the next row. None when there is no active row
    // (active < 0) or the next row lies outside the rows.
    static std::optional<Choice> step(int rowCount, int active, int step, bool extend,
                                      const std::function<bool(int row)> &isSelected);
};
