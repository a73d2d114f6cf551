// Copies of layers with their subtrees: one copy inserted above its source, and the duplicate
// command that gathers several copies into one run.
#include "session/EditorSession.h"

#include "raster/DocumentLimits.h"

#include <QHash>

// Copies one layer with its whole subtree and returns the new id of the copied root. It returns
// nullopt, with nothing changed, when there is no document, the id is unknown or the copies would
// exceed the layer limit. It opens no edit of its own; duplicateLayers calls it between beginEdit
// and endEdit.
std::optional<QUuid> EditorSession::insertCopy(QUuid id)
{
    if (!document)
        return std::nullopt;
    const int index = indexOf(document->layers, id);
    if (index < 0)
        return std::nullopt;
    QSet<QUuid> copied = descendantIDs(id);
    copied.insert(id);
    if (document->layers.size() + size_t(copied.size()) > size_t(DocumentLimits::maxLayers))
        return std::nullopt;

    // Every new id is made before the first layer is copied, so a copy can point at the copy of
    // its parent or mask source whichever of them comes first in the list.
    QHash<QUuid, QUuid> copyOf;
    copyOf.reserve(copied.size());
    for (const QUuid &source : copied)
        copyOf.insert(source, QUuid::createUuid());

    std::vector<ImageLayer> copies;
    copies.reserve(size_t(copied.size()));
    for (const ImageLayer &layer : document->layers) {
        if (!copied.contains(layer.id))
            continue;
        ImageLayer copy = layer;
        if (layer.id == id)
            copy.name += QStringLiteral(" copy");
        copy.id = copyOf.value(layer.id);
        // A link to a layer inside the copied set moves to that layer's copy. A link leading out
        // of the set is kept, so the root's copy stays in the same group as its source.
        if (copy.parentID && copyOf.contains(*copy.parentID))
            copy.parentID = copyOf.value(*copy.parentID);
        if (copy.maskSourceID && copyOf.contains(*copy.maskSourceID))
            copy.maskSourceID = copyOf.value(*copy.maskSourceID);
        copies.push_back(std::move(copy));
    }
    // The copies go in as one block right after the source: with the source at index 2 and three
    // copies, they take indexes 3 to 5, in the order of their sources.
    document->layers.insert(size_t(index) + 1, std::move(copies));
    for (const QUuid &source : copied) {
        if (collapsedGroupIDs.contains(source))
            collapsedGroupIDs.insert(copyOf.value(source));
    }
    return copyOf.value(id);
}

void EditorSession::duplicateLayers(const std::vector<QUuid> &ids, const QString &title)
{
    if (!canEditLayers() || ids.empty())
        return;
    // The copies must leave a document that can still be saved: refused whole, with the message.
    QSet<QUuid> copied;
    for (const QUuid &id : ids) {
        if (indexOf(document->layers, id) < 0)
            continue;
        copied.insert(id);
        copied.unite(descendantIDs(id));
    }
    // Widening the width first keeps the product out of int: 50,000 by 50,000 is 2.5 billion
    // pixels, more than an int holds.
    qint64 copiedPixels = 0;
    for (const ImageLayer &layer : document->layers)
        if (copied.contains(layer.id) && layer.image)
            copiedPixels += qint64(layer.image->size().width()) * layer.image->size().height();
    if (refusesOverLimits(copied.size(), QSize(), copiedPixels))
        return;
    const std::optional<QUuid> previousActive = activeLayerID;
    beginEdit(title);
    std::vector<std::pair<QUuid, QUuid>> copies; // source, copy
    QHash<QUuid, QUuid> copyOf;
    for (const QUuid &id : ids) {
        // An id listed twice is copied once.
        if (copyOf.contains(id))
            continue;
        if (const std::optional<QUuid> copy = insertCopy(id)) {
            copies.emplace_back(id, *copy);
            copyOf.insert(id, *copy);
        }
    }
    // The edit is already open here, so it must be closed even when no copy was made.
    if (copies.empty()) {
        endEdit();
        return;
    }

    if (copies.size() > 1) {
        // Gather the copies into one run directly above the topmost source in the list, in the
        // list order of their sources.
        std::vector<ProjectLayerRecord> records;
        records.reserve(document->layers.size());
        for (const ImageLayer &layer : document->layers)
            records.push_back(layer.hierarchyRecord());
        std::vector<QUuid> sources;
        for (const LayerHierarchy::Entry &entry : LayerHierarchy::entries(records, true, {})) {
            if (copyOf.contains(entry.record.id))
                sources.push_back(entry.record.id);
        }
        if (!sources.empty()) {
            const QUuid first = sources.front();
            const std::optional<QUuid> parent = document->layers[size_t(indexOf(document->layers, first))].parentID;
            QUuid anchor = first;
            // Walking backwards and moving the anchor keeps the list order: for sources A, B, C,
            // the copy of C goes above A, B's above that and A's above B's. A copy that can't be
            // placed leaves the anchor where it was.
            for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
                const QUuid copy = copyOf.value(*it);
                if (placeLayer(copy, parent, anchor, false))
                    anchor = copy;
            }
        }
    }

    // The copy of the layer that was active becomes active, or the first copy made when that layer
    // wasn't duplicated.
    QUuid active = copies.front().second;
    if (previousActive && copyOf.contains(*previousActive))
        active = copyOf.value(*previousActive);
    setActiveLayerID(active);
    for (const auto &[source, copy] : copies)
        selectedLayerIDs.insert(copy);
    endEdit();
}
