#include "render/LayerEffectsRenderer.h"

LayerTransform LayerEffectsRenderer::placed(const LayerTransform &placement, const QImage &effects, double margin)
{
    const double width = effects.width();
    const double height = effects.height();
    if (!(width > 2 * margin) || !(height > 2 * margin))
        return placement;
    const QPointF centre = placement.center();
    LayerTransform result = placement;
    result.width = placement.width * width / (width - 2 * margin);
    result.height = placement.height * height / (height - 2 * margin);
    result.x = centre.x() - result.width / 2;
    result.y = centre.y() - result.height / 2;
    return result;
}
