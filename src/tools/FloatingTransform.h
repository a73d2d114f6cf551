#pragma once

#include "document/CanvasDocument.h"
#include "document/LayerTransform.h"

#include <QSizeF>
#include <QUuid>

#include <optional>

// A floating selection: the selected pixels lifted out of their layer into a temporary layer that
// the transform edit moves. Made when the pixels are lifted and never changed after; the
// document before the lift is what a cancel or a failed merge puts back.
struct FloatingTransform
{
    QUuid layerID;                              // the layer the pixels came from
    CanvasDocument document;                    // the whole document before the lift
    std::optional<QUuid> previousActiveLayerID; // the active layer before the lift
    LayerTransform placement;                   // the floating layer at lift time
    QSizeF size;                                // the lifted image's size in pixels
};
