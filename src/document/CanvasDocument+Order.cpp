/*
 * Computes the tree views of the flat layer list: order and visibility come from LayerOrder,
 * opacities from LayerOpacity. Nothing is cached, so each call works from the layers as they are
 * at that moment.
 */
#include "document/CanvasDocument.h"

#include "document/LayerOpacity.h"

#include <stdexcept>

namespace {

[[noreturn]] void sharedId()
{
    throw std::logic_error("two layers share an id");
}

} // namespace

LayerOrder::Result CanvasDocument::hierarchy() const
{
    return LayerOrder::resolve(layers);
}

QSet<QUuid> CanvasDocument::effectiveVisibleIDs() const
{
    return hierarchy().visibleIDs;
}

LayerList CanvasDocument::renderLayers() const
{
    const LayerOrder::Result order = hierarchy();
    if (order.renderIDs.empty())
        return {};

    QHash<QUuid, size_t> indexById;
    indexById.reserve(qsizetype(layers.size()));
    for (size_t i = 0; i < layers.size(); ++i) {
        // Without this check, insert() would replace the earlier index and one layer would be
        // drawn twice in place of the other.
        if (indexById.contains(layers[i].id))
            sharedId();
        indexById.insert(layers[i].id, i);
    }

    std::vector<LayerHandle> result;
    result.reserve(order.renderIDs.size());
    // value() gives 0 for an unknown id, so every render id must belong to a layer here. For
    // layers A, B, C and render ids A, C, this takes handles 0 and 2.
    for (const QUuid &id : order.renderIDs)
        result.push_back(layers.handle(indexById.value(id)));
    return LayerList::fromHandles(std::move(result));
}

QHash<QUuid, double> CanvasDocument::effectiveOpacities() const
{
    if (layers.empty())
        return {};

    // Own opacity and parent by id: a layer at 0.5 in a top-level group at 0.5 comes out at 0.25.
    QHash<QUuid, std::pair<double, std::optional<QUuid>>> table;
    table.reserve(qsizetype(layers.size()));
    for (const ImageLayer &layer : layers) {
        if (table.contains(layer.id))
            sharedId();
        table.insert(layer.id, {layer.opacity, layer.parentID});
    }

    // Holds the table by reference, so it is usable only within this call.
    const LayerOpacity::Lookup lookup
        = [&table](QUuid id) -> std::optional<std::pair<double, std::optional<QUuid>>> {
        const auto found = table.constFind(id);
        if (found == table.constEnd())
            return std::nullopt;
        return *found;
    };

    QHash<QUuid, double> result;
    result.reserve(table.size());
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        result.insert(it.key(), LayerOpacity::effective(it->first, it->second, lookup));
    return result;
}
