#pragma once

#include "document/LayerTransform.h"

#include <QImage>
#include <QtGlobal>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// Masks re-placed into their layers' frames, kept because the canvas redraws them on every
// repaint. An entry is found by the mask raster's QImage::cacheKey, both placements (sampling
// included) and the result size; a changed raster or placement is a new key, so entries are
// never invalidated, only evicted: at most 8 entries and 64,000,000 pixels, least recently used
// first. A result larger than 64,000,000 pixels is returned but never kept.
//
// Thread-safe: the mutex is held for the lookup and for the insertion, never while a result is
// made, so one slow re-placement does not block other lookups. Two threads that miss on one key
// both make and store it; the duplicate ages out.
class MaskPlacementCache
{
public:
    struct Entry
    {
        QImage source; // held so that its cache key stays unique while the entry lives
        LayerTransform maskPlacement;
        LayerTransform layerPlacement;
        int width = 0;
        int height = 0;
        QImage image;        // the re-placed mask, grey, width x height
        quint64 lastUse = 0; // the clock at the last hit or at insertion
    };

    static constexpr size_t maxEntries = 8;
    static constexpr long long maxPixels = 64'000'000;

    // The process-wide cache shared by every render path.
    static MaskPlacementCache &shared();

    MaskPlacementCache() = default;
    MaskPlacementCache(const MaskPlacementCache &) = delete;
    MaskPlacementCache &operator=(const MaskPlacementCache &) = delete;

    // The cached result for the key, or what make returns (stored when it is not none and
    // width x height is at most maxPixels). make runs on the calling thread without the lock.
    std::optional<QImage> image(const QImage &source, const LayerTransform &maskPlacement,
                                const LayerTransform &layerPlacement, int width, int height,
                                const std::function<std::optional<QImage>()> &make);

    size_t entryCount() const;
    // Sum of width x height over the entries.
    long long cachedPixels() const;

private:
    // Called with the mutex held.
    long long pixelsLocked() const;

    std::vector<Entry> entries; // insertion order
    quint64 clock = 0;
    mutable std::mutex mutex;
};
