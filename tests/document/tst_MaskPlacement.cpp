/*
 * Checks how a layer mask follows its layer and how it is turned into pixels for drawing. A
 * LayerMask works out its placement when the layer moves and renders a clip image in the layer's
 * own pixel grid, and MaskPlacementCache keeps such results within an entry limit and a pixel
 * limit. FolderMaskClip cuts what a group's members drew and combines the masks of nested groups
 * into one clip per layer. ProjectSnapshot rebuilds a LayerMask from a saved record and a raster
 * it holds. A mask without a placement of its own covers the layer's box, a rule that runs through
 * most of the tests.
 */
#include "document/FolderMaskClip.h"
#include "document/ImageLayer.h"
#include "document/LayerMask.h"
#include "document/MaskPlacementCache.h"
#include "document/ProjectSnapshot.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QtTest>

#include <map>
#include <stdexcept>

using TestSupport::solidGrey;

using TestSupport::box;

namespace {

// The image is passed on without conversion, so a test can later compare cache keys with the image
// it started from.
ImportedImage greyRaster(const QImage &image)
{
    return ImportedImage(image, image, QStringLiteral("Layer Mask"));
}

// The argument order differs from the LayerMask constructor: here linked comes before the
// placement, and enabled comes last so that it can default to true.
LayerMask mask(const QImage &image, bool linked, std::optional<LayerTransform> placement,
               bool enabled = true)
{
    return LayerMask(greyRaster(image), enabled, placement, linked);
}

// make() stand-in that counts its calls and returns a tiny image.
struct Maker
{
    int calls = 0;
    std::optional<QImage> operator()()
    {
        ++calls;
        // The grey level is the call number, so results of successive calls differ in content. The
        // size stays 1 x 1 whatever size the cache was asked for.
        return solidGrey(1, 1, uchar(calls));
    }
};

} // namespace

// There are no fields: each test builds its own masks, caches and images, so none depends on what
// another left behind.
class tst_MaskPlacement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void maskTransform();
    void placementMovingLayer_data();
    void placementMovingLayer();
    void clipImagePassesTheRasterThrough();
    void clipImageSizes_data();
    void clipImageSizes();
    void clipImagePixels();
    void turnedAndFlippedMasks_data();
    void turnedAndFlippedMasks();
    void clipImageBackground_data();
    void clipImageBackground();
    void cacheHitsAndMisses();
    void cacheEvictsLeastRecentlyUsed();
    void cachePixelLimit();
    void folderClipApply();
    void folderClipApplyRefusesColour();
    void folderClipDraw();
    void folderClipDrawLoopEnds();
    void snapshotMask();
};

void tst_MaskPlacement::maskTransform()
{
    ImageLayer layer(QStringLiteral("L"), QSizeF(40, 30));
    // Moves the layer off its initial position, so that a mask transform built from defaults would
    // not match.
    layer.transform.x = 5;
    QCOMPARE(layer.maskTransform(), layer.transform);
    layer.mask = mask(solidGrey(4, 4, 255), true, std::nullopt);
    QCOMPARE(layer.maskTransform(), layer.transform);
    const LayerTransform own = box(1, 2, 3, 4);
    // A stored placement wins over the layer's transform; without one, or without a mask, the
    // layer's transform is the answer.
    layer.mask = mask(solidGrey(4, 4, 255), false, own);
    QCOMPARE(layer.maskTransform(), own);
}

