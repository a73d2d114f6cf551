// Edits that change which group a layer belongs to: moving a layer into, out of or within a
// group, grouping the selection, dissolving a group and making an empty one. Each builds the
// whole new stack, checks it, and installs it as one edit or not at all.
#include "session/EditorSession.h"

#include "raster/DocumentLimits.h"
#include "document/LayerGroups.h"
#include "document/LayerNaming.h"

#include <QHash>

#include <algorithm>

namespace {

// Rebuilds the layer stack whenever layers change groups. The list runs from bottom to top, and
// membership lies in each record's parentID, not in adjacency. The edits work on a separate list,
// repair clipping there, and open an edit only when nothing can refuse any more, so a refused
// change leaves the document and its undo state alone. Groups that receive a layer are also
// expanded.
const QString moveTitle = QStringLiteral("Move Layer");
const QString groupTitle = QStringLiteral("Group Layers");
const QString ungroupTitle = QStringLiteral("Ungroup Layers");
const QString newFolderTitle = QStringLiteral("New Folder");

// The folder is as large as the canvas and takes the first free numbered name. It belongs to no
// group until the caller sets its parentID and inserts it.
ImageLayer newFolder(const CanvasDocument &document)
{
    ImageLayer group(firstFreeLayerName(document.layers, QStringLiteral("Folder %1")),
                     QSizeF(document.width, document.height));
    group.isGroup = true;
    return group;
}

} // namespace

bool EditorSession::canPlaceLayer(QUuid id, std::optional<QUuid> parent) const
{
    if (!canEditLayers() || indexOf(document->layers, id) < 0)
        return false;
    // No parent means the top level, which takes any layer.
    if (!parent)
        return true;
    // A group placed in itself or in its own descendant would form a loop cut off from the top
    // level.
    if (*parent == id || descendantIDs(id).contains(*parent))
        return false;
    const int index = indexOf(document->layers, parent);
    return index >= 0 && document->layers[size_t(index)].isGroup;
}

// `before` names the sibling that ends up directly below the moved layer, and it overrides
// `atBottom`. Moving A with `before` C in [A, B, C] first leaves [B, C], finds C at 1 and inserts
// at 2, giving [B, C, A].
bool EditorSession::placeLayer(QUuid id, std::optional<QUuid> parent, std::optional<QUuid> before,
                               bool atBottom)
{
    if (!canPlaceLayer(id, parent))
        return false;
    // The stack is rebuilt from the same records: only the moved one changes, and only when it
    // changes group.
    LayerList layers = document->layers;
    const size_t from = size_t(indexOf(layers, id));
    const LayerHandle moved = layers.handle(from);
    layers.erase(from);

    size_t position = atBottom ? 0 : layers.size();
    if (before) {
        const auto anchor = std::find_if(layers.begin(), layers.end(), [&](const ImageLayer &layer) {
            return layer.id == *before && layer.parentID == parent;
        });
        // The anchor must already be in the target group. Naming the moved layer itself also fails
        // here, since it has just been taken out.
        if (anchor == layers.end())
            return false;
        position = size_t(anchor - layers.begin()) + 1;
    }
    layers.insert(position, moved);
    if (moved->parentID != parent)
        layers.edit(position).parentID = parent;
    adoptClipping(id, layers);
    releaseDetachedClipping(layers);
    if (!isValidHierarchy(layers))
        return false;

    beginEdit(moveTitle);
    document->layers = std::move(layers);
    setActiveLayerID(id);
    if (parent)
        collapsedGroupIDs.remove(*parent);
    endEdit();
    return true;
}

void EditorSession::moveActiveLayerOutOfGroup()
{
    const LayerHandle active = activeLayer();
    if (!active || !active->parentID)
        return;
    const int group = indexOf(document->layers, active->parentID);
    if (group < 0)
        return;
    // The old group serves as the anchor, so the layer lands directly above it, in the container
    // that holds the group.
    placeLayer(active->id, document->layers[size_t(group)].parentID, *active->parentID, false);
}

