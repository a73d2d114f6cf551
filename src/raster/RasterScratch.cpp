#include "raster/RasterScratch.h"

#include "raster/ParallelBands.h"
#include "raster/RasterMemory.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Buffers are kept as plain RasterMemory images of this many RGBA pixels per row.
constexpr int kBackingWidth = 4096;
constexpr qint64 kBackingRowBytes = qint64(kBackingWidth) * 4;

struct Keep
{
    std::mutex mutex;
    std::vector<QImage> buffers; // oldest first
    qint64 bytes = 0;
};

// Never destroyed: rasters let go while the program exits (the downsample cache's levels, held
// by a static) still give their buffers back here.
Keep &keep()
{
    static Keep *const shared = new Keep;
    return *shared;
}

void giveBack(void *info)
{
    std::unique_ptr<QImage> buffer(static_cast<QImage *>(info));
    const qint64 size = buffer->sizeInBytes();
    if (size > RasterScratch::keepLimit)
        return;
    Keep &k = keep();
    const std::lock_guard lock(k.mutex);
    k.buffers.push_back(std::move(*buffer));
    k.bytes += size;
    while (k.bytes > RasterScratch::keepLimit) {
        k.bytes -= k.buffers.front().sizeInBytes();
        k.buffers.erase(k.buffers.begin());
    }
}

} // namespace

namespace {

QImage takeBuffer(int width, int height, QImage::Format format, bool cleared);

} // namespace

QImage RasterScratch::take(int width, int height, QImage::Format format)
{
    return takeBuffer(width, height, format, true);
}

QImage RasterScratch::takeUncleared(int width, int height, QImage::Format format)
{
    return takeBuffer(width, height, format, false);
}

namespace {

QImage takeBuffer(int width, int height, QImage::Format format, bool cleared)
{
    const qint64 bytes = RasterMemory::byteSize(width, height, format);
    if (bytes < RasterMemory::kHugePageThreshold || bytes > RasterScratch::keepLimit)
        return RasterMemory::allocate(width, height, format);

    // The smallest kept buffer that holds the surface without wasting more than half of itself;
    // a raster that may be kept for long (one written whole by its caller, such as a reduced
    // level) wastes at most a fifth.
    const double waste = cleared ? 2.0 : 1.25;
    QImage backing;
    {
        Keep &k = keep();
        const std::lock_guard lock(k.mutex);
        auto best = k.buffers.end();
        for (auto it = k.buffers.begin(); it != k.buffers.end(); ++it) {
            const qint64 size = it->sizeInBytes();
            if (size >= bytes && size <= waste * bytes && (best == k.buffers.end() || size < best->sizeInBytes()))
                best = it;
        }
        if (best != k.buffers.end()) {
            backing = std::move(*best);
            k.bytes -= backing.sizeInBytes();
            k.buffers.erase(best);
        }
    }
    uchar *data = nullptr;
    if (backing.isNull()) {
        const int rows = int((bytes + kBackingRowBytes - 1) / kBackingRowBytes);
        backing = RasterMemory::allocate(kBackingWidth, rows, QImage::Format_RGBA8888);
        if (backing.isNull())
            return {};
        data = backing.bits(); // fresh pages read as zero
    } else {
        data = backing.bits(); // the keep held the only reference: no detach
        if (cleared) {
            // In bands on the pool: a large surface is cleared at the speed of every core's stores.
            ParallelBands::forItems(bytes, 1, [data](qint64 first, qint64 length) {
                std::memset(data + first, 0, size_t(length));
            });
        }
    }
    const qsizetype bytesPerLine = qsizetype(RasterMemory::byteSize(width, 1, format));
    auto *owner = new QImage(std::move(backing));
    QImage image(data, width, height, bytesPerLine, format, giveBack, owner);
    if (image.isNull())
        giveBack(owner);
    return image;
}

} // namespace

qint64 RasterScratch::keptBytes()
{
    Keep &k = keep();
    const std::lock_guard lock(k.mutex);
    return k.bytes;
}

void RasterScratch::clear()
{
    Keep &k = keep();
    const std::lock_guard lock(k.mutex);
    k.buffers.clear();
    k.bytes = 0;
}
