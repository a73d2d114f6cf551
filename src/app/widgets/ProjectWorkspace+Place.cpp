// The last step of copying layers between projects: the copied layers, with new ids, moved onto
// the drop point or the middle of the canvas, on top of the target's stack as one undo step.
#include "app/widgets/ProjectWorkspace.h"

#include "project/widgets/ProjectTab.h"

#include <QHash>
#include <QRectF>

// Builds the finished copies first and only then opens the edit on the target, so a failure while
// building leaves its document untouched. One offset moves all layers and their mask placements,
// which keeps their arrangement. Pixels come from images where bakeLayers rendered some, otherwise
// from the source layer. A target without a document gets one of the source's size inside the same
// edit.
void ProjectWorkspace::place(const Copy &copy, const std::map<QUuid, ImportedImage> &images)
{
    EditorSession &session = copy.target->session;

    // Filled completely before use, since a layer's parent or mask source may come later in the
    // list.
    QHash<QUuid, QUuid> idMap;
    for (const ImageLayer &layer : copy.layers)
        idMap.insert(layer.id, QUuid::createUuid());

    const bool blank = !session.document;
    const int frameWidth = blank ? copy.document.width : session.document->width;
    const int frameHeight = blank ? copy.document.height : session.document->height;

    QRectF bounds;
    for (const ImageLayer &layer : copy.layers) {
        if (layer.isGroup)
            continue;
        const QRectF box(layer.transform.x, layer.transform.y, layer.transform.width, layer.transform.height);
        bounds = bounds.isNull() ? box : bounds.united(box);
    }
    QPointF anchor;
    // Several chosen layers are centred as one. Two 100 × 100 layers at (0, 0) and (300, 0) have
    // their centre at (200, 50); on an 800 × 600 canvas the offset is (200, 250), so they land at
    // (200, 250) and (500, 250).
    if (copy.ids.size() > 1 && !bounds.isNull()) {
        anchor = bounds.center();
    } else {
        for (const ImageLayer &layer : copy.layers) {
            if (layer.id == copy.ids.front()) {
                anchor = layer.transform.center();
                break;
            }
        }
    }
    const QPointF destination = copy.point.value_or(QPointF(frameWidth / 2.0, frameHeight / 2.0));
    const QPointF offset = destination - anchor;

    std::vector<ImageLayer> placed;
    placed.reserve(copy.layers.size());
    for (const ImageLayer &layer : copy.layers) {
        ImageLayer moved = layer;
        if (const auto baked = images.find(layer.id); baked != images.end())
            moved.image = baked->second;
        moved.id = idMap.value(layer.id);
        moved.transform.x += offset.x();
        moved.transform.y += offset.y();
        if (moved.mask && moved.mask->placement) {
            LayerMask mask = *moved.mask;
            mask.placement->x += offset.x();
            mask.placement->y += offset.y();
            moved.mask = std::move(mask);
        }
        // A parent outside the copy has no new id, so the layer moves to the top level.
        moved.parentID = layer.parentID && idMap.contains(*layer.parentID)
                             ? std::optional<QUuid>(idMap.value(*layer.parentID))
                             : std::nullopt;
        moved.maskSourceID = layer.maskSourceID && idMap.contains(*layer.maskSourceID)
                                 ? std::optional<QUuid>(idMap.value(*layer.maskSourceID))
                                 : std::nullopt;
        placed.push_back(std::move(moved));
    }

    // Lifted before the edit begins; settle clears it again for the paths that never get here.
    session.setIsProjectBusy(false);
    session.beginEdit(QStringLiteral("Copy Layers from Project"));
    if (blank)
        session.createDocument(frameWidth, frameHeight, false, 72.0, std::nullopt);
    if (session.document) {
        for (ImageLayer &layer : placed)
            session.document->layers.push_back(std::move(layer));
        const QUuid active = idMap.value(copy.ids.front());
        session.setActiveLayerID(active);
        QSet<QUuid> selected;
        // Selects just the layers that were chosen, not the descendants that came with them.
        for (const QUuid &id : copy.ids) {
            if (idMap.contains(id))
                selected.insert(idMap.value(id));
        }
        session.selectedLayerIDs = selected;
    }
    session.endEdit();
    selectedID = copy.target->id;
}
