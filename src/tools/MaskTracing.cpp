/*
 * Turns an image into a byte mask by a threshold and has MagicWand trace it. The three named
 * functions just fix the channel and the test; trace does the work, bringing the image to a known
 * layout, testing its bytes and passing the mask on.
 */
#include "tools/MaskTracing.h"

#include "raster/BrushRaster.h"
#include "raster/RasterError.h"
#include "tools/MagicWand.h"

#include <QPainter>

#include <array>
#include <new>
#include <vector>

std::optional<QPainterPath> MaskTracing::darkPixels(const QImage &image)
{
    return trace(image, false, [](unsigned char value) { return value < 128; });
}

std::optional<QPainterPath> MaskTracing::whitePixels(const QImage &image)
{
    // The exact complement of darkPixels: grey 127 is dark and 128 is white.
    return trace(image, false, [](unsigned char value) { return value >= 128; });
}

std::optional<QPainterPath> MaskTracing::opaquePixels(const QImage &image)
{
    return trace(image, true, [](unsigned char value) { return value >= 128; });
}

std::optional<QPainterPath> MaskTracing::trace(const QImage &image, bool useAlpha,
                                               const std::function<bool(unsigned char)> &inside)
{
    const int width = image.width();
    const int height = image.height();
    if (width < 1 || height < 1)
        return std::nullopt;
    const QImage::Format format = useAlpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_Grayscale8;
    // An image already in the wanted format is shared without copying; others are painted into a
    // new raster of that format's kind.
    QImage working = image.format() == format ? image : QImage();
    if (working.isNull()) {
        working = BrushRaster::context(width, height, !useAlpha);
        QPainter painter(&working);
        painter.drawImage(0, 0, image);
    }
    // The predicate once per byte value, then one table look-up per pixel.
    std::array<unsigned char, 256> passes{};
    for (int value = 0; value < 256; ++value)
        passes[size_t(value)] = inside(static_cast<unsigned char>(value)) ? 255 : 0;
    std::vector<unsigned char> mask;
    try {
        mask.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
    // Alpha is the fourth byte of each RGBA pixel, so the alpha of pixel 2 is at byte 2 * 4 + 3 =
    // 11.
    const int step = useAlpha ? 4 : 1;
    const int offset = useAlpha ? 3 : 0;
    bool any = false;
    for (int y = 0; y < height; ++y) {
        const uchar *row = working.constScanLine(y) + offset;
        // The mask is packed without the padding QImage may put at row ends, so input and output
        // rows are located separately.
        unsigned char *out = mask.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            out[x] = passes[row[x * step]];
            any = any || out[x];
        }
    }
    if (!any)
        return std::nullopt;
    return MagicWand::outline(mask, width, height);
}
