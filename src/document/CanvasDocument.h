#pragma once

#include "document/CanvasGuide.h"
#include "document/ImageLayer.h"
#include "document/LayerList.h"
#include "document/LayerOrder.h"
#include "document/DocumentSelection.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

struct ProjectSnapshot;

// The open document: its size, its layers bottom to top, its guides and its selection.
// A plain value; copying it copies one handle to the shared layer list, so the history keeps
// whole copies that share every record and raster they did not change. Layer ids are unique
// within a document.
struct CanvasDocument
{
    QUuid id;                // kept across edits; the project's document id
    int width = 0;           // pixels
    int height = 0;          // pixels
    double resolution = 72.0; // dots per inch
    LayerList layers; // bottom to top; groups are layers and children name them; edit(i) writes
    std::vector<CanvasGuide> guides;
    std::optional<DocumentSelection> selection;

    // A new empty document with a fresh id. The size is not checked here: callers check it
    // against the document limits first.
    CanvasDocument(int width, int height);
    // The document of a loaded project: its id, size, resolution (72 when none is stored),
    // guides and layers with their rasters and masks, bottom to top; no selection. Validates
    // nothing: the project store checked the snapshot (CanvasDocument+Stored.cpp).
    explicit CanvasDocument(const ProjectSnapshot &snapshot);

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
    // The layers to draw, bottom first: the document's own records, shared, not copied.
    LayerList renderLayers() const;
    // Every layer's opacity multiplied by its enclosing groups' opacities, groups included.
    QHash<QUuid, double> effectiveOpacities() const;
};
