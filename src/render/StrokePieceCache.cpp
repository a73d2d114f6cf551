#include "render/StrokePieceCache.h"

#include "render/RasterSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_set>

namespace {

using Piece = StrokePieceCache::Piece;

long long pixelsOf(const Piece &piece)
{
    return (long long)piece.image.width() * piece.image.height();
}

// Copies the part of `mend`'s interior inside `area` into `image`, which covers `area` at one
// pixel per `step` raster pixels. Both pieces lie on the same grid, so the copy is by whole
// pixels. False when the images do not match or the pixels cannot be written.
bool copyInto(QImage &image, const QRectF &area, const Piece &mend, double step)
{
    const QRectF part = mend.interior.intersected(area).intersected(mend.area);
    if (part.isEmpty())
        return true;
    if (image.format() != mend.image.format() || image.depth() % 8 != 0)
        return false;
    const auto whole = [step](double value) { return int(std::lround(value / step)); };
    QRect to(whole(part.x() - area.x()), whole(part.y() - area.y()), whole(part.width()), whole(part.height()));
    QRect from(whole(part.x() - mend.area.x()), whole(part.y() - mend.area.y()), to.width(), to.height());
    // Both cut to their images, each cut carried over to the other.
    const QRect toInside = to.intersected(image.rect());
    from = QRect(from.topLeft() + (toInside.topLeft() - to.topLeft()), toInside.size());
    const QRect fromInside = from.intersected(mend.image.rect());
    to = QRect(toInside.topLeft() + (fromInside.topLeft() - from.topLeft()), fromInside.size());
    from = fromInside;
    if (to.isEmpty())
        return true;
    uchar *const bits = image.bits();
    if (!bits)
        return false;
    const int bytes = image.depth() / 8;
    for (int row = 0; row < to.height(); ++row) {
        std::memcpy(bits + qsizetype(to.y() + row) * image.bytesPerLine() + qsizetype(to.x()) * bytes,
                    mend.image.constScanLine(from.y() + row) + qsizetype(from.x()) * bytes,
                    size_t(to.width()) * bytes);
    }
    return true;
}

} // namespace

bool StrokePieceCache::Stroke::sameAs(const Stroke &other) const
{
    return snapshotAddress == other.snapshotAddress && image == other.image && sourceRect == other.sourceRect
        && limit == other.limit && origin == other.origin && level == other.level && margin == other.margin
        && grey == other.grey;
}

StrokePieceCache &StrokePieceCache::shared()
{
    static StrokePieceCache cache(sharedBudget);
    return cache;
}

StrokePieceCache::StrokePieceCache(long long budgetPixels)
    : budget(budgetPixels)
{
}

