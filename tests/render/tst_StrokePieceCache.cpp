/*
 * Checks a cache of rendered stroke pieces against rendering from scratch, using a small model of
 * a stroke whose tiles cover parts of a noise raster. The model turns its tiles and view into
 * interiors, hands them to the cache together with a render callback, and records each interior
 * the callback is asked for. One test makes random changes and compares pixels after each draw,
 * one counts on that record to show how little a dab renders again, and one covers lifetime and
 * eviction with blank pieces. The random sequences start from fixed seeds, so a failing round
 * comes back on the next run.
 */
#include "raster/RasterSnapshot.h"
#include "render/StrokePieceCache.h"
#include "render/TiledLayerRenderer.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

using namespace TestSupport;

namespace {

using Piece = TiledLayerRenderer::Piece;

// A stroke in progress over a noisy 400 x 300 raster: its tiles replace what lies under them, in
// order. Pieces are made the way the tiled renderer makes live pieces.
struct Stroke
{
    int level = 0;
    QPointF origin;
    QImage base = TestSupport::noiseImage(400, 300, 1);
    QRectF limit{0, 0, 400, 300};
    std::vector<BrushPatch> tiles;
    QRectF visible{0, 0, 400, 300};
    std::vector<QRectF> made; // the interiors make was asked for

    // Raster units covered by one pixel of the level: 1 at level 0, 4 at level 2.
    double step() const { return std::ldexp(1.0, level); }
    double margin() const { return TiledLayerRenderer::liveMargin(level); }

    // Names the stroke by its base image and geometry only. The tiles are left out and reach the
    // cache separately, so a dab keeps the same key and the cache has to notice the change from
    // the tiles themselves.
    StrokePieceCache::Stroke key() const
    {
        StrokePieceCache::Stroke stroke;
        stroke.image = base.cacheKey();
        stroke.sourceRect = limit;
        stroke.limit = limit;
        stroke.origin = origin;
        stroke.level = level;
        stroke.margin = margin();
        return stroke;
    }

    std::optional<Piece> render(const QRectF &interior) const
    {
        return TiledLayerRenderer::piece(interior, level, margin(), origin, limit, false,
                                         [this](QPainter &p, const QRectF &area) {
                                             // Source mode copies alpha too, so a translucent tile
                                             // replaces what lies under it instead of blending.
                                             // Where tiles overlap the later one wins, which is
                                             // why reordering them changes the result.
                                             p.setCompositionMode(QPainter::CompositionMode_Source);
                                             p.drawImage(QPointF(0, 0), base);
                                             for (const BrushPatch &tile : tiles) {
                                                 if (tile.rect.intersects(area))
                                                     p.drawImage(tile.rect.topLeft(), tile.image);
                                             }
                                         });
    }

    // The live set of one draw: cells of the tiles, cut to what shows, merged where cheaper.
    std::vector<QRectF> interiors() const
    {
        std::vector<QRectF> rects;
        for (const BrushPatch &tile : tiles)
            rects.push_back(tile.rect);
        const double f = step();
        // The view grows by one level pixel on each side before it is aligned to the grid. At
        // level 2 that is 4 raster units each way.
        const QRectF shown = TiledLayerRenderer::aligned(visible.adjusted(-f, -f, f, f), f, origin);
        std::vector<QRectF> cut;
        for (const QRectF &interior :
             TiledLayerRenderer::interiors(rects, margin(), TiledLayerRenderer::liveCell, f, origin, visible)) {
            const QRectF part = interior.intersected(shown);
            // An interior wholly outside the shown area intersects to an empty rectangle and is
            // dropped here, so no empty piece is asked for.
            if (part.width() > 0 && part.height() > 0)
                cut.push_back(part);
        }
        return TiledLayerRenderer::fewestPixels(cut, level, margin(), origin, limit);
    }

