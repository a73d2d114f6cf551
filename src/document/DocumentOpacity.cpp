#include "document/DocumentOpacity.h"

#include "document/CanvasDocument.h"
#include "raster/AlphaKernels.h"
#include "raster/ImportedImage.h"
#include "raster/ParallelBands.h"
#include "raster/RasterSnapshot.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr size_t rememberedRasters = 8;

bool imageIsOpaque(const QImage &image)
{
    if (image.isNull())
        return false;
    if (!image.hasAlphaChannel())
        return true;
    if (image.format() != QImage::Format_RGBA8888_Premultiplied && image.format() != QImage::Format_RGBA8888)
        return false; // not a colour raster of this program: not worth a conversion for a label
    std::atomic<bool> opaque{true};
    const uchar *bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    ParallelBands::forItems(image.height(), stride, [&](qint64 first, qint64 length) {
        if (opaque.load(std::memory_order_relaxed)
            && !alpha_all_opaque(bits + first * stride, size_t(image.width()), size_t(length), size_t(stride)))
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

} // namespace

bool DocumentOpacity::rasterIsOpaque(const ImportedImage &raster)
{
    return DocumentOpacity().opaque(raster);
}

bool DocumentOpacity::opaque(const ImportedImage &raster)
{
    if (!raster.snapshot)
        return imageIsOpaque(raster.fullImage);
    const RasterSnapshot &snapshot = *raster.snapshot;
    if (snapshot.grey || !snapshot.bounds.contains(QRectF(0, 0, snapshot.width, snapshot.height)))
        return false;
    // Each commit of a stroke makes a new snapshot over the same base: the base's verdict is
    // remembered on its own, so only the new patches are read.
    if (!remembered(ImageIdentity{0, snapshot.base.cacheKey()}, [&] { return imageIsOpaque(snapshot.base); }))
        return false;
    return std::all_of(snapshot.patches.begin(), snapshot.patches.end(),
                       [](const BrushPatch &patch) { return imageIsOpaque(patch.image); });
}

bool DocumentOpacity::remembered(ImageIdentity identity, const std::function<bool()> &scan)
{
    const auto found = std::find_if(verdicts.begin(), verdicts.end(),
                                    [&](const auto &entry) { return entry.first == identity; });
    if (found != verdicts.end())
        return found->second;
    const bool opaque = scan();
    if (verdicts.size() == rememberedRasters)
        verdicts.erase(verdicts.begin());
    verdicts.emplace_back(identity, opaque);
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
        if (remembered(raster.identity(), [&] { return opaque(raster); }))
            return true;
    }
    return false;
}
