/*
 * Drives brush strokes from their input points to the finished raster. A stroke takes a layer, a
 * flag for painting its mask, the brush settings and the canvas size; append adds points and
 * allocates tiles of up to 256 x 256 pixels where the paint reaches, and flush follows the last
 * point when a finished stroke is compared. Results are read from patches, or as one raster
 * through BrushCommit::render and paintSnapshot, which must agree. Many checks look straight into
 * members such as tiles, tileGrid and paintedBounds, so changes to that state show up here.
 */
#include "raster/DocumentLimits.h"
#include "document/ImageLayer.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/RasterError.h"
#include "document/ProjectError.h"
#include "raster/RasterSnapshot.h"
#include "support/AddressLimit.h"
#include "support/TestSupport.h"
#include "tools/BrushCommit.h"
#include "raster/BrushRaster.h"
#include "tools/BrushStroke.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace TestSupport;

namespace {

// Wraps an image as an imported layer asset, with a thumbnail computed from the pixels.
ImportedImage raster(const QImage &image)
{
    return ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer 1"));
}

// Places the image unscaled with its corner at topLeft, so layer pixels and canvas pixels have the
// same size.
ImageLayer pixelLayer(const QImage &image, QPointF topLeft = QPointF(0, 0))
{
    return ImageLayer(raster(image), topLeft);
}

// Sets the three varied values and leaves the rest at their defaults; the tests rely on black as
// the default colour and on painting rather than erasing.
BrushSettings brush(double size, double hardness, double opacity = 1)
{
    BrushSettings settings;
    settings.size = size;
    settings.hardness = hardness;
    settings.opacity = opacity;
    return settings;
}

// Every pixel of the stroke's tiles, keyed by tile, for byte-exact comparisons.
std::vector<std::pair<QRectF, QImage>> snapshotOf(const BrushStroke &stroke)
{
    // The images are deep copies, so a snapshot stays fixed while the stroke goes on painting into
    // its tiles.
    std::vector<std::pair<QRectF, QImage>> result;
    for (const BrushPatch &patch : stroke.patches())
        result.emplace_back(patch.rect, patch.image.copy());
    return result;
}

// Finds the tile under a grid pixel of a mask stroke and reads its one byte per pixel. It returns
// -1, which is no grey level, when no tile has been painted there.
int strokeGrey(const BrushStroke &stroke, int x, int y)
{
    // The pixel's centre is tested because QRectF::contains accepts points on the edge: x = 256
    // would match both the tile ending there and the one starting there, while 256.5 matches the
    // second alone.
    for (const BrushPatch &patch : stroke.patches())
        if (patch.rect.contains(QPointF(x + 0.5, y + 0.5)))
            return patch.image.constScanLine(y - int(patch.rect.y()))[x - int(patch.rect.x())];
    return -1;
}

// Gives the kind of a thrown ProjectError, or nothing if the call succeeds, so a test can check
// the error and then go on to inspect the stroke.
template<typename Fn>
std::optional<int> projectErrorKind(Fn &&fn)
{
    try {
        fn();
    } catch (const ProjectError &e) {
        return int(e.kind);
    }
    return std::nullopt;
}

} // namespace

class tst_BrushStroke : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gridCoversLayerOrCanvas_data();
    void gridCoversLayerOrCanvas();
    void outOfRangeIsRefused_data();
    void outOfRangeIsRefused();
    void tilesAtTheGridEdgeAreCut();
    void aDotPaintsOneTile();
    void invalidPointsAreIgnored();
    void curvesFlattenWhereTheyBend();
    void aStrokeNeverExceedsItsOpacity();
    void eraseClearsPixelsAndPaintsMasks();
    void selectionKeepsOutsidePixels_data();
    void selectionKeepsOutsidePixels();
    void pixelBudgetStopsAtTheFirstTileOverIt();
    void boxedRepaintMatchesWholeTiles_data();
    void boxedRepaintMatchesWholeTiles();
    void commitMatchesTheSnapshot();
    void erasingEverythingKeepsTheFullSize();
    void snapshotSharesTheLayerImage();
    void expandMaskReframes();
    void geometryHelpers();
    void failedAllocationReportsRenderFailure();
};

