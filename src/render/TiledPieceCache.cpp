/*
 * Serves rendered pieces for a snapshot and level from a map, and builds them on a miss. pieces()
 * looks the key up under the mutex, picks a donor if nothing usable is stored, unlocks while
 * build() takes over matching donor pieces and renders the others, then locks again to store and
 * evict. The donor carries a strong snapshot reference and its own copy of the pieces, so an
 * eviction on another thread cannot take them away during the build.
 */
#include "render/TiledPieceCache.h"

#include "raster/RasterSnapshot.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Committed tiles are gathered per cell of this many pixels.
constexpr double kCommittedCell = 1024;

} // namespace

size_t TiledPieceCache::KeyHash::operator()(const Key &key) const
{
    // Equal keys must hash alike, so only the two compared fields go in. Different keys may
    // collide; the map's comparison then tells them apart.
    return size_t(reinterpret_cast<std::uintptr_t>(key.snapshot)) ^ size_t(key.level * 2);
}

TiledPieceCache &TiledPieceCache::shared()
{
    static TiledPieceCache cache(sharedBudget);
    return cache;
}

TiledPieceCache::TiledPieceCache(long long budgetPixels)
    : budget(budgetPixels)
{
}

std::vector<TiledPieceCache::Piece> TiledPieceCache::pieces(const std::shared_ptr<const RasterSnapshot> &snapshot,
                                                            int level)
{
    if (!snapshot)
        return {};
    // The key holds a bare address. The caller's shared pointer keeps the snapshot alive for the
    // whole call, so the key stays valid across the unlocked build.
    const Key key{snapshot.get(), level};
    Donor donor;
    {
        const std::lock_guard lock(mutex);
        // Hits and misses both advance the clock, which orders the entries by last request for
        // donorFor() and evict().
        ++clock;
        const auto found = entries.find(key);
        if (found != entries.end()) {
            // A live weak pointer at this address is this very snapshot: the address cannot be
            // reused while the snapshot lives.
            if (found->second.snapshot.lock() == snapshot) {
                found->second.used = clock;
                return found->second.pieces;
            }
            // The stored weak pointer has expired, so these pieces belong to a snapshot that is
            // gone, whatever now lives at its address.
            entries.erase(found);
        }
        donor = donorFor(*snapshot, level);
    }

    std::vector<Piece> built = build(snapshot, level, donor);
    long long pixels = 0;
    // One factor is widened before multiplying: 50,000 x 50,000 is 2.5 billion, more than a 32-bit
    // int holds.
    for (const Piece &piece : built)
        pixels += (long long)piece.image.width() * piece.image.height();

    const std::lock_guard lock(mutex);
    // Another thread may have stored this key during the build; its entry is then overwritten
    // field by field.
    Entry &entry = entries[key];
    entry.snapshot = snapshot;
    entry.pieces = std::move(built);
    // The clock is read afresh, as other requests may have advanced it during the build. The new
    // set therefore ranks as recent as the latest request.
    entry.used = clock;
    entry.pixels = pixels;
    // evict() spares this key, so the lookup that follows always finds it.
    evict(key);
    return entries.at(key).pieces;
}

TiledPieceCache::Donor TiledPieceCache::donorFor(const RasterSnapshot &snapshot, int level) const
{
    Donor best;
    // Stored entries have a clock value of at least 1, so the first one that qualifies beats this
    // start value.
    long long bestUsed = -1;
    for (const auto &[key, entry] : entries) {
        if (key.level != level || key.snapshot == &snapshot || entry.used <= bestUsed)
            continue;
        std::shared_ptr<const RasterSnapshot> earlier = entry.snapshot.lock();
        if (!earlier || earlier->grey != snapshot.grey || earlier->fill != snapshot.fill
            || earlier->base.cacheKey() != snapshot.base.cacheKey())
            continue;
        // The content moves with the anchor; the base must have moved with it.
        const QPointF shift = snapshot.anchor - earlier->anchor;
        // For example, if the anchor went from (0, 0) to (100, 0), bounds that began at x = 20
        // must now begin at x = 120 with the same size.
        if (earlier->bounds.translated(shift) != snapshot.bounds)
            continue;
        best = Donor{std::move(earlier), entry.pieces};
        bestUsed = entry.used;
    }
    return best;
}

