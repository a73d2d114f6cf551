#pragma once

#include "tools/WandSettings.h"

#include <QImage>
#include <QPainterPath>
#include <QPointF>

#include <optional>
#include <vector>

// The magic wand's work off the GUI thread: an image and a point to a mask of similar colours,
// and any 8-bit mask to an outline along pixel edges. Static, pure, any thread.
class MagicWand
{
public:
    // The outline of the pixels the wand selects at the point (floored to a pixel) of the image;
    // none for a point that is not finite or lies outside, or when nothing matches. Throws
    // MagicWandError, and RasterError(renderFailed) when a working raster cannot be allocated.
    static std::optional<QPainterPath> select(const QImage &image, QPointF point, const WandSettings &settings);

    // The mask (width x height bytes, non-zero inside) traced into closed polygons on the pixel
    // grid with the winding fill rule: holes run the other way, so they stay empty. None for a
    // size below 1, a mask of another length, or no region. Throws MagicWandError.
    static std::optional<QPainterPath> outline(const std::vector<unsigned char> &mask, int width, int height);
    static std::optional<QPainterPath> outline(const unsigned char *mask, int width, int height);
};