// Painting pixels may extend a layer, so its grid grows to the canvas. A mask stays on the layer's
// area unless wholeCanvas asks for more, and a mask with its own placement uses that instead, here
// 500 x 300 on a canvas of 300 x 200.
void tst_BrushStroke::gridCoversLayerOrCanvas_data()
{
    QTest::addColumn<QSize>("layerSize");
    QTest::addColumn<QPointF>("layerAt");
    QTest::addColumn<int>("mask"); // 0 none painted, 1 mask following the layer, 2 placed solid mask
    QTest::addColumn<bool>("wholeCanvas");
    QTest::addColumn<QSize>("gridSize");
    QTest::addColumn<QRectF>("layerRect");
    QTest::newRow("pixels grow to the canvas") << QSize(100, 100) << QPointF(0, 0) << 0 << false << QSize(300, 200)
                                               << QRectF(0, 0, 100, 100);
    // The grid still starts at the canvas corner; the layer's offset shows up in layerRect.
    QTest::newRow("pixels of a layer at x 50") << QSize(100, 100) << QPointF(50, 0) << 0 << false << QSize(300, 200)
                                               << QRectF(50, 0, 100, 100);
    QTest::newRow("mask stays on the layer") << QSize(100, 100) << QPointF(0, 0) << 1 << false << QSize(100, 100)
                                             << QRectF(0, 0, 100, 100);
    QTest::newRow("mask over the whole canvas") << QSize(100, 100) << QPointF(0, 0) << 1 << true << QSize(300, 200)
                                                << QRectF(0, 0, 100, 100);
    QTest::newRow("placed solid mask") << QSize(100, 100) << QPointF(0, 0) << 2 << false << QSize(500, 300)
                                       << QRectF(0, 0, 500, 300);
}

void tst_BrushStroke::gridCoversLayerOrCanvas()
{
    QFETCH(QSize, layerSize);
    QFETCH(QPointF, layerAt);
    QFETCH(int, mask);
    QFETCH(bool, wholeCanvas);
    QFETCH(QSize, gridSize);
    QFETCH(QRectF, layerRect);
    ImageLayer layer = pixelLayer(solidImage(layerSize.width(), layerSize.height(), 255, 255, 255, 255), layerAt);
    if (mask == 1)
        layer.mask = LayerMask(LayerMask::assetFrom(solidGrey(layerSize.width(), layerSize.height(), 255)), true,
                               std::nullopt, true);
    if (mask == 2) {
        // A solid mask has no size taken from the layer here; the placement set next determines
        // the grid.
        layer.mask = LayerMask::solid(true);
        layer.mask->placement = LayerTransform{0, 0, 500, 300};
    }
    const BrushStroke::Grid grid =
        BrushStroke::grid(layer, mask != 0, brush(10, 1), QRectF(0, 0, 300, 200), wholeCanvas);
    QCOMPARE(QSize(grid.width, grid.height), gridSize);
    QCOMPARE(grid.layerRect, layerRect);
    // The grid's placement shows grid pixel (0, 0) where toDocument puts it.
    QCOMPARE(grid.placement.point(QPointF(0, 0)), grid.toDocument.map(QPointF(0, 0)));
}

void tst_BrushStroke::outOfRangeIsRefused_data()
{
    QTest::addColumn<int>("layerWidth");
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("hardness");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<bool>("refused");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits are inclusive: a side of 30,000 pixels, a brush size of 2,100 and an opacity of
    // 0.01 are accepted.
    QTest::newRow("limits themselves") << 30000 << 2100.0 << 1.0 << 0.01 << false;
    QTest::newRow("layer 30,001 wide") << 30001 << 40.0 << 1.0 << 1.0 << true;
    QTest::newRow("size 2,100.5") << 10 << 2100.5 << 1.0 << 1.0 << true;
    QTest::newRow("size below 1") << 10 << 0.5 << 1.0 << 1.0 << true;
    QTest::newRow("opacity 0.009") << 10 << 40.0 << 1.0 << 0.009 << true;
    // NaN compares false with everything, so a check that looks for values below the minimum or
    // above the maximum would let it pass.
    QTest::newRow("NaN hardness") << 10 << 40.0 << nan << 1.0 << true;
    QTest::newRow("infinite size") << 10 << std::numeric_limits<double>::infinity() << 1.0 << 1.0 << true;
}

