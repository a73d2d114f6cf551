// The layer list's rows, the multi-layer selection and the expansion of groups.
#include "session/EditorSession.h"

#include <QMultiHash>

std::vector<LayerHierarchy::Place> EditorSession::layerRowPlaces() const
{
    if (!document)
        return {};
    std::vector<LayerHierarchy::Node> nodes;
    nodes.reserve(document->layers.size());
    for (const ImageLayer &layer : document->layers)
        nodes.push_back(LayerHierarchy::Node{layer.id, layer.parentID, layer.isGroup, layer.isVisible});
    return LayerHierarchy::places(nodes, true, collapsedGroupIDs);
}

std::vector<LayerHierarchy::Entry> EditorSession::layerRows() const
{
    std::vector<LayerHierarchy::Entry> rows;
    const std::vector<LayerHierarchy::Place> places = layerRowPlaces();
    rows.reserve(places.size());
    for (const LayerHierarchy::Place &place : places) {
        rows.push_back(LayerHierarchy::Entry{document->layers[place.index].hierarchyRecord(), place.depth,
                                             place.isEffectivelyVisible});
    }
    return rows;
}

void EditorSession::selectLayers(const QSet<QUuid> &ids, std::optional<QUuid> active)
{
    dropEffectSelection();
    if (brushStroke)
        return;

    QSet<QUuid> selection;
    std::optional<QUuid> first; // the first selected layer in layer order
    if (document) {
        for (const ImageLayer &layer : document->layers) {
            if (ids.contains(layer.id)) {
                selection.insert(layer.id);
                if (!first)
                    first = layer.id;
            }
        }
    }
    // What is in progress lands on the layers it was made on before the selection changes. Settling
    // adds or reorders no layer of `ids`, so the selection worked out stays right.
    if (selection != selectedLayerIDs && !settledAtOnce([this, ids, active] { selectLayers(ids, active); }))
        return;

    std::optional<QUuid> newActive;
    if (active && selection.contains(*active))
        newActive = active;
    else
        newActive = first;
    setActiveLayerID(newActive);
    selectedLayerIDs = selection;
    revealActiveLayer();
    Q_EMIT changed();
}

void EditorSession::extendSelection(const QUuid &id)
{
    if (!canEditLayers() && !transformEdit)
        return;
    if (!document || indexOf(document->layers, id) < 0)
        return;

    if (selectedLayerIDs.contains(id) && selectedLayerIDs.size() > 1) {
        QSet<QUuid> remaining = selectedLayerIDs;
        remaining.remove(id);
        std::optional<QUuid> wanted = activeLayerID;
        if (activeLayerID == id) {
            // Another selected layer, the lowest in the stack.
            wanted.reset();
            for (const ImageLayer &layer : document->layers) {
                if (remaining.contains(layer.id)) {
                    wanted = layer.id;
                    break;
                }
            }
        }
        selectLayers(remaining, wanted);
        return;
    }
    QSet<QUuid> extended = selectedLayerIDs;
    extended.insert(id);
    selectLayers(extended, id);
}

void EditorSession::toggleGroupExpansion(const QUuid &id)
{
    if (isProjectBusy || !document)
        return;
    const int index = indexOf(document->layers, id);
    if (index < 0 || !document->layers[size_t(index)].isGroup)
        return;

    if (collapsedGroupIDs.contains(id)) {
        collapsedGroupIDs.remove(id);
    } else {
        // The folder itself becomes active rather than a layer about to be hidden.
        if (activeLayerID && descendantIDs(id).contains(*activeLayerID))
            selectLayer(id);
        collapsedGroupIDs.insert(id);
    }
    Q_EMIT changed();
}

bool EditorSession::revealActiveLayer()
{
    if (collapsedGroupIDs.isEmpty() || !activeLayerID || !document)
        return false;
    int index = indexOf(document->layers, activeLayerID);
    if (index < 0)
        return false;

    bool revealed = false;
    // A parent chain can loop in a damaged stack; each layer is passed at most once.
    for (size_t steps = 0; steps <= document->layers.size(); ++steps) {
        const std::optional<QUuid> parent = document->layers[size_t(index)].parentID;
        if (!parent)
            break;
        index = indexOf(document->layers, parent);
        if (index < 0)
            break;
        revealed = collapsedGroupIDs.remove(*parent) || revealed;
    }
    return revealed;
}

QSet<QUuid> EditorSession::descendantIDs(const QUuid &id) const
{
    QSet<QUuid> result;
    if (!document)
        return result;
    QMultiHash<QUuid, QUuid> children;
    children.reserve(qsizetype(document->layers.size()));
    for (const ImageLayer &layer : document->layers) {
        if (layer.parentID)
            children.insert(*layer.parentID, layer.id);
    }
    std::vector<QUuid> work{id};
    while (!work.empty()) {
        const QUuid parent = work.back();
        work.pop_back();
        for (auto it = children.constFind(parent); it != children.cend() && it.key() == parent; ++it) {
            if (!result.contains(*it)) {
                result.insert(*it);
                work.push_back(*it);
            }
        }
    }
    result.remove(id); // reached again only through a loop of parent links
    return result;
}