void tst_MaskPlacement::placementMovingLayer_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<std::optional<LayerTransform>>("placement");
    QTest::addColumn<LayerTransform>("to");
    QTest::addColumn<std::optional<LayerTransform>>("expected");

    const LayerTransform from = box(0, 0, 100, 50);
    const LayerTransform movedBy5 = box(5, 0, 100, 50);
    const LayerTransform beside = box(10, 0, 100, 50);
    // An empty optional means that the mask shares the layer's box, both as input and as the
    // expected result.
    const std::optional<LayerTransform> none;

    // A 1x1 mask never gets a placement, and even loses one it had. The size decides, not the
    // content: the 1x2 mask below is just as uniform and does get one.
    QTest::newRow("solid 1x1, unlinked") << QSize(1, 1) << false << none << movedBy5 << none;
    QTest::newRow("solid 1x1, linked with placement")
        << QSize(1, 1) << true << std::optional(beside) << movedBy5 << none;
    // Until the move this mask covered the layer's old box without saying so. That box has to be
    // written down now, or the mask would travel with the layer.
    QTest::newRow("1x2 unlinked stays at the old box")
        << QSize(1, 2) << false << none << movedBy5 << std::optional(from);
    QTest::newRow("linked without placement follows") << QSize(4, 4) << true << none << movedBy5 << none;
    // The placement started 10 to the right of the layer and keeps that distance: the layer moves
    // by 5, so 10 becomes 15.
    QTest::newRow("linked with placement moves along")
        << QSize(4, 4) << true << std::optional(beside) << movedBy5
        << std::optional(box(15, 0, 100, 50));
    QTest::newRow("unlinked with placement stays")
        << QSize(4, 4) << false << std::optional(beside) << movedBy5 << std::optional(beside);
    // Once the layer's new box equals the mask's own placement, the placement says nothing more
    // and is dropped.
    QTest::newRow("unlinked moved back onto its placement")
        << QSize(4, 4) << false << std::optional(beside) << beside << none;
    LayerTransform sampled = beside;
    // Sampling does not count in that comparison, so a box that differs in sampling alone is still
    // dropped.
    sampled.sampling = LayerSampling::nearest;
    QTest::newRow("same placement but sampling")
        << QSize(4, 4) << false << std::optional(beside) << sampled << none;
}

void tst_MaskPlacement::placementMovingLayer()
{
    QFETCH(QSize, size);
    QFETCH(bool, linked);
    QFETCH(std::optional<LayerTransform>, placement);
    QFETCH(LayerTransform, to);
    QFETCH(std::optional<LayerTransform>, expected);
    const LayerMask m = mask(solidGrey(size.width(), size.height(), 255), linked, placement);
    // The starting box must stay equal to "from" in the data function, because one row expects it
    // back as the result.
    QCOMPARE(m.placementMovingLayer(box(0, 0, 100, 50), to), expected);
}

void tst_MaskPlacement::clipImagePassesTheRasterThrough()
{
    const QImage raster = solidGrey(8, 8, 200);
    const LayerTransform layer = box(0, 0, 80, 80);

    // A disabled mask gives no clip at all, even with a placement that would otherwise need
    // drawing.
    QVERIFY(!mask(raster, true, std::nullopt, false).clipImage(box(10, 0, 80, 80), layer, 80, 80, {}));

    const LayerMask enabled = mask(raster, true, std::nullopt);
    // Copies of a QImage share their cache key, so equal keys show that the raster was handed back
    // as it is. It keeps its 8 x 8 size and is not enlarged to 80 x 80.
    QCOMPARE(enabled.clipImage(std::nullopt, layer, 80, 80, {})->cacheKey(), raster.cacheKey());
    LayerTransform sampled = layer;
    sampled.sampling = LayerSampling::smooth;
    // A placement that differs from the layer in sampling alone covers the same box, so nothing
    // needs redrawing.
    QCOMPARE(enabled.clipImage(sampled, layer, 80, 80, {})->cacheKey(), raster.cacheKey());
    // The mask does lie elsewhere here, but a width of 0 or a height of -1 leaves no grid to draw
    // into, so the raster comes back unchanged.
    QCOMPARE(enabled.clipImage(box(10, 0, 80, 80), layer, 0, 80, {})->cacheKey(), raster.cacheKey());
    QCOMPARE(enabled.clipImage(box(10, 0, 80, 80), layer, 80, -1, {})->cacheKey(), raster.cacheKey());
}