void tst_BrushStroke::outOfRangeIsRefused()
{
    QFETCH(int, layerWidth);
    QFETCH(double, size);
    QFETCH(double, hardness);
    QFETCH(double, opacity);
    QFETCH(bool, refused);
    // One pixel of height keeps even the 30,001-wide layer at about 120 KB, so the limit is tested
    // and not the memory.
    const ImageLayer layer = pixelLayer(BrushRaster::context(layerWidth, 1, false));
    QString message;
    try {
        BrushStroke stroke(layer, false, brush(size, hardness, opacity), QSizeF(100, 100), false);
    } catch (const ProjectError &e) {
        QCOMPARE(e.kind, ProjectError::overLimits);
        message = QString::fromUtf8(e.what());
    }
    // An empty message means that the constructor did not throw; the comparison covers rows that
    // must pass as well as rows that must be refused.
    QCOMPARE(!message.isEmpty(), refused);
    if (refused)
        QCOMPARE(message, QStringLiteral("This project exceeds the supported canvas, layer, file-size, or %1-megapixel "
                                         "document limit.")
                              .arg(DocumentLimits::documentBudgetMegapixels()));
}

// A grid width of 257 leaves a second tile column one pixel wide. Tiles must be cut to the grid,
// or they would hold pixels that do not exist.
void tst_BrushStroke::tilesAtTheGridEdgeAreCut()
{
    const ImageLayer layer = pixelLayer(solidImage(257, 10, 255, 255, 255, 255));
    BrushStroke stroke(layer, false, brush(4, 1), QSizeF(257, 10), false);
    // The segment ends at x = 256 and the brush reaches 2 pixels around it, so it touches tile 0
    // and, across the border, tile 1.
    QVERIFY(stroke.continuousKeys({BrushSegment{250, 5, 256, 5}}) == (std::set<long long>{0, 1}));
    // Passes the key, then the tile's column and row; column 1 starts at 1 * 256 = 256.
    stroke.allocateTile(1, 1, 0);
    QCOMPARE(stroke.tiles.at(1).rect, QRectF(256, 0, 1, 10));
    // The tile's starting pixels are taken from the layer, right down to the last row.
    COMPARE_PIXEL(stroke.tiles.at(1).initial, 0, 9, (Pixel{255, 255, 255, 255}), 0);
}

void tst_BrushStroke::aDotPaintsOneTile()
{
    const ImageLayer layer = pixelLayer(solidImage(600, 600, 255, 255, 255, 255));
    BrushStroke stroke(layer, false, brush(10, 1), QSizeF(600, 600), false);
    // Tiles are created as paint reaches them, so a new stroke has nothing to show.
    QVERIFY(stroke.patches().empty());
    // A size of 10 reaches 5 pixels from the centre, so the dot covers 123 to 133 in both
    // directions and stays within the first tile.
    stroke.append(QPointF(128, 128));
    const std::vector<BrushPatch> patches = stroke.patches();
    QCOMPARE(patches.size(), size_t(1));
    QCOMPARE(patches.front().rect, QRectF(0, 0, 256, 256));
    COMPARE_PIXEL(patches.front().image, 128, 128, (Pixel{0, 0, 0, 255}), 0);
    // This pixel lies 12 to the right of the centre, beyond the radius of 5, and keeps the layer's
    // white.
    COMPARE_PIXEL(patches.front().image, 140, 128, (Pixel{255, 255, 255, 255}), 0);
    QVERIFY(stroke.changedArea && stroke.changedArea->contains(QRectF(123, 123, 10, 10)));
    // A single point is complete as soon as it is appended; flush must not paint it a second time.
    const auto before = snapshotOf(stroke);
    stroke.flush();
    QVERIFY(snapshotOf(stroke) == before);
}

// Covers a NaN coordinate, two positions far out of range, and a repeat of the last point. Each
// must be dropped before it enters recentPoints, where it would bend the curve that follows, and
// without throwing.
void tst_BrushStroke::invalidPointsAreIgnored()
{
    const ImageLayer layer = pixelLayer(solidImage(300, 300, 255, 255, 255, 255));
    BrushStroke stroke(layer, false, brush(10, 1), QSizeF(300, 300), false);
    stroke.append(QPointF(100, 100));
    const auto before = snapshotOf(stroke);
    for (const QPointF p : {QPointF(std::nan(""), 100), QPointF(10'000'001, 100), QPointF(100, -1e300),
                            QPointF(100, 100)})
        stroke.append(p);
    QCOMPARE(stroke.recentPoints.size(), size_t(1));
    QVERIFY(snapshotOf(stroke) == before);
}