std::optional<std::vector<QRectF>> StrokePieceCache::changes(const std::vector<Tile> &before,
                                                             const std::vector<Tile> &now)
{
    struct Hash
    {
        size_t operator()(const Tile &tile) const
        {
            const std::hash<double> h;
            size_t seed = std::hash<qint64>()(tile.key);
            for (const double value : {tile.rect.x(), tile.rect.y(), tile.rect.width(), tile.rect.height()})
                seed ^= h(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
            return seed;
        }
    };
    // Most draws see the same tiles in the same places, a few written since and a few added
    // at the end.
    if (now.size() >= before.size()) {
        std::vector<QRectF> changed;
        bool inPlace = true;
        for (size_t i = 0; i < before.size() && inPlace; ++i) {
            inPlace = Tile{before[i].rect, 0} == Tile{now[i].rect, 0};
            if (inPlace && before[i].key != now[i].key)
                changed.push_back(now[i].rect);
        }
        if (inPlace) {
            for (size_t i = before.size(); i < now.size(); ++i)
                changed.push_back(now[i].rect);
            return changed;
        }
    }
    const std::unordered_set<Tile, Hash> earlier(before.begin(), before.end());
    const std::unordered_set<Tile, Hash> later(now.begin(), now.end());
    std::vector<QRectF> changed;
    std::vector<const Tile *> keptBefore;
    std::vector<const Tile *> keptNow;
    for (const Tile &tile : before) {
        if (later.count(tile))
            keptBefore.push_back(&tile);
        else
            changed.push_back(tile.rect);
    }
    for (const Tile &tile : now) {
        if (earlier.count(tile))
            keptNow.push_back(&tile);
        else
            changed.push_back(tile.rect);
    }
    // Tiles drawn over one another in another order give other pixels without any tile changing.
    if (!std::equal(keptBefore.begin(), keptBefore.end(), keptNow.begin(), keptNow.end(),
                    [](const Tile *a, const Tile *b) { return *a == *b; }))
        return std::nullopt;
    return changed;
}

std::vector<Piece> StrokePieceCache::pieces(const Stroke &stroke, const std::vector<BrushPatch> &patches,
                                            const std::vector<QRectF> &interiors,
                                            const TiledLayerRenderer::Make &make)
{
    if (interiors.empty())
        return {};
    std::vector<Tile> tiles;
    tiles.reserve(patches.size());
    for (const BrushPatch &patch : patches)
        tiles.push_back(Tile{patch.rect, patch.image.cacheKey()});

    const std::lock_guard lock(mutex);
    ++clock;
    // Strokes over a snapshot that has gone can never be drawn again (and its address may be
    // reused).
    std::erase_if(entries, [](const Entry &entry) {
        return entry.stroke.snapshotAddress && entry.stroke.snapshot.expired();
    });
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&stroke](const Entry &entry) { return entry.stroke.sameAs(stroke); });
    std::vector<Piece> kept;
    std::vector<QRectF> changed;
    if (found != entries.end()) {
        if (std::optional<std::vector<QRectF>> diff = changes(found->tiles, tiles)) {
            kept = std::move(found->pieces);
            changed = std::move(*diff);
        }
        found->pieces.clear();
    } else {
        entries.push_back(Entry{stroke, {}, {}, 0});
        found = entries.end() - 1;
    }
    Entry &entry = *found;
    entry.stroke = stroke;
    entry.tiles = std::move(tiles);
    entry.used = clock;

    const double step = std::ldexp(1.0, stroke.level);
    // What becomes of each kept piece: untouched, mended from some of the jobs, or dropped.
    struct Fate
    {
        bool asked = false;   // an interior asked for lies inside it
        bool touched = false; // a change meets its area
        size_t firstJob = 0;
        size_t jobCount = 0;
        bool failed = false;  // made afresh instead: a change covers it, or mending failed
    };
    std::vector<Fate> fates(kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
        for (const QRectF &c : changed) {
            if (c.adjusted(-stroke.margin, -stroke.margin, stroke.margin, stroke.margin).intersects(kept[k].area)) {
                fates[k].touched = true;
                break;
            }
        }
    }

    constexpr size_t none = std::numeric_limits<size_t>::max();
    std::vector<size_t> source(interiors.size(), none); // the kept piece each interior takes
    std::vector<QRectF> jobs;
    // Settles a kept piece on the first interior that takes it: the parts a change meets become
    // jobs, or, when a change covers it whole, it is renewed (rendering it afresh costs no more
    // and copies nothing).
    const auto settle = [&](size_t k) {
        Fate &fate = fates[k];
        fate.asked = true;
        if (!fate.touched)
            return;
        std::vector<QRectF> near;
        for (const QRectF &c : changed) {
            if (c.adjusted(-stroke.margin, -stroke.margin, stroke.margin, stroke.margin).intersects(kept[k].area))
                near.push_back(c);
        }
        fate.firstJob = jobs.size();
        const std::vector<QRectF> cells = TiledLayerRenderer::interiors(
            near, stroke.margin, TiledLayerRenderer::liveCell, step, stroke.origin, kept[k].area);
        const std::vector<QRectF> parts =
            TiledLayerRenderer::fewestPixels(cells, stroke.level, stroke.margin, stroke.origin, stroke.limit);
        for (const QRectF &part : parts) {
            const QRectF inside = part.intersected(kept[k].area);
            if (inside.width() > 0 && inside.height() > 0)
                jobs.push_back(inside);
        }
        fate.jobCount = jobs.size() - fate.firstJob;
        const auto first = jobs.begin() + qsizetype(fate.firstJob);
        if (std::any_of(first, jobs.end(), [&](const QRectF &job) { return job.contains(kept[k].interior); })) {
            jobs.erase(first, jobs.end());
            fate.jobCount = 0;
            fate.failed = true;
        }
    };
    // A piece owns its interior only inside the limit (snapped to the level's grid).
    const QRectF owned = TiledLayerRenderer::aligned(stroke.limit, step, stroke.origin);
    std::vector<size_t> freshJob(interiors.size(), none);
    for (size_t i = 0; i < interiors.size(); ++i) {
        const QRectF wanted = interiors[i].intersected(owned);
        for (size_t k = 0; k < kept.size(); ++k) {
            if (kept[k].interior.contains(wanted)) {
                source[i] = k;
                break;
            }
        }
        if (source[i] != none && !fates[source[i]].asked)
            settle(source[i]);
        if (source[i] == none || fates[source[i]].failed) {
            source[i] = none;
            freshJob[i] = jobs.size();
            jobs.push_back(interiors[i]);
        }
    }

    std::vector<std::optional<Piece>> made = TiledLayerRenderer::slotsSideBySide(jobs, make);

    // Mend the kept pieces a change meets.
    for (size_t k = 0; k < kept.size(); ++k) {
        Fate &fate = fates[k];
        if (!fate.asked || !fate.touched || fate.failed)
            continue;
        // Written in place when nothing else holds the pixels any more (a draw still using them
        // on another thread keeps its copy).
        QImage image = std::move(kept[k].image);
        for (size_t j = fate.firstJob; j < fate.firstJob + fate.jobCount && !fate.failed; ++j)
            fate.failed = !made[j] || !copyInto(image, kept[k].area, *made[j], step);
        kept[k].image = std::move(image);
    }
    // Interiors whose kept piece could not be mended are made afresh.
    std::vector<QRectF> retries;
    std::vector<size_t> retryOf(interiors.size(), none);
    for (size_t i = 0; i < interiors.size(); ++i) {
        if (source[i] != none && fates[source[i]].failed) {
            retryOf[i] = retries.size();
            retries.push_back(interiors[i]);
        }
    }
    std::vector<std::optional<Piece>> retried = TiledLayerRenderer::slotsSideBySide(retries, make);

    std::vector<Piece> result;
    result.reserve(interiors.size());
    std::vector<bool> taken(kept.size(), false);
    for (size_t i = 0; i < interiors.size(); ++i) {
        if (freshJob[i] != none) {
            if (made[freshJob[i]])
                result.push_back(*made[freshJob[i]]);
        } else if (retryOf[i] != none) {
            if (retried[retryOf[i]])
                result.push_back(*retried[retryOf[i]]);
        } else if (!taken[source[i]]) {
            // One kept piece may hold several interiors; it is drawn once.
            taken[source[i]] = true;
            result.push_back(kept[source[i]]);
        }
    }

    // Kept for the next draw: what this draw used, then untouched pieces it did not need (a view
    // moving back), unless a piece used now already holds them.
    entry.pieces = result;
    long long pixels = 0;
    for (const Piece &piece : result)
        pixels += pixelsOf(piece);
    for (size_t k = 0; k < kept.size(); ++k) {
        if (fates[k].asked || fates[k].touched || pixels + pixelsOf(kept[k]) > budget / 2)
            continue;
        const bool covered = std::any_of(result.begin(), result.end(), [&](const Piece &piece) {
            return piece.interior.contains(kept[k].interior);
        });
        if (!covered) {
            pixels += pixelsOf(kept[k]);
            entry.pieces.push_back(std::move(kept[k]));
        }
    }
    evict(&entry);
    return result;
}

void StrokePieceCache::evict(const Entry *keep)
{
    const auto pixelsOfEntry = [](const Entry &entry) {
        long long total = 0;
        for (const Piece &piece : entry.pieces)
            total += pixelsOf(piece);
        return total;
    };
    long long total = 0;
    for (const Entry &entry : entries)
        total += pixelsOfEntry(entry);
    while (entries.size() > 1 && (total > budget || int(entries.size()) > maxStrokes)) {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (&*it != keep && (oldest == entries.end() || it->used < oldest->used))
                oldest = it;
        }
        if (oldest == entries.end())
            return;
        total -= pixelsOfEntry(*oldest);
        entries.erase(oldest);
    }
}

void StrokePieceCache::clear()
{
    const std::lock_guard lock(mutex);
    entries.clear();
}

size_t StrokePieceCache::strokeCount() const
{
    const std::lock_guard lock(mutex);
    return entries.size();
}

long long StrokePieceCache::cachedPixels() const
{
    const std::lock_guard lock(mutex);
    long long total = 0;
    for (const Entry &entry : entries)
        for (const Piece &piece : entry.pieces)
            total += pixelsOf(piece);
    return total;
}