void tst_MaskPlacement::clipImageSizes_data()
{
    QTest::addColumn<QSize>("layer");
    QTest::addColumn<std::optional<double>>("maxSide");
    QTest::addColumn<QSize>("expected");
    // The longer side is brought down to the bound and the other follows: 2048 / 8000 is 0.256,
    // and 4000 times that is 1024.
    QTest::newRow("8000x4000 at 2048") << QSize(8000, 4000) << std::optional(2048.0) << QSize(2048, 1024);
    // 2000 * 2048 / 3000 is 1365.33, and the fraction is rounded up to 1366.
    QTest::newRow("3000x2000 at 2048 rounds up") << QSize(3000, 2000) << std::optional(2048.0) << QSize(2048, 1366);
    // The bound only reduces; a layer already below it keeps its size.
    QTest::newRow("below the bound") << QSize(300, 200) << std::optional(2048.0) << QSize(300, 200);
    QTest::newRow("no bound") << QSize(300, 200) << std::optional<double>() << QSize(300, 200);
    // A bound of 0.5 counts as 1. The shorter side would be 0.67 of a pixel and rounds up to 1, so
    // the image never becomes empty.
    QTest::newRow("bound raised to 1") << QSize(3000, 2000) << std::optional(0.5) << QSize(1, 1);
}

void tst_MaskPlacement::clipImageSizes()
{
    QFETCH(QSize, layer);
    QFETCH(std::optional<double>, maxSide);
    QFETCH(QSize, expected);
    // A small mask raster: only the result has the layer's (reduced) size.
    const LayerMask m = mask(solidGrey(16, 8, 255), true, box(100, 0, 3000, 2000));
    const std::optional<QImage> clip = m.clipImage(
        m.placement, box(0, 0, layer.width(), layer.height()), layer.width(), layer.height(), maxSide);
    QVERIFY(clip);
    QCOMPARE(clip->size(), expected);
    QCOMPARE(clip->format(), QImage::Format_Grayscale8);
}

void tst_MaskPlacement::clipImagePixels()
{
    // A 2x2 mask of 100 over the left half of a 4x2 layer; its dark thumbnail border makes
    // the uncovered half 0.
    const LayerMask m = mask(solidGrey(2, 2, 100), false, box(0, 0, 2, 2));
    const std::optional<QImage> clip = m.clipImage(m.placement, box(0, 0, 4, 2), 4, 2, {});
    QVERIFY(clip);
    QCOMPARE(clip->size(), QSize(4, 2));
    for (int y = 0; y < 2; ++y) {
        // Columns 0 and 1 lie under the mask and 2 and 3 beside it. The neighbours 1 and 2 show
        // that the edge is sharp, with no blended level between 100 and 0.
        const uchar *row = clip->constScanLine(y);
        QCOMPARE(int(row[0]), 100);
        QCOMPARE(int(row[1]), 100);
        QCOMPARE(int(row[2]), 0);
        QCOMPARE(int(row[3]), 0);
    }

    // The layer drawn at half its pixel size: 8x4 pixels over a 4x2 box, the mask covering
    // the box's right half.
    const LayerMask right = mask(solidGrey(2, 2, 100), false, box(2, 0, 2, 2));
    const std::optional<QImage> scaled = right.clipImage(right.placement, box(0, 0, 4, 2), 8, 4, {});
    QVERIFY(scaled);
    QCOMPARE(scaled->size(), QSize(8, 4));
    // There are two pixels to each unit of the box, so the mask, which starts at x 2, begins at
    // pixel 4. Pixels 3 and 4 are the pair on either side of that edge.
    QCOMPARE(int(scaled->constScanLine(1)[0]), 0);
    QCOMPARE(int(scaled->constScanLine(1)[3]), 0);
    QCOMPARE(int(scaled->constScanLine(1)[4]), 100);
    QCOMPARE(int(scaled->constScanLine(1)[7]), 100);
}