void tst_BrushStroke::curvesFlattenWhereTheyBend()
{
    const ImageLayer layer = pixelLayer(solidImage(10, 10, 255, 255, 255, 255));
    // The stroke receives no points; it merely supplies the settings for continuousCurve, whose
    // arguments are the start, the end, the point before and the point after.
    const BrushStroke stroke(layer, false, brush(10, 1), QSizeF(1000, 1000), false);
    // Straight movement gives one segment.
    QVERIFY(stroke.continuousCurve(QPointF(10, 10), QPointF(20, 10), QPointF(0, 10), QPointF(30, 10))
            == (std::vector<BrushSegment>{BrushSegment{10, 10, 20, 10}}));
    // A sharp turn bends: the pieces run from start to end without gaps, within the segment limit.
    const auto bent = stroke.continuousCurve(QPointF(100, 100), QPointF(300, 100), QPointF(100, 400), QPointF(300, 400));
    // More than 4 pieces show that the bend was subdivided, and 1024 is the most that one curve
    // may produce.
    QVERIFY(bent.size() > 4 && bent.size() <= 1024);
    QCOMPARE(QPointF(bent.front().startX, bent.front().startY), QPointF(100, 100));
    QCOMPARE(QPointF(bent.back().endX, bent.back().endY), QPointF(300, 100));
    for (size_t i = 1; i < bent.size(); ++i)
        QCOMPARE(QPointF(bent[i].startX, bent[i].startY), QPointF(bent[i - 1].endX, bent[i - 1].endY));
    // The middle of the curve bulges away from the chord (the outer points pull it up).
    float lowest = 100;
    // The chord runs along y = 100 and the outer points lie at y = 400, further down. The curve
    // therefore swings the other way, to smaller y, and the smallest value is kept.
    for (const BrushSegment &s : bent)
        lowest = std::min(lowest, s.endY);
    QVERIFY(lowest < 99);
}

void tst_BrushStroke::aStrokeNeverExceedsItsOpacity()
{
    const ImageLayer layer = pixelLayer(BrushRaster::context(300, 300, false));
    BrushStroke stroke(layer, false, brush(30, 1, 0.5), QSizeF(300, 300), false);
    // The points jump back and forth between x = 100 and x = 200, so the same strip is covered
    // about twenty times. If passes added up, two at 0.5 would already reach 0.75.
    for (int i = 0; i < 20; ++i)
        stroke.append(QPointF(i % 2 ? 200 : 100, 150 + (i % 3)));
    stroke.flush();
    int highest = 0;
    // Looks for the highest alpha, the fourth byte of a pixel, across the painted tiles, because
    // an excess could appear anywhere the passes overlap.
    for (const BrushPatch &patch : stroke.patches())
        for (int y = 0; y < patch.image.height(); ++y)
            for (int x = 0; x < patch.image.width(); ++x)
                highest = std::max(highest, int(patch.image.constScanLine(y)[4 * x + 3]));
    // 255 x 0.5 + 0.5, truncated.
    QCOMPARE(highest, 128);
    // Checks the middle of the strip as well, so the maximum is known to come from the stroke's
    // body.
    COMPARE_PIXEL(stroke.tiles.at(0).pixels, 150, 150, (Pixel{0, 0, 0, 128}), 0);
}

void tst_BrushStroke::eraseClearsPixelsAndPaintsMasks()
{
    // One layer serves both parts: opaque pixels to erase and a white mask that shows everything.
    ImageLayer layer = pixelLayer(solidImage(200, 200, 40, 80, 120, 255));
    layer.mask = LayerMask(LayerMask::assetFrom(solidGrey(200, 200, 255)), true, std::nullopt, true);
    BrushSettings erase = brush(20, 1);
    erase.erase = true;

    BrushStroke pixels(layer, false, erase, QSizeF(200, 200), false);
    pixels.append(QPointF(100, 100));
    // Erasing at full strength clears the colour bytes along with the alpha, as premultiplied
    // pixels require.
    COMPARE_PIXEL(pixels.tiles.at(0).pixels, 100, 100, (Pixel{0, 0, 0, 0}), 0);
    // 20 pixels from the centre with a radius of 10, so the layer's colour must survive.
    COMPARE_PIXEL(pixels.tiles.at(0).pixels, 100, 120, (Pixel{40, 80, 120, 255}), 0);

    // On a mask erasing paints the brush grey: black hides.
    BrushStroke mask(layer, true, erase, QSizeF(200, 200), false);
    mask.append(QPointF(100, 100));
    QCOMPARE(strokeGrey(mask, 100, 100), 0);
    QCOMPARE(strokeGrey(mask, 100, 120), 255);
    // A grey colour paints its red level on the mask, opacity included: 255 (1 - 0.5) + 0.5 x 102.
    BrushSettings grey = brush(20, 1, 0.5);
    // The three channels differ so that the result reveals which one is used: red, at 0.4 * 255 =
    // 102.
    grey.color = PaletteColor{0.4, 0.9, 0.1};
    BrushStroke half(layer, true, grey, QSizeF(200, 200), false);
    half.append(QPointF(100, 100));
    // Works out as 127.5 + 51 + 0.5 = 179. The product is rounded to float in the expected value
    // too.
    QCOMPARE(strokeGrey(half, 100, 100), int(255 * 0.5 + float(0.4f * 255.0f) * 0.5 + 0.5));
}

