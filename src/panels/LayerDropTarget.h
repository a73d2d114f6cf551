#pragma once

// Where a drag over the layer list would land.
struct LayerDropTarget
{
    int row = 0;            // an index into the list's rows; the row count below the last row
    bool intoGroup = false; // into the folder shown at `row`
    bool belowAll = false;  // row equals the row count
    bool duplicates = false; // the drop copies rather than moves

    friend bool operator==(const LayerDropTarget &, const LayerDropTarget &) = default;
};
