// Levels too costly to make where they are asked for (a paint on the GUI thread): a placeholder
// now, the real levels off the thread.
#include "render/DownsampleCache.h"

#include "raster/ParallelBands.h"
#include "raster/RasterMemory.h"
#include "raster/RasterScratch.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace {

// The deferral open on this thread, innermost first through `outer`.
thread_local DownsampleCache::Deferral *openDeferral = nullptr;
// What standInsServed answers for this thread.
thread_local long long standIns = 0;

// Keys remembered as short of memory before the set is started afresh.
constexpr size_t kShortOfLimit = 4096;

} // namespace

DownsampleCache::Deferral::Deferral(DownsampleCache &cache, long long inlinePixels)
    : cache(cache)
    , inlineLeft(inlinePixels)
    , outer(openDeferral)
{
    openDeferral = this;
}

DownsampleCache::Deferral::~Deferral()
{
    openDeferral = outer;
    // Levels noted and never handed over would otherwise count as being built for ever.
    if (!requests.empty())
        cache.finishBuilds(requests);
}

std::vector<DownsampleCache::Request> DownsampleCache::Deferral::takeRequests()
{
    return std::exchange(requests, {});
}

long long DownsampleCache::standInsServed()
{
    return standIns;
}

std::optional<ReducedImage> DownsampleCache::deferred(const QImage &image, int wanted, const std::vector<QImage> &from)
{
    Deferral *open = openDeferral;
    if (!open || &open->cache != this)
        return std::nullopt;
    // The first halving reads `last` whole; each deeper one reads a quarter of the one before.
    const QImage &last = from.empty() ? image : from.back();
    const long long cost = qint64(last.width()) * last.height();
    if (cost <= open->inlineLeft) {
        open->inlineLeft -= cost;
        return std::nullopt;
    }
    const long long key = image.cacheKey();
    {
        const std::lock_guard lock(mutex);
        if (!shortOf.count(key) && building.insert(key).second)
            open->requests.push_back({image, wanted});
    }
    ++standIns;
    if (!from.empty())
        return ReducedImage{from.back(), int(from.size())};
    ReducedImage placeholder = sampled(image, wanted);
    if (placeholder.image.isNull())
        return ReducedImage{image, 0};
    return placeholder;
}

int DownsampleCache::build(const std::vector<Request> &requests)
{
    int made = 0;
    for (const Request &request : requests) {
        bool full = false;
        try {
            const ReducedImage result = imageAtLevel(request.image, request.level);
            full = result.level >= request.level || (result.image.width() <= 1 && result.image.height() <= 1);
        } catch (...) {
            // Memory ran out outside the halving's own guard: the raster keeps what it has.
        }
        made += full ? 1 : 0;
        const long long key = request.image.cacheKey();
        const std::lock_guard lock(mutex);
        building.erase(key);
        if (!full) {
            if (shortOf.size() >= kShortOfLimit)
                shortOf.clear();
            shortOf.insert(key);
        }
    }
    return made;
}

void DownsampleCache::finishBuilds(const std::vector<Request> &requests)
{
    const std::lock_guard lock(mutex);
    for (const Request &request : requests)
        building.erase(request.image.cacheKey());
}

ReducedImage DownsampleCache::sampled(const QImage &image, int level)
{
    int w = image.width();
    int h = image.height();
    int k = 0;
    while ((k < level || qint64(w) * h > placeholderPixels) && (w > 1 || h > 1)) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        ++k;
    }
    if (k == 0 || image.isNull())
        return {image, 0};
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage::Format format = grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888_Premultiplied;
    // The pixel at the middle of each 2^k × 2^k block, read in the raster's own format when its
    // pixels are whole bytes, then converted as a level would be.
    const qint64 step = qint64(1) << k;
    const auto at = [step](int i, int size) { return int(std::min<qint64>(i * step + step / 2, size - 1)); };
    const int depth = image.depth();
    QImage picked;
    // The placeholder's rows in bands on the pool: a paint of many large layers samples each.
    // (The rows are reached from bits() taken once: scanLine() on the bands' threads would each
    // detach the image.)
    const auto pickRows = [&](auto bytes) {
        uchar *const bits = picked.bits();
        const qsizetype pickedLine = picked.bytesPerLine();
        try {
            parallelBands(h, image.bytesPerLine() + pickedLine, [&](int top, int count) {
                for (int y = top; y < top + count; ++y) {
                    const uchar *from = image.constScanLine(at(y, image.height()));
                    uchar *to = bits + qsizetype(y) * pickedLine;
                    for (int x = 0; x < w; ++x)
                        std::memcpy(to + qsizetype(x) * bytes, from + qsizetype(at(x, image.width())) * bytes, bytes);
                }
            });
        } catch (const std::bad_alloc &) {
            picked = QImage(); // the band helper could not start its bands
        }
    };
    if (depth == 32) {
        // The usual raster: whole 4-byte pixels, every byte of the placeholder written, so its
        // memory may be taken from an earlier surface uncleared.
        picked = RasterScratch::takeUncleared(w, h, image.format());
        if (picked.isNull())
            return {};
        pickRows(std::integral_constant<size_t, 4>());
        if (picked.isNull())
            return {};
    } else if (depth % 8 == 0) {
        picked = RasterMemory::allocate(w, h, image.format());
        if (picked.isNull())
            return {};
        picked.setColorTable(image.colorTable());
        pickRows(size_t(depth / 8));
        if (picked.isNull())
            return {};
    } else {
        picked = RasterMemory::allocate(w, h, QImage::Format_ARGB32);
        if (picked.isNull())
            return {};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picked.setPixel(x, y, image.pixel(at(x, image.width()), at(y, image.height())));
    }
    if (picked.format() != format)
        picked = picked.convertToFormat(format);
    if (picked.isNull())
        return {};
    return {picked, k};
}
