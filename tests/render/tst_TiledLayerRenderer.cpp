/*
 * Checks that a layer kept as a base image plus tiles draws as the single flattened image would.
 * The small helpers build snapshots, place them and paint them into blank canvases; most drawing
 * tests paint once through TiledLayerRenderer and once from flattened pixels, then compare the two
 * within a tolerance per channel. The first tests pin the arithmetic beneath that drawing
 * (margins, grid snapping, cell splitting, column spans, piece size), and the next ones the piece
 * cache: its keys, eviction, lifetime and reuse. The rest cover whole rasters, strokes in
 * progress, and masks held as images or as snapshots. Noise with fixed seeds makes misplaced
 * pixels visible.
 */
#include "document/LayerTransform.h"
#include "raster/ImportedImage.h"
#include "render/DownsampleCache.h"
#include "render/LayerRenderer.h"
#include "raster/RasterSnapshot.h"
#include "render/TiledLayerRenderer.h"
#include "render/TiledPieceCache.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <stdexcept>

using namespace TestSupport;

namespace {

using Snapshot = std::shared_ptr<const RasterSnapshot>;
using Piece = TiledLayerRenderer::Piece;

// The image is taken by value and moved into the patch, so a temporary from the noise or solid
// helpers is handed over without a second copy.
BrushPatch patchOf(QRectF rect, QImage image)
{
    return {rect, std::move(image)};
}

// A 300 x 200 mask snapshot over a noisy grey base, with committed grey tiles, one overlapping
// another, one at the raster's corner. A partial base leaves the mask's fill level (0.75) to the
// right and below it; a smoothed draw of the base's own edge there differs from the flattened
// mask's (a step in the raster, a clip on the screen), so such draws are compared only where
// nothing is resampled or where the reduced level has filtered the step.
Snapshot committedMask(bool partialBase = false)
{
    // With the partial base the third tile, which starts at (250, 160), lies wholly outside the
    // base, which ends at (240, 160). That tile therefore borders only on the fill level.
    const QSize base = partialBase ? QSize(240, 160) : QSize(300, 200);
    // The first two tiles share the area from x 70 to 94 and y 40 to 68. The tiled draw has to
    // stack them in the order makeImage does, or the comparisons fail there.
    std::vector<BrushPatch> patches{
        patchOf(QRectF(30, 20, 64, 48), noiseGrey(64, 48, 12)),
        patchOf(QRectF(70, 40, 40, 80), noiseGrey(40, 80, 13)),
        patchOf(QRectF(250, 160, 50, 40), noiseGrey(50, 40, 14)),
    };
    return std::make_shared<const RasterSnapshot>(300, 200, noiseGrey(base.width(), base.height(), 11),
                                                  QRectF(QPointF(0, 0), base), std::move(patches), true,
                                                  std::nullopt, 0.75);
}

// A 300 x 200 snapshot: a noisy base and committed tiles, some overlapping, one at the raster's
// corner. A partial base leaves the right and bottom of the raster transparent; a smoothed draw
// of the base's own edge there differs from the flattened raster's, so only draws that do not
// resample compare those byte for byte.
Snapshot committed(bool partialBase = false)
{
    const int width = 300;
    const int height = 200;
    // The partial base ends at (260, 180), inside the third tile, which spans (230, 150) to (300,
    // 200). One tile thus covers base pixels and empty raster at once.
    const QSize base = partialBase ? QSize(260, 180) : QSize(width, height);
    // The first two tiles overlap from x 60 to 84 and y 50 to 94, with different noise seeds, so a
    // wrong stacking order shows up as differing pixels.
    std::vector<BrushPatch> patches{
        patchOf(QRectF(20, 30, 64, 64), TestSupport::noiseImage(64, 64, 2)),
        patchOf(QRectF(60, 50, 40, 80), TestSupport::noiseImage(40, 80, 3)),
        patchOf(QRectF(230, 150, 70, 50), TestSupport::noiseImage(70, 50, 4)),
    };
    // Each call builds a separate snapshot object even though the arguments are the same. The
    // cache tests count on this to get several distinct keys with sets of equal size.
    return std::make_shared<const RasterSnapshot>(width, height, TestSupport::noiseImage(base.width(), base.height(), 1),
                                                  QRectF(QPointF(0, 0), base),
                                                  std::move(patches), false, std::nullopt, 0.0);
}

// Callers here pass 0, 0 for x and y and position the layer through the centre point given to the
// draw call. Only size, angle and sampling vary between tests.
LayerTransform placed(double x, double y, double w, double h, double angle = 0,
                      LayerSampling sampling = LayerSampling::highQuality)
{
    LayerTransform t = TestSupport::box(x, y, w, h, angle);
    t.sampling = sampling;
    return t;
}

QImage canvas(int width, int height)
{
    // A QImage of a given size starts with undefined pixels, so the fill is needed before anything
    // is blended onto it or compared. In this format alpha is the fourth byte of a pixel, which
    // the seam test reads directly.
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(0);
    return image;
}

// Draws the layer into a fresh canvas with the given view scale and offset of the layer centre.
QImage drawn(const std::function<void(QPainter &, QPointF, const LayerRenderer::Options &)> &draw, QSize size,
             double scale, QPointF centre, const QRectF &clip = QRectF())
{
    QImage image = canvas(size.width(), size.height());
    QPainter painter(&image);
    // The default QRectF() is null and means no clip at all. A clip passed by a test must
    // therefore have a size, since a null one would let the whole canvas be painted.
    if (!clip.isNull())
        painter.setClipRect(clip);
    LayerRenderer::Options options;
    // The scale reaches the renderer through the options alone; the painter itself keeps its
    // identity transform, and the centre is in canvas pixels.
    options.scale = scale;
    draw(painter, centre, options);
    // The painter refers to the local image, so it is ended before that image is returned.
    painter.end();
    return image;
}

// Byte for byte when the tolerance is 0, else within it on every channel.
void compareWithin(const QImage &actual, const QImage &expected, int tolerance)
{
    // firstDifference yields an empty string for equal images, so an exact mismatch is reported
    // with its own description. A failing macro returns only from this helper, not from the test
    // that called it; statements after the call still run and must not assume that the images
    // matched.
    if (tolerance == 0)
        QCOMPARE(firstDifference(actual, expected), QString());
    else
        QVERIFY2(largestDifference(actual, expected) <= tolerance,
                 qPrintable(QString::number(largestDifference(actual, expected))));
}

// Compares a tiled drawing with the flattened raster drawn the plain way, as compareWithin.
void compareWithFlattened(const QImage &tiled, const QImage &flat, const LayerTransform &t, QSize size, double scale,
                          QPointF centre, int tolerance)
{
    // The flattened reference goes through the same size, scale and centre as the tiled drawing
    // and through a painter set up by the same helper, so a difference comes from how the layer
    // was drawn and not from the setup.
    const QImage expected = drawn(
        [&](QPainter &p, QPointF at, const LayerRenderer::Options &o) { LayerRenderer::draw(flat, t, at, p, o); },
        size, scale, centre);
    compareWithin(tiled, expected, tolerance);
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs each one once for every row its
// _data partner adds, or once if it has no partner. A new slot needs a _data partner of exactly
// matching name for its rows to be found.
class tst_TiledLayerRenderer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void support_data();
    void support();
    void aligned_data();
    void aligned();
    void interiors_data();
    void interiors();
    void columns_data();
    void columns();
    void pieceSizeLimit_data();
    void pieceSizeLimit();
    void pieceRendersItsAreaAtItsLevel();
    void liveMarginKeepsInteriorPixels_data();
    void liveMarginKeepsInteriorPixels();
    void degenerateDrawsNothing_data();
    void degenerateDrawsNothing();

    void cacheServesTheSameImages();
    void cacheEvictsTheLeastRecentlyRequested();
    void cacheDoesNotKeepSnapshotsAlive();
    void snapshotsSharingABaseHaveSeparateEntries();
    void greyPiecesAtTheEdgeHalveAsTheFlattenedRaster_data();
    void greyPiecesAtTheEdgeHalveAsTheFlattenedRaster();
    void carriedPiecesMatchAColdRebuild_data();
    void carriedPiecesMatchAColdRebuild();

    void rasterMatchesFlattened_data();
    void rasterMatchesFlattened();
    void turnedHalfTransparentHasNoSeams_data();
    void turnedHalfTransparentHasNoSeams();
    void largeViewsPaintedInBands_data();
    void largeViewsPaintedInBands();
    void strokeMatchesCommittedResult_data();
    void strokeMatchesCommittedResult();
    void strokeFollowsEveryDab_data();
    void strokeFollowsEveryDab();
    void strokeLeavingTheRasterShowsThroughMask();
    void maskStrokeRefusesAMaskedOption();
    void maskStrokeHidesWherePainted();
    void maskStrokeOverAMaskSnapshot_data();
    void maskStrokeOverAMaskSnapshot();
    void maskSnapshotMatchesFlattened_data();
    void maskSnapshotMatchesFlattened();
    void maskSnapshotRefusals();
};

void tst_TiledLayerRenderer::support_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("expected");
    // From level 1 up the expected margin is 16 * 2^level in raster units: 16 * 2 = 32, 16 * 4 =
    // 64, 16 * 64 = 1024. Level 0 stands apart with 8, where the same formula would give 16.
    QTest::newRow("0") << 0 << 8.0;
    QTest::newRow("1") << 1 << 32.0;
    QTest::newRow("2") << 2 << 64.0;
    QTest::newRow("6") << 6 << 1024.0;
}

