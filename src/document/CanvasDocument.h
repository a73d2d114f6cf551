#pragma once

#include "canvas/CanvasGuide.h"
#include "document/ImageLayer.h"
#include "document/LayerOrder.h"
#include "tools/DocumentSelection.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// The open document: its size, its layers bottom to top, its guides and its selection.
// A plain value; copying it copies the layer records and shares every raster, so the history
// keeps whole copies. Layer ids are unique within a document.
struct CanvasDocument
{
    QUuid id;                // kept across edits; the project's document id
    int width = 0;           // pixels
    int height = 0;          // pixels
    double resolution = 72.0; // dots per inch
    std::vector<ImageLayer> layers; // bottom to top; groups are layers and children name them
    std::vector<CanvasGuide> guides;
    std::optional<DocumentSelection> selection;

    // A new empty document with a fresh id. The size is not checked here: callers check it
    // against the document limits first.
    CanvasDocument(int width, int height);

    // A canvas side typed or pasted as text: optional sign, ASCII digits only, surrounding
    // blanks ignored (see trimmedWhitespaces), 1 to 30,000. None for anything else; never throws.
    static std::optional<int> validDimension(const QString &text);

    // Member by member: the id, the size, the resolution exactly, the layers pairwise, the
    // guides pairwise, and the selection (outline path, antialiasing, feather exactly).
    friend bool operator==(const CanvasDocument &a, const CanvasDocument &b);

    // Views of the layer tree (CanvasDocument+Order.cpp). The first two never throw; the last
    // two throw std::logic_error "two layers share an id" when two layers do (renderLayers
    // only when something is drawable).
    LayerOrder::Result hierarchy() const;
    QSet<QUuid> effectiveVisibleIDs() const;
    // Copies of the layers to draw, bottom first; they share their rasters with the document.
    std::vector<ImageLayer> renderLayers() const;
    // Every layer's opacity multiplied by its enclosing groups' opacities, groups included.
    QHash<QUuid, double> effectiveOpacities() const;
};
