#pragma once

#include "render/ReducedImage.h"

#include <QImage>

#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Successively halved copies ("levels") of the rasters drawn far below their size. Level k is the
// raster reduced k times by 2 with a 12-tap Lanczos-3 filter; a drawing scale maps to level 0 to 6.
// A caller drawing at a scale asks for the smallest power-of-two reduction still at least as large
// as the scale and lets the painter do the rest.
//
// Entries are keyed by QImage::cacheKey of the full-size raster and bounded by a pixel budget that
// counts only the levels; the least recently used raster goes first. An entry holds its raster, so
// an entry whose raster nothing else holds any more (a layer's old pixels, dropped by the document
// and its history) is removed as stores go on: its levels can never be asked for again, and the
// cache must not keep full-size rasters alive. The mutex is held only for lookup, store and
// eviction, never while halving, so any thread may call in.
class DownsampleCache
{
public:
    struct Entry
    {
        QImage source;              // the full-size raster, held by the entry
        std::vector<QImage> levels; // levels[k - 1] is level k
        long long pixelCount = 0;   // pixels() when stored
        std::list<long long>::iterator place; // the entry's key in the use order

        // Sum of width x height over the levels.
        long long pixels() const;
    };

    static constexpr long long sharedBudget = 200'000'000;
    static constexpr int maxLevel = 6;
    // The most pixels a placeholder level holds (see Deferral).
    static constexpr long long placeholderPixels = 1 << 20;

    // A level asked for while a Deferral is open on the thread and not made there.
    struct Request
    {
        QImage image; // the full-size raster
        int level = 0; // the level wanted
    };

    // While one is open on a thread, imageAtLevel on that thread halves inline only up to
    // `inlinePixels` source pixels in all (a paint of a zoomed-out canvas stays quick). A level
    // that would cost more is not made there: the call returns the deepest level already cached
    // or, with none, a quick placeholder (the raster's pixels sampled one per 2^k × 2^k block, at
    // most placeholderPixels, possibly deeper than wanted; its level is reported as usual, so
    // callers place it the same way), and the level is noted as a Request for build() to make off
    // the thread. A raster already being built, or whose build fell short for lack of memory, is
    // not noted again. Deferrals nest; the innermost one counts. Not copyable; one thread.
    class Deferral
    {
    public:
        Deferral(DownsampleCache &cache, long long inlinePixels);
        ~Deferral();
        Deferral(const Deferral &) = delete;
        Deferral &operator=(const Deferral &) = delete;

        // The levels noted so far, handed over once; the caller passes them to build(), and
        // must end them with finishBuilds() on every path when it does not.
        std::vector<Request> takeRequests();

    private:
        friend class DownsampleCache;
        DownsampleCache &cache;
        long long inlineLeft;
        std::vector<Request> requests;
        Deferral *outer;
    };

    // How many times imageAtLevel has returned, on this thread, something other than the level
    // asked for because a Deferral held it back (a placeholder or a shallower level); what was
    // drawn from those is replaced once the real levels are made.
    static long long standInsServed();

    // Makes the requested levels (any thread; meant for the global pool) and ends their builds,
    // also when halving throws. Returns how many were made in full.
    int build(const std::vector<Request> &requests);
    // Ends builds noted by a Deferral that will not run, so later paints note them again.
    void finishBuilds(const std::vector<Request> &requests);
    // The placeholder of `image` at `level` or deeper: one pixel per block, at most
    // placeholderPixels; grey stays grey, anything else becomes premultiplied RGBA. Empty when
    // memory runs out.
    static ReducedImage sampled(const QImage &image, int level);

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
    // Drops least recently used entries other than `keep` until the levels fit the budget: the
    // running total and the use order make it cost one step per entry dropped, not one per entry
    // held (a frame of 10,000 layers looks up 10,000 rasters). Called with the mutex held.
    void evict(long long keep);
    // Removes the entries other than `keep` whose raster only the entry holds, once enough has been
    // stored since the last look that looking costs a few steps per store: after every store
    // while there are few entries, at the latest after 64 MiB of rasters stored. Called with the
    // mutex held.
    void dropOrphans(long long keep);
    // Moves an entry to the recent end of the use order. Called with the mutex held.
    void touch(Entry &entry);
    // Stores or replaces the levels of `key`, keeping the running total. Called with the mutex held.
    void store(long long key, const QImage &image, std::vector<QImage> levels);
    // With a Deferral open on this thread, what imageAtLevel returns in place of halving `from`
    // (the cached levels of `image`) when that costs more than the deferral allows; none when it
    // may halve inline (the cost is then counted).
    std::optional<ReducedImage> deferred(const QImage &image, int wanted, const std::vector<QImage> &from);

    long long budget;
    std::unordered_map<long long, Entry> entries;
    std::list<long long> order; // keys, least recently used first
    long long total = 0;        // sum of pixelCount over the entries
    size_t storesSinceLook = 0;     // for dropOrphans
    qint64 bytesStoredSinceLook = 0;
    std::unordered_set<long long> building; // keys noted by a Deferral and not yet built
    std::unordered_set<long long> shortOf;  // keys whose build ran out of memory
    mutable std::mutex mutex;
};