void tst_TiledLayerRenderer::support()
{
    QFETCH(int, level);
    QFETCH(double, expected);
    QCOMPARE(TiledLayerRenderer::support(level), expected);
}

void tst_TiledLayerRenderer::aligned_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("step");
    QTest::addColumn<QPointF>("origin");
    QTest::addColumn<QRectF>("expected");
    QTest::newRow("origin 0") << QRectF(5, 5, 10, 10) << 4.0 << QPointF(0, 0) << QRectF(4, 4, 12, 12);
    // Shifting the origin by 1 puts the lines at 1, 5, 9, 13 and 17. The left edge already lies on
    // 5, and the right edge moves from 15 to 17.
    QTest::newRow("origin 1") << QRectF(5, 5, 10, 10) << 4.0 << QPointF(1, 1) << QRectF(5, 5, 12, 12);
    QTest::newRow("already on grid") << QRectF(8, 0, 8, 4) << 4.0 << QPointF(0, 0) << QRectF(8, 0, 8, 4);
    // Rounding goes towards minus infinity on the near edges, not towards zero: -3 becomes -4 and
    // -5 becomes -8. The far edges, -1 and -3, both round up to 0, giving 4 by 8.
    QTest::newRow("negative") << QRectF(-3, -5, 2, 2) << 4.0 << QPointF(0, 0) << QRectF(-4, -8, 4, 8);
}

void tst_TiledLayerRenderer::aligned()
{
    QFETCH(QRectF, rect);
    QFETCH(double, step);
    QFETCH(QPointF, origin);
    QFETCH(QRectF, expected);
    QCOMPARE(TiledLayerRenderer::aligned(rect, step, origin), expected);
}

void tst_TiledLayerRenderer::interiors_data()
{
    QTest::addColumn<QList<QRectF>>("rects");
    QTest::addColumn<double>("cell");
    QTest::addColumn<std::optional<QRectF>>("limit");
    QTest::addColumn<QList<QRectF>>("expected");
    const QList<QRectF> across{QRectF(1000, 10, 100, 10)};
    // Growing the input by the margin of 8 gives x 992 to 1108 and y 2 to 28. The cell line at
    // 1024 cuts this into widths of 32 and 84; the halves meet without overlapping. With 256-unit
    // cells 1024 is a line too (4 * 256) and 1108 stays short of the next at 1280, so both rows
    // expect the same split.
    const QList<QRectF> split{QRectF(992, 2, 32, 26), QRectF(1024, 2, 84, 26)};
    QTest::newRow("1024 cells") << across << 1024.0 << std::optional<QRectF>() << split;
    QTest::newRow("256 cells") << across << 256.0 << std::optional<QRectF>() << split;
    // Grown by 8 the inputs span 2 to 28 and 32 to 58. They do not touch, yet one cell yields one
    // rectangle, their union from 2 to 58.
    QTest::newRow("same cell united")
        << QList<QRectF>{QRectF(10, 10, 10, 10), QRectF(40, 40, 10, 10)} << 256.0 << std::optional<QRectF>()
        << QList<QRectF>{QRectF(2, 2, 56, 56)};
    // The rectangle at (300, 10) is in the first row of cells and the second column, the one at
    // (10, 300) in the second row and the first column. The result is ordered by row first, so the
    // input order stands here.
    QTest::newRow("rows before columns")
        << QList<QRectF>{QRectF(300, 10, 10, 10), QRectF(10, 300, 10, 10)} << 256.0 << std::optional<QRectF>()
        << QList<QRectF>{QRectF(292, 2, 26, 26), QRectF(2, 292, 26, 26)};
    // The limit drops the second rectangle outright, since it starts at 500 and the limit ends at
    // 100. The first lies well within and keeps its full margin.
    QTest::newRow("outside the limit")
        << QList<QRectF>{QRectF(10, 10, 10, 10), QRectF(500, 500, 10, 10)} << 256.0
        << std::optional<QRectF>(QRectF(0, 0, 100, 100)) << QList<QRectF>{QRectF(2, 2, 26, 26)};
    // A width of -20 is still negative after 8 is added on both sides (-4), so there is nothing to
    // cover and the result must be empty.
    QTest::newRow("empty rectangle") << QList<QRectF>{QRectF(10, 10, -20, 5)} << 256.0 << std::optional<QRectF>()
                                     << QList<QRectF>{};
}

void tst_TiledLayerRenderer::interiors()
{
    QFETCH(QList<QRectF>, rects);
    QFETCH(double, cell);
    QFETCH(std::optional<QRectF>, limit);
    QFETCH(QList<QRectF>, expected);
    // The margin of 8, the step of 1 and the origin (0, 0) are fixed for all rows, so the expected
    // rectangles differ from the inputs only by that margin, the cell cuts, the unions and the
    // limit.
    const std::vector<QRectF> got = TiledLayerRenderer::interiors(std::vector<QRectF>(rects.begin(), rects.end()),
                                                                  8, cell, 1, QPointF(0, 0), limit);
    QCOMPARE(QList<QRectF>(got.begin(), got.end()), expected);
}

void tst_TiledLayerRenderer::columns_data()
{
    QTest::addColumn<double>("slope");
    QTest::addColumn<double>("intercept");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // Pixel centres count: x = 2 gives 2.5 and x = 4 gives 4.5, both in [2, 5), while x = 5 gives
    // 5.5. The end is exclusive, hence 2 to 5.
    QTest::newRow("rising") << 1.0 << 0.0 << 0 << 10 << 2 << 5;
    // With a negative slope the bounds swap roles. x = 5 gives 4.5 and x = 7 gives 2.5, both
    // inside; x = 4 gives 5.5 and x = 8 gives 1.5, both outside.
    QTest::newRow("falling") << -1.0 << 10.0 << 0 << 10 << 5 << 8;
    // The unclamped answer would be 2 to 5 as in the rising row; the permitted range 3 to 4 leaves
    // a single column.
    QTest::newRow("clamped") << 1.0 << 0.0 << 3 << 4 << 3 << 4;
    // The span would begin near x = 2e12, which does not fit an int. The result must come out as
    // an empty span at the end of the range, so the clamp has to happen before any conversion to
    // int.
    QTest::newRow("far away") << 1e-12 << 0.0 << 0 << 10 << 10 << 10;
}

void tst_TiledLayerRenderer::columns()
{
    QFETCH(double, slope);
    QFETCH(double, intercept);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, start);
    QFETCH(int, end);
    // g(x) = slope (x + 0.5) + intercept in [2, 5).
    const std::pair<int, int> span = TiledLayerRenderer::columns(slope, intercept, 2, 5, first, last);
    QCOMPARE(span.first, start);
    QCOMPARE(span.second, end);
    // An empty range of columns must give an empty span. Only the order of the two ends is
    // checked, as any pair with start not below end makes a loop over it do nothing.
    const std::pair<int, int> none = TiledLayerRenderer::columns(slope, intercept, 2, 5, 6, 6);
    QVERIFY(none.first >= none.second);
}

void tst_TiledLayerRenderer::pieceSizeLimit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("made");
    // 8000 x 8000 is 64,000,000 pixels and is still made; one more column brings it to 64,008,000,
    // which is refused.
    QTest::newRow("8000 x 8000") << 8000 << true;
    QTest::newRow("8001 x 8000") << 8001 << false;
}

