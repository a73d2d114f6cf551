#pragma once

#include "document/ProjectLayerRecord.h"

#include <vector>

// The rules every live-mask link (a layer's maskSourceID) obeys, checked on every project load and
// save, on export and before the editor makes a link:
// 1. no two layers share an id; 2. every mask source is a layer of the same list; 3. a group has
// no live mask; 4. a group is no mask source; 5. an adjustment layer is no mask source (it may have
// a live mask); 6. no chain of mask sources returns to a layer already on it (a layer naming itself
// included); 7. a chain passes through at most 256 layers (a layer and 255 successive sources).
// A record without isGroup is not a group. Pure; safe on any thread.
class LiveMaskGraph
{
public:
    // Returns when the rules hold; throws ProjectError kind 0 (invalidProject) when one fails.
    static void validate(const std::vector<ProjectLayerRecord> &records);

    static constexpr int maxChainLength = 256;
};
