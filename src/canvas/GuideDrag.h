#pragma once

#include "document/CanvasGuide.h"

#include <optional>

// One guide being dragged: out of a ruler (creating) or across the canvas (moving). The document
// changes only when the drag finishes.
struct GuideDrag
{
    CanvasGuide guide;                    // with its current, snapped position
    bool creating = false;                // new, not yet in the document
    std::optional<double> startPosition;  // the position a move began at; none for a new guide

    friend bool operator==(const GuideDrag &, const GuideDrag &) = default;
};
