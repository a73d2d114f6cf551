#pragma once

#include "render/ReducedImage.h"

#include <QImage>

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// Successively halved copies ("levels") of the rasters drawn far below their size. Level k is the
// raster reduced k times by 2 with a 12-tap Lanczos-3 filter; a drawing scale maps to level 0 to 6.
// A caller drawing at a scale asks for the smallest power-of-two reduction still at least as large
// as the scale and lets the painter do the rest.
//
// Entries are keyed by QImage::cacheKey of the full-size raster and bounded by a pixel budget that
// counts only the levels; the least recently used raster goes first. The mutex is held only for
// lookup, store and eviction, never while halving, so any thread may call in.
class DownsampleCache
{
public:
    struct Entry
    {
        QImage source;              // the full-size raster, held by the entry
        std::vector<QImage> levels; // levels[k - 1] is level k
        long long used = 0;         // clock value at its last lookup or store

        // Sum of width x height over the levels.
        long long pixels() const;
    };

    static constexpr long long sharedBudget = 200'000'000;
    static constexpr int maxLevel = 6;

    // The process-wide cache, budget 200,000,000 pixels, made on first use.
    static DownsampleCache &shared();

    explicit DownsampleCache(long long budget);

    // 0 for scales that are not finite, <= 0 or >= 0.5; otherwise min(6, floor(log2(1 / scale))).
    static int level(double scale);

    // The raster at the wanted level, or at the deepest level reached when the raster became
    // 1 x 1 or memory ran out (possibly the raster itself, level 0). Never fails.
    ReducedImage imageAtLevel(const QImage &image, int level);
    // The image of imageAtLevel(image, level(scale)).
    QImage imageDrawnAt(const QImage &image, double scale);

    // One 2:1 reduction to ceil(w/2) x ceil(h/2): grey 8-bit stays grey (edges repeated), any
    // other format becomes premultiplied RGBA (transparent beyond the edges). Empty when memory
    // runs out. With parallel set, bands run on the global pool.
    static std::optional<QImage> halve(const QImage &image, bool parallel);

    // Number of cached rasters and pixels held by their levels.
    size_t entryCount() const;
    long long cachedPixels() const;
    bool contains(qint64 cacheKey) const;
    // Drops every entry (benchmarks measuring a first paint).
    void clear();

private:
    // Drops least recently used entries other than `keep` until the levels fit the budget.
    // Called with the mutex held.
    void evict(long long keep);

    long long budget;
    std::unordered_map<long long, Entry> entries;
    long long clock = 0;
    mutable std::mutex mutex;
};