void tst_TiledLayerRenderer::pieceSizeLimit()
{
    QFETCH(int, width);
    QFETCH(bool, made);
    // The interior grown by the level-0 support of 8 covers exactly width x 8000 pixels.
    const QRectF interior(8, 8, width - 16, 8000 - 16);
    // Counts the calls of the paint function. A refused piece must return no value without
    // painting at all, and an accepted one is painted exactly once.
    int painted = 0;
    const std::optional<Piece> piece = TiledLayerRenderer::piece(
        interior, 0, QPointF(0, 0), std::nullopt, true, [&painted](QPainter &, const QRectF &) { ++painted; });
    QCOMPARE(piece.has_value(), made);
    QCOMPARE(painted, made ? 1 : 0);
    if (piece) {
        QCOMPARE(piece->area, QRectF(0, 0, width, 8000));
        QCOMPARE(piece->image.size(), QSize(width, 8000));
    }
}

void tst_TiledLayerRenderer::pieceRendersItsAreaAtItsLevel()
{
    // A 64 x 64 opaque square at (100, 100); the piece at level 2 covers the interior grown by
    // 64 and snapped to a 4-pixel grid from origin (1, 1), cut by the limit.
    const QRectF interior(100, 100, 20, 20);
    // Records the area handed to the paint function. It is in raster units even though the image
    // is a quarter of that size, which is why the square is filled at its raster coordinates.
    QRectF seenArea;
    const std::optional<Piece> piece = TiledLayerRenderer::piece(
        interior, 2, QPointF(1, 1), QRectF(0, 0, 150, 400), false, [&](QPainter &p, const QRectF &area) {
            seenArea = area;
            p.fillRect(QRectF(100, 100, 64, 64), QColor(255, 0, 0));
        });
    QVERIFY(piece);
    // (36, 36, 148, 148) snapped to 4-pixel lines through 1, its right edge cut by the limit
    // (0, 0, 150, 400) snapped the same way, to 153.
    QCOMPARE(piece->area, QRectF(33, 33, 120, 152));
    QCOMPARE(seenArea, piece->area);
    // At level 2 one image pixel stands for 4 x 4 raster units: 120 / 4 = 30 and 152 / 4 = 38. The
    // bottom edge is the snapped 185, not cut because the limit reaches down to 401.
    QCOMPARE(piece->image.size(), QSize(30, 38));
    QCOMPARE(piece->interior, interior);
    // Deep inside the square the quarter-size image is opaque red.
    COMPARE_PIXEL(piece->image, (110 - 33) / 4, (120 - 33) / 4, (Pixel{255, 0, 0, 255}), 1);
    // Pixel 2 covers raster units 41 to 45, far from the square that begins at 100, so even the
    // filtering of the reduction must leave it fully transparent.
    COMPARE_PIXEL(piece->image, 2, 2, (Pixel{0, 0, 0, 0}), 0);
    // Moving a piece shifts its two rectangles only. The equal cache key proves that the image is
    // shared and not copied.
    const Piece moved = piece->offsetBy(QPointF(5, -5));
    QCOMPARE(moved.area, piece->area.translated(5, -5));
    QCOMPARE(moved.interior, piece->interior.translated(5, -5));
    QCOMPARE(moved.image.cacheKey(), piece->image.cacheKey());
}

void tst_TiledLayerRenderer::liveMarginKeepsInteriorPixels_data()
{
    QTest::addColumn<int>("level");
    for (int level = 0; level <= 4; ++level)
        QTest::addRow("level %d", level) << level;
}

void tst_TiledLayerRenderer::liveMarginKeepsInteriorPixels()
{
    // Pieces of a stroke in progress get a narrower margin than the support: the pixels over the
    // interior, and one pixel of the level around it (what a smooth draw reads), must come out
    // byte for byte as with the full support.
    QFETCH(int, level);
    // The side of one level pixel in raster units, 2^level; interior, areas and margins are
    // measured in raster units and divided by it to reach image pixels.
    const double f = std::ldexp(1.0, level);
    const QPointF origin(3, 5);
    // The interior is put on the level's grid first, so that its edges fall between pixels of the
    // reduced image. At level 2 with origin (3, 5) the rectangle becomes (1203, 1141, 92, 72),
    // since 1203 = 3 + 4 * 300 and 1141 = 5 + 4 * 284.
    const QRectF interior = TiledLayerRenderer::aligned(QRectF(1203.7, 1141.2, 90, 70), f, origin);
    const QImage content = TestSupport::noiseImage(1600, 1600, 7);
    const TiledLayerRenderer::Paint paint = [&](QPainter &p, const QRectF &) {
        // Source mode writes the noise as it is, transparency included, instead of blending it
        // with what the piece image held before.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPointF(0, 0), content);
    };
    const std::optional<Piece> full = TiledLayerRenderer::piece(interior, level, origin, std::nullopt, false, paint);
    const std::optional<Piece> live = TiledLayerRenderer::piece(interior, level, TiledLayerRenderer::liveMargin(level),
                                                                origin, std::nullopt, false, paint);
    QVERIFY(full && live);
    // Without this check the comparison could pass merely because both margins were equal. At
    // level 0 the two are allowed to be the same.
    QVERIFY(live->area.width() < full->area.width() || level == 0);
    const QRectF read = interior.adjusted(-f, -f, f, f);
    // The two pieces cover different areas, so the same raster rectangle sits at different pixels
    // in each. Subtracting the piece's own corner and dividing by f finds it; since everything
    // lies on the level's grid, the outward rounding of toAlignedRect adds no pixels.
    const auto part = [&](const Piece &piece) {
        return piece.image.copy(QRectF((read.x() - piece.area.x()) / f, (read.y() - piece.area.y()) / f,
                                       read.width() / f, read.height() / f)
                                    .toAlignedRect());
    };
    QCOMPARE(firstDifference(part(*live), part(*full)), QString());
}

void tst_TiledLayerRenderer::degenerateDrawsNothing_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("gridWidth");
    QTest::newRow("zero width") << 0.0 << 100.0 << 100;
    QTest::newRow("negative height") << 100.0 << -5.0 << 100;
    // The layer's own size is valid here; it is the grid the stroke is painted on that has no
    // columns.
    QTest::newRow("empty grid") << 100.0 << 100.0 << 0;
}

void tst_TiledLayerRenderer::degenerateDrawsNothing()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, gridWidth);
    QImage image = canvas(200, 200);
    QPainter painter(&image);
    const LayerTransform t = placed(0, 0, width, height);
    TiledLayerRenderer::drawStroke(gridWidth, 100, QRectF(0, 0, gridWidth, 100),
                                   {patchOf(QRectF(0, 0, 10, 10), TestSupport::noiseImage(10, 10, 1, 255))}, TestSupport::noiseImage(100, 100, 2, 255),
                                   nullptr, t, QPointF(100, 100), painter, {});
    // The raster draw is skipped for the empty grid row: its snapshot keeps its own 300 x 200
    // size, and the 100 x 100 layer would rightly be drawn.
    if (gridWidth > 0)
        TiledLayerRenderer::drawRaster(committed(), t, QPointF(100, 100), painter, {});
    painter.end();
    QCOMPARE(firstDifference(image, canvas(200, 200)), QString());
}

void tst_TiledLayerRenderer::cacheServesTheSameImages()
{
    TiledPieceCache cache(1'000'000);
    const Snapshot snapshot = committed();
    const std::vector<Piece> first = cache.pieces(snapshot, 0);
    QVERIFY(!first.empty());
    const std::vector<Piece> second = cache.pieces(snapshot, 0);
    QCOMPARE(second.size(), first.size());
    // Equal cache keys mean that the second request returned the very same image data. Comparing
    // pixels alone would also pass if the pieces had been built again.
    for (size_t i = 0; i < first.size(); ++i)
        QCOMPARE(second[i].image.cacheKey(), first[i].image.cacheKey());
    // Another level is another set.
    const std::vector<Piece> reduced = cache.pieces(snapshot, 1);
    QVERIFY(!reduced.empty());
    QCOMPARE(cache.entryCount(), size_t(2));
    // A snapshot without tiles has an empty, cached set.
    const Snapshot bare = std::make_shared<const RasterSnapshot>(50, 50, TestSupport::noiseImage(50, 50, 1), QRectF(0, 0, 50, 50),
                                                                 std::vector<BrushPatch>{}, false, std::nullopt, 0.0);
    // An empty set must be stored as well, or a snapshot without tiles would be worked out anew at
    // each request.
    QVERIFY(cache.pieces(bare, 0).empty());
    QVERIFY(cache.contains(bare.get(), 0));
}