void tst_BrushStroke::selectionKeepsOutsidePixels_data()
{
    QTest::addColumn<bool>("withCoverage");
    QTest::newRow("left half selected") << true;
    QTest::newRow("selection off the canvas selects nothing") << false;
}

void tst_BrushStroke::selectionKeepsOutsidePixels()
{
    QFETCH(bool, withCoverage);
    const QImage image = solidImage(300, 300, 200, 100, 50, 255);
    BrushStroke stroke(pixelLayer(image), false, brush(40, 0.3), QSizeF(300, 300), false);
    // Without coverage the clip means that nothing is selected, which must block the whole stroke;
    // it differs from having no selection clip at all.
    stroke.selectionClip = withCoverage ? SelectionClip{QRectF(0, 0, 150, 300), solidGrey(150, 300, 255)}
                                        : SelectionClip{QRectF(), std::nullopt};
    // Runs from x = 40 to 260, crossing the selection edge at 150, and shifts every other point
    // down by 3 to make the path curve.
    for (int x = 40; x <= 260; x += 20)
        stroke.append(QPointF(x, 150 + (x % 40 ? 3 : 0)));
    stroke.flush();
    for (const BrushPatch &patch : stroke.patches())
        for (int y = 0; y < patch.image.height(); ++y)
            for (int x = 0; x < patch.image.width(); ++x) {
                // Patch pixels are counted from the tile's corner, so the offset is added before
                // comparing with the selection edge.
                const int gridX = x + int(patch.rect.x());
                if (withCoverage && gridX < 150)
                    continue;
                // An exact comparison: outside the selection not even rounding may change a byte,
                // although the soft brush reaches well beyond 150.
                if (pixelAt(patch.image, x, y) != (Pixel{200, 100, 50, 255}))
                    QFAIL(qPrintable(QStringLiteral("changed at (%1, %2)").arg(gridX).arg(y + int(patch.rect.y()))));
            }
    // Confirms that the stroke did paint inside the selection; otherwise a stroke that did nothing
    // would pass.
    if (withCoverage)
        COMPARE_PIXEL(stroke.tiles.at(0).pixels, 100, 150, (Pixel{0, 0, 0, 255}), 0);
}

void tst_BrushStroke::pixelBudgetStopsAtTheFirstTileOverIt()
{
    // The layer is one tile; the canvas is four tiles wide, and the budget holds three.
    const ImageLayer layer = pixelLayer(solidImage(256, 256, 255, 255, 255, 255));
    BrushStroke stroke(layer, false, brush(20, 1), QSizeF(1024, 256), false);
    // Three full tiles hold 3 * 65,536 = 196,608 pixels, and a fourth would exceed that.
    stroke.pixelBudget = 3 * 256 * 256;
    // The points fall in tile columns 0, 1 and 2, since 100, 400 and 700 divided by 256 round down
    // to those.
    stroke.append(QPointF(100, 128));
    stroke.append(QPointF(400, 128));
    stroke.append(QPointF(700, 128));
    QCOMPARE(stroke.tiles.size(), size_t(3));
    const auto before = snapshotOf(stroke);
    // x = 900 lies in column 3, which needs the fourth tile. The refusal must come before anything
    // changes: tile count, painted bounds and pixels are compared below, so the stroke so far can
    // still be used.
    const std::optional<int> kind = projectErrorKind([&] { stroke.append(QPointF(900, 128)); });
    QVERIFY(kind == std::optional<int>(ProjectError::overLimits));
    QCOMPARE(stroke.tiles.size(), size_t(3));
    QCOMPARE(*stroke.paintedBounds, QRectF(0, 0, 768, 256));
    QVERIFY(snapshotOf(stroke) == before);
}

