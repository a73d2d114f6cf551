// Quarter turns and mirrors of the whole canvas. Nothing here touches a raster: layers, mask
// placements, guides and the selection outline are carried to where the turned or mirrored
// canvas shows them, and the layers are then drawn through their new placements.
#include "session/EditorSession.h"

#include "raster/Logging.h"

#include <QTransform>

#include <cmath>

namespace {

const QString refusedMessage = QStringLiteral(
    "The canvas can’t be turned or flipped: a layer would lie more than 1,000,000 pixels from it.");

// Every layer of the list with its placement and its mask's own placement replaced by `move`,
// or none when a moved placement leaves the limits a project may store (the whole edit is then
// refused, never half made).
template<typename Move>
std::optional<LayerList> movedLayers(const LayerList &layers, Move &&move)
{
    LayerList moved = layers;
    for (size_t i = 0; i < moved.size(); ++i) {
        const LayerTransform transform = move(layers[i].transform);
        if (!transform.isValid())
            return std::nullopt;
        std::optional<LayerTransform> placement;
        if (layers[i].mask && layers[i].mask->placement) {
            placement = move(*layers[i].mask->placement);
            if (!placement->isValid())
                return std::nullopt;
        }
        ImageLayer &layer = moved.edit(i);
        layer.transform = transform;
        if (placement)
            layer.mask->placement = placement;
    }
    return moved;
}

} // namespace

LayerTransform LayerTransform::quarterTurned(bool clockwise, QSizeF size) const
{
    const QPointF c = center();
    const QPointF turned = clockwise ? QPointF(size.height() - c.y(), c.x()) : QPointF(c.y(), size.width() - c.x());
    LayerTransform result = *this;
    result.x = turned.x() - width / 2;
    result.y = turned.y() - height / 2;
    result.angle = std::fmod(clockwise ? angle + 90 : angle - 90, 360.0);
    return result;
}

void EditorSession::rotateCanvas(bool clockwise)
{
    if (!settledAtOnce([this, clockwise] { rotateCanvas(clockwise); }))
        return;
    cancelCrop();
    if (!canEditLayers())
        return;
    const QSizeF size(document->width, document->height);
    const std::optional<LayerList> layers = movedLayers(document->layers, [&](const LayerTransform &t) {
        return t.quarterTurned(clockwise, size);
    });
    if (!layers) {
        qCWarning(lcApp).noquote() << "canvas turn refused:" << refusedMessage;
        setBrushError(refusedMessage);
        return;
    }

    finishOpacityEdit();
    beginEdit(clockwise ? QStringLiteral("Rotate Canvas 90° Clockwise")
                        : QStringLiteral("Rotate Canvas 90° Counterclockwise"));
    document->layers = *layers;
    std::swap(document->width, document->height);
    for (CanvasGuide &guide : document->guides)
        guide = guide.quarterTurned(clockwise, size);
    if (document->selection) {
        const QTransform turn = clockwise ? QTransform(0, 1, -1, 0, size.height(), 0)
                                          : QTransform(0, -1, 1, 0, 0, size.width());
        document->selection->path = turn.map(document->selection->path);
    }
    viewport.fit(QSizeF(document->width, document->height));
    endEdit();
}

void EditorSession::flipCanvas(bool horizontal)
{
    if (!settledAtOnce([this, horizontal] { flipCanvas(horizontal); }))
        return;
    cancelCrop();
    if (!canEditLayers())
        return;
    const double axis = horizontal ? document->width * 0.5 : document->height * 0.5;
    const std::optional<LayerList> layers = movedLayers(document->layers, [&](const LayerTransform &t) {
        return t.mirrored(horizontal, axis);
    });
    if (!layers) {
        qCWarning(lcApp).noquote() << "canvas flip refused:" << refusedMessage;
        setBrushError(refusedMessage);
        return;
    }

    finishOpacityEdit();
    beginEdit(horizontal ? QStringLiteral("Flip Canvas Horizontal") : QStringLiteral("Flip Canvas Vertical"));
    document->layers = *layers;
    if (document->selection) {
        const QTransform mirror = horizontal ? QTransform(-1, 0, 0, 1, document->width, 0)
                                             : QTransform(1, 0, 0, -1, 0, document->height);
        document->selection->path = mirror.map(document->selection->path);
    }
    for (CanvasGuide &guide : document->guides)
        guide = guide.mirrored(horizontal, axis);
    endEdit();
}
