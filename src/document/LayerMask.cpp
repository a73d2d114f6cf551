/*
 * Builds layer masks around 8-bit gray images and reads simple facts from them. assetFrom() checks
 * an image and pairs it with a thumbnail, while solid() makes a one-pixel mask directly.
 * replacing() leaves its mask unchanged and returns a new one with the same settings around
 * another raster. background() needs only a thumbnail, not a mask.
 */
#include "document/LayerMask.h"

#include "raster/BrushRaster.h"
#include "raster/RasterThumbnail.h"

#include "raster/RasterError.h"
#include "document/ProjectError.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

const QString maskName = QStringLiteral("Layer Mask");

} // namespace

LayerMask::LayerMask(ImportedImage image, bool enabled, std::optional<LayerTransform> placement,
                     bool linked)
    : image(std::move(image)), enabled(enabled), placement(std::move(placement)), linked(linked)
{
}

bool operator==(const LayerMask &a, const LayerMask &b)
{
    // Images are compared through identity(), with no pixel comparison here.
    return a.image.identity() == b.image.identity() && a.enabled == b.enabled
        && a.placement == b.placement && a.linked == b.linked;
}

std::optional<QImage> LayerMask::enabledImage() const
{
    if (!enabled)
        return std::nullopt;
    return image.image();
}

LayerMask LayerMask::replacing(ImportedImage raster) const
{
    return LayerMask(std::move(raster), enabled, placement, linked);
}

bool LayerMask::isValid(const QImage &image)
{
    return image.format() == QImage::Format_Grayscale8;
}

double LayerMask::background(const QImage &thumbnail)
{
    const int width = thumbnail.width();
    const int height = thumbnail.height();
    // Tested before the format, so a null image, which has no size and no gray format, gives 1.0
    // instead of throwing.
    if (width == 0 || height == 0)
        return 1.0;
    if (!isValid(thumbnail))
        throw std::logic_error("a mask thumbnail must be 8-bit gray");

    // Each border pixel once: the top and bottom rows whole, then the two ends of the rows
    // between. A thumbnail is at most 96 pixels a side, so plain ints cannot overflow.
    int sum = 0;
    int count = 0;
    const auto addRow = [&](int y) {
        const uchar *row = thumbnail.constScanLine(y);
        for (int x = 0; x < width; ++x)
            sum += row[x];
        count += width;
    };
    addRow(0);
    if (height > 1)
        addRow(height - 1);
    // The corners were counted with the whole rows. A 3 by 3 thumbnail counts 3 + 3 + 2 = 8
    // pixels, and a single column adds one pixel per row.
    for (int y = 1; y < height - 1; ++y) {
        const uchar *row = thumbnail.constScanLine(y);
        sum += row[0];
        ++count;
        if (width > 1) {
            sum += row[width - 1];
            ++count;
        }
    }
    // Compares the border's mean with 127.5 in whole numbers. Two pixels of 127 and 128 give 2 *
    // 255 = 510 against 255 * 2 = 510, and such a tie counts as 1.0.
    return 2 * sum < 255 * count ? 0.0 : 1.0;
}

ImportedImage LayerMask::assetFrom(const QImage &image)
{
    if (!isValid(image))
        throw ProjectError(ProjectError::invalidProject);

    QImage thumbnail = RasterThumbnail::of(image, true);
    if (thumbnail.isNull())
        throw RasterError(RasterError::renderFailed);
    return ImportedImage(image, std::move(thumbnail), maskName);
}

LayerMask LayerMask::solid(bool reveal)
{
    QImage pixel = BrushRaster::context(1, 1, true);
    pixel.fill(reveal ? 255 : 0);
    // The same pixel serves as image and thumbnail, so it is filled before either is made from it.
    return LayerMask(ImportedImage(pixel, pixel, maskName), true, std::nullopt, true);
}
