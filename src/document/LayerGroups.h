#pragma once

#include "document/LayerList.h"

#include <vector>

// Whether the live layers form a valid hierarchy: their stored records pass
// LayerHierarchy::validate. For live layers that means no group has pixels, ids are unique,
// every parent exists and is a group, there are no cycles and the depth limits hold.
bool isValidHierarchy(const LayerList &layers);