    std::vector<Piece> draw(StrokePieceCache &cache)
    {
        // Cleared first, so that afterwards the list holds the interiors of this draw alone. An
        // empty list means that every piece came from the cache.
        made.clear();
        return cache.pieces(key(), tiles, interiors(), [this](const QRectF &interior) {
            made.push_back(interior);
            return render(interior);
        });
    }
};

// Every pixel a draw reads from the piece (its interior and one pixel of the level around it)
// equals the same pixel of one fresh piece over the whole raster.
QString differenceFromFresh(const Stroke &stroke, const std::vector<Piece> &pieces)
{
    // The reference is rendered straight from the stroke's present tiles and never passes through
    // the cache, so a stale cached piece cannot hide in it.
    const std::optional<Piece> whole = stroke.render(stroke.limit);
    if (!whole)
        return QStringLiteral("no fresh piece");
    const double f = stroke.step();
    for (const Piece &piece : pieces) {
        // Clipping to both areas keeps the extra pixel from reaching outside either image at the
        // raster's edge.
        const QRectF read =
            piece.interior.adjusted(-f, -f, f, f).intersected(piece.area).intersected(whole->area);
        // Maps the same raster rectangle into each image's own pixels. At level 2, a read starting
        // at x 40 in an area starting at x 8 begins at pixel (40 - 8) / 4 = 8.
        const auto part = [&](const Piece &of) {
            return of.image.copy(QRectF((read.x() - of.area.x()) / f, (read.y() - of.area.y()) / f, read.width() / f,
                                        read.height() / f)
                                     .toAlignedRect());
        };
        const QString difference = firstDifference(part(piece), part(*whole));
        if (!difference.isEmpty())
            return QStringLiteral("piece at (%1, %2): %3")
                .arg(piece.interior.x())
                .arg(piece.interior.y())
                .arg(difference);
    }
    return QString();
}

// Writes a square of one colour into the tile, as a dab does (the tile gets a new cache key).
void dab(BrushPatch &tile, QRandomGenerator &random)
{
    // The side is 4 to 15, smaller than the smallest tile of 16, so the square stays inside any
    // tile made by tileAt.
    const int side = 4 + int(random.bounded(12));
    const int x = int(random.bounded(std::max(1, int(tile.rect.width()) - side)));
    const int y = int(random.bounded(std::max(1, int(tile.rect.height()) - side)));
    // bounded leaves out its upper end, hence a + 1: each colour channel runs from 0 up to and
    // including the alpha.
    const int a = int(random.bounded(256));
    const QColor colour = QColor::fromRgb(int(random.bounded(a + 1)), int(random.bounded(a + 1)),
                                          int(random.bounded(a + 1)), a);
    QPainter p(&tile.image);
    // With blending, a dab of alpha 0 would leave the pixels as they were; here it erases them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(x, y, side, side), colour);
}

BrushPatch tileAt(QRandomGenerator &random)
{
    // Sides run from 16 to 63, and the position is drawn from what is left of 400 x 300, so the
    // tile lies wholly inside the raster.
    const int w = 16 + int(random.bounded(48));
    const int h = 16 + int(random.bounded(48));
    const QRectF rect(int(random.bounded(400 - w)), int(random.bounded(300 - h)), w, h);
    return {rect, TestSupport::noiseImage(w, h, random.generate())};
}

} // namespace

// QtTest runs each private slot as a test, and pairs the one ending in _data with the slot of the
// same name to supply its rows.
class tst_StrokePieceCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void piecesFollowEveryChange_data();
    void piecesFollowEveryChange();
    void aDabRendersOnlyWhatItChanged();
    void strokesAreHeldWeaklyAndBounded();
};

void tst_StrokePieceCache::piecesFollowEveryChange_data()
{
    // The types streamed into each row must match these columns, which is why the seeds are
    // written as unsigned literals.
    QTest::addColumn<int>("level");
    QTest::addColumn<QPointF>("origin");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("level 0") << 0 << QPointF(0, 0) << 11u;
    QTest::newRow("level 1, shifted grid") << 1 << QPointF(3, 5) << 12u;
    QTest::newRow("level 2") << 2 << QPointF(1, 2) << 13u;
    QTest::newRow("level 3") << 3 << QPointF(0, 0) << 14u;
}