void tst_MaskPlacement::turnedAndFlippedMasks_data()
{
    // A 16 x 16 mask of four 8 x 8 quarters (10, 20 above; 30, 40 below) and a 16 x 16 layer,
    // each turned (clockwise on screen) and flipped about the same centre: the quarters the
    // layer's pixels see, top-left, top-right, bottom-left, bottom-right. A flip applies before
    // the turn. Worked by hand from where each quarter lands on screen.
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("flipX");
    QTest::addColumn<bool>("flipY");
    QTest::addColumn<double>("layerAngle");
    QTest::addColumn<bool>("layerFlipX");
    QTest::addColumn<QList<int>>("quarters");
    // The first rows flip or turn only the mask. A clockwise quarter turn brings the bottom-left
    // quarter to the top left, which is why the "90" row starts with 30.
    QTest::newRow("flip x") << 0.0 << true << false << 0.0 << false << QList<int>{20, 10, 40, 30};
    QTest::newRow("flip y") << 0.0 << false << true << 0.0 << false << QList<int>{30, 40, 10, 20};
    QTest::newRow("both flips") << 0.0 << true << true << 0.0 << false << QList<int>{40, 30, 20, 10};
    QTest::newRow("90") << 90.0 << false << false << 0.0 << false << QList<int>{30, 10, 40, 20};
    QTest::newRow("180") << 180.0 << false << false << 0.0 << false << QList<int>{40, 30, 20, 10};
    QTest::newRow("-90") << -90.0 << false << false << 0.0 << false << QList<int>{20, 40, 10, 30};
    // The flip makes the quarters 20, 10 above 40, 30, and the turn then gives 40, 20 above 30,
    // 10. Turning first would give 10, 30 above 20, 40.
    QTest::newRow("90, flip x") << 90.0 << true << false << 0.0 << false << QList<int>{40, 20, 30, 10};
    // Turning the layer is the same as turning the mask the other way, so this row matches "-90".
    QTest::newRow("layer turned 90") << 0.0 << false << false << 90.0 << false << QList<int>{20, 40, 10, 30};
    QTest::newRow("layer flipped") << 0.0 << false << false << 0.0 << true << QList<int>{20, 10, 40, 30};
    // Equal turns cancel, and in the next row 180 against 90 leaves a net quarter turn, so that
    // one matches "90".
    QTest::newRow("both turned 90") << 90.0 << false << false << 90.0 << false << QList<int>{10, 20, 30, 40};
    QTest::newRow("layer 90, mask 180") << 180.0 << false << false << 90.0 << false << QList<int>{30, 10, 40, 20};
}

void tst_MaskPlacement::turnedAndFlippedMasks()
{
    QFETCH(double, angle);
    QFETCH(bool, flipX);
    QFETCH(bool, flipY);
    QFETCH(double, layerAngle);
    QFETCH(bool, layerFlipX);
    QFETCH(QList<int>, quarters);
    // Each quarter has its own level, so a wrong turn or flip shows which quarter ended up in the
    // wrong place.
    QImage quartered(16, 16, QImage::Format_Grayscale8);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            quartered.scanLine(y)[x] = uchar(y < 8 ? (x < 8 ? 10 : 20) : (x < 8 ? 30 : 40));
    }
    LayerTransform placement = box(0, 0, 16, 16);
    placement.angle = angle;
    placement.flipX = flipX;
    placement.flipY = flipY;
    // Nearest sampling keeps the levels of neighbouring quarters from mixing.
    placement.sampling = LayerSampling::nearest;
    LayerTransform layer = box(0, 0, 16, 16);
    layer.angle = layerAngle;
    layer.flipX = layerFlipX;
    layer.sampling = LayerSampling::nearest;
    // The points are listed in the order of the expected quarters and lie well inside them, so the
    // outcome does not hang on a pixel at a border.
    const QList<QPoint> centres{QPoint(4, 4), QPoint(12, 4), QPoint(4, 12), QPoint(12, 12)};

    // The mask re-placed onto the layer's pixels.
    const LayerMask m = mask(quartered, false, placement);
    const std::optional<QImage> clip = m.clipImage(m.placement, layer, 16, 16, {});
    QVERIFY(clip);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(int(clip->constScanLine(centres[i].y())[centres[i].x()]), quarters[i]);

    // A group's mask cutting what its members drew on an upright canvas: alpha becomes the mask
    // level seen at each place.
    if (layerAngle != 0 || layerFlipX)
        return;
    // The target starts opaque white, so after the cut its alpha is the mask level itself.
    QImage target = TestSupport::solidImage(16, 16, 255, 255, 255, 255);
    QImage device(16, 16, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&device);
    // The placement covers the whole 16 x 16 target, so its centre is the target's centre too.
    FolderMaskClip{quartered, placement}.apply(placement.center(), painter, target, 1.0);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(int(target.constScanLine(centres[i].y())[4 * centres[i].x() + 3]), quarters[i]);
}

