// The navigator's picture: the whole document drawn small through the live composite, on a painter
// reduced to the picture, so no full-size composite is ever made; and a scaled copy of a document.
#include "session/EditorSession.h"

#include "raster/Logging.h"
#include "raster/DocumentLimits.h"
#include "raster/RasterError.h"
#include "raster/BrushRaster.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

LayerTransform scaledPlacement(LayerTransform placement, double sx, double sy)
{
    placement.x *= sx;
    placement.width *= sx;
    placement.y *= sy;
    placement.height *= sy;
    return placement;
}

} // namespace

CanvasDocument EditorSession::navigatorDocument(const CanvasDocument &document, int width, int height)
{
    const double sx = double(width) / document.width;
    const double sy = double(height) / document.height;
    CanvasDocument scaled(width, height);
    scaled.id = document.id;
    scaled.resolution = document.resolution;
    scaled.guides = document.guides;
    scaled.selection = document.selection;
    scaled.layers = document.layers;
    for (size_t i = 0; i < scaled.layers.size(); ++i) {
        ImageLayer &layer = scaled.layers.edit(i);
        layer.transform = scaledPlacement(layer.transform, sx, sy);
        if (layer.mask && layer.mask->placement)
            layer.mask->placement = scaledPlacement(*layer.mask->placement, sx, sy);
        if (layer.adjustment) {
            if (layer.adjustment->blurRadius)
                *layer.adjustment->blurRadius *= sx;
            if (layer.adjustment->motionDistance)
                *layer.adjustment->motionDistance *= sx;
        }
        if (layer.effects)
            layer.effects = layer.effects->scaled(std::sqrt(sx * sy));
    }
    return scaled;
}

std::optional<QImage> EditorSession::navigatorImage(int maxSide) const
{
    if (!document)
        return std::nullopt;
    return navigatorImage(*document, liveDisplay(), maxSide);
}

std::optional<QImage> EditorSession::navigatorImage(const CanvasDocument &document,
                                                    const FrameComposer::Display &display, int maxSide)
{
    if (document.width <= 0 || document.height <= 0 || maxSide <= 0)
        return std::nullopt;
    const double factor = std::min(1.0, double(maxSide) / std::max(document.width, document.height));
    const int width = std::max(1, int(std::lround(document.width * factor)));
    const int height = std::max(1, int(std::lround(document.height * factor)));
    try {
        if (qint64(width) * height > DocumentLimits::maxSurfacePixels)
            throw RasterError(RasterError::tooLarge);
        QImage picture = BrushRaster::context(width, height, false);
        {
            QPainter painter(&picture);
            if (!painter.isActive())
                throw RasterError(RasterError::renderFailed);
            // The document itself, as the canvas shows it, drawn small: each layer's reduced
            // level is picked for the painter's scale, so no full-size composite is made.
            painter.scale(double(width) / document.width, double(height) / document.height);
            drawComposite(document, painter, display, false);
        }
        return picture;
    } catch (const RasterError &error) {
        qCWarning(lcRendering).noquote() << "the navigator's picture could not be made:"
                                         << QString::fromUtf8(error.what());
        return std::nullopt;
    } catch (const std::logic_error &error) {
        // A document that breaks the model (a repeated layer id) is not drawn, as on the canvas.
        qCWarning(lcRendering).noquote() << "the navigator's picture could not be made:"
                                         << QString::fromUtf8(error.what());
        return std::nullopt;
    }
}
