#pragma once

#include "document/CanvasDocument.h"
#include "document/ImageLayer.h"

#include <QHash>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

// The layers of one frame of a document, resolved before anything of the frame is drawn: what
// the renderers' callbacks answer from. Every place that draws a document frame (the canvas paint
// pass, export, the live composite, the bake) starts here, so that a document breaking the model
// never takes a paint handler or a job down.
struct FrameLayers
{
    LayerList layers;                       // the layers to draw, bottom to top (shared records)
    std::vector<QUuid> ids;                 // their ids: the render order
    std::map<QUuid, LayerHandle> layersById; // every layer of the document, hidden ones included
    QHash<QUuid, double> opacities;         // each layer's opacity through its enclosing groups

    // The frame of the document. The document's render order and effective opacities refuse a
    // document in which two layers share an id (std::logic_error); the refusal is caught here and
    // logged on "vellanor.rendering" as "a frame could not be drawn:" with its text, and the result
    // is none: the caller draws nothing for that frame. Nothing else is caught.
    static std::optional<FrameLayers> of(const CanvasDocument &document);
};