void tst_StrokePieceCache::piecesFollowEveryChange()
{
    // Tiles are written, added, removed and reordered and the view moves, draw after draw; what
    // each draw gets, kept, mended or new, is what fresh rendering gives.
    QFETCH(int, level);
    QFETCH(QPointF, origin);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    StrokePieceCache cache(StrokePieceCache::sharedBudget);
    Stroke stroke;
    stroke.level = level;
    stroke.origin = origin;
    for (int i = 0; i < 6; ++i)
        stroke.tiles.push_back(tileAt(random));

    for (int round = 0; round < 60; ++round) {
        const int what = int(random.bounded(6));
        // Two of the six outcomes are dabs, so writing into a tile is the commonest change.
        if (what == 0 || what == 5) {
            dab(stroke.tiles[random.bounded(quint32(stroke.tiles.size()))], random);
        } else if (what == 1) {
            // A new tile goes on top of the others.
            stroke.tiles.push_back(tileAt(random));
        } else if (what == 2 && stroke.tiles.size() > 2) {
            // Removal stops at two tiles, so the random picks always have a tile to choose from.
            // When the guard fails the round changes nothing, and the draw must still be right.
            stroke.tiles.erase(stroke.tiles.begin() + random.bounded(int(stroke.tiles.size())));
        } else if (what == 3) {
            // The pick may be the last tile itself, in which case the order stays as it was.
            std::swap(stroke.tiles[random.bounded(quint32(stroke.tiles.size()))], stroke.tiles.back());
        } else if (what == 4) {
            const int w = 40 + int(random.bounded(300));
            const int h = 40 + int(random.bounded(200));
            // One time in three the view returns to the whole raster, so pieces outside a narrow
            // view are needed again after tiles may have changed.
            stroke.visible = random.bounded(3) == 0 ? stroke.limit
                                                    : QRectF(random.bounded(400 - w), random.bounded(300 - h), w, h);
        }
        const std::vector<QRectF> asked = stroke.interiors();
        const std::vector<Piece> pieces = stroke.draw(cache);
        const QRectF owned = TiledLayerRenderer::aligned(stroke.limit, stroke.step(), stroke.origin);
        for (const QRectF &interior : asked) {
            // Containing is enough: the cache may answer with a larger piece than the one asked
            // for. The interior is first cut to the aligned limit, since nothing beyond that is
            // expected.
            QVERIFY2(std::any_of(pieces.begin(), pieces.end(),
                                 [&](const Piece &piece) {
                                     return piece.interior.contains(interior.intersected(owned));
                                 }),
                     qPrintable(QStringLiteral("round %1: an interior has no piece").arg(round)));
        }
        const QString difference = differenceFromFresh(stroke, pieces);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(difference)));
    }
}

void tst_StrokePieceCache::aDabRendersOnlyWhatItChanged()
{
    // Thirty tiles in a row at level 2: a draw with nothing changed renders nothing; a dab on
    // one tile renders only around that tile.
    StrokePieceCache cache(StrokePieceCache::sharedBudget);
    Stroke stroke;
    stroke.level = 2;
    // Tiles 32 wide are placed every 12, so neighbours overlap. The last one ends at 10 + 29 * 12
    // + 32 = 390, inside the raster.
    for (int i = 0; i < 30; ++i)
        stroke.tiles.push_back({QRectF(10 + i * 12, 100, 32, 32), TestSupport::noiseImage(32, 32, 100 + i)});
    stroke.draw(cache);
    // Shows that the callback does record renders; without this the empty list after the second
    // draw would prove nothing.
    QVERIFY(!stroke.made.empty());

    std::vector<Piece> again = stroke.draw(cache);
    QVERIFY(stroke.made.empty());
    QVERIFY(!again.empty());

    QRandomGenerator random(5);
    // The reference stays valid because no tile is added or removed after this.
    BrushPatch &touched = stroke.tiles[15];
    dab(touched, random);
    const std::vector<Piece> pieces = stroke.draw(cache);
    QVERIFY(!stroke.made.empty());
    const double m = stroke.margin();
    // A changed pixel can affect pieces up to the margin away, so the tile grown by the margin and
    // aligned to the grid bounds what may be rendered.
    const QRectF reach = TiledLayerRenderer::aligned(touched.rect.adjusted(-m, -m, m, m), stroke.step(), stroke.origin);
    for (const QRectF &interior : stroke.made)
        QVERIFY2(reach.contains(interior), qPrintable(QStringLiteral("rendered %1, %2 %3 x %4")
                                                          .arg(interior.x())
                                                          .arg(interior.y())
                                                          .arg(interior.width())
                                                          .arg(interior.height())));
    // Rendering little is not enough; the pieces must also show the dab.
    QCOMPARE(differenceFromFresh(stroke, pieces), QString());
}

