#include "render/TiledPieceCache.h"

#include "render/RasterSnapshot.h"

#include <QPainter>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Committed tiles are gathered per cell of this many pixels.
constexpr double kCommittedCell = 1024;

} // namespace

size_t TiledPieceCache::KeyHash::operator()(const Key &key) const
{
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
    const Key key{snapshot.get(), level};
    {
        const std::lock_guard lock(mutex);
        ++clock;
        const auto found = entries.find(key);
        if (found != entries.end()) {
            // A live weak pointer at this address is this very snapshot: the address cannot be
            // reused while the snapshot lives.
            if (found->second.snapshot.lock() == snapshot) {
                found->second.used = clock;
                return found->second.pieces;
            }
            entries.erase(found);
        }
    }

    const RasterSnapshot &raster = *snapshot;
    const QPointF origin = raster.anchor;
    const QRectF limit(0, 0, raster.width, raster.height);
    std::vector<QRectF> changed;
    changed.reserve(raster.patches.size());
    for (const BrushPatch &patch : raster.patches)
        changed.push_back(patch.rect);
    const std::vector<QRectF> interiors = TiledLayerRenderer::interiors(
        changed, TiledLayerRenderer::support(level), kCommittedCell, std::ldexp(1.0, level), origin, std::nullopt);
    const TiledLayerRenderer::Paint paint = [&raster](QPainter &painter, const QRectF &) {
        raster.draw(QRectF(0, 0, raster.width, raster.height), painter);
    };
    std::vector<Piece> built = TiledLayerRenderer::sideBySide(interiors, [&](const QRectF &interior) {
        return TiledLayerRenderer::piece(interior, level, origin, limit, raster.grey, paint);
    });
    long long pixels = 0;
    for (const Piece &piece : built)
        pixels += (long long)piece.image.width() * piece.image.height();

    const std::lock_guard lock(mutex);
    Entry &entry = entries[key];
    entry.snapshot = snapshot;
    entry.pieces = std::move(built);
    entry.used = clock;
    entry.pixels = pixels;
    evict(key);
    return entries.at(key).pieces;
}

void TiledPieceCache::evict(const Key &keep)
{
    long long total = 0;
    for (auto it = entries.begin(); it != entries.end();) {
        if (!(it->first == keep) && it->second.snapshot.expired()) {
            it = entries.erase(it);
            continue;
        }
        total += it->second.pixels;
        ++it;
    }
    while (total > budget) {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->first == keep)
                continue;
            if (oldest == entries.end() || it->second.used < oldest->second.used)
                oldest = it;
        }
        if (oldest == entries.end())
            return;
        total -= oldest->second.pixels;
        entries.erase(oldest);
    }
}

size_t TiledPieceCache::entryCount() const
{
    const std::lock_guard lock(mutex);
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
    return found != entries.end() && !found->second.snapshot.expired();
}