// Works in four steps: reduce the selection to its roots, find their nearest common container,
// choose the folder's position there, then rebuild the list with the roots inside the folder. An
// empty selection gives an empty folder on top of the stack.
void EditorSession::groupSelectedLayers()
{
    if (!canEditLayers() || document->layers.size() >= size_t(DocumentLimits::maxLayers))
        return;
    const auto &layers = document->layers;
    QHash<QUuid, size_t> indexOfID;
    indexOfID.reserve(qsizetype(layers.size()));
    for (size_t i = 0; i < layers.size(); ++i)
        indexOfID.insert(layers[i].id, i);

    // Ancestors of a layer, nearest first, at most as many as a valid tree can have.
    const auto ancestors = [&](size_t index) {
        std::vector<QUuid> chain;
        std::optional<QUuid> parent = layers[index].parentID;
        // The cap also ends the walk if parent links ever form a loop.
        while (parent && chain.size() < size_t(LayerHierarchy::maxEnclosingGroups)) {
            chain.push_back(*parent);
            const auto found = indexOfID.constFind(*parent);
            if (found == indexOfID.cend())
                break;
            parent = layers[*found].parentID;
        }
        return chain;
    };

    // Roots: selected layers with no selected ancestor, in hierarchy order.
    QSet<QUuid> roots;
    QHash<QUuid, std::vector<QUuid>> chains;
    for (const QUuid &id : selectedLayerIDs) {
        const auto found = indexOfID.constFind(id);
        if (found == indexOfID.cend())
            continue;
        std::vector<QUuid> chain = ancestors(*found);
        // If a group and a layer inside it are both selected, only the group moves; the layer
        // comes along and keeps its parent.
        if (std::any_of(chain.begin(), chain.end(), [&](const QUuid &a) { return selectedLayerIDs.contains(a); }))
            continue;
        roots.insert(id);
        chains.insert(id, std::move(chain));
    }
    std::vector<QUuid> ordered;
    ordered.reserve(size_t(roots.size()));
    if (!roots.isEmpty()) {
        // `roots` is a hash set without a stable order, so the order is taken from the hierarchy.
        for (const QUuid &id : document->hierarchy().orderedIDs) {
            if (roots.contains(id))
                ordered.push_back(id);
        }
    }

    // The nearest common container of the roots (none: the top level).
    std::optional<QUuid> container;
    if (!ordered.empty()) {
        // Candidates run from the nearest ancestor outwards, so the first one shared by the rest
        // is the deepest. Chains [G2, G1] and [G1] give G1. A single root gets its own parent.
        for (const QUuid &candidate : chains.value(ordered.front())) {
            const bool common = std::all_of(ordered.begin() + 1, ordered.end(), [&](const QUuid &root) {
                const std::vector<QUuid> &chain = chains[root];
                return std::find(chain.begin(), chain.end(), candidate) != chain.end();
            });
            if (common) {
                container = candidate;
                break;
            }
        }
    }

    ImageLayer group = newFolder(*document);
    group.parentID = container;
    const QUuid groupID = group.id;

    // Anchors: through which layer each root hangs in the container; the topmost one places the
    // new group.
    std::optional<size_t> topAnchor;
    for (const QUuid &root : ordered) {
        QUuid anchor = root;
        // A root directly in the container is its own anchor. A deeper one is represented by the
        // ancestor that is a child of the container.
        if (layers[indexOfID.value(root)].parentID != container) {
            const std::vector<QUuid> &chain = chains[root];
            for (size_t k = 0; k < chain.size(); ++k) {
                const auto found = indexOfID.constFind(chain[k]);
                if (found != indexOfID.cend() && layers[*found].parentID == container) {
                    anchor = chain[k];
                    break;
                }
            }
        }
        const size_t at = indexOfID.value(anchor);
        topAnchor = topAnchor ? std::max(*topAnchor, at) : at;
    }

    LayerList updated;
    updated.reserve(layers.size() + 1);
    std::optional<size_t> insertAt;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (roots.contains(layers[i].id))
            continue;
        updated.push_back(layers.handle(i));
        // Counts the layers kept up to the top anchor, since taking out roots shifts the
        // positions. With A and C chosen from [A, B, C, D] the anchor is 2, only B is kept below
        // it, and the folder goes to 1: [B, folder, D].
        if (topAnchor && i <= *topAnchor)
            insertAt = updated.size();
    }
    // If every layer up to the anchor is a root, insertAt stays empty and the folder goes to the
    // bottom.
    const size_t position = topAnchor ? insertAt.value_or(0) : updated.size();
    updated.insert(position, std::move(group));
    // The members may go at the end of the list because their parentID puts them in the folder;
    // only their order among themselves counts there.
    for (const QUuid &root : ordered) {
        updated.push_back(layers.handle(indexOfID.value(root)));
        updated.edit(updated.size() - 1).parentID = groupID;
    }
    // The folder or the moved layers may land between a base and its clipped layers.
    adoptClipping(groupID, updated);
    releaseDetachedClipping(updated);
    if (!isValidHierarchy(updated))
        return;

    beginEdit(groupTitle);
    document->layers = std::move(updated);
    setActiveLayerID(groupID);
    if (container)
        collapsedGroupIDs.remove(*container);
    endEdit();
}

