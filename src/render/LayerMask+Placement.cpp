// Re-placing a mask that has a placement of its own into its layer's pixel frame.
#include "document/LayerMask.h"

#include "raster/Logging.h"
#include "document/ImageLayer.h"
#include "document/MaskPlacementCache.h"
#include "raster/RasterError.h"
#include "render/DownsampleCache.h"
#include "raster/BrushRaster.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

LayerTransform ImageLayer::maskTransform() const
{
    if (mask && mask->placement)
        return *mask->placement;
    return transform;
}

std::optional<LayerTransform> LayerMask::placementMovingLayer(const LayerTransform &from,
                                                              const LayerTransform &to) const
{
    const QSize size = image.size();
    if (size.width() <= 1 && size.height() <= 1)
        return std::nullopt; // a solid mask looks the same wherever it lies

    LayerTransform candidate;
    if (linked) {
        if (!placement)
            return std::nullopt; // keeps following the layer implicitly
        candidate = placement->following(from, to);
    } else {
        // An unlinked mask stays where it is; without a placement of its own that is the
        // layer's old box.
        candidate = placement ? *placement : from;
    }
    if (candidate.samePlacement(to))
        return std::nullopt;
    return candidate;
}

QImage LayerMask::placed(int width, int height, const LayerTransform &layerPlacement,
                         const LayerTransform &maskPlacement, int maskWidth, int maskHeight,
                         double background, const std::function<void(QPainter &)> &draw)
{
    QImage result = BrushRaster::context(width, height, true);
    // Halves away from zero; the area the mask does not cover keeps this level.
    result.fill(uint(std::clamp(std::lround(background * 255), 0L, 255L)));

    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Mask pixels to document, then document to result pixels. A non-invertible layer
    // placement inverts to the identity.
    painter.setTransform(BrushRaster::pixelToDocument(maskPlacement, maskWidth, maskHeight)
                         * BrushRaster::pixelToDocument(layerPlacement, width, height).inverted());
    draw(painter);
    painter.end();
    return result;
}

void LayerMask::drawSmooth(const QImage &image, const QRectF &target, QPainter &painter)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

std::optional<QImage> LayerMask::clipImage(const std::optional<LayerTransform> &placement,
                                           const LayerTransform &layerTransform, int width,
                                           int height, std::optional<double> maxSide) const
{
    std::optional<QImage> raster = enabledImage();
    if (!raster)
        return std::nullopt;
    if (!placement || placement->samePlacement(layerTransform) || width <= 0 || height <= 0)
        return raster; // the renderer stretches it over the layer's box

    double reduction = 1;
    if (maxSide)
        reduction = std::min(std::max(*maxSide, 1.0) / std::max(width, height), 1.0);
    const int outWidth = std::max(1, int(std::ceil(width * reduction)));
    const int outHeight = std::max(1, int(std::ceil(height * reduction)));

    const QImage source = *raster;
    const LayerTransform maskPlacement = *placement;
    const QImage thumbnail = image.thumbnail;
    const auto make = [&]() -> std::optional<QImage> {
        try {
            const double ratio = layerTransform.width > 1
                ? maskPlacement.width / layerTransform.width
                : maskPlacement.width;
            // Output pixels per mask pixel: the level of detail the reduced copy needs.
            const double scale = outWidth * ratio / source.width();
            const QImage reduced = DownsampleCache::shared().imageDrawnAt(source, scale);
            const QRectF whole(0, 0, source.width(), source.height());
            return placed(outWidth, outHeight, layerTransform, maskPlacement, source.width(),
                          source.height(), background(thumbnail),
                          [&](QPainter &painter) { drawSmooth(reduced, whole, painter); });
        } catch (const RasterError &error) {
            qCWarning(lcRendering).noquote()
                << "a placed mask could not be rendered:" << QString::fromUtf8(error.what());
            return std::nullopt;
        }
    };
    return MaskPlacementCache::shared().image(source, maskPlacement, layerTransform, outWidth,
                                              outHeight, make);
}
