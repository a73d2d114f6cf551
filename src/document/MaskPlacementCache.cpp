/*
 * Looks a result up under the lock, makes it unlocked on a miss, then locks again to store it and
 * evict. The clock advances once per lookup, and both hits and insertions stamp an entry with it.
 */
#include "document/MaskPlacementCache.h"

#include <algorithm>

MaskPlacementCache &MaskPlacementCache::shared()
{
    static MaskPlacementCache cache;
    return cache;
}

std::optional<QImage> MaskPlacementCache::image(const QImage &source,
                                                const LayerTransform &maskPlacement,
                                                const LayerTransform &layerPlacement, int width,
                                                int height,
                                                const std::function<std::optional<QImage>()> &make)
{
    const qint64 key = source.cacheKey();
    {
        const std::lock_guard lock(mutex);
        ++clock;
        for (Entry &entry : entries) {
            if (entry.source.cacheKey() == key && entry.maskPlacement == maskPlacement
                && entry.layerPlacement == layerPlacement && entry.width == width
                && entry.height == height) {
                entry.lastUse = clock;
                return entry.image;
            }
        }
    }

    std::optional<QImage> made = make();
    if (!made)
        return std::nullopt;

    // Widened before multiplying, as 50,000 x 50,000 would overflow an int.
    const long long pixels = static_cast<long long>(width) * height;
    if (pixels > maxPixels || width <= 0 || height <= 0)
        return made;

    const std::lock_guard lock(mutex);
    // The clock is read again under the lock, as other lookups may have advanced it during make.
    entries.push_back(Entry{source, maskPlacement, layerPlacement, width, height, *made, clock});
    // The new entry is last in the list, has the highest stamp and fits the limit alone, so older
    // ones go first: 40 million pixels plus a new 30 million drops the 40.
    while (!entries.empty() && (entries.size() > maxEntries || pixelsLocked() > maxPixels)) {
        // The first entry among those least recently used goes.
        const auto oldest = std::min_element(
            entries.begin(), entries.end(),
            [](const Entry &a, const Entry &b) { return a.lastUse < b.lastUse; });
        entries.erase(oldest);
    }
    return made;
}

size_t MaskPlacementCache::entryCount() const
{
    const std::lock_guard lock(mutex);
    return entries.size();
}

long long MaskPlacementCache::cachedPixels() const
{
    const std::lock_guard lock(mutex);
    return pixelsLocked();
}

// Takes no lock itself, because the mutex is not recursive and both callers already hold it.
long long MaskPlacementCache::pixelsLocked() const
{
    long long sum = 0;
    for (const Entry &entry : entries)
        sum += static_cast<long long>(entry.width) * entry.height;
    return sum;
}