void tst_TiledLayerRenderer::cacheEvictsTheLeastRecentlyRequested()
{
    const Snapshot a = committed();
    const Snapshot b = committed();
    const Snapshot c = committed();
    // The pixel count of one snapshot's set, measured with a throwaway cache. All three snapshots
    // have tiles of the same size and place, so it holds for each, and the budgets below are built
    // from it. The cast widens the product before it is formed.
    long long one = 0;
    for (const Piece &piece : TiledPieceCache(1'000'000).pieces(a, 0))
        one += (long long)piece.image.width() * piece.image.height();
    // A zero here would make the budget below zero as well and the eviction checks meaningless.
    QVERIFY(one > 0);

    // Room for two sets, not three.
    TiledPieceCache cache(2 * one + one / 2);
    cache.pieces(a, 0);
    cache.pieces(b, 0);
    cache.pieces(a, 0); // a is now more recent than b
    cache.pieces(c, 0);
    // Storing order alone would evict a, the oldest. That a survives and b is gone shows that a
    // mere request renews an entry.
    QVERIFY(cache.contains(a.get(), 0));
    QVERIFY(!cache.contains(b.get(), 0));
    QVERIFY(cache.contains(c.get(), 0));
    QCOMPARE(cache.cachedPixels(), 2 * one);

    // A set larger than the whole budget is kept until another one is stored.
    TiledPieceCache tiny(1);
    tiny.pieces(a, 0);
    QVERIFY(tiny.contains(a.get(), 0));
    tiny.pieces(b, 0);
    QVERIFY(!tiny.contains(a.get(), 0));
    QVERIFY(tiny.contains(b.get(), 0));
}

void tst_TiledLayerRenderer::cacheDoesNotKeepSnapshotsAlive()
{
    TiledPieceCache cache(1'000'000);
    Snapshot snapshot = committed();
    // A weak pointer watches the snapshot without holding it. Once the test's own pointer is
    // reset, it can be expired only if the cache holds no strong reference either.
    std::weak_ptr<const RasterSnapshot> watch = snapshot;
    // The raw address is kept merely as a key to ask the cache with; after the reset it must not
    // be dereferenced.
    const RasterSnapshot *address = snapshot.get();
    cache.pieces(snapshot, 0);
    QVERIFY(cache.contains(address, 0));
    snapshot.reset();
    QVERIFY(watch.expired());
    // An address may be given to another snapshot later, so an entry whose snapshot has died must
    // not answer for it even while it is still stored.
    QVERIFY(!cache.contains(address, 0));
    // The next store sweeps the dead entry and its pieces away.
    const Snapshot other = committed();
    cache.pieces(other, 0);
    QCOMPARE(cache.entryCount(), size_t(1));
}

void tst_TiledLayerRenderer::snapshotsSharingABaseHaveSeparateEntries()
{
    TiledPieceCache cache(1'000'000);
    const Snapshot first = committed();
    // The new snapshot is derived from the first, laid at the same place, with one more tile. The
    // base image is carried along unchanged, as its cache key confirms below, so a cache that
    // looked at the base alone would mix the two up.
    const Snapshot second = RasterSnapshot::replacing(ImportedImage(first, QImage(), QString()), QRectF(0, 0, 300, 200),
                                                      {patchOf(QRectF(150, 20, 30, 30), TestSupport::noiseImage(30, 30, 9))},
                                                      QRectF(0, 0, 300, 200), false, 0.0);
    QCOMPARE(second->base.cacheKey(), first->base.cacheKey());
    const std::vector<Piece> a = cache.pieces(first, 0);
    const std::vector<Piece> b = cache.pieces(second, 0);
    QCOMPARE(cache.entryCount(), size_t(2));
    // Separate entries are not enough if both hold the same pieces: either the number of pieces or
    // the first image has to differ, as the tile at (150, 20) must be included only in the second
    // set.
    QVERIFY(a.size() != b.size() || a.front().image.cacheKey() != b.front().image.cacheKey());
}

void tst_TiledLayerRenderer::greyPiecesAtTheEdgeHalveAsTheFlattenedRaster_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QSize>("size");
    // 301 leaves a remainder of 1 when divided by 2 or by 4, and 389 leaves 5 when divided by 8,
    // so the last level pixel reaches beyond the raster in each row.
    QTest::newRow("level 1, odd size") << 1 << QSize(301, 203);
    QTest::newRow("level 2, odd size") << 2 << QSize(301, 203);
    QTest::newRow("level 3, odd size") << 3 << QSize(389, 257);
}

void tst_TiledLayerRenderer::greyPiecesAtTheEdgeHalveAsTheFlattenedRaster()
{
    // A mask whose size is no multiple of the level's step, with committed white tiles along its
    // right and bottom edges over a black base: where its pieces reach past the raster they repeat
    // the edge, as halving the flattened mask does, instead of darkening it.
    QFETCH(int, level);
    QFETCH(QSize, size);
    const int w = size.width();
    const int h = size.height();
    // For 301 x 203 the right-hand tile spans x 261 to 301 and the bottom one x 30 to 251, so they
    // touch their edges of the raster but not each other. White against black gives the largest
    // error if pixels beyond the edge were counted as empty.
    std::vector<BrushPatch> tiles{{QRectF(w - 40, 20, 40, h - 20), solidGrey(40, h - 20, 255)},
                                  {QRectF(30, h - 30, w - 80, 30), solidGrey(w - 80, 30, 255)}};
    const Snapshot mask = std::make_shared<const RasterSnapshot>(w, h, solidGrey(w, h, 0), QRectF(0, 0, w, h),
                                                                 std::move(tiles), true, std::nullopt, 0.0);
    // The reference flattens first and halves afterwards, while the pieces are composed and halved
    // one by one. Both orders must agree at the raster's edge.
    const QImage reference = DownsampleCache::shared().imageAtLevel(mask->makeImage(), level).image;
    const double f = std::ldexp(1.0, level);
    const std::vector<Piece> pieces = TiledPieceCache::shared().pieces(mask, level);
    QVERIFY(!pieces.empty());
    int largest = 0;
    for (const Piece &piece : pieces) {
        // Converts the interior from raster units to level pixels and drops those beyond the
        // reference. Only the interior is compared, because the margin around it exists to feed
        // the filter.
        const QRect cells = QRectF(piece.interior.x() / f, piece.interior.y() / f, piece.interior.width() / f,
                                   piece.interior.height() / f)
                                .toAlignedRect()
                                .intersected(reference.rect());
        for (int y = cells.top(); y <= cells.bottom(); ++y)
            for (int x = cells.left(); x <= cells.right(); ++x) {
                // A level pixel x starts at raster unit x * f. Taking away the corner of the
                // piece's area and dividing by f gives its index in the piece image, where one
                // byte is one grey pixel.
                const int px = int((x * f - piece.area.x()) / f);
                const int py = int((y * f - piece.area.y()) / f);
                largest = std::max(largest, std::abs(int(piece.image.constScanLine(py)[px])
                                                     - int(reference.constScanLine(y)[x])));
            }
    }
    // One grey level is allowed for the rounding of the halving steps.
    QVERIFY2(largest <= 1, qPrintable(QString::number(largest)));
}

void tst_TiledLayerRenderer::carriedPiecesMatchAColdRebuild_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QPointF>("grown");
    QTest::addColumn<bool>("related");
    QTest::newRow("same frame") << 0 << QPointF(0, 0) << true;
    // The raster grows by 37 on the left and 12 at the top, so all earlier content moves by that
    // offset in the new grid. Carried pieces must be moved along with it.
    QTest::newRow("grown left and up") << 0 << QPointF(37, 12) << true;
    // Both offsets are multiples of 2, the level's step, so the earlier pieces still fall on the
    // level 1 grid after the move.
    QTest::newRow("level 1, grown") << 1 << QPointF(16, 40) << true;
    // The second snapshot shares just the base image and is not derived from the first, so none of
    // the earlier pieces may be reused although one tile has the same rectangle.
    QTest::newRow("other tiles over the same base") << 0 << QPointF(0, 0) << false;
}