void tst_MaskPlacement::clipImageBackground_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("expected");
    // Where the mask does not reach, the clip is filled with plain white or plain black, whichever
    // suits the raster, and not with the raster's own level. With the 100 of clipImagePixels()
    // giving 0, the switch lies somewhere between 100 and 200.
    QTest::newRow("mostly white") << 200 << 255;
    QTest::newRow("mostly black") << 50 << 0;
}

void tst_MaskPlacement::clipImageBackground()
{
    QFETCH(int, level);
    QFETCH(int, expected);
    // A mask lying beside its layer, with no overlap: everything is background.
    const LayerMask m = mask(solidGrey(4, 4, uchar(level)), false, box(500, 500, 40, 40));
    const std::optional<QImage> clip = m.clipImage(m.placement, box(0, 0, 40, 40), 40, 40, {});
    QVERIFY(clip);
    QCOMPARE(clip->size(), QSize(40, 40));
    QCOMPARE(TestSupport::firstDifference(*clip, solidGrey(40, 40, uchar(expected))), QString());
}

void tst_MaskPlacement::cacheHitsAndMisses()
{
    MaskPlacementCache cache;
    const QImage source = solidGrey(2, 2, 255);
    const LayerTransform a = box(0, 0, 10, 10);
    const LayerTransform b = box(1, 0, 10, 10);
    Maker maker;
    // The cache is given this lambda and not the maker itself, so the count stays in one place
    // even if the callable is copied.
    const auto make = [&] { return maker(); };

    const std::optional<QImage> first = cache.image(source, a, b, 10, 10, make);
    const std::optional<QImage> again = cache.image(source, a, b, 10, 10, make);
    QCOMPARE(maker.calls, 1);
    // The key belongs to the stored image, so equality here means that the second request got the
    // first result and not an equal copy.
    QCOMPARE(again->cacheKey(), first->cacheKey());

    // Every part of the key counts: the raster, either placement (sampling included), the size.
    LayerTransform sampled = a;
    sampled.sampling = LayerSampling::nearest;
    // This raster has the same pixels as the source but is a separate image. It counts as a miss,
    // so rasters are told apart by identity, not by content.
    cache.image(solidGrey(2, 2, 255), a, b, 10, 10, make);
    cache.image(source, sampled, b, 10, 10, make);
    cache.image(source, a, a, 10, 10, make);
    cache.image(source, a, b, 11, 10, make);
    cache.image(source, a, b, 10, 11, make);
    // One call for the first request and one for each of the five changed keys.
    QCOMPARE(maker.calls, 6);

    // A failed make is not stored: the next request tries again.
    int failures = 0;
    const auto failing = [&]() -> std::optional<QImage> {
        ++failures;
        return std::nullopt;
    };
    // The key is new and the same in both requests, so a stored failure would leave the count at
    // 1.
    QVERIFY(!cache.image(source, b, b, 3, 3, failing));
    QVERIFY(!cache.image(source, b, b, 3, 3, failing));
    QCOMPARE(failures, 2);
}

