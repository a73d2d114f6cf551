#include "session/EditorSession.h"

#include "document/ProjectError.h"
#include "document/ProjectLayerRecord.h"
#include "render/LiveMaskGraph.h"

#include <QSet>

#include <algorithm>
#include <map>

namespace {

const QString createTitle = QStringLiteral("Create Clipping Mask");
const QString releaseTitle = QStringLiteral("Release Clipping Mask");

} // namespace

bool EditorSession::canLinkMask(QUuid source, QUuid layer) const
{
    if (!canEditLayers())
        return false;
    // The menus ask this after every change of the session, so only the layers a chain can pass
    // through are checked: those with a mask source, the sources they name, and `layer` with its
    // new source. A chain from any other layer ends where it starts, so the link rules read the
    // same on this part as on the whole document, and a document already broken still refuses.
    const LayerList &layers = document->layers;
    std::vector<size_t> through; // positions of those layers, in order
    if (layerLookup.repeatsIds(layers)) {
        QSet<QUuid> named{source};
        bool found = false;
        for (const ImageLayer &each : layers) {
            if (each.id == layer)
                found = true;
            if (each.maskSourceID && each.id != layer)
                named.insert(*each.maskSourceID);
        }
        if (!found)
            return false;
        for (size_t i = 0; i < layers.size(); ++i) {
            const ImageLayer &each = layers[i];
            if (each.id == layer || each.maskSourceID || named.contains(each.id))
                through.push_back(i);
        }
    } else {
        // Every id is one layer's: the layers with a mask source, and those they name, are found
        // by position.
        const int at = layerLookup.indexOf(layers, layer);
        if (at < 0)
            return false;
        through.push_back(size_t(at));
        const auto add = [&](QUuid id) {
            if (const int index = layerLookup.indexOf(layers, id); index >= 0)
                through.push_back(size_t(index));
        };
        add(source);
        for (const int index : layerLookup.maskedLayers(layers)) {
            through.push_back(size_t(index));
            if (layers[size_t(index)].id != layer)
                add(*layers[size_t(index)].maskSourceID);
        }
        std::sort(through.begin(), through.end());
        through.erase(std::unique(through.begin(), through.end()), through.end());
    }
    std::vector<ProjectLayerRecord> records;
    for (const size_t i : through) {
        const ImageLayer &each = layers[i];
        ProjectLayerRecord &record = records.emplace_back();
        record.id = each.id;
        record.isGroup = each.isGroup;
        record.maskSourceID = each.id == layer ? std::optional<QUuid>(source) : each.maskSourceID;
        record.adjustment = each.adjustment;
    }
    try {
        LiveMaskGraph::validate(records);
    } catch (const ProjectError &) {
        return false;
    }
    return true;
}

bool EditorSession::linkMask(QUuid source, QUuid layer)
{
    if (!canLinkMask(source, layer))
        return false;
    const int index = indexOf(document->layers, layer);
    if (document->layers[size_t(index)].maskSourceID == source)
        return true;
    beginEdit(createTitle);
    document->layers.edit(size_t(index)).maskSourceID = source;
    endEdit();
    return true;
}

void EditorSession::removeLiveMask(QUuid layer)
{
    if (!canEditLayers())
        return;
    const int index = indexOf(document->layers, layer);
    if (index < 0 || !document->layers[size_t(index)].maskSourceID)
        return;
    const QUuid base = *document->layers[size_t(index)].maskSourceID;
    const std::optional<QUuid> parent = document->layers[size_t(index)].parentID;

    beginEdit(releaseTitle);
    LayerList &layers = document->layers;
    layers.edit(size_t(index)).maskSourceID.reset();
    // Up the stack: the layers above stay clipped only through this one.
    for (size_t i = size_t(index) + 1; i < layers.size(); ++i) {
        if (layers[i].parentID != parent)
            continue;
        if (layers[i].maskSourceID != base)
            break; // unclipped, or clipped to another base
        layers.edit(i).maskSourceID.reset();
    }
    endEdit();
}

std::optional<QUuid> EditorSession::clippingBase(const ImageLayer &layer) const
{
    if (!document)
        return std::nullopt;
    const ImageLayer *below = nullptr;
    for (const ImageLayer &each : document->layers) {
        if (each.id == layer.id)
            break;
        if (each.parentID == layer.parentID)
            below = &each;
    }
    if (!below)
        return std::nullopt;
    return below->maskSourceID ? *below->maskSourceID : below->id;
}

void EditorSession::toggleClippingMask(QUuid layer)
{
    if (!canEditLayers())
        return;
    const int index = indexOf(document->layers, layer);
    if (index < 0)
        return;
    const ImageLayer &found = document->layers[size_t(index)];
    if (found.maskSourceID) {
        removeLiveMask(layer);
        return;
    }
    if (const std::optional<QUuid> base = clippingBase(found))
        linkMask(*base, layer);
}

bool EditorSession::canToggleClippingMask(QUuid layer) const
{
    if (!canEditLayers())
        return false;
    const int index = indexOf(document->layers, layer);
    if (index < 0)
        return false;
    const ImageLayer &found = document->layers[size_t(index)];
    if (found.maskSourceID)
        return true;
    const std::optional<QUuid> base = clippingBase(found);
    return base && canLinkMask(*base, layer);
}

void EditorSession::adoptClipping(QUuid layer, LayerList &layers)
{
    const int index = indexOf(layers, layer);
    if (index < 0 || layers[size_t(index)].isGroup)
        return;
    const std::optional<QUuid> parent = layers[size_t(index)].parentID;
    std::vector<size_t> siblings;
    size_t k = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].parentID != parent)
            continue;
        if (i == size_t(index))
            k = siblings.size();
        siblings.push_back(i);
    }
    if (k == 0 || k + 1 >= siblings.size())
        return; // the bottom or the top of its group adopts nothing
    const ImageLayer &above = layers[siblings[k + 1]];
    const ImageLayer &below = layers[siblings[k - 1]];
    if (!above.maskSourceID || *above.maskSourceID == layer)
        return;
    const QUuid base = *above.maskSourceID;
    if (base == below.id || below.maskSourceID == base)
        layers.edit(size_t(index)).maskSourceID = base;
}

void EditorSession::releaseDetachedClipping(LayerList &layers)
{
    std::map<std::optional<QUuid>, std::optional<QUuid>> baseOf;
    for (size_t i = 0; i < layers.size(); ++i) {
        const ImageLayer &layer = layers[i];
        std::optional<QUuid> &base = baseOf[layer.parentID];
        if (layer.maskSourceID && base && *base == *layer.maskSourceID)
            continue; // still clipped to its base
        base = layer.id;
        if (layer.maskSourceID)
            layers.edit(i).maskSourceID.reset();
    }
}