void tst_TiledLayerRenderer::carriedPiecesMatchAColdRebuild()
{
    // Pieces of an earlier snapshot whose area no new tile meets are carried over; the result
    // must equal building every piece afresh.
    QFETCH(int, level);
    QFETCH(QPointF, grown);
    QFETCH(bool, related);
    const ImportedImage base(TestSupport::noiseImage(1500, 1200, 1), QImage(), QString());
    const QRectF whole(0, 0, 1500, 1200);
    // The three tiles are far apart and end up in three cells, so a new tile near one of them
    // leaves two cells whose pieces could be kept.
    const Snapshot first = RasterSnapshot::replacing(
        base, whole,
        {patchOf(QRectF(100, 100, 64, 64), TestSupport::noiseImage(64, 64, 2)), patchOf(QRectF(1200, 900, 64, 64), TestSupport::noiseImage(64, 64, 3)),
         patchOf(QRectF(600, 1100, 64, 64), TestSupport::noiseImage(64, 64, 4))},
        whole, false, 0.0);
    Snapshot second;
    if (related) {
        // The old raster is laid at the grown offset inside the larger grid. The new tile is moved
        // by the same offset, so it overlaps the same old tile, the one at (1200, 900), in each
        // related row.
        const QRectF source(grown, QSizeF(1500, 1200));
        second = RasterSnapshot::replacing(ImportedImage(first, QImage(), QString()), source,
                                           {patchOf(QRectF(1250, 950, 40, 40).translated(grown), TestSupport::noiseImage(40, 40, 5))},
                                           QRectF(0, 0, 1500 + grown.x(), 1200 + grown.y()), false, 0.0);
    } else {
        second = RasterSnapshot::replacing(base, whole, {patchOf(QRectF(100, 100, 64, 64), TestSupport::noiseImage(64, 64, 6))}, whole,
                                           false, 0.0);
    }

    // The budget is large enough for both sets, so the earlier pieces are still cached when the
    // second snapshot is asked for. The cold set comes from a cache that has seen nothing, which
    // forces every piece to be built.
    TiledPieceCache warm(100'000'000);
    const std::vector<Piece> earlier = warm.pieces(first, level);
    const std::vector<Piece> carried = warm.pieces(second, level);
    const std::vector<Piece> cold = TiledPieceCache(100'000'000).pieces(second, level);
    QCOMPARE(carried.size(), cold.size());
    int shared = 0;
    for (size_t i = 0; i < cold.size(); ++i) {
        QCOMPARE(carried[i].area, cold[i].area);
        QCOMPARE(carried[i].interior, cold[i].interior);
        QCOMPARE(firstDifference(carried[i].image, cold[i].image), QString());
        // Counts the pieces whose image data is shared with the earlier set. Without this the test
        // would also pass if nothing were carried over and everything rebuilt.
        for (const Piece &old : earlier)
            shared += old.image.cacheKey() == carried[i].image.cacheKey() ? 1 : 0;
    }
    QCOMPARE(shared, related ? 2 : 0); // the two cells the new tile does not touch
}

void tst_TiledLayerRenderer::rasterMatchesFlattened_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<int>("sampling");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("partialBase");
    QTest::addColumn<double>("angle");
    // Sampling travels through the table as an int and is cast back to LayerSampling in the test.
    const int smooth = int(LayerSampling::highQuality);
    // At 1:1 on whole pixels nothing is resampled: byte for byte.
    const int nearest = int(LayerSampling::nearest);
    // The layer is 300 x 200, so a centre of (200, 150) puts its corner at (50, 50) and raster
    // pixels fall exactly on canvas pixels.
    QTest::newRow("1:1 whole pixels") << 1.0 << QPointF(200, 150) << smooth << 0 << true << 0.0;
    QTest::newRow("1:1 nearest, half pixel") << 1.0 << QPointF(200.5, 150.5) << nearest << 0 << true << 0.0;
    QTest::newRow("2x nearest") << 2.0 << QPointF(330, 230) << nearest << 0 << true << 0.0;
    QTest::newRow("0.6 nearest fractional") << 0.6 << QPointF(190.3, 140.8) << nearest << 0 << true << 0.0;
    QTest::newRow("1:1 shifted by a third") << 1.0 << QPointF(200.33, 149.6) << smooth << 2 << false << 0.0;
    QTest::newRow("0.8 fractional") << 0.8 << QPointF(201.25, 150.75) << smooth << 2 << false << 0.0;
    QTest::newRow("1.7 fractional") << 1.7 << QPointF(260.4, 200.2) << smooth << 2 << false << 0.0;
    // The level in a row's name follows from the scale: 0.37 lies between 1/4 and 1/2 and is drawn
    // from level 1, 0.2 lies between 1/8 and 1/4 and is drawn from level 2.
    QTest::newRow("0.37 level 1") << 0.37 << QPointF(120.5, 90.3) << smooth << 3 << false << 0.0;
    QTest::newRow("0.2 level 2") << 0.2 << QPointF(100.7, 80.1) << smooth << 3 << false << 0.0;
    // Turned, the antialiased outer edge is rasterised through the composite surface here and
    // straight into the canvas by the flattened draw: a few levels apart there, nowhere else.
    QTest::newRow("turned 30, 0.9") << 0.9 << QPointF(330.4, 230.7) << smooth << 5 << false << 30.0;
    QTest::newRow("turned -73, 1.3") << 1.3 << QPointF(329.5, 231.2) << smooth << 5 << false << -73.0;
    QTest::newRow("turned 200, 0.3") << 0.3 << QPointF(330.1, 229.9) << smooth << 5 << false << 200.0;
}

void tst_TiledLayerRenderer::rasterMatchesFlattened()
{
    QFETCH(double, scale);
    QFETCH(QPointF, centre);
    QFETCH(int, sampling);
    QFETCH(int, tolerance);
    QFETCH(bool, partialBase);
    QFETCH(double, angle);
    const Snapshot snapshot = committed(partialBase);
    const LayerTransform t = placed(0, 0, 300, 200, angle, LayerSampling(sampling));
    const QSize size(660, 460);
    const QImage tiled = drawn(
        [&](QPainter &p, QPointF at, const LayerRenderer::Options &o) {
            TiledLayerRenderer::drawRaster(snapshot, t, at, p, o);
        },
        size, scale, centre);
    // The snapshot is flattened only after the tiled drawing is done, so that drawing cannot have
    // worked from an image made here.
    compareWithFlattened(tiled, snapshot->makeImage(), t, size, scale, centre, tolerance);
}

void tst_TiledLayerRenderer::turnedHalfTransparentHasNoSeams_data()
{
    QTest::addColumn<int>("factor");
    // Factor 1 gives a canvas of 600 x 600, 360,000 pixels and thus below the limit for bands.
    // Factor 3 gives 1800 x 1800 with a layer of 1,080,000 pixels.
    QTest::newRow("400 x 300") << 1;
    // A surface of a million pixels or more is painted in row bands.
    QTest::newRow("1200 x 900, in bands") << 3;
}

void tst_TiledLayerRenderer::turnedHalfTransparentHasNoSeams()
{
    // Every pixel of base and tiles is opaque grey at half alpha: a doubled or missing piece
    // shows as alpha away from 128.
    QFETCH(int, factor);
    const int width = 400 * factor;
    const int height = 300 * factor;
    const QImage half = solidImage(width, height, 64, 64, 64, 128);
    std::vector<BrushPatch> patches;
    // Tiles advance by 29.5 in x and cycle through four rows 61 apart, so those in one row are 118
    // apart and none of the 48-pixel squares overlap. Every second tile begins on a half pixel,
    // for instance at x = 49.5, which makes piece edges cross pixels.
    for (int i = 0; i < 12 * factor * factor; ++i) {
        patches.push_back(patchOf(QRectF(20 + (i % (12 * factor)) * 29.5, 15 + (i % 4 + i / (12 * factor) * 4) * 61,
                                         48, 48),
                                  solidImage(48, 48, 64, 64, 64, 128)));
    }
    const Snapshot snapshot = std::make_shared<const RasterSnapshot>(width, height, half, QRectF(0, 0, width, height),
                                                                     std::move(patches), false, std::nullopt, 0.0);
    QImage image = canvas(600 * factor, 600 * factor);
    QPainter painter(&image);
    LayerRenderer::Options options;
    const LayerTransform t = placed(0, 0, width, height, 30);
    // The fractional centre together with the turn keeps piece borders off the canvas pixel lines,
    // where a seam could otherwise hide.
    const QPointF centre(300 * factor + 0.3, 300 * factor - 0.4);
    TiledLayerRenderer::drawRaster(snapshot, t, centre, painter, options);
    painter.end();

    // Pixels whose centres lie at least 3 pixels inside the turned rectangle.
    const QTransform toLayer = LayerRenderer::placement(t, centre).inverted();
    int checked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QPointF at = toLayer.map(QPointF(x + 0.5, y + 0.5));
            // The 3-pixel band along the outer edge is left out: antialiasing lowers alpha there,
            // and that is correct.
            if (std::abs(at.x()) > width / 2.0 - 3 || std::abs(at.y()) > height / 2.0 - 3)
                continue;
            ++checked;
            const int alpha = image.constScanLine(y)[x * 4 + 3];
            // Two half-transparent layers on top of each other would give an alpha of about 192
            // and a gap would give 0, so a margin of 1 still catches either.
            if (std::abs(alpha - 128) > 1)
                QFAIL(qPrintable(QStringLiteral("alpha %1 at (%2, %3)").arg(alpha).arg(x).arg(y)));
        }
    }
    // Guards against a wrong mapping that skips nearly everything. At factor 1 the inner area is
    // 394 x 294, about 115,800 pixels.
    QVERIFY(checked > 100000);
}