// The soft rows leave wide borders of partial coverage, where a repaint box cut too small would
// show; the hard row tests a sharp edge.
void tst_BrushStroke::boxedRepaintMatchesWholeTiles_data()
{
    QTest::addColumn<double>("hardness");
    QTest::addColumn<bool>("erase");
    QTest::newRow("soft") << 0.2 << false;
    QTest::newRow("hard") << 1.0 << false;
    QTest::newRow("soft erase") << 0.5 << true;
}

void tst_BrushStroke::boxedRepaintMatchesWholeTiles()
{
    // Each point repaints only what it reaches. Recomposing every tile whole from its cells must
    // then change no byte, and neither may a final pass without segments.
    QFETCH(double, hardness);
    QFETCH(bool, erase);
    // Starts transparent; the loop adds opaque blocks of 7 x 5 pixels in a pattern, so a tile
    // recomposed from wrong starting pixels would differ.
    QImage image = solidImage(700, 500, 0, 0, 0, 0);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 700; ++x)
            if ((x / 7 + y / 5) % 3 == 0)
                std::memcpy(image.scanLine(y) + 4 * x, "\x50\x60\x70\xff", 4);
    BrushSettings settings = brush(46, hardness, 0.8);
    settings.erase = erase;
    settings.color = PaletteColor{0.2, 0.6, 1.0};
    BrushStroke stroke(pixelLayer(image), false, settings, QSizeF(700, 500), false);
    // The points follow a looping path that crosses itself and passes over tile borders. They stay
    // within x 100 to 600 and y 50 to 450, so the 46-pixel brush does not reach the image edge at
    // them.
    for (int i = 0; i < 120; ++i) {
        const double t = i * 0.07;
        stroke.append(QPointF(350 + 250 * std::cos(t) * std::sin(1.3 * t), 250 + 200 * std::sin(t)));
    }
    stroke.flush();
    const auto painted = snapshotOf(stroke);
    // Guards against a trivial pass: the stroke must span several tiles for the comparison to mean
    // something.
    QVERIFY(painted.size() > 2);

    // Each entry points into the stroke's own maps, so no tile may be added or removed until
    // render has finished. at() throws if a tile lacks its coverage, which makes the shared keys a
    // condition of this test.
    std::vector<BrushCoverage::Work> work;
    for (auto &[key, tile] : stroke.tiles)
        work.push_back(BrushCoverage::Work{&stroke.coverageTiles.at(key), tile.rect.topLeft(), tile.rect.size(),
                                           &stroke.coverageImages.at(key), QRect()});
    // The two empty lists mean that no new segments are added; coverage is drawn again from what
    // the tiles already hold.
    BrushCoverage::render(work, {}, {}, stroke.tileGrid.toDocument, stroke.settings, stroke.canvasRect.size());
    std::set<long long> keys;
    for (const auto &[key, tile] : stroke.tiles)
        keys.insert(key);
    // Composes the pixels of the listed tiles from the fresh coverage; without this step the
    // second snapshot would still show the old pixels.
    stroke.publish(keys);
    const auto whole = snapshotOf(stroke);
    QCOMPARE(whole.size(), painted.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        QCOMPARE(whole[i].first, painted[i].first);
        QVERIFY2(whole[i].second == painted[i].second, qPrintable(firstDifference(whole[i].second, painted[i].second)));
    }
}

