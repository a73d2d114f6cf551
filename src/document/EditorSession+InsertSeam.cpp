// seam: a stand-in for EditorSession::insert of the layer stack, so that imports land somewhere
// until it exists. Delete this whole file when the layer stack's insert is merged.
#include "document/EditorSession.h"

#include <cmath>

void EditorSession::insert(const ImportedImage &image, std::optional<QPointF> point)
{
    const QSize size = image.size();
    // Everything that can fail (allocation) happens before the bracket opens.
    std::optional<CanvasDocument> next = document;
    const bool creates = !next;
    if (creates)
        next.emplace(size.width(), size.height());
    const QPointF centre = point.value_or(QPointF(next->width / 2.0, next->height / 2.0));
    ImageLayer layer(image, QPointF(std::floor(centre.x() - size.width() / 2.0),
                                    std::floor(centre.y() - size.height() / 2.0)));
    if (const std::optional<ImageLayer> active = creates ? std::nullopt : activeLayer())
        layer.parentID = active->isGroup ? std::optional<QUuid>(active->id) : active->parentID;
    const QUuid id = layer.id;
    const std::optional<QUuid> parent = layer.parentID;
    next->layers.push_back(std::move(layer));

    beginEdit(QStringLiteral("Import Image"));
    document = std::move(next);
    if (parent)
        collapsedGroupIDs.remove(*parent);
    if (creates)
        viewport.fit(QSizeF(size));
    setActiveLayerID(id);
    endEdit();
}