void tst_StrokePieceCache::strokesAreHeldWeaklyAndBounded()
{
    const auto snapshotStroke = [](const std::shared_ptr<const RasterSnapshot> &snapshot) {
        StrokePieceCache::Stroke stroke;
        stroke.snapshot = snapshot;
        stroke.snapshotAddress = snapshot.get();
        stroke.limit = QRectF(0, 0, 64, 64);
        stroke.sourceRect = stroke.limit;
        return stroke;
    };
    // Gives a transparent image with one pixel per unit and no margin, so a 16 x 16 interior
    // counts as exactly 256 pixels against the budget.
    const auto piece = [](const QRectF &interior) -> std::optional<Piece> {
        QImage image(int(interior.width()), int(interior.height()), QImage::Format_RGBA8888_Premultiplied);
        image.fill(0);
        return Piece{interior, interior, image};
    };
    const std::vector<BrushPatch> tiles{{QRectF(0, 0, 16, 16), TestSupport::noiseImage(16, 16, 3)}};
    const std::vector<QRectF> interiors{QRectF(0, 0, 16, 16)};

    StrokePieceCache cache(StrokePieceCache::sharedBudget);
    std::weak_ptr<const RasterSnapshot> gone;
    {
        // This block holds the only lasting owner of the snapshot, so any owning reference kept by
        // the cache would show once the block ends.
        const auto snapshot =
            std::make_shared<const RasterSnapshot>(64, 64, TestSupport::noiseImage(64, 64, 1), QRectF(0, 0, 64, 64),
                                                   std::vector<BrushPatch>{}, false, std::nullopt, 0.0);
        gone = snapshot;
        cache.pieces(snapshotStroke(snapshot), tiles, interiors, piece);
        QCOMPARE(cache.strokeCount(), size_t(1));
    }
    QVERIFY(gone.expired());
    // The next stroke drawn finds the old one unusable and drops it.
    StrokePieceCache::Stroke other;
    other.image = 42;
    other.limit = QRectF(0, 0, 64, 64);
    cache.pieces(other, tiles, interiors, piece);
    QCOMPARE(cache.strokeCount(), size_t(1));

    // A few strokes at once, the least recently drawn going first.
    for (int i = 0; i < StrokePieceCache::maxStrokes + 2; ++i) {
        // Each key is a different stroke, and the one drawn above is still held, so more strokes
        // are drawn than may stay.
        other.image = 100 + i;
        cache.pieces(other, tiles, interiors, piece);
    }
    QCOMPARE(cache.strokeCount(), size_t(StrokePieceCache::maxStrokes));

    // Past the budget only the stroke just drawn stays.
    StrokePieceCache small(16 * 16);
    other.image = 1;
    small.pieces(other, tiles, interiors, piece);
    other.image = 2;
    // Two pieces take 512 pixels against a budget of 256. Both stay because they belong to the
    // stroke being drawn, while the earlier stroke is dropped.
    const std::vector<Piece> kept = small.pieces(other, tiles, {QRectF(0, 0, 16, 16), QRectF(32, 32, 16, 16)}, piece);
    QCOMPARE(kept.size(), size_t(2));
    QCOMPARE(small.strokeCount(), size_t(1));
    QCOMPARE(small.cachedPixels(), 2 * 16 * 16);

    // The stroke drawn stays however many older ones go before and after it.
    StrokePieceCache few(4 * 16 * 16 + 100);
    // Draws the stroke with this key as a row of count pieces and returns how many had to be
    // rendered, the rest having been kept.
    const auto drawStroke = [&](qint64 key, int count) {
        other.image = key;
        std::vector<QRectF> asked;
        for (int i = 0; i < count; ++i)
            asked.push_back(QRectF(i * 16, 0, 16, 16));
        int made = 0;
        few.pieces(other, tiles, asked, [&](const QRectF &interior) {
            ++made;
            return piece(interior);
        });
        return made;
    };
    drawStroke(1, 1);
    drawStroke(2, 1);
    drawStroke(3, 1);
    QCOMPARE(few.strokeCount(), size_t(3));
    // One of the four pieces is kept from before, so three are made. The stroke now takes 1024 of
    // 1124 pixels; even one other piece of 256 would exceed that, so both other strokes go.
    QCOMPARE(drawStroke(2, 4), 3); // the stroke in the middle grows past what the others leave room for
    QCOMPARE(few.strokeCount(), size_t(1));
    QCOMPARE(drawStroke(2, 4), 0); // and is still there
}

// The tests paint only into images, so they run without a GUI application.
QTEST_GUILESS_MAIN(tst_StrokePieceCache)
#include "tst_StrokePieceCache.moc"