void tst_TiledLayerRenderer::largeViewsPaintedInBands_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("stroke");
    // A surface of a million pixels or more is painted in row bands on the pool; pieces and base
    // must meet across band borders as they do in one painter.
    QTest::newRow("1:1 whole pixels") << 1.0 << QPointF(700, 520) << 0.0 << 0 << false;
    QTest::newRow("1:1 whole pixels, stroke") << 1.0 << QPointF(700, 520) << 0.0 << 0 << true;
    QTest::newRow("0.9 fractional") << 0.9 << QPointF(700.4, 519.7) << 0.0 << 3 << false;
    QTest::newRow("0.9 fractional, stroke") << 0.9 << QPointF(700.4, 519.7) << 0.0 << 3 << true;
    QTest::newRow("0.3 level 1, stroke") << 0.3 << QPointF(700.2, 519.9) << 0.0 << 3 << true;
    QTest::newRow("turned 30, 1.1, stroke") << 1.1 << QPointF(699.6, 520.3) << 30.0 << 5 << true;
}

void tst_TiledLayerRenderer::largeViewsPaintedInBands()
{
    QFETCH(double, scale);
    QFETCH(QPointF, centre);
    QFETCH(double, angle);
    QFETCH(int, tolerance);
    QFETCH(bool, stroke);
    // A 1200 x 900 snapshot with tiles across several cells, some straddling cell lines.
    const int width = 1200;
    const int height = 900;
    std::vector<BrushPatch> tiles;
    // The last tile ends at x 30 + 13 * 81 + 96 = 1179, inside the 1200 wide raster. The tile for
    // i = 12 runs from x 1002 to 1098, and neighbours sit in different rows, so no two overlap.
    for (int i = 0; i < 14; ++i)
        tiles.push_back(patchOf(QRectF(30 + i * 81, 40 + (i % 5) * 167, 96, 96), TestSupport::noiseImage(96, 96, 20 + i)));
    const Snapshot snapshot = std::make_shared<const RasterSnapshot>(width, height, TestSupport::noiseImage(width, height, 1),
                                                                     QRectF(0, 0, width, height), std::move(tiles),
                                                                     false, std::nullopt, 0.0);
    const std::vector<BrushPatch> live{patchOf(QRectF(500, 380, 64, 64), TestSupport::noiseImage(64, 64, 40)),
                                       patchOf(QRectF(1010, 700, 64, 64), TestSupport::noiseImage(64, 64, 41))};
    const QRectF whole(0, 0, width, height);
    // For the stroke rows the reference is the snapshot that committing the live tiles gives;
    // otherwise it is the snapshot drawn itself.
    const Snapshot after = stroke ? RasterSnapshot::replacing(ImportedImage(snapshot, QImage(), QString()), whole,
                                                              live, whole, false, 0.0)
                                  : snapshot;
    const LayerTransform t = placed(0, 0, width, height, angle);
    // 1400 x 1040 is 1,456,000 pixels, above the million from which painting is split into bands.
    const QSize size(1400, 1040);
    const QImage tiled = drawn(
        [&](QPainter &p, QPointF at, const LayerRenderer::Options &o) {
            // The existing pixels are given either as an image or as a snapshot; here the image
            // stays empty because the snapshot supplies them.
            if (stroke)
                TiledLayerRenderer::drawStroke(width, height, whole, live, QImage(), snapshot, t, at, p, o);
            else
                TiledLayerRenderer::drawRaster(snapshot, t, at, p, o);
        },
        size, scale, centre);
    compareWithFlattened(tiled, after->makeImage(), t, size, scale, centre, tolerance);
}

void tst_TiledLayerRenderer::strokeMatchesCommittedResult_data()
{
    QTest::addColumn<bool>("onSnapshot");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<QRectF>("clip");
    const QRectF none;
    QTest::newRow("snapshot 1:1") << true << 1.0 << QPointF(200, 150) << 0 << none;
    QTest::newRow("image 1:1") << false << 1.0 << QPointF(200, 150) << 0 << none;
    QTest::newRow("snapshot 0.7 fractional") << true << 0.7 << QPointF(180.4, 140.7) << 2 << none;
    QTest::newRow("image 0.45 fractional") << false << 0.45 << QPointF(150.2, 110.9) << 3 << none;
    // Reduced levels: a live piece's margin must hold everything halving and the smooth draw read
    // around its interior, or its transparent outside would show inside.
    QTest::newRow("snapshot 0.3 level 1") << true << 0.3 << QPointF(150.6, 110.2) << 3 << none;
    QTest::newRow("snapshot 0.2 level 2") << true << 0.2 << QPointF(150.3, 110.8) << 3 << none;
    QTest::newRow("image 0.12 level 3") << false << 0.12 << QPointF(150.1, 110.4) << 4 << none;
    // Only a dab's rectangle is repainted: the live pieces are cut to it.
    QTest::newRow("snapshot 1:1, clipped") << true << 1.0 << QPointF(200, 150) << 0 << QRectF(105, 95, 30, 24);
    QTest::newRow("snapshot 2.3, clipped") << true << 2.3 << QPointF(210.3, 160.6) << 2 << QRectF(150, 120, 37, 41);
    QTest::newRow("image 0.6, clipped") << false << 0.6 << QPointF(200.5, 150.2) << 2 << QRectF(160, 140, 23, 19);
}

void tst_TiledLayerRenderer::strokeMatchesCommittedResult()
{
    // Drawing a live stroke over the existing pixels shows what committing it would give.
    QFETCH(bool, onSnapshot);
    QFETCH(double, scale);
    QFETCH(QPointF, centre);
    QFETCH(int, tolerance);
    QFETCH(QRectF, clip);
    const Snapshot snapshot = committed();
    const QImage image = snapshot->makeImage();
    // The first two tiles share the edge at x = 72, as neighbouring tiles of a real stroke do; the
    // third is far from them.
    const std::vector<BrushPatch> live{patchOf(QRectF(40, 40, 32, 32), TestSupport::noiseImage(32, 32, 11)),
                                       patchOf(QRectF(72, 40, 32, 32), TestSupport::noiseImage(32, 32, 12)),
                                       patchOf(QRectF(200, 120, 32, 32), TestSupport::noiseImage(32, 32, 13))};
    const QRectF whole(0, 0, 300, 200);
    // The same old pixels serve as the commit's source, as a snapshot or as a plain image,
    // matching the form the live draw is given.
    const std::optional<ImportedImage> source = onSnapshot ? ImportedImage(snapshot, QImage(), QString())
                                                           : ImportedImage(image, QImage(), QString());
    const Snapshot after = RasterSnapshot::replacing(source, whole, live, whole, false, 0.0);
    const LayerTransform t = placed(0, 0, 300, 200);
    const QSize size(420, 320);
    const QImage stroke = drawn(
        [&](QPainter &p, QPointF at, const LayerRenderer::Options &o) {
            // Exactly one of the two forms is passed: an image with a null snapshot, or an empty
            // image with the snapshot.
            TiledLayerRenderer::drawStroke(300, 200, whole, live, onSnapshot ? QImage() : image,
                                           onSnapshot ? snapshot : nullptr, t, at, p, o);
        },
        size, scale, centre, clip);
    const QImage flat = after->makeImage();
    // The reference is painted under the same clip. Otherwise everything outside the dab's
    // rectangle would count as a difference.
    const QImage expected = drawn(
        [&](QPainter &p, QPointF at, const LayerRenderer::Options &o) { LayerRenderer::draw(flat, t, at, p, o); },
        size, scale, centre, clip);
    compareWithin(stroke, expected, tolerance);
}

void tst_TiledLayerRenderer::strokeFollowsEveryDab_data()
{
    QTest::addColumn<bool>("onSnapshot");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("snapshot 1:1") << true << 1.0 << 0.0 << 0;
    QTest::newRow("image 1:1") << false << 1.0 << 0.0 << 0;
    QTest::newRow("snapshot level 2") << true << 0.2 << 0.0 << 3;
    QTest::newRow("image turned, level 1") << false << 0.45 << 30.0 << 3;
}