std::vector<TiledPieceCache::Piece> TiledPieceCache::build(const std::shared_ptr<const RasterSnapshot> &snapshot,
                                                           int level, const Donor &donor)
{
    const RasterSnapshot &raster = *snapshot;
    const QPointF origin = raster.anchor;
    const QRectF limit(0, 0, raster.width, raster.height);
    std::vector<QRectF> changed;
    changed.reserve(raster.patches.size());
    for (const BrushPatch &patch : raster.patches)
        changed.push_back(patch.rect);
    // The grid is laid from the anchor, so cells keep their place relative to the content when the
    // anchor moves, which lets donor pieces match. The step is two to the power of the level, 8 at
    // level 3.
    const std::vector<QRectF> interiors = TiledLayerRenderer::interiors(
        changed, TiledLayerRenderer::support(level), kCommittedCell, std::ldexp(1.0, level), origin, std::nullopt);

    // A piece of the earlier snapshot whose area shows the same content here is taken over: same
    // area and interior relative to the anchor, the same raster edges, the same tiles (the same
    // images at the same places) over the same base.
    std::vector<std::optional<Piece>> slots(interiors.size());
    // Indices into `slots` that the donor could not fill, in ascending order.
    std::vector<size_t> missing;
    if (donor.snapshot) {
        const RasterSnapshot &earlier = *donor.snapshot;
        const QPointF shift = origin - earlier.anchor;
        const QRectF earlierLimit = QRectF(0, 0, earlier.width, earlier.height).translated(shift);
        const auto tilesUnder = [](const RasterSnapshot &from, const QRectF &area, QPointF by) {
            std::vector<std::pair<QRectF, qint64>> tiles;
            for (const BrushPatch &patch : from.patches) {
                // Both snapshots' tiles are compared in this snapshot's coordinates, so the
                // earlier ones are shifted first. The list keeps patch order, so the same tiles in
                // another order count as a difference.
                const QRectF at = patch.rect.translated(by);
                if (at.intersects(area))
                    tiles.emplace_back(at, patch.image.cacheKey());
            }
            return tiles;
        };
        for (size_t i = 0; i < interiors.size(); ++i) {
            const QRectF area = TiledLayerRenderer::pieceArea(interiors[i], level, origin, limit);
            const QRectF owned = interiors[i].intersected(area);
            for (const Piece &old : donor.pieces) {
                const Piece moved = old.offsetBy(shift);
                if (moved.area != area || moved.interior != owned)
                    continue;
                // With no shift and a width grown from 1000 to 2000, an area spanning x 900 to
                // 1100 met the raster up to 1000 before and up to 1100 now, so it is rendered
                // again. An area ending at 500 passes.
                if (limit.intersected(area) != earlierLimit.intersected(area))
                    break;
                if (tilesUnder(raster, area, QPointF(0, 0)) != tilesUnder(earlier, area, shift))
                    break;
                slots[i] = moved;
                break;
            }
            if (!slots[i])
                missing.push_back(i);
        }
    } else {
        missing.resize(interiors.size());
        for (size_t i = 0; i < missing.size(); ++i)
            missing[i] = i;
    }

    std::vector<QRectF> toBuild;
    toBuild.reserve(missing.size());
    for (const size_t i : missing)
        toBuild.push_back(interiors[i]);
    const TiledLayerRenderer::Paint paint = [&raster, &limit](QPainter &painter, const QRectF &area) {
        TiledLayerRenderer::paintRaster(raster, limit, painter);
        if (raster.grey)
            TiledLayerRenderer::repeatEdges(painter, area, limit);
    };
    std::vector<std::optional<Piece>> made = TiledLayerRenderer::slotsSideBySide(toBuild, [&](const QRectF &interior) {
        return TiledLayerRenderer::piece(interior, level, origin, limit, raster.grey, paint);
    });
    // Results come back in the order of `missing`: with missing = {1, 4}, made[0] goes to slot 1
    // and made[1] to slot 4.
    for (size_t j = 0; j < missing.size(); ++j)
        slots[missing[j]] = std::move(made[j]);
    return TiledLayerRenderer::filled(std::move(slots));
}

void TiledPieceCache::evict(const Key &keep)
{
    long long total = 0;
    for (auto it = entries.begin(); it != entries.end();) {
        // Entries of vanished snapshots go even when the budget is not exceeded, and their pixels
        // are left out of the total.
        if (!(it->first == keep) && it->second.snapshot.expired()) {
            it = entries.erase(it);
            continue;
        }
        total += it->second.pixels;
        ++it;
    }
    // With a budget of 150 million and a total of 170 million, dropping an oldest entry of 30
    // million leaves 140 million and ends the loop.
    while (total > budget) {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->first == keep)
                continue;
            if (oldest == entries.end() || it->second.used < oldest->second.used)
                oldest = it;
        }
        // Only the kept entry is left. It stays even if it exceeds the budget by itself.
        if (oldest == entries.end())
            return;
        total -= oldest->second.pixels;
        entries.erase(oldest);
    }
}

size_t TiledPieceCache::entryCount() const
{
    const std::lock_guard lock(mutex);
    // Entries whose snapshot has gone still count until a lookup or an eviction removes them.
    return entries.size();
}

long long TiledPieceCache::cachedPixels() const
{
    const std::lock_guard lock(mutex);
    long long total = 0;
    for (const auto &[key, entry] : entries)
        total += entry.pixels;
    return total;
}

bool TiledPieceCache::contains(const RasterSnapshot *snapshot, int level) const
{
    const std::lock_guard lock(mutex);
    const auto found = entries.find(Key{snapshot, level});
    // The address is only compared, never followed, so it may belong to a destroyed snapshot. The
    // query does not count as a use.
    return found != entries.end() && !found->second.snapshot.expired();
}
