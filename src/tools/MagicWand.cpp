/*
 * Selects similar colours in two stages: wand_mask fills a byte mask starting from one pixel, and
 * wand_trace turns that mask into contours that become a painter path. Both outline overloads end
 * in the pointer one, which does the tracing; the vector one first checks the mask's length. No
 * selection comes back as an empty optional, while kernel failures are thrown.
 */
#include "tools/MagicWand.h"

#include "raster/BrushRaster.h"
#include "raster/RasterError.h"
#include "tools/MagicWandError.h"
#include "tools/WandKernels.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

std::optional<QPainterPath> MagicWand::select(const QImage &image, QPointF point, const WandSettings &settings)
{
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return std::nullopt;
    const double fx = std::floor(point.x());
    const double fy = std::floor(point.y());
    // Tested on the floored values, before the casts to size_t: -0.5 becomes -1 and is refused
    // instead of truncating to column 0. A null image has width 0, so it refuses any point.
    if (fx < 0 || fy < 0 || fx >= image.width() || fy >= image.height())
        return std::nullopt;

    // The kernel always sees R, G, B, A premultiplied bytes.
    QImage pixels = image.format() == QImage::Format_RGBA8888_Premultiplied ? image : BrushRaster::copy(image);
    const int width = pixels.width();
    const int height = pixels.height();
    std::vector<unsigned char> mask;
    try {
        mask.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
    const int tolerance = std::clamp(settings.tolerance, 0, 255);
    const int sampleRadius = std::clamp(radius(settings.sampleSize), 0, 2);
    const ssize_t count = wand_mask(pixels.constBits(), size_t(width), size_t(height), size_t(pixels.bytesPerLine()),
                                    size_t(fx), size_t(fy), size_t(sampleRadius), tolerance,
                                    settings.contiguous ? 1 : 0, mask.data());
    if (count < 0)
        throw MagicWandError(MagicWandError::Kind::outOfMemory);
    if (count == 0)
        return std::nullopt;
    return outline(mask, width, height);
}

std::optional<QPainterPath> MagicWand::outline(const std::vector<unsigned char> &mask, int width, int height)
{
    if (width < 1 || height < 1 || mask.size() != size_t(width) * size_t(height))
        return std::nullopt;
    return outline(mask.data(), width, height);
}

std::optional<QPainterPath> MagicWand::outline(const unsigned char *mask, int width, int height)
{
    if (width < 1 || height < 1 || !mask)
        return std::nullopt;
    int32_t *points = nullptr;
    int32_t *lengths = nullptr;
    size_t pointCount = 0;
    size_t contourCount = 0;
    const int result = wand_trace(mask, size_t(width), size_t(height), &points, &pointCount, &lengths, &contourCount);
    // Owns the two malloc'd arrays from here on, so the throws and early returns below free them
    // too.
    struct Release
    {
        int32_t *points;
        int32_t *lengths;
        ~Release()
        {
            std::free(points);
            std::free(lengths);
        }
    } release{points, lengths};
    if (result == -2)
        throw MagicWandError(MagicWandError::Kind::tooDetailed);
    if (result != 0)
        throw MagicWandError(MagicWandError::Kind::outOfMemory);
    if (contourCount == 0)
        return std::nullopt;

    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    try {
        // Room for each point plus one closing element per contour: a square takes 4 + 1. The cap
        // keeps the cast to int in range.
        path.reserve(int(std::min<size_t>(pointCount + contourCount, size_t(1) << 30)));
        size_t at = 0;
        for (size_t contour = 0; contour < contourCount; ++contour) {
            const size_t length = size_t(lengths[contour]);
            if (length == 0)
                continue;
            // Coordinates lie as x, y pairs and at counts points, so a contour starting at point 4
            // reads entries 8 and 9.
            path.moveTo(points[2 * at], points[2 * at + 1]);
            for (size_t i = 1; i < length; ++i)
                path.lineTo(points[2 * (at + i)], points[2 * (at + i) + 1]);
            path.closeSubpath();
            at += length;
        }
    } catch (const std::bad_alloc &) {
        throw MagicWandError(MagicWandError::Kind::outOfMemory);
    }
    return path;
}
