// Plain edits of the layer list: visibility, names, blank layers, deletion, moves and reordering.
#include "session/EditorSession.h"

#include "raster/DocumentLimits.h"
#include "document/LayerNaming.h"

#include <QHash>
#include <QSet>

#include <map>

namespace {

const QString showTitle = QStringLiteral("Show Layer");
const QString hideTitle = QStringLiteral("Hide Layer");
const QString renameTitle = QStringLiteral("Rename Layer");
const QString reorderTitle = QStringLiteral("Reorder Layers");
const QString blankLayerTitle = QStringLiteral("New Blank Layer");

} // namespace

std::optional<bool> EditorSession::beginVisibilitySwipe(QUuid id)
{
    if (!canEditLayers())
        return std::nullopt;
    const int index = indexOf(document->layers, id);
    if (index < 0)
        return std::nullopt;
    const bool visible = document->layers[size_t(index)].isVisible;
    beginEdit(visible ? hideTitle : showTitle);
    setVisibilityInSwipe(id, !visible);
    return !visible;
}

void EditorSession::setVisibilityInSwipe(QUuid id, bool visible)
{
    if (!document)
        return;
    const int index = indexOf(document->layers, id);
    if (index < 0 || document->layers[size_t(index)].isVisible == visible)
        return;
    document->layers.edit(size_t(index)).isVisible = visible;
    Q_EMIT changed();
}

void EditorSession::endVisibilitySwipe()
{
    endEdit();
}

void EditorSession::toggleLayerVisibility(QUuid id)
{
    if (!canEditLayers())
        return;
    const int index = indexOf(document->layers, id);
    if (index < 0)
        return;
    const bool visible = document->layers[size_t(index)].isVisible;
    beginEdit(visible ? hideTitle : showTitle);
    document->layers.edit(size_t(index)).isVisible = !visible;
    endEdit();
}

void EditorSession::renameLayer(QUuid id, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (!document || isProjectBusy || isImporting || trimmed.isEmpty())
        return;
    // A name the project could not store is refused like a blank one.
    if (trimmed.toUtf8().size() > DocumentLimits::maxLayerNameBytes)
        return;
    const int index = indexOf(document->layers, id);
    if (index < 0)
        return;
    beginEdit(renameTitle);
    document->layers.edit(size_t(index)).name = trimmed;
    endEdit();
}

void EditorSession::addBlankLayer()
{
    // The layer limit holds here as for every other edit that adds layers: a project past it
    // could not be saved.
    if (!canEditLayers() || document->layers.size() >= size_t(DocumentLimits::maxLayers))
        return;
    ImageLayer layer(firstFreeLayerName(document->layers, QStringLiteral("Layer %1")),
                     QSizeF(document->width, document->height));

    const auto &layers = document->layers;
    const int active = indexOf(layers, activeLayerID);
    size_t position = layers.size();
    if (active >= 0) {
        const ImageLayer &current = layers[size_t(active)];
        position = size_t(active) + 1;
        if (current.isGroup) {
            layer.parentID = current.id;
            // Above the group's topmost descendant, found from the top down.
            QHash<QUuid, std::optional<QUuid>> parents;
            parents.reserve(qsizetype(layers.size()));
            for (const ImageLayer &each : layers)
                parents.insert(each.id, each.parentID);
            for (size_t k = layers.size(); k-- > size_t(active) + 1;) {
                std::optional<QUuid> ancestor = layers[k].parentID;
                bool inside = false;
                for (int level = 0; ancestor && level < LayerHierarchy::maxEnclosingGroups; ++level) {
                    if (*ancestor == current.id) {
                        inside = true;
                        break;
                    }
                    const auto found = parents.constFind(*ancestor);
                    if (found == parents.cend())
                        break;
                    ancestor = *found;
                }
                if (inside) {
                    position = k + 1;
                    break;
                }
            }
        } else {
            layer.parentID = current.parentID;
        }
    }
    if (layer.parentID)
        collapsedGroupIDs.remove(*layer.parentID);

    const QUuid id = layer.id;
    LayerList updated = document->layers;
    updated.insert(position, std::move(layer));
    // A layer put between a base and its clipped layers joins their stack.
    adoptClipping(id, updated);
    releaseDetachedClipping(updated);

    finishOpacityEdit();
    beginEdit(blankLayerTitle);
    document->layers = std::move(updated);
    setActiveLayerID(id);
    endEdit();
}

void EditorSession::deleteLayer(QUuid id)
{
    if (!canEditLayers() || indexOf(document->layers, id) < 0)
        return;
    if (deleteWithLiveMaskChoice({id}))
        return;
    finishDeletingLayer(id, {});
}

void EditorSession::deleteActiveLayer()
{
    if (activeLayerID)
        deleteLayer(*activeLayerID);
}

