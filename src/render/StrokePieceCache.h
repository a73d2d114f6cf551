#pragma once

#include "render/TiledLayerRenderer.h"
#include "raster/BrushPatch.h"

#include <QPointF>
#include <QRectF>

#include <memory>
#include <mutex>
#include <vector>

class RasterSnapshot;

// The pieces of strokes in progress, kept from one draw to the next so that a dab costs what it
// changed, not every live tile in view. A stroke's tiles are told apart by their rectangles and
// image cache keys (writing a tile's pixels through QImage gives it a new key): a kept piece
// whose area no changed tile meets is drawn again as it is; one that a change meets has only the
// changed part rendered afresh and copied into its pixels. Pieces agree pixel for pixel wherever
// their interiors meet, so reused, mended and fresh pieces give what rendering all of them would.
//
// A few strokes are kept at once (a view and a navigator drawing one stroke at two levels), each
// with the tiles as last seen and its pieces, bounded by a budget of piece pixels; the least
// recently drawn stroke goes first. The existing pixels are held weakly (a snapshot) or by cache
// key (an image): the cache never keeps a layer's pixels alive.
//
// Any thread; a call holds the cache's mutex while it builds (the pieces themselves are rendered
// on the global pool).
class StrokePieceCache
{
public:
    using Piece = TiledLayerRenderer::Piece;

    // What a stroke's pieces are made of and how they are laid out; pieces are kept only for the
    // same stroke.
    struct Stroke
    {
        std::weak_ptr<const RasterSnapshot> snapshot; // the existing pixels, when a snapshot
        const RasterSnapshot *snapshotAddress = nullptr;
        qint64 image = 0;  // cache key of the existing image (or mask) otherwise
        QRectF sourceRect; // where the existing pixels lie in the stroke's grid
        QRectF limit;      // the pieces' limit
        QPointF origin;    // the pieces' grid origin
        int level = 0;
        double margin = 0;
        bool grey = false;

        bool sameAs(const Stroke &other) const;
    };

    // 64 MB of colour pieces: a 4K view covered by a stroke, with room for a second view.
    static constexpr long long sharedBudget = 16'000'000;
    static constexpr int maxStrokes = 4;

    static StrokePieceCache &shared();

    explicit StrokePieceCache(long long budget);

    // Pieces for the interiors (the live set of one draw), in order: kept ones whose interior
    // contains the one asked for, mended where tiles changed since the stroke's last draw, and
    // new ones from make. make(interior) renders the piece of an interior at the stroke's level
    // and margin; an interior whose piece cannot be made is left out.
    std::vector<Piece> pieces(const Stroke &stroke, const std::vector<BrushPatch> &patches,
                              const std::vector<QRectF> &interiors, const TiledLayerRenderer::Make &make);

    void clear();
    size_t strokeCount() const;
    long long cachedPixels() const;

private:
    struct Tile
    {
        QRectF rect;
        qint64 key = 0;
        // Exactly the same place (QRectF's own comparison is fuzzy).
        bool samePlace(const Tile &other) const
        {
            return rect.x() == other.rect.x() && rect.y() == other.rect.y() && rect.width() == other.rect.width()
                && rect.height() == other.rect.height();
        }
        // The same place and pixels.
        friend bool operator==(const Tile &a, const Tile &b) { return a.key == b.key && a.samePlace(b); }
    };
    struct Entry
    {
        Stroke stroke;
        std::vector<Tile> tiles;
        std::vector<Piece> pieces;
        long long used = 0;
    };

    // The rectangles where the tiles differ from those last seen; none when the entry must start
    // over (tiles kept in both lists came in another order).
    static std::optional<std::vector<QRectF>> changes(const std::vector<Tile> &before, const std::vector<Tile> &now);
    // Drops whole strokes, least recently drawn first (never the entry at index `keep`), until
    // the pieces fit.
    void evict(size_t keep);

    long long budget;
    std::vector<Entry> entries;
    long long clock = 0;
    mutable std::mutex mutex;
};
