#include "render/FrameLayers.h"

#include "raster/Logging.h"

#include <stdexcept>

std::optional<FrameLayers> FrameLayers::of(const CanvasDocument &document)
{
    FrameLayers frame;
    try {
        // Both views check that ids are unique; opacities checks it even when nothing is drawn.
        frame.opacities = document.effectiveOpacities();
        frame.layers = document.renderLayers();
    } catch (const std::logic_error &e) {
        qCWarning(lcRendering) << "a frame could not be drawn:" << e.what();
        return std::nullopt;
    }
    frame.ids.reserve(frame.layers.size());
    for (const ImageLayer &layer : frame.layers)
        frame.ids.push_back(layer.id);
    for (const LayerHandle &layer : document.layers.handles())
        frame.layersById.emplace(layer->id, layer);
    return frame;
}