void EditorSession::deleteSelectedLayers()
{
    if (!canEditLayers())
        return;
    std::vector<QUuid> ids;
    for (const ImageLayer &layer : document->layers) {
        if (selectedLayerIDs.contains(layer.id))
            ids.push_back(layer.id);
    }
    if (ids.size() < 2) {
        deleteActiveLayer();
        return;
    }
    if (!deleteWithLiveMaskChoice(ids))
        finishDeletingLayers(ids, {});
}

namespace {

// The indices of the siblings of the layer at index (itself included), bottom to top, and its
// position among them.
std::pair<std::vector<size_t>, size_t> siblingsOf(const LayerList &layers, size_t index)
{
    std::pair<std::vector<size_t>, size_t> result;
    const std::optional<QUuid> parent = layers[index].parentID;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].parentID != parent)
            continue;
        if (i == index)
            result.second = result.first.size();
        result.first.push_back(i);
    }
    return result;
}

// Clipping of moved layers: a moved layer that lands inside a clipping run (the nearest unmoved
// sibling above is clipped to a base that is, or is the base of, the nearest unmoved sibling
// below) joins that run, so a block of rows dropped into a stack joins it as a whole.
void adoptClippingOfBlock(const QSet<QUuid> &moved, LayerList &layers)
{
    std::map<std::optional<QUuid>, std::vector<size_t>> siblings;
    for (size_t i = 0; i < layers.size(); ++i)
        siblings[layers[i].parentID].push_back(i);
    for (const auto &[parent, indices] : siblings) {
        // The nearest unmoved sibling below each position, bottom up.
        std::vector<std::optional<size_t>> below(indices.size());
        std::optional<size_t> lastKept;
        for (size_t k = 0; k < indices.size(); ++k) {
            below[k] = lastKept;
            if (!moved.contains(layers[indices[k]].id))
                lastKept = indices[k];
        }
        std::optional<size_t> above;
        for (size_t k = indices.size(); k-- > 0;) {
            const ImageLayer &layer = layers[indices[k]];
            if (!moved.contains(layer.id)) {
                above = indices[k];
                continue;
            }
            if (layer.isGroup || !above || !below[k] || !layers[*above].maskSourceID)
                continue;
            const QUuid base = *layers[*above].maskSourceID;
            const ImageLayer &under = layers[*below[k]];
            if (base != layer.id && (under.id == base || under.maskSourceID == base)
                && layer.maskSourceID != base)
                layers.edit(indices[k]).maskSourceID = base;
        }
    }
}

} // namespace

bool EditorSession::canMoveActiveLayer(int step) const
{
    if (!canEditLayers())
        return false;
    const int index = indexOf(document->layers, activeLayerID);
    if (index < 0)
        return false;
    const auto [siblings, position] = siblingsOf(document->layers, size_t(index));
    const qint64 target = qint64(position) + step;
    return target >= 0 && target < qint64(siblings.size());
}

void EditorSession::moveActiveLayer(int step)
{
    if (!canMoveActiveLayer(step))
        return;
    const size_t index = size_t(indexOf(document->layers, activeLayerID));
    const auto [siblings, position] = siblingsOf(document->layers, index);
    const size_t other = siblings[size_t(qint64(position) + step)];

    LayerList updated = document->layers;
    updated.swap(index, other);
    // Passing a clipped layer or a base changes who sits on whom.
    adoptClipping(*activeLayerID, updated);
    releaseDetachedClipping(updated);

    beginEdit(reorderTitle);
    document->layers = std::move(updated);
    endEdit();
}

void EditorSession::reorderLayers(const std::set<int> &rows, int destination)
{
    if (!canEditLayers())
        return;
    const int count = int(document->layers.size());
    if (destination < 0 || destination > count)
        return;
    if (!rows.empty() && (*rows.begin() < 0 || *rows.rbegin() >= count))
        return;

    // Rows count from the top: row r is layer count - 1 - r.
    std::vector<size_t> moved;
    std::vector<size_t> kept;
    moved.reserve(rows.size());
    kept.reserve(size_t(count) - rows.size());
    for (int row = 0; row < count; ++row)
        (rows.count(row) ? moved : kept).push_back(size_t(count - 1 - row));
    const auto before = std::distance(rows.begin(), rows.lower_bound(destination));
    kept.insert(kept.begin() + (destination - before), moved.begin(), moved.end());

    LayerList updated;
    updated.reserve(size_t(count));
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        updated.push_back(document->layers.handle(*it));
    QSet<QUuid> movedIDs;
    movedIDs.reserve(qsizetype(moved.size()));
    for (size_t index : moved)
        movedIDs.insert(document->layers[index].id);
    adoptClippingOfBlock(movedIDs, updated);
    releaseDetachedClipping(updated);

    beginEdit(reorderTitle);
    document->layers = std::move(updated);
    endEdit();
}