void tst_MaskPlacement::cacheEvictsLeastRecentlyUsed()
{
    MaskPlacementCache cache;
    const QImage source = solidGrey(2, 2, 255);
    Maker maker;
    const auto make = [&] { return maker(); };
    const LayerTransform layer = box(0, 0, 10, 10);
    // Eight keys that differ only in the mask's x offset fill the cache to its entry limit.
    for (int i = 0; i < 8; ++i)
        cache.image(source, box(i, 0, 10, 10), layer, 10, 10, make);
    QCOMPARE(cache.entryCount(), size_t(8));

    // Key 0 is used again, so key 1 is now the least recently used.
    cache.image(source, box(0, 0, 10, 10), layer, 10, 10, make);
    // Still 8 calls: the request was a hit, and a hit must also renew the entry's place in the
    // order.
    QCOMPARE(maker.calls, 8);
    cache.image(source, box(8, 0, 10, 10), layer, 10, 10, make); // the ninth key
    QCOMPARE(cache.entryCount(), size_t(8));
    QCOMPARE(maker.calls, 9);

    cache.image(source, box(0, 0, 10, 10), layer, 10, 10, make);
    // Had the oldest insertion been dropped instead of the least recently used entry, key 0 would
    // be gone and this would be 10.
    QCOMPARE(maker.calls, 9); // still held
    cache.image(source, box(1, 0, 10, 10), layer, 10, 10, make);
    QCOMPARE(maker.calls, 10); // evicted, made again
}

void tst_MaskPlacement::cachePixelLimit()
{
    MaskPlacementCache cache;
    // The limit is tested without large images: the cache counts the width and height it was asked
    // for, while the maker returns a single pixel.
    const QImage source = solidGrey(2, 2, 255);
    Maker maker;
    const auto make = [&] { return maker(); };
    const LayerTransform layer = box(0, 0, 10, 10);

    // Two results of 40,000,000 pixels cannot stay together: the older goes.
    cache.image(source, box(1, 0, 10, 10), layer, 8000, 5000, make);
    cache.image(source, box(2, 0, 10, 10), layer, 8000, 5000, make);
    // Together they would come to 80,000,000 pixels, over the limit of 64,000,000.
    QCOMPARE(cache.entryCount(), size_t(1));
    QCOMPARE(cache.cachedPixels(), 40'000'000LL);
    cache.image(source, box(2, 0, 10, 10), layer, 8000, 5000, make);
    // The repeated request was a hit, so the entry that stayed is the newer one.
    QCOMPARE(maker.calls, 2);

    // 64,000,000 pixels fit; one more is returned but never kept.
    cache.image(source, box(3, 0, 10, 10), layer, 8000, 8000, make);
    QCOMPARE(cache.cachedPixels(), 64'000'000LL);
    const std::optional<QImage> big = cache.image(source, box(4, 0, 10, 10), layer, 64'000'001, 1, make);
    QVERIFY(big);
    QCOMPARE(maker.calls, 4);
    cache.image(source, box(4, 0, 10, 10), layer, 64'000'001, 1, make);
    // The same request had to be made again, so the oversized result was not stored. The count of
    // one entry below shows that it did not push out the one already held either.
    QCOMPARE(maker.calls, 5);
    QCOMPARE(cache.entryCount(), size_t(1));
}

