#include "io/PSDRecords.h"

#include "io/ImageImportError.h"
#include "raster/DocumentLimits.h"

#include <algorithm>

namespace PSDRecords {

namespace {

// The pixels of a rectangle when it has an area, else 0; throws OverBudget for a side over the
// side limit.
qint64 areaWithinSides(const Bounds &bounds)
{
    if (!bounds.hasArea())
        return 0;
    if (bounds.width() > DocumentLimits::maxSide || bounds.height() > DocumentLimits::maxSide)
        throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::sideLimit);
    return bounds.width() * bounds.height();
}

// Colour and mask pixels the layer's current rectangles ask for.
qint64 wantedPixels(const RawLayer &layer)
{
    qint64 pixels = areaWithinSides(layer.bounds);
    if (layer.hasMask)
        pixels += areaWithinSides(layer.maskBounds);
    if (layer.hasRealMask)
        pixels += areaWithinSides(layer.realMaskBounds);
    return pixels;
}

// Cuts current to the canvas. The crop window is taken within the stored rectangle, on which the
// channel data is laid out. True when the rectangle changed.
bool cropRectangle(Bounds &current, const Bounds &stored, std::optional<PSDCrop> &crop, qint64 canvasWidth,
                   qint64 canvasHeight)
{
    const qint64 left = std::clamp<qint64>(current.left, 0, canvasWidth);
    const qint64 top = std::clamp<qint64>(current.top, 0, canvasHeight);
    const qint64 right = std::max(std::min(current.right, canvasWidth), left);
    const qint64 bottom = std::max(std::min(current.bottom, canvasHeight), top);
    if (left == current.left && top == current.top && right - left == current.width()
        && bottom - top == current.height())
        return false;
    current = Bounds{top, left, bottom, right};
    crop = PSDCrop{left - stored.left, top - stored.top, right - left, bottom - top};
    return true;
}

qint64 imagePixels(const std::optional<QImage> &image)
{
    return image ? qint64(image->width()) * image->height() : 0;
}

} // namespace

bool fitsBudget(const std::vector<RawLayer> &layers, qint64 budget)
{
    qint64 used = 0;
    for (const RawLayer &layer : layers) {
        const qint64 remaining = std::max<qint64>(budget - used, 0);
        qint64 pixels = 0;
        try {
            pixels = wantedPixels(layer);
        } catch (const ImageImportError &) {
            return false;
        }
        if (pixels > remaining)
            return false;
        used += pixels;
    }
    return true;
}

void cropToCanvas(RawLayer &layer, qint64 canvasWidth, qint64 canvasHeight)
{
    if (cropRectangle(layer.bounds, layer.fileBounds, layer.crop, canvasWidth, canvasHeight))
        layer.cropped = true;
    if (layer.hasMask && cropRectangle(layer.maskBounds, layer.fileMaskBounds, layer.maskCrop, canvasWidth, canvasHeight))
        layer.cropped = true;
    if (layer.hasRealMask
        && cropRectangle(layer.realMaskBounds, layer.fileRealMaskBounds, layer.realMaskCrop, canvasWidth, canvasHeight))
        layer.cropped = true;
}

void decodeChannels(Cursor &cursor, RawLayer &layer, qint64 budget, bool psb)
{
    if (wantedPixels(layer) > std::max<qint64>(budget, 0))
        throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::documentBudget);

    const bool colour = layer.bounds.hasArea();
    const bool mask = layer.hasMask && layer.maskBounds.hasArea();
    const bool realMask = layer.hasRealMask && layer.realMaskBounds.hasArea();

    // Each channel's kept rows are found and checked in file order; the images are then made in
    // row bands, every channel's row unpacked straight into the raster's row.
    std::map<qint32, PSDChannelRows> channels;
    for (const Channel &channel : layer.channels) {
        const qint64 start = cursor.position;
        const bool known = channel.id >= -3 && channel.id <= 2;
        if (known && channel.length >= 2) {
            const int compression = cursor.u16();
            const QByteArray data = cursor.view(channel.length - 2);
            const Bounds *stored = nullptr;
            const std::optional<PSDCrop> *crop = nullptr;
            if (channel.id == -3 && realMask) {
                stored = &layer.fileRealMaskBounds;
                crop = &layer.realMaskCrop;
            } else if (channel.id == -2 && mask) {
                stored = &layer.fileMaskBounds;
                crop = &layer.maskCrop;
            } else if (channel.id >= -1 && colour) {
                stored = &layer.fileBounds;
                crop = &layer.crop;
            }
            if (stored)
                channels[channel.id] =
                    PSDChannelCoder::rows(compression, stored->width(), stored->height(), data, psb, *crop);
        }
        // Every layer consumes exactly its channels' lengths, whatever they held.
        if (qAddOverflow(start, channel.length, &cursor.position))
            cursor.position = std::numeric_limits<qint64>::max();
    }

    // A channel whose window is not the rectangle's size counts as missing.
    const auto sized = [&](qint32 id, const Bounds &bounds) -> const PSDChannelRows * {
        const auto found = channels.find(id);
        if (found == channels.end() || found->second.window.width != bounds.width()
            || found->second.window.height != bounds.height())
            return nullptr;
        return &found->second;
    };
    if (mask) {
        if (const PSDChannelRows *rows = sized(-2, layer.maskBounds))
            layer.maskImage =
                PSDChannelCoder::maskImage(int(layer.maskBounds.width()), int(layer.maskBounds.height()), *rows);
    }
    if (realMask) {
        if (const PSDChannelRows *rows = sized(-3, layer.realMaskBounds))
            layer.realMaskImage = PSDChannelCoder::maskImage(int(layer.realMaskBounds.width()),
                                                             int(layer.realMaskBounds.height()), *rows);
    }
    if (colour) {
        // A missing colour channel is 0, a missing transparency opaque.
        layer.pixels = PSDChannelCoder::rgbaImage(int(layer.bounds.width()), int(layer.bounds.height()),
                                                  sized(0, layer.bounds), sized(1, layer.bounds),
                                                  sized(2, layer.bounds), sized(-1, layer.bounds));
    }
}

qint64 decodedPixels(const RawLayer &layer)
{
    return imagePixels(layer.pixels) + imagePixels(layer.maskImage) + imagePixels(layer.realMaskImage);
}

} // namespace PSDRecords