void tst_BrushStroke::commitMatchesTheSnapshot()
{
    // A layer at (40, 30) on a 400 x 300 canvas, painted partly outside its own pixels.
    const ImageLayer layer = pixelLayer(solidImage(120, 100, 10, 20, 30, 255), QPointF(40, 30));
    BrushStroke stroke(layer, false, brush(24, 0.6), QSizeF(400, 300), false);
    // The first two points lie on the layer, which spans x 40 to 160 and y 30 to 130; the last two
    // lie outside, so the result has to grow to the right and downwards.
    for (const QPointF p : {QPointF(60, 60), QPointF(150, 90), QPointF(260, 200), QPointF(300, 220)})
        stroke.append(p);
    stroke.flush();

    // The stroke is turned into a raster by two routes, a full render and a snapshot, and both
    // must give the same bounds and bytes.
    const BrushCommit::Input input = stroke.commitInput();
    const BrushCommit::Output output = BrushCommit::render(input);
    const BrushStroke::PaintedRaster painted = stroke.paintSnapshot();
    // Both keep the layer's pixels and every painted pixel: the visible box from the layer's
    // top-left to past the last dab.
    const QRectF committed = stroke.committedBounds();
    // The rendered bounds count from the corner of the committed area, while the snapshot's are in
    // grid coordinates, so they are shifted before comparing.
    QCOMPARE(output.bounds.translated(committed.topLeft()), painted.bounds);
    // The stroke goes right and down from the layer, so the top-left corner stays that of the
    // layer.
    QCOMPARE(painted.bounds.topLeft(), stroke.tileGrid.layerRect.topLeft());
    // The last point is at x = 300 with a radius of 12. The range leaves room for the soft edge,
    // whose outermost pixels may be fully transparent.
    QVERIFY(painted.bounds.right() >= 305 && painted.bounds.right() <= 314);
    const QImage rendered = output.image.image();
    const QImage snapshot = painted.image.image();
    QVERIFY2(rendered == snapshot, qPrintable(firstDifference(rendered, snapshot)));
    // The new raster's placement puts its first pixel where the grid has it.
    QCOMPARE(painted.placement.point(QPointF(0, 0)), stroke.tileGrid.toDocument.map(painted.bounds.topLeft()));
    QCOMPARE(painted.placement.width, painted.bounds.width());
    // Snapshot pixels count from the layer's corner at (40, 30), so canvas point (150, 90), the
    // centre of a dab, is found by subtracting it.
    COMPARE_PIXEL(snapshot, 150 - 40, 90 - 30, (Pixel{0, 0, 0, 255}), 0);
    // This is canvas point (240, 40), outside both layer and stroke; the added area must be
    // transparent.
    COMPARE_PIXEL(snapshot, 200, 10, (Pixel{0, 0, 0, 0}), 0);
    COMPARE_PIXEL(snapshot, 10, 90, (Pixel{10, 20, 30, 255}), 0);
}

void tst_BrushStroke::erasingEverythingKeepsTheFullSize()
{
    // A radius of 1,000 around the centre covers the whole 300 x 200 layer, so no visible pixel is
    // left.
    BrushSettings settings = brush(2000, 1);
    settings.erase = true;
    BrushStroke stroke(pixelLayer(solidImage(300, 200, 255, 255, 255, 255)), false, settings, QSizeF(300, 200), false);
    stroke.append(QPointF(150, 100));
    const BrushCommit::Output output = BrushCommit::render(stroke.commitInput());
    // With nothing visible there is no box to crop to. The result then keeps the full area instead
    // of shrinking to an empty raster.
    QCOMPARE(output.bounds, QRectF(0, 0, 300, 200));
    const QImage image = output.image.image();
    QCOMPARE(image.size(), QSize(300, 200));
    QVERIFY2(image == BrushRaster::context(300, 200, false), qPrintable(firstDifference(image, BrushRaster::context(300, 200, false))));
    const BrushStroke::PaintedRaster painted = stroke.paintSnapshot();
    QCOMPARE(painted.bounds, QRectF(0, 0, 300, 200));
}

void tst_BrushStroke::snapshotSharesTheLayerImage()
{
    // Qt's own allocator: pages the test never reads are never touched.
    const QImage image(10'000, 10'000, QImage::Format_RGBA8888_Premultiplied);
    // The thumbnail is supplied ready-made because computing one would read the big image, which
    // takes 400 MB at 4 bytes per pixel.
    const ImageLayer layer(ImportedImage(image, solidImage(96, 96, 0, 0, 0, 0), QStringLiteral("Layer 1")), QPointF(0, 0));
    BrushStroke stroke(layer, false, brush(40, 0.5), QSizeF(10'000, 10'000), false);
    for (int i = 0; i < 50; ++i)
        stroke.append(QPointF(5000 + 4 * i, 5000 + i));
    stroke.flush();
    const BrushStroke::PaintedRaster painted = stroke.paintSnapshot();
    QVERIFY(painted.image.snapshot);
    // Equal cache keys mean that both images refer to the same data, so the snapshot holds the
    // layer's image without copying it.
    QCOMPARE(painted.image.snapshot->base.cacheKey(), image.cacheKey());
    QCOMPARE(painted.bounds, QRectF(0, 0, 10'000, 10'000));
    QCOMPARE(painted.image.size(), QSize(10'000, 10'000));
    // The flattened image has still not been built: bounds and size were answered from the
    // snapshot alone.
    QVERIFY(!painted.image.snapshot->hasMaterializedPixels());
}

