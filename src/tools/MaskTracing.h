#pragma once

#include <QImage>
#include <QPainterPath>

#include <functional>
#include <optional>

// Turns the pixels of an image that pass a threshold into a closed outline along pixel edges, in
// the image's pixel coordinates, with the winding fill rule (holes stay empty). None when nothing
// passes. Pure; any thread. Throws MagicWandError (tooDetailed past the tracer's edge limit,
// outOfMemory) and RasterError(renderFailed) when the working copy cannot be allocated.
class MaskTracing
{
public:
    // Grey values below 128.
    static std::optional<QPainterPath> darkPixels(const QImage &image);
    // Grey values 128 and above.
    static std::optional<QPainterPath> whitePixels(const QImage &image);
    // Alpha 128 and above.
    static std::optional<QPainterPath> opaquePixels(const QImage &image);
    // The shared tracer: the predicate takes the grey value, or the alpha when useAlpha is set.
    static std::optional<QPainterPath> trace(const QImage &image, bool useAlpha,
                                             const std::function<bool(unsigned char)> &inside);
};
