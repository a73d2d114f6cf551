// The live preview of a stroke on a mask that has a placement of its own.
#include "tools/BrushStroke.h"

#include "raster/Logging.h"
#include "raster/RasterError.h"
#include "render/DownsampleCache.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

std::optional<QImage> BrushStroke::placedMaskPreview(const LayerTransform &maskPlacement) const
{
    // Without an image the layer's size comes from its transform, rounded to whole pixels.
    const QSize frame = layer.image ? layer.image->size()
                                    : QSize(int(std::lround(layer.transform.width)),
                                            int(std::lround(layer.transform.height)));
    const int longest = std::max(frame.width(), frame.height());
    // The longer side is held to 2048 and never enlarged: 4096 by 1000 gives d = 0.5 and a preview
    // of 2048 by 500. Sides are kept at 1 or more below, so a thin layer does not vanish.
    const double d = longest >= 2 ? std::min(2048.0 / longest, 1.0) : 1.0;
    const int width = std::max(1, int(std::ceil(frame.width() * d)));
    const int height = std::max(1, int(std::ceil(frame.height() * d)));
    const double layerWidth = layer.transform.width > 1 ? layer.transform.width : 1;
    // Preview pixels per mask pixel. A mask placed 800 wide over a grid of 400 has 2 units per
    // pixel; a preview of 2048 for a layer of 4096 halves that, so s is 1.
    const double s = maskPlacement.width / std::max(1, tileGrid.width) * width / layerWidth;
    const double background = layer.mask ? LayerMask::background(layer.mask->image.thumbnail) : 1.0;
    const std::vector<BrushPatch> live = patches();
    try {
        return LayerMask::placed(width, height, layer.transform, maskPlacement, tileGrid.width, tileGrid.height,
                                 background, [&](QPainter &painter) {
                                     if (layer.mask) {
                                         const QImage reduced =
                                             DownsampleCache::shared().imageDrawnAt(layer.mask->image.image(), s);
                                         LayerMask::drawSmooth(reduced, tileGrid.layerRect, painter);
                                     }
                                     // The stroke's patches go over the stored mask, so this order
                                     // is what makes the live paint visible.
                                     for (const BrushPatch &patch : live)
                                         LayerMask::drawSmooth(patch.image, patch.rect, painter);
                                 });
    } catch (const RasterError &e) {
        // Only a RasterError is turned into an empty result; other exceptions pass on to the
        // caller.
        qCWarning(lcRendering) << "the placed mask's preview could not be made:" << e.what();
        return std::nullopt;
    }
}
