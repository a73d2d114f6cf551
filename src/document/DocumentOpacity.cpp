#include "document/DocumentOpacity.h"

#include "document/CanvasDocument.h"
#include "raster/AlphaKernels.h"
#include "raster/ImportedImage.h"
#include "raster/ParallelBands.h"
#include "raster/RasterSnapshot.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <tuple>
#include <utility>

namespace {

constexpr size_t rememberedRasters = 8;

// Whether the pixels of `part` (the whole image when empty) are opaque.
bool imageIsOpaque(const QImage &image, QRect part = QRect())
{
    if (image.isNull())
        return false;
    if (!image.hasAlphaChannel())
        return true;
    if (image.format() != QImage::Format_RGBA8888_Premultiplied && image.format() != QImage::Format_RGBA8888)
        return false; // not a colour raster of this program: not worth a conversion for a label
    part = part.isEmpty() ? image.rect() : part.intersected(image.rect());
    if (part.isEmpty())
        return false;
    std::atomic<bool> opaque{true};
    const qsizetype stride = image.bytesPerLine();
    const uchar *bits = image.constBits() + qsizetype(part.top()) * stride + qsizetype(part.left()) * 4;
    ParallelBands::forItems(part.height(), stride, [&](qint64 first, qint64 length) {
        if (opaque.load(std::memory_order_relaxed)
            && !alpha_all_opaque(bits + first * stride, size_t(part.width()), size_t(length), size_t(stride)))
            opaque.store(false, std::memory_order_relaxed);
    });
    return opaque.load();
}

bool coversCanvas(const ImageLayer &layer, const CanvasDocument &document)
{
    const LayerTransform &t = layer.transform;
    return t.degrees() == 0 && t.x <= 0 && t.y <= 0 && t.x + t.width >= document.width
        && t.y + t.height >= document.height;
}

// The raster pixels of an unturned layer that the canvas shows: each one any part of which lies
// over the canvas.
QRect pixelsOverCanvas(const LayerTransform &t, QSize pixels, const CanvasDocument &document)
{
    if (!(t.width > 0) || !(t.height > 0) || pixels.isEmpty())
        return QRect();
    const double across = pixels.width() / t.width;
    const double down = pixels.height() / t.height;
    int left = int(std::floor((0 - t.x) * across));
    int right = int(std::ceil((document.width - t.x) * across));
    int top = int(std::floor((0 - t.y) * down));
    int bottom = int(std::ceil((document.height - t.y) * down));
    if (t.flipX)
        std::tie(left, right) = std::pair(pixels.width() - right, pixels.width() - left);
    if (t.flipY)
        std::tie(top, bottom) = std::pair(pixels.height() - bottom, pixels.height() - top);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(QRect(QPoint(0, 0), pixels));
}

} // namespace

bool DocumentOpacity::rasterIsOpaque(const ImportedImage &raster)
{
    return DocumentOpacity().opaque(raster);
}

bool DocumentOpacity::opaque(const ImportedImage &raster, const QRect &part)
{
    if (!raster.snapshot)
        return raster.opaque ? !raster.fullImage.isNull() : imageIsOpaque(raster.fullImage, part);
    const RasterSnapshot &snapshot = *raster.snapshot;
    if (snapshot.grey || !snapshot.bounds.contains(QRectF(0, 0, snapshot.width, snapshot.height)))
        return false;
    // Each commit of a stroke makes a new snapshot over the same base: the base's verdict is
    // remembered on its own, so only the new patches are read.
    // A painted raster is judged whole: its patches are not cut to the canvas.
    if (!remembered(ImageIdentity{0, snapshot.base.cacheKey()}, QRect(),
                    [&] { return imageIsOpaque(snapshot.base); }))
        return false;
    return std::all_of(snapshot.patches.begin(), snapshot.patches.end(),
                       [](const BrushPatch &patch) { return imageIsOpaque(patch.image); });
}

bool DocumentOpacity::remembered(ImageIdentity identity, const QRect &part, const std::function<bool()> &scan)
{
    const auto found = std::find_if(verdicts.begin(), verdicts.end(), [&](const Verdict &entry) {
        return entry.identity == identity && entry.part == part;
    });
    if (found != verdicts.end())
        return found->opaque;
    const bool opaque = scan();
    if (verdicts.size() == rememberedRasters)
        verdicts.erase(verdicts.begin());
    verdicts.push_back(Verdict{identity, part, opaque});
    return opaque;
}

bool DocumentOpacity::isOpaque(const CanvasDocument &document)
{
    for (auto layer = document.layers.end(); layer != document.layers.begin();) {
        --layer;
        if (!layer->image || layer->parentID || !layer->isVisible || layer->opacity < 1.0
            || layer->blendMode != LayerBlendMode::normal || (layer->mask && layer->mask->enabled) || layer->maskSourceID
            || layer->adjustment || !coversCanvas(*layer, document))
            continue;
        const ImportedImage &raster = *layer->image;
        const QRect part = pixelsOverCanvas(layer->transform, raster.size(), document);
        if (part.isEmpty())
            continue;
        if (remembered(raster.identity(), part, [&] { return opaque(raster, part); }))
            return true;
    }
    return false;
}
