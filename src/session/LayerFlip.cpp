// Mirroring the active layer, or the layers that transform together, in place: their placements
// are reflected across the centre line of their box and their masks follow as a move of the
// layer would carry them. Rasters are never touched.
#include "session/EditorSession.h"

#include "raster/Logging.h"

// Reflects the centre across the axis and works back to the corner, so the size stays. With x 10,
// width 20 and the axis at 50, the centre 20 goes to 80 and x becomes 70. The angle changes sign,
// since a mirror image turns the other way: 30 becomes -30.
LayerTransform LayerTransform::mirrored(bool horizontal, double axis) const
{
    const QPointF c = center();
    LayerTransform result = *this;
    if (horizontal) {
        result.flipX = !flipX;
        result.x = 2 * axis - c.x() - width / 2;
    } else {
        result.flipY = !flipY;
        result.y = 2 * axis - c.y() - height / 2;
    }
    result.angle = -angle;
    return result;
}

void EditorSession::flipLayers(bool horizontal)
{
    if (!settledAtOnce([this, horizontal] { flipLayers(horizontal); }))
        return;
    if (!canTransform())
        return;

    QSet<QUuid> targets;
    std::optional<LayerTransform> box;
    if (transformsAsGroup()) {
        for (const ImageLayer &member : groupTransformMembers())
            targets.insert(member.id);
        box = groupTransformBox();
    } else if (const LayerHandle active = activeLayer()) {
        targets.insert(active->id);
        box = active->transform;
    }
    if (!box)
        return;
    const QPointF centre = box->center();
    // One axis serves all targets: group members change sides around the centre of the common box,
    // while a single layer turns over where it stands.
    const double axis = horizontal ? centre.x() : centre.y();

    // The work is done on a copy, so a refusal at a later layer leaves the document untouched and
    // no edit has begun.
    LayerList layers = document->layers;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (!targets.contains(layers[i].id))
            continue;
        const LayerTransform before = layers[i].transform;
        const LayerTransform after = before.mirrored(horizontal, axis);
        if (!after.isValid()) {
            const QString message = QStringLiteral(
                "The layers can’t be flipped: a layer would lie more than 1,000,000 pixels from the canvas.");
            qCWarning(lcApp).noquote() << "layer flip refused:" << message;
            setBrushError(message);
            return;
        }
        ImageLayer &layer = layers.edit(i);
        // The mask's new place depends on both the old and the new transform, so it is worked out
        // from the two saved values.
        if (layer.mask)
            layer.mask->placement = layer.mask->placementMovingLayer(before, after);
        layer.transform = after;
    }

    finishOpacityEdit();
    beginEdit(horizontal ? QStringLiteral("Flip Horizontal") : QStringLiteral("Flip Vertical"));
    document->layers = std::move(layers);
    endEdit();
}