void tst_BrushStroke::expandMaskReframes()
{
    const ImportedImage mask = LayerMask::assetFrom(solidGrey(10, 8, 40));
    BrushCommit::Input input;
    input.layerRect = QRectF(5, 4, 10, 8);
    // When the new area equals the old one there is nothing to expand, and the result equals the
    // original asset.
    QVERIFY(BrushCommit::expandMask(mask, input, input.layerRect) == mask);
    // The mask keeps its place at (5, 4) inside the larger area, so it fills columns 5 to 14 and
    // rows 4 to 11. The checks below read two opposite corners and one pixel just outside on two
    // sides.
    const QImage grown = BrushCommit::expandMask(mask, input, QRectF(0, 0, 20, 16)).image();
    QCOMPARE(grown.size(), QSize(20, 16));
    QCOMPARE(grown.format(), QImage::Format_Grayscale8);
    QCOMPARE(int(grown.constScanLine(4)[5]), 40);
    QCOMPARE(int(grown.constScanLine(11)[14]), 40);
    // The new margin is white, so parts of the layer that the old mask did not reach stay visible.
    QCOMPARE(int(grown.constScanLine(3)[5]), 255);
    QCOMPARE(int(grown.constScanLine(4)[15]), 255);
}

void tst_BrushStroke::geometryHelpers()
{
    ImageLayer layer = pixelLayer(solidImage(100, 100, 255, 255, 255, 255), QPointF(50, 0));
    BrushStroke stroke(layer, false, brush(10, 1), QSizeF(300, 200), false);
    // Converting the layer's own rectangle back must return its transform unchanged.
    QVERIFY(stroke.transform(stroke.tileGrid.layerRect) == layer.transform);
    QCOMPARE(stroke.gridRect(QRectF(3, 4, 5, 6), QSizeF(0, 0)), QRectF(3, 4, 5, 6));
    // The offset is subtracted: 3 - 2 = 1 and 4 - (-1) = 5, with the size kept.
    QCOMPARE(stroke.gridRect(QRectF(3, 4, 5, 6), QSizeF(2, -1)), QRectF(1, 5, 5, 6));
    // A layer turned 90 degrees: a horizontal document move is a vertical grid move.
    layer.transform.angle = 90;
    // A new stroke is needed because the first one was built from the unrotated layer.
    BrushStroke turned(layer, false, brush(10, 1), QSizeF(300, 200), false);
    // Undoing the quarter turn makes the document offset (2, 0) into (0, -2) on the grid;
    // subtracting it moves y from 4 to 6.
    const QRectF moved = turned.gridRect(QRectF(3, 4, 5, 6), QSizeF(2, 0));
    // The rotation can leave rounding errors. qFuzzyCompare is relative and works here because
    // neither expected value is 0.
    QVERIFY(qFuzzyCompare(moved.x(), 3.0) && qFuzzyCompare(moved.y(), 6.0));
    // Fractional painted bounds snap outward.
    stroke.paintedBounds = QRectF(0.5, -0.25, 10, 10);
    // In x, 0.5 to 10.5 becomes 0 to 11; in y, -0.25 to 9.75 becomes -1 to 10. Both sides are then
    // 11 long.
    QCOMPARE(stroke.committedBounds(), QRectF(0, -1, 11, 11));
    // An image without visible pixels gives a null rectangle, which callers have to tell apart
    // from a real box.
    QCOMPARE(BrushStroke::alphaBounds(BrushRaster::context(5, 5, false)), QRectF());
    QImage dot = BrushRaster::context(5, 5, false);
    dot.setPixel(3, 1, qRgba(0, 0, 0, 255));
    QCOMPARE(BrushStroke::alphaBounds(dot), QRectF(3, 1, 1, 1));
}

void tst_BrushStroke::failedAllocationReportsRenderFailure()
{
    BrushCommit::Input input;
    // 20,000 x 20,000 pixels at 4 bytes come to 1.6 billion bytes, far above the cap of 64 *
    // 1,048,576 bytes set below.
    input.size = QSize(20'000, 20'000);
    AddressLimit limit(qint64(64) << 20);
    // Without a working cap the allocation might succeed, so the test is skipped instead of
    // reporting a false failure.
    if (!limit.active)
        QSKIP("cannot cap the address space here");
    try {
        BrushCommit::render(input);
        QFAIL("a 1.6 GB canvas was allocated under a 64 MiB cap");
    } catch (const RasterError &e) {
        // Running out of memory must arrive as a RasterError that callers can handle, not as a
        // null image or std::bad_alloc.
        QCOMPARE(e.kind, RasterError::renderFailed);
    }
}

QTEST_GUILESS_MAIN(tst_BrushStroke)
#include "tst_BrushStroke.moc"