void tst_TiledLayerRenderer::strokeFollowsEveryDab()
{
    // Draw after draw of one stroke, its tiles written and added between them (pieces of the
    // earlier draws are kept and mended), the stroke shows what committing it would give.
    QFETCH(bool, onSnapshot);
    QFETCH(double, scale);
    QFETCH(double, angle);
    QFETCH(int, tolerance);
    const Snapshot snapshot = committed();
    const QImage image = snapshot->makeImage();
    const QRectF whole(0, 0, 300, 200);
    const std::optional<ImportedImage> source = onSnapshot ? ImportedImage(snapshot, QImage(), QString())
                                                           : ImportedImage(image, QImage(), QString());
    const LayerTransform t = placed(0, 0, 300, 200, angle);
    const QSize size(420, 320);
    const QPointF centre(200.3, 150.6);
    std::vector<BrushPatch> live{patchOf(QRectF(40, 40, 32, 32), TestSupport::noiseImage(32, 32, 21))};
    // A fixed seed repeats the same sequence of dabs for every row and every run, so a failing
    // round can be found again.
    QRandomGenerator random(9);
    for (int round = 0; round < 12; ++round) {
        // Rounds 2, 5, 8 and 11 add a tile and the others write into an existing one, so the
        // stroke grows from one tile to five while kept pieces have to follow both kinds of
        // change.
        if (round % 3 == 2) {
            // The largest position is (259, 159), and 32 more gives (291, 191), so added tiles
            // stay within the 300 x 200 raster. They may overlap earlier ones.
            const QPointF at(random.bounded(260), random.bounded(160));
            live.push_back(patchOf(QRectF(at, QSizeF(32, 32)), TestSupport::noiseImage(32, 32, 30 + round)));
        } else {
            // The tile is changed in place and its rectangle stays the same. Pieces kept from the
            // previous draw therefore cannot be judged by tile rectangles alone; the renderer has
            // to notice the new pixels.
            BrushPatch &tile = live[random.bounded(quint32(live.size()))];
            // The painter lives only in this branch and has ended before the stroke is drawn, so
            // the tile's image is complete by then.
            QPainter p(&tile.image);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            // The offset is at most 23, so the 8-pixel square stays inside the 32-pixel tile. The
            // red value changes with the round, which makes a piece left over from an earlier
            // round differ from the reference.
            p.fillRect(QRect(int(random.bounded(24)), int(random.bounded(24)), 8, 8), QColor(20 * round, 0, 90, 200));
        }
        const QImage stroke = drawn(
            [&](QPainter &p, QPointF at, const LayerRenderer::Options &o) {
                TiledLayerRenderer::drawStroke(300, 200, whole, live, onSnapshot ? QImage() : image,
                                               onSnapshot ? snapshot : nullptr, t, at, p, o);
            },
            size, scale, centre);
        // Each round commits all live tiles onto the original source, not onto the previous
        // result, just as the live draw starts from the unchanged old pixels.
        const Snapshot after = RasterSnapshot::replacing(source, whole, live, whole, false, 0.0);
        const QImage flat = after->makeImage();
        const QImage expected = drawn(
            [&](QPainter &p, QPointF at, const LayerRenderer::Options &o) { LayerRenderer::draw(flat, t, at, p, o); },
            size, scale, centre);
        const int difference = largestDifference(stroke, expected);
        QVERIFY2(difference <= tolerance, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(difference)));
    }
}

void tst_TiledLayerRenderer::strokeLeavingTheRasterShowsThroughMask()
{
    // The old raster is 100 x 100 at the left of a 150 x 100 grid; its mask hides everything.
    // A red stroke runs from inside the raster to beyond its right edge.
    const QImage layer = solidImage(100, 100, 0, 0, 255, 255);
    const std::vector<BrushPatch> live{patchOf(QRectF(80, 40, 60, 20), solidImage(60, 20, 255, 0, 0, 255))};
    LayerRenderer::Options options;
    // The mask has the size of the old raster, 100 x 100, and not of the 150 wide grid. Zero
    // hides, so whatever stays visible must come from outside the masked area.
    options.mask = solidGrey(100, 100, 0);
    QImage image = canvas(150, 100);
    QPainter painter(&image);
    // Centred at (75, 50), the 150 x 100 layer has its corner at the canvas origin, so the pixels
    // checked below have the same coordinates as in the grid.
    TiledLayerRenderer::drawStroke(150, 100, QRectF(0, 0, 100, 100), live, layer, nullptr,
                                   placed(0, 0, 150, 100, 0, LayerSampling::nearest), QPointF(75, 50), painter,
                                   options);
    painter.end();
    COMPARE_PIXEL(image, 120, 50, (Pixel{255, 0, 0, 255}), 0); // beyond the raster: revealed
    COMPARE_PIXEL(image, 90, 50, (Pixel{0, 0, 0, 0}), 0);      // inside: the mask hides it
    COMPARE_PIXEL(image, 50, 50, (Pixel{0, 0, 0, 0}), 0);
    COMPARE_PIXEL(image, 120, 20, (Pixel{0, 0, 0, 0}), 0); // nothing painted there
}

void tst_TiledLayerRenderer::maskStrokeRefusesAMaskedOption()
{
    QImage image = canvas(10, 10);
    QPainter painter(&image);
    LayerRenderer::Options options;
    options.mask = solidGrey(10, 10, 255);
    // Reaching QFAIL means that the call accepted two masks. The message text is compared in full,
    // so rewording it in the renderer requires the same change here.
    try {
        TiledLayerRenderer::drawMaskStroke(10, 10, QRectF(0, 0, 10, 10), {}, std::nullopt, solidImage(10, 10, 1, 1, 1, 255),
                                           nullptr, placed(0, 0, 10, 10), QPointF(5, 5), painter, options);
        QFAIL("no exception");
    } catch (const std::logic_error &error) {
        QCOMPARE(QString::fromLatin1(error.what()), QStringLiteral("a mask stroke draws through the mask it paints"));
    }
    // The refusal has to come before any painting, so the canvas is still blank.
    COMPARE_PIXEL(image, 5, 5, (Pixel{0, 0, 0, 0}), 0);
}

void tst_TiledLayerRenderer::maskStrokeHidesWherePainted()
{
    // A blue layer whose mask reveals its left half; the live grey stroke hides a square in the
    // left half and reveals one in the right half.
    QImage maskPixels = solidGrey(100, 100, 0);
    // Writes row by row through scanLine, as a QImage may pad its rows. One byte is one grey
    // pixel, so 50 bytes reveal the left half.
    for (int y = 0; y < 100; ++y)
        std::memset(maskPixels.scanLine(y), 255, 50);
    const ImportedImage mask(maskPixels, QImage(), QString());
    const std::vector<BrushPatch> live{patchOf(QRectF(10, 10, 20, 20), solidGrey(20, 20, 0)),
                                       patchOf(QRectF(70, 70, 20, 20), solidGrey(20, 20, 255))};
    // Runs once with the layer as a plain image and once as a snapshot without tiles. Both forms
    // must give the same four pixels.
    for (const bool tiled : {false, true}) {
        QImage image = canvas(100, 100);
        QPainter painter(&image);
        const LayerTransform t = placed(0, 0, 100, 100, 0, LayerSampling::nearest);
        const QImage layer = solidImage(100, 100, 0, 0, 255, 255);
        const Snapshot snapshot = std::make_shared<const RasterSnapshot>(
            100, 100, layer, QRectF(0, 0, 100, 100), std::vector<BrushPatch>{}, false, std::nullopt, 0.0);
        TiledLayerRenderer::drawMaskStroke(100, 100, QRectF(0, 0, 100, 100), live, mask, tiled ? QImage() : layer,
                                           tiled ? snapshot : nullptr, t, QPointF(50, 50), painter, {});
        painter.end();
        // The layer fills the canvas from its origin, so these coordinates are those of the mask.
        // Two points lie inside the live tiles and two outside, and each pair holds one revealed
        // and one hidden pixel.
        COMPARE_PIXEL(image, 5, 5, (Pixel{0, 0, 255, 255}), 0);  // mask reveals
        COMPARE_PIXEL(image, 20, 20, (Pixel{0, 0, 0, 0}), 0);    // painted hidden
        COMPARE_PIXEL(image, 60, 60, (Pixel{0, 0, 0, 0}), 0);    // mask hides
        COMPARE_PIXEL(image, 80, 80, (Pixel{0, 0, 255, 255}), 0); // painted revealed
    }
}

void tst_TiledLayerRenderer::maskStrokeOverAMaskSnapshot_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("1:1") << 1.0 << QPointF(200, 150) << 0.0 << 0;
    QTest::newRow("0.37 level 1") << 0.37 << QPointF(120.5, 90.3) << 0.0 << 1;
    QTest::newRow("0.2 level 2") << 0.2 << QPointF(100.7, 80.1) << 0.0 << 1;
    QTest::newRow("turned 30, 0.9") << 0.9 << QPointF(330.4, 230.7) << 30.0 << 1;
}

