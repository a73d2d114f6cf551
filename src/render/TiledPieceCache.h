#pragma once

#include "render/TiledLayerRenderer.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class RasterSnapshot;

// The pieces that re-render the committed tiles of each snapshot, per downsample level, kept
// process-wide and bounded by a budget of piece pixels; the least recently requested set goes
// first, never the one just built. Committed tiles are cut by 1024-pixel cells, so many small
// tiles give a few large pieces.
//
// An entry holds its snapshot weakly: the cache never keeps a snapshot (with its base, the tiles
// later strokes replaced and any flattened image) alive. An entry whose snapshot has gone is a
// miss and is removed; the snapshot's address may then be reused safely.
//
// Any thread. The mutex is held only for lookup, store and eviction; pieces are built unlocked,
// so two threads that miss the same key both build it and the later store wins.
class TiledPieceCache
{
public:
    using Piece = TiledLayerRenderer::Piece;

    struct Key
    {
        const RasterSnapshot *snapshot = nullptr; // compared by address
        int level = 0;
        friend bool operator==(const Key &, const Key &) = default;
    };
    struct KeyHash
    {
        size_t operator()(const Key &key) const;
    };
    struct Entry
    {
        std::weak_ptr<const RasterSnapshot> snapshot;
        std::vector<Piece> pieces;
        long long used = 0;   // clock value of the last store or hit
        long long pixels = 0; // sum of width x height over the piece images
    };

    static constexpr long long sharedBudget = 150'000'000;

    // The process-wide cache with a budget of 150,000,000 pixels.
    static TiledPieceCache &shared();

    explicit TiledPieceCache(long long budget);

    // The pieces of the snapshot's committed tiles at the level, built on first demand. A null
    // snapshot has none.
    std::vector<Piece> pieces(const std::shared_ptr<const RasterSnapshot> &snapshot, int level);

    size_t entryCount() const;
    long long cachedPixels() const;
    bool contains(const RasterSnapshot *snapshot, int level) const;

private:
    // An earlier snapshot of the same raster whose pieces may be carried over.
    struct Donor
    {
        std::shared_ptr<const RasterSnapshot> snapshot;
        std::vector<Piece> pieces;
    };
    // The most recently used live entry at the level over the same base, moved with the anchor.
    // Called with the mutex held.
    Donor donorFor(const RasterSnapshot &snapshot, int level) const;
    // The snapshot's pieces: those of the donor whose content is unchanged, the rest rendered.
    static std::vector<Piece> build(const std::shared_ptr<const RasterSnapshot> &snapshot, int level,
                                    const Donor &donor);
    // Drops entries whose snapshot has gone, then least recently used ones other than `keep`
    // until the pieces fit the budget. Called with the mutex held.
    void evict(const Key &keep);

    long long budget;
    std::unordered_map<Key, Entry, KeyHash> entries;
    long long clock = 0;
    mutable std::mutex mutex;
};
