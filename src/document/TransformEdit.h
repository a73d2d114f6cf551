#pragma once

#include "document/LayerTransform.h"
#include "document/TransformGroup.h"

#include <QPointF>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>

struct FloatingTransform; // the lifted pixels of a floating selection

// The session's one pending transform: the new placement of the edited layer, of its mask or of
// a group box, with optional distort corners and an optional floating selection. The document
// is untouched until the edit is committed.
struct TransformEdit
{
    QUuid layerID;        // the active layer when the edit opened
    LayerTransform box;   // the pending box
    std::optional<TransformGroup> group; // present when several layers move as one box
    bool targetsMask = false; // moves the active layer's mask placement, not its pixels
    bool isExplicit = false;  // stays open when a canvas drag ends or is cancelled
    std::optional<std::array<QPointF, 4>> corners; // pending distort corners
    std::shared_ptr<const FloatingTransform> floating;
    bool fromFields = false;  // opened by a value entered in the transform bar
};