bool EditorSession::canUngroupLayers() const
{
    const LayerHandle active = activeLayer();
    return active && canEditLayers() && active->isGroup;
}

void EditorSession::ungroupLayers()
{
    if (!canUngroupLayers())
        return;
    // The handle is held to the end because `group` is still read after the document's list has
    // been replaced.
    const LayerHandle groupRecord = activeLayer();
    const ImageLayer &group = *groupRecord;
    // The children take the group's place; their records change only in their parent link.
    LayerList children;
    for (const LayerHandle &layer : document->layers.handles()) {
        if (layer->parentID == group.id) {
            children.push_back(layer);
            children.edit(children.size() - 1).parentID = group.parentID;
        }
    }
    LayerList updated;
    updated.reserve(document->layers.size() - 1);
    for (const LayerHandle &layer : document->layers.handles()) {
        if (layer->id == group.id) {
            // Only direct children are relinked, so nested groups stay intact. Ungrouping G with
            // children a and b turns [X, a, G, b, Y] into [X, a, b, Y].
            for (const LayerHandle &child : children.handles())
                updated.push_back(child);
        } else if (layer->parentID != group.id) {
            updated.push_back(layer);
        }
    }
    releaseDetachedClipping(updated);

    QSet<QUuid> childIDs;
    for (const ImageLayer &child : children)
        childIDs.insert(child.id);
    // The lowest child is passed on as the layer to activate; an empty group leaves nothing
    // selected.
    const std::optional<QUuid> lowest = children.empty() ? std::nullopt : std::optional(children.front().id);

    finishOpacityEdit();
    beginEdit(ungroupTitle);
    document->layers = std::move(updated);
    selectLayers(childIDs, lowest);
    collapsedGroupIDs.remove(group.id);
    endEdit();
}

void EditorSession::addGroup()
{
    if (!canEditLayers() || document->layers.size() >= size_t(DocumentLimits::maxLayers))
        return;
    ImageLayer group = newFolder(*document);
    const LayerHandle active = activeLayer();
    // An active folder receives the new one inside it, any other active layer gets it as a
    // sibling, and without an active layer it goes to the top level.
    if (active)
        group.parentID = active->isGroup ? std::optional(active->id) : active->parentID;
    // Both ids are copied now, because `group` is moved into the list before they are needed.
    const QUuid groupID = group.id;
    const std::optional<QUuid> parent = group.parentID;

    LayerList updated = document->layers;
    const int at = indexOf(updated, activeLayerID);
    const size_t position = at >= 0 ? size_t(at) + 1 : updated.size();
    updated.insert(position, std::move(group));
    releaseDetachedClipping(updated);
    if (!isValidHierarchy(updated))
        return;

    beginEdit(newFolderTitle);
    document->layers = std::move(updated);
    setActiveLayerID(groupID);
    if (parent)
        collapsedGroupIDs.remove(*parent);
    endEdit();
}
