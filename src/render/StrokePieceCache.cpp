#include "render/StrokePieceCache.h"

#include "raster/RasterSnapshot.h"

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
    // Where the part lands in the image, and how far the mend's pixels lie from there; cut to
    // both images.
    const QPoint shift(whole(area.x() - mend.area.x()), whole(area.y() - mend.area.y()));
    const QRect to = QRect(whole(part.x() - area.x()), whole(part.y() - area.y()), whole(part.width()),
                           whole(part.height()))
                         .intersected(image.rect())
                         .intersected(mend.image.rect().translated(-shift));
    if (to.isEmpty())
        return true;
    const QRect from = to.translated(shift);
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
            inPlace = before[i].samePlace(now[i]);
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
    const double m = stroke.margin;
    const auto grown = [m](const QRectF &r) { return r.adjusted(-m, -m, m, m); };
    // A piece owns its interior only inside the limit (snapped to the level's grid).
    const QRectF owned = TiledLayerRenderer::aligned(stroke.limit, step, stroke.origin);

    // Each interior asked for takes a kept piece that holds it, if any.
    constexpr size_t none = std::numeric_limits<size_t>::max();
    std::vector<size_t> source(interiors.size(), none);
    std::vector<bool> asked(kept.size(), false);
    std::vector<bool> touched(kept.size(), false); // a change meets its area
    std::vector<QRectF> near;                     // the changes that meet asked pieces
    QRectF reach;                                 // the areas of the asked pieces they meet
    for (size_t i = 0; i < interiors.size(); ++i) {
        const QRectF wanted = interiors[i].intersected(owned);
        for (size_t k = 0; k < kept.size() && source[i] == none; ++k) {
            if (kept[k].interior.contains(wanted))
                source[i] = k;
        }
        const size_t k = source[i];
        if (k == none || asked[k])
            continue;
        asked[k] = true;
        for (const QRectF &c : changed) {
            if (grown(c).intersects(kept[k].area)) {
                touched[k] = true;
                near.push_back(c);
            }
        }
        if (touched[k])
            reach = reach.united(kept[k].area);
    }

    // What the changes alter around the asked pieces is rendered once, in cells merged where that
    // is cheaper, and shared by every piece it meets.
    std::vector<QRectF> jobs;
    if (!near.empty()) {
        const std::vector<QRectF> cells =
            TiledLayerRenderer::interiors(near, m, TiledLayerRenderer::liveCell, step, stroke.origin, reach);
        std::vector<QRectF> cut;
        for (const QRectF &cell : cells) {
            const QRectF part = cell.intersected(reach);
            if (part.width() > 0 && part.height() > 0)
                cut.push_back(part);
        }
        jobs = TiledLayerRenderer::fewestPixels(cut, stroke.level, m, stroke.origin, stroke.limit);
    }
    const size_t regionCount = jobs.size();
    // Interiors without a kept piece are made afresh, unless a region already holds them.
    std::vector<size_t> jobOf(interiors.size(), none);
    for (size_t i = 0; i < interiors.size(); ++i) {
        if (source[i] != none)
            continue;
        const QRectF wanted = interiors[i].intersected(owned);
        for (size_t j = 0; j < regionCount && jobOf[i] == none; ++j) {
            if (jobs[j].contains(wanted))
                jobOf[i] = j;
        }
        if (jobOf[i] == none) {
            jobOf[i] = jobs.size();
            jobs.push_back(interiors[i]);
        }
    }

    std::vector<std::optional<Piece>> made = TiledLayerRenderer::slotsSideBySide(jobs, make);

    // Mend the kept pieces a change meets: a region holding one whole takes its place, the others
    // get the regions' pixels copied in. One that cannot be mended is made afresh.
    std::vector<std::optional<size_t>> replacedBy(kept.size());
    std::vector<bool> failed(kept.size(), false);
    for (size_t k = 0; k < kept.size(); ++k) {
        if (!asked[k] || !touched[k])
            continue;
        for (size_t j = 0; j < regionCount && !replacedBy[k]; ++j) {
            if (made[j] && made[j]->interior.contains(kept[k].interior))
                replacedBy[k] = j;
        }
        if (replacedBy[k])
            continue;
        // Written in place when nothing else holds the pixels any more (a draw still using them
        // on another thread keeps its copy).
        QImage image = std::move(kept[k].image);
        for (size_t j = 0; j < regionCount && !failed[k]; ++j) {
            if (grown(jobs[j]).intersects(kept[k].area))
                failed[k] = !made[j] || !copyInto(image, kept[k].area, *made[j], step);
        }
        kept[k].image = std::move(image);
    }
    std::vector<QRectF> retries;
    std::vector<size_t> retryOf(interiors.size(), none);
    for (size_t i = 0; i < interiors.size(); ++i) {
        if (source[i] != none && failed[source[i]]) {
            retryOf[i] = retries.size();
            retries.push_back(interiors[i]);
        }
    }
    std::vector<std::optional<Piece>> retried = TiledLayerRenderer::slotsSideBySide(retries, make);

    // One piece may hold several interiors; it is drawn once.
    std::vector<Piece> result;
    result.reserve(interiors.size());
    std::vector<bool> takenKept(kept.size(), false);
    std::vector<bool> takenMade(jobs.size(), false);
    const auto takeMade = [&](size_t j) {
        if (made[j] && !takenMade[j]) {
            takenMade[j] = true;
            result.push_back(*made[j]);
        }
    };
    for (size_t i = 0; i < interiors.size(); ++i) {
        const size_t k = source[i];
        if (k == none) {
            takeMade(jobOf[i]);
        } else if (retryOf[i] != none) {
            if (retried[retryOf[i]])
                result.push_back(*retried[retryOf[i]]);
        } else if (replacedBy[k]) {
            takeMade(*replacedBy[k]);
        } else if (!takenKept[k]) {
            takenKept[k] = true;
            result.push_back(kept[k]);
        }
    }

    // Kept for the next draw: what this draw used, then untouched pieces it did not need (a view
    // moving back), unless a piece used now already holds them.
    entry.pieces = result;
    long long pixels = 0;
    for (const Piece &piece : result)
        pixels += pixelsOf(piece);
    for (size_t k = 0; k < kept.size(); ++k) {
        if (asked[k] || pixels + pixelsOf(kept[k]) > budget / 2)
            continue;
        const bool stale =
            std::any_of(changed.begin(), changed.end(), [&](const QRectF &c) { return grown(c).intersects(kept[k].area); });
        if (stale)
            continue;
        const bool covered = std::any_of(result.begin(), result.end(), [&](const Piece &piece) {
            return piece.interior.contains(kept[k].interior);
        });
        if (!covered) {
            pixels += pixelsOf(kept[k]);
            entry.pieces.push_back(std::move(kept[k]));
        }
    }
    evict(size_t(&entry - entries.data()));
    return result;
}

void StrokePieceCache::evict(size_t keep)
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
        size_t oldest = entries.size();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i != keep && (oldest == entries.size() || entries[i].used < entries[oldest].used))
                oldest = i;
        }
        if (oldest == entries.size())
            return;
        total -= pixelsOfEntry(entries[oldest]);
        entries.erase(entries.begin() + qsizetype(oldest));
        // The entries after it moved down by one.
        if (oldest < keep)
            --keep;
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