void tst_MaskPlacement::folderClipApply()
{
    // A 2x1 mask, hidden left and revealing right, over a 4x2 opaque target, drawn without
    // smoothing: the left half of the target becomes transparent.
    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.scanLine(0)[0] = 0;
    grey.scanLine(0)[1] = 255;
    LayerTransform placement = box(0, 0, 4, 2);
    // Each mask pixel covers two target columns. Smoothing would blend 0 and 255 in the middle
    // columns and spoil the exact values below.
    placement.sampling = LayerSampling::nearest;
    const FolderMaskClip clip{grey, placement};

    QImage target = TestSupport::solidImage(4, 2, 255, 255, 255, 255);
    QImage device(4, 2, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&device);
    clip.apply(placement.center(), painter, target, 1.0);
    for (int y = 0; y < 2; ++y) {
        const uchar *row = target.constScanLine(y);
        // Pixels take four bytes with alpha last, so column n has its alpha at 4 * n + 3.
        QCOMPARE(int(row[4 * 0 + 3]), 0);
        QCOMPARE(int(row[4 * 1 + 3]), 0);
        QCOMPARE(int(row[4 * 2 + 3]), 255);
        QCOMPARE(int(row[4 * 3 + 3]), 255);
    }

    // Flipped horizontally, the mask reveals the left half instead.
    placement.flipX = true;
    // apply() changes the target in place, so the flipped mask needs a fresh opaque one.
    QImage flippedTarget = TestSupport::solidImage(4, 2, 255, 255, 255, 255);
    FolderMaskClip{grey, placement}.apply(placement.center(), painter, flippedTarget, 1.0);
    QCOMPARE(int(flippedTarget.constScanLine(0)[3]), 255);
    QCOMPARE(int(flippedTarget.constScanLine(0)[4 * 3 + 3]), 0);
}

void tst_MaskPlacement::folderClipApplyRefusesColour()
{
    // The raster is black throughout but is a colour image, not 8-bit grey. The format is refused,
    // not the colours, and with an exception rather than a silent conversion.
    const FolderMaskClip clip{TestSupport::solidImage(2, 2, 0, 0, 0, 255), box(0, 0, 2, 2)};
    QImage target = TestSupport::solidImage(2, 2, 255, 255, 255, 255);
    QImage device(2, 2, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&device);
    QVERIFY_THROWS_EXCEPTION(std::logic_error, clip.apply(QPointF(1, 1), painter, target, 1.0));
}

void tst_MaskPlacement::folderClipDraw()
{
    // Outer group O clears column 0, inner group I (in O) clears column 1, group N has no mask.
    const QUuid outer = QUuid::createUuid();
    const QUuid inner = QUuid::createUuid();
    const QUuid plain = QUuid::createUuid();
    const QUuid top = QUuid::createUuid();     // outside any group
    const QUuid inInner = QUuid::createUuid();
    const QUuid inInner2 = QUuid::createUuid();
    const QUuid inOuter = QUuid::createUuid();
    const QUuid inPlain = QUuid::createUuid();
    // Maps a child to the group that holds it. The outer group, the plain group and the top layer
    // have no entry, which is where the walk upwards ends.
    const std::map<QUuid, QUuid> parents{{inner, outer}, {inInner, inner}, {inInner2, inner},
                                         {inOuter, outer}, {inPlain, plain}};
    std::map<QUuid, int> clipCalls;
    const auto clearing = [&](QUuid group, int column) {
        // The clip runs after clearing() has returned, so group and column are captured by value.
        // The counter map belongs to the test and outlives the clip, so a reference will do.
        return FolderMaskClip::Clip([&clipCalls, group, column](const QPainter &, QImage &image) {
            ++clipCalls[group];
            // The clip image has one byte per pixel, so the column number is also the byte offset.
            image.scanLine(0)[column] = 0;
        });
    };

    QImage device(3, 1, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&device);
    std::map<QUuid, QImage> outputs;
    FolderMaskClip::draw(
        {top, inInner, inInner2, inOuter, inPlain},
        [&](QUuid id) -> std::optional<QUuid> {
            const auto found = parents.find(id);
            return found == parents.end() ? std::nullopt : std::optional(found->second);
        },
        [&](QUuid id) -> std::optional<FolderMaskClip::Clip> {
            // Counting happens inside the clips and not here, so the test does not limit how often
            // a group is looked up.
            if (id == outer)
                return clearing(outer, 0);
            if (id == inner)
                return clearing(inner, 1);
            return std::nullopt;
        },
        painter, [&](QUuid id, const QImage &clip) { outputs[id] = clip; });

    // A null image means that nothing cuts the layer. That holds outside any group and also inside
    // a group that has no mask.
    QVERIFY(outputs.at(top).isNull());
    QVERIFY(outputs.at(inPlain).isNull());
    const auto columns = [](const QImage &image) {
        return QList<int>{image.constScanLine(0)[0], image.constScanLine(0)[1], image.constScanLine(0)[2]};
    };
    QCOMPARE(outputs.at(inInner).format(), QImage::Format_Alpha8);
    // The clip has the size of the painter's device, 3 x 1.
    QCOMPARE(outputs.at(inInner).size(), QSize(3, 1));
    // A layer in the inner group is cut by both groups, so columns 0 and 1 are cleared. A layer
    // directly in the outer group loses column 0 only.
    QCOMPARE(columns(outputs.at(inInner)), QList<int>({0, 0, 255}));
    QCOMPARE(columns(outputs.at(inInner2)), QList<int>({0, 0, 255}));
    QCOMPARE(columns(outputs.at(inOuter)), QList<int>({0, 255, 255}));
    // Each group's clip is built once however many layers it holds.
    QCOMPARE(clipCalls[outer], 1);
    QCOMPARE(clipCalls[inner], 1);
}

