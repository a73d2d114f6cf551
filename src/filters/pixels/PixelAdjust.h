#pragma once

#include "document/SelectionClip.h"
#include "raster/RasterThumbnail.h"

#include <QImage>
#include <QTransform>

// Raster helpers shared by the whole editor: the separable Gaussian blur, the motion blur, the
// 96-pixel thumbnail, a selection's coverage in a raster's pixel space, and the blend that lets a
// filtered raster through where a selection covers it.
//
// Colour rasters are premultiplied RGBA8888, grey rasters Grayscale8. Every operation returns a
// new raster and leaves its inputs alone. Misuse throws std::logic_error with a short lower-case
// text; a raster or buffer that cannot be allocated throws RasterError kind 1. Stateless and
// reentrant; the blurs spread their rows over the global thread pool and wait.
class PixelAdjust
{
public:
    // Gaussian blur of a colour (premultiplied, channel by channel, alpha included) or grey raster.
    // sigma is the standard deviation in pixels; extendEdges repeats the border pixels beyond the
    // raster, otherwise the outside counts as zero (the border darkens towards transparent).
    // Throws "a blur takes premultiplied RGBA or gray", or "a blur needs a positive sigma" for a
    // sigma that is not above 0, not finite, or above a million pixels. The kernel reaches no
    // further than the raster, so its cost is bounded by the raster's size.
    static QImage gaussianBlur(const QImage &image, double sigma, bool extendEdges);

    // Streak blur of a premultiplied colour raster along angle radians (0 streaks horizontally,
    // positive angles turn counter-clockwise on screen), sigma pixels along the streak; the
    // outside counts as transparent. Throws "a motion blur takes premultiplied RGBA" or
    // "a motion blur needs a finite positive radius and angle" (also for a sigma above a million
    // pixels).
    static QImage motionBlur(const QImage &image, double sigma, double angleRadians);

    // RasterThumbnail::of(image): a colour raster whose longer side is at most 96 pixels, never
    // enlarged, each side at least 1, sampled from the nearest pixel; grey sources become opaque
    // grey colour pixels. A null image gives one transparent pixel.
    static QImage thumbnail(const QImage &image);

    // A width × height grey raster of the clip's coverage; pixelToDocument maps the raster's
    // pixels to document coordinates. All 0 when the clip has no coverage raster.
    static QImage coverage(const SelectionClip &clip, int width, int height,
                           const QTransform &pixelToDocument);

    // Per byte: (filtered·c + unfiltered·(255 − c) + 127) / 255 with c the clip's coverage at that
    // pixel. grey says the rasters are one-byte grey rasters; otherwise four-byte colour rasters.
    // Throws "blend needs two images of one size and format", also when the flag does not fit
    // their format.
    static QImage blend(const QImage &filtered, const QImage &unfiltered, const SelectionClip &clip,
                        const QTransform &pixelToDocument, bool grey);

    static constexpr int thumbnailSide = RasterThumbnail::side;
};