void tst_TiledLayerRenderer::maskStrokeOverAMaskSnapshot()
{
    // A stroke on a mask of committed strokes draws as over the flattened mask, and never
    // flattens it.
    QFETCH(double, scale);
    QFETCH(QPointF, centre);
    QFETCH(double, angle);
    QFETCH(int, tolerance);
    const Snapshot colour = committed();
    const Snapshot mask = committedMask();
    // A live tile replaces the mask below it. The third ends at the raster's corner (300, 200) and
    // lies wholly on a committed mask tile, so live, committed and edge pixels meet there.
    const std::vector<BrushPatch> live{patchOf(QRectF(20, 60, 48, 48), solidGrey(48, 48, 0)),
                                       patchOf(QRectF(200, 100, 48, 48), solidGrey(48, 48, 255)),
                                       patchOf(QRectF(268, 170, 32, 30), noiseGrey(32, 30, 5))};
    const QRectF whole(0, 0, 300, 200);
    const LayerTransform t = placed(0, 0, 300, 200, angle);
    const QSize size(660, 460);
    // The draw is the same for both runs; only the form of the mask changes, a snapshot first and
    // its flattened image second.
    const auto stroke = [&](const ImportedImage &of) {
        return drawn(
            [&](QPainter &p, QPointF at, const LayerRenderer::Options &o) {
                TiledLayerRenderer::drawMaskStroke(300, 200, whole, live, of, QImage(), colour, t, at, p, o);
            },
            size, scale, centre);
    };
    const QImage tiled = stroke(ImportedImage(mask, QImage(), QString()));
    // Asked before makeImage flattens the mask on purpose below, so a positive answer could come
    // only from the tiled draw.
    QVERIFY(!mask->hasMaterializedPixels());
    const QImage expected = stroke(ImportedImage(mask->makeImage(), QImage(), QString()));
    QVERIFY2(largestDifference(tiled, expected) <= tolerance,
             qPrintable(QString::number(largestDifference(tiled, expected))));
}

void tst_TiledLayerRenderer::maskSnapshotMatchesFlattened_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<int>("sampling");
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("partialBase");
    QTest::addColumn<bool>("plainPixels");
    QTest::addColumn<int>("tolerance");
    const int smooth = int(LayerSampling::highQuality);
    const int nearest = int(LayerSampling::nearest);
    // Nothing resampled: byte for byte, the mask's pieces and base as the flattened mask.
    QTest::newRow("1:1 whole pixels") << 1.0 << QPointF(200, 150) << smooth << 0.0 << false << false << 0;
    QTest::newRow("1:1, mask fill beside a partial base")
        << 1.0 << QPointF(200, 150) << smooth << 0.0 << true << false << 0;
    QTest::newRow("1:1, plain pixels") << 1.0 << QPointF(200, 150) << smooth << 0.0 << false << true << 0;
    QTest::newRow("2x nearest, half pixel") << 2.0 << QPointF(330.5, 230.5) << nearest << 0.0 << true << false << 0;
    // Smoothed, and at reduced levels of the mask (base and pieces halved apart): within the
    // rounding of the filters. Edge pieces carry their edge pixels beyond the raster as the
    // flattened mask is carried.
    QTest::newRow("0.8 fractional") << 0.8 << QPointF(201.25, 150.75) << smooth << 0.0 << false << false << 1;
    QTest::newRow("1.7 fractional") << 1.7 << QPointF(260.4, 200.2) << smooth << 0.0 << false << false << 1;
    QTest::newRow("0.37 level 1") << 0.37 << QPointF(120.5, 90.3) << smooth << 0.0 << false << false << 1;
    // A smoothed draw can be compared here in spite of the partial base, because the reduction to
    // level 1 has already softened the step where the base ends.
    QTest::newRow("0.37 level 1, partial base") << 0.37 << QPointF(120.5, 90.3) << smooth << 0.0 << true << false << 1;
    QTest::newRow("0.2 level 2") << 0.2 << QPointF(100.7, 80.1) << smooth << 0.0 << false << false << 1;
    QTest::newRow("0.37 level 1, plain pixels") << 0.37 << QPointF(120.5, 90.3) << smooth << 0.0 << false << true << 1;
    QTest::newRow("turned 30, 0.9") << 0.9 << QPointF(330.4, 230.7) << smooth << 30.0 << false << false << 1;
    QTest::newRow("turned 200, 0.3") << 0.3 << QPointF(330.1, 229.9) << smooth << 200.0 << false << false << 1;
}

void tst_TiledLayerRenderer::maskSnapshotMatchesFlattened()
{
    // A layer whose mask is a snapshot draws as the same layer cut by the flattened mask, and
    // never flattens the mask.
    QFETCH(double, scale);
    QFETCH(QPointF, centre);
    QFETCH(int, sampling);
    QFETCH(double, angle);
    QFETCH(bool, partialBase);
    QFETCH(bool, plainPixels);
    QFETCH(int, tolerance);
    const Snapshot colour = committed();
    const Snapshot mask = committedMask(partialBase);
    // The layer's pixels come as a plain image or as a snapshot, while the mask is a snapshot in
    // both cases.
    const ImportedImage pixels = plainPixels ? ImportedImage(TestSupport::noiseImage(300, 200, 21), QImage(), QString())
                                             : ImportedImage(colour, QImage(), QString());
    const LayerTransform t = placed(0, 0, 300, 200, angle, LayerSampling(sampling));
    const QSize size(660, 460);
    const QImage tiled = drawn(
        [&](QPainter &p, QPointF at, const LayerRenderer::Options &o) {
            TiledLayerRenderer::drawRaster(pixels, mask, t, at, p, o);
        },
        size, scale, centre);
    // Both checks stand before the mask's makeImage call, so they speak only of the draw above.
    QVERIFY(!mask->hasMaterializedPixels());
    QVERIFY(!colour->hasMaterializedPixels());

    const QImage flatMask = mask->makeImage();
    // The options are taken by value because the flattened mask is added to them. The reference
    // thus uses the path for image masks with otherwise equal settings.
    const QImage expected = drawn(
        [&](QPainter &p, QPointF at, LayerRenderer::Options o) {
            o.mask = flatMask;
            if (plainPixels)
                TiledLayerRenderer::drawRaster(pixels, nullptr, t, at, p, o);
            else
                TiledLayerRenderer::drawRaster(colour, t, at, p, o);
        },
        size, scale, centre);
    compareWithin(tiled, expected, tolerance);
    // The mask does cut: a layer drawn without it differs.
    const QImage unmasked = drawn(
        [&](QPainter &p, QPointF at, const LayerRenderer::Options &o) {
            TiledLayerRenderer::drawRaster(pixels, nullptr, t, at, p, o);
        },
        size, scale, centre);
    QVERIFY(largestDifference(tiled, unmasked) > 100);
}

void tst_TiledLayerRenderer::maskSnapshotRefusals()
{
    const ImportedImage pixels(committed(), QImage(), QString());
    const Snapshot colourMask = committed();
    // Returns the exception's text, or an empty string if the draw went through. A null option
    // mask stands for no image mask, so the two calls below can test each refusal by itself.
    const auto refused = [&](const Snapshot &mask, const QImage &optionMask) -> QString {
        QImage image = canvas(100, 100);
        QPainter painter(&image);
        LayerRenderer::Options options;
        options.mask = optionMask;
        try {
            TiledLayerRenderer::drawRaster(pixels, mask, placed(0, 0, 300, 200), QPointF(50, 50), painter, options);
        } catch (const std::logic_error &error) {
            // The painter is ended before the canvas is read, and the canvas must still be blank:
            // arguments have to be checked before the first pixel is drawn.
            painter.end();
            if (firstDifference(image, canvas(100, 100)) != QString())
                return QStringLiteral("drew before refusing");
            return QString::fromLatin1(error.what());
        }
        return QString();
    };
    // Each mask would be valid alone, being grey and the size of the layer; it is giving both that
    // must be refused.
    QCOMPARE(refused(committedMask(), solidGrey(300, 200, 255)),
             QStringLiteral("a layer has one mask, an image or a snapshot"));
    // A snapshot built as colour cannot serve as a mask, even with no other mask set.
    QCOMPARE(refused(colourMask, QImage()), QStringLiteral("a layer mask must be 8-bit gray"));
}

// Starts the tests with a QCoreApplication and no window system, which is enough for painting into
// QImage. The .moc include that follows is needed because a class with Q_OBJECT is defined in a
// source file.
QTEST_GUILESS_MAIN(tst_TiledLayerRenderer)
#include "tst_TiledLayerRenderer.moc"