void tst_MaskPlacement::folderClipDrawLoopEnds()
{
    // Two masked groups naming each other: the walk up stops after 64 groups.
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid layer = QUuid::createUuid();
    int calls = 0;
    QImage device(1, 1, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&device);
    // Starts out null, so the check at the end also shows that the layer was reported.
    QImage result;
    // From the layer the walk goes to a, then b, then a again, and would never reach a group
    // without a parent. The clips only count and clear nothing.
    FolderMaskClip::draw(
        {layer},
        [&](QUuid id) -> std::optional<QUuid> { return id == layer ? a : id == a ? b : a; },
        [&](QUuid) -> std::optional<FolderMaskClip::Clip> {
            return FolderMaskClip::Clip([&](const QPainter &, QImage &) { ++calls; });
        },
        painter, [&](QUuid, const QImage &clip) { result = clip; });
    // Reaching the limit is not an error: the layer still gets the clip built so far.
    QVERIFY(!result.isNull());
    QCOMPARE(calls, 64);
}

void tst_MaskPlacement::snapshotMask()
{
    ProjectSnapshot snapshot;
    ProjectLayerRecord record;
    record.id = QUuid::createUuid();
    const ImportedImage raster = greyRaster(solidGrey(3, 3, 9));

    // A mask needs both a file name in the record and a raster held under the record's id. The
    // steps supply one after the other.
    QVERIFY(!snapshot.mask(record)); // no mask file, no raster
    record.maskFile = QStringLiteral("x.mask.png");
    QVERIFY(!snapshot.mask(record)); // no raster held
    snapshot.masks.emplace(record.id, raster);

    // A record that says nothing more about its mask gives an enabled, linked one that covers the
    // layer's box.
    const std::optional<LayerMask> plain = snapshot.mask(record);
    QVERIFY(plain);
    QVERIFY(plain->enabled);
    QVERIFY(plain->linked);
    QVERIFY(!plain->placement);
    QVERIFY(plain->image == raster);

    record.maskEnabled = false;
    record.maskLinked = false;
    record.maskPlacement = box(1, 2, 3, 4);
    // The settings are read from the record at each call, so the changed record gives a changed
    // mask from the same raster.
    const std::optional<LayerMask> set = snapshot.mask(record);
    QVERIFY(!set->enabled);
    QVERIFY(!set->linked);
    QCOMPARE(set->placement, std::optional(box(1, 2, 3, 4)));

    // The raster is still held in the snapshot, but without a file name the record has no mask.
    record.maskFile.reset();
    QVERIFY(!snapshot.mask(record));
}

// Unlike the transform tests, these paint on images, and they run with the standard test main
// instead of the one without a GUI.
QTEST_MAIN(tst_MaskPlacement)
#include "tst_MaskPlacement.moc"
