/*
 * Checks raster snapshots, which hold a base image, a list of patches over it and a fill, and are
 * drawn, flattened or turned into a thumbnail on demand. Later patches cover earlier ones, so the
 * tests compare the order of the list as well as its contents. RasterSnapshot::replacing builds
 * the next snapshot from an old source, new patches and a frame: it shifts everything to the
 * frame's origin, clips it, and cuts away the parts of old patches that new ones hide. Many checks
 * compare pixel addresses rather than values, to prove that untouched images are shared and not
 * copied.
 */
#include "raster/ImportedImage.h"
#include "raster/RasterSnapshot.h"
#include "support/TestSupport.h"
#include "raster/BrushRaster.h"

#include <QtConcurrent>
#include <QtTest>

using namespace TestSupport;

namespace {

using Snapshot = std::shared_ptr<const RasterSnapshot>;

Snapshot makeSnapshot(int width, int height, QImage base, QRectF bounds, std::vector<BrushPatch> patches, bool grey,
                      double fill = 0.0)
{
    return std::make_shared<const RasterSnapshot>(width, height, std::move(base), bounds, std::move(patches), grey,
                                                  std::nullopt, fill);
}

// Gives an opaque grey patch with the same value in red, green and blue, so one red byte
// identifies it. The image takes the rect's size cut to whole pixels.
BrushPatch patch(QRectF rect, uchar value)
{
    return {rect, solidImage(int(rect.width()), int(rect.height()), value, value, value, 255)};
}

// The red byte of each pixel of a colour image, row by row, as text ("1 1 0 / 0 0 0").
QString reds(const QImage &image)
{
    QStringList rows;
    for (int y = 0; y < image.height(); ++y) {
        QStringList row;
        for (int x = 0; x < image.width(); ++x)
            row << QString::number(image.constScanLine(y)[x * 4]);
        rows << row.join(QLatin1Char(' '));
    }
    return rows.join(QStringLiteral(" / "));
}

// Keeps the patches in drawing order, so comparing the result also checks which patch lies on top.
QList<QRectF> rectsOf(const RasterSnapshot &snapshot)
{
    QList<QRectF> rects;
    for (const BrushPatch &p : snapshot.patches)
        rects << p.rect;
    return rects;
}

} // namespace

class tst_RasterSnapshot : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyColourSnapshotIsTransparent();
    void emptyGreySnapshotShowsItsFill();
    void flattenedContentLayersPatchesOverBase();
    void drawReplacesAndKeepsPainterState();
    void drawShowsOnlyTheVisiblePart();
    void thumbnailSize_data();
    void thumbnailSize();
    void cells_data();
    void cells();
    void replacingPlacesPlainSource();
    void replacingClipsPatchesToFrame();
    void replacingCutsOldPatches();
    void replacingSharesUntouchedPixels();
    void frameIsTruncated();
    void concurrentFlatteningHappensOnce();
};

void tst_RasterSnapshot::emptyColourSnapshotIsTransparent()
{
    const Snapshot snapshot = makeSnapshot(4, 3, QImage(), QRectF(), {}, false);
    QImage target = solidImage(4, 3, 5, 5, 5, 255);
    {
        // The inner scope ends the painter before the target is read.
        QPainter painter(&target);
        snapshot->draw(QRectF(0, 0, 4, 3), painter);
    }
    QCOMPARE(firstDifference(target, solidImage(4, 3, 5, 5, 5, 255)), QString()); // draws nothing
    // Drawing must not build the flattened image; the first makeImage call does, and the snapshot
    // then reports it.
    QVERIFY(!snapshot->hasMaterializedPixels());
    QCOMPARE(firstDifference(snapshot->makeImage(), solidImage(4, 3, 0, 0, 0, 0)), QString());
    QVERIFY(snapshot->hasMaterializedPixels());
}

void tst_RasterSnapshot::emptyGreySnapshotShowsItsFill()
{
    const Snapshot snapshot = makeSnapshot(4, 3, QImage(), QRectF(), {}, true, 1.0);
    // The target is one pixel larger on each side than the drawn area, so painting outside it
    // would show.
    QImage target = solidImage(6, 5, 0, 0, 0, 0);
    {
        QPainter painter(&target);
        snapshot->draw(QRectF(1, 1, 4, 3), painter);
    }
    QCOMPARE(reds(target.copy(1, 1, 4, 3)), QStringLiteral("255 255 255 255 / 255 255 255 255 / 255 255 255 255"));
    // Byte 7 is the alpha of pixel 1, as 1 * 4 + 3 = 7.
    QCOMPARE(target.constScanLine(1)[7], uchar(255)); // opaque
    QCOMPARE(target.constScanLine(0)[4], uchar(0));   // nothing outside the target
    const QImage flat = snapshot->makeImage();
    QCOMPARE(flat.format(), QImage::Format_Grayscale8);
    QCOMPARE(firstDifference(flat, solidGrey(4, 3, 255)), QString());
}

void tst_RasterSnapshot::flattenedContentLayersPatchesOverBase()
{
    // A 4 x 2 grey raster at fill 0.2: a 1 x 1 base of 100 stretched over (1, 0, 2, 2), then a
    // patch of 200 over (2, 1, 2, 1) which a later patch of 50 partly replaces at (3, 1).
    QImage lower = solidGrey(2, 1, 200);
    QImage upper = solidGrey(1, 1, 50);
    const Snapshot snapshot = makeSnapshot(4, 2, solidGrey(1, 1, 100), QRectF(1, 0, 2, 2),
                                           {{QRectF(2, 1, 2, 1), lower}, {QRectF(3, 1, 1, 1), upper}}, true, 0.2);
    const QImage flat = snapshot->makeImage();
    QImage expected = solidGrey(4, 2, 51); // 0.2 x 255
    // The base reaches columns 1 and 2 in both rows, and columns 0 and 3 of the top row keep the
    // fill. In the bottom row the first patch writes 200 to columns 2 and 3, then the second turns
    // column 3 into 50.
    const uchar rows[2][4] = {{51, 100, 100, 51}, {51, 100, 200, 50}};
    for (int y = 0; y < 2; ++y)
        std::memcpy(expected.scanLine(y), rows[y], 4);
    QCOMPARE(firstDifference(flat, expected), QString());
}

void tst_RasterSnapshot::drawReplacesAndKeepsPainterState()
{
    QImage clear = solidImage(2, 2, 0, 0, 0, 0);
    const Snapshot snapshot = makeSnapshot(2, 2, clear, QRectF(0, 0, 2, 2), {}, false);
    // Opaque, so that ordinary blending of the transparent snapshot would leave the 9s in place;
    // only replacing the pixels gives the expected result.
    QImage target = solidImage(2, 2, 9, 9, 9, 255);
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing, true);
    snapshot->draw(QRectF(0, 0, 2, 2), painter);
    // The state is read while the painter is still active, because ending it would discard the
    // hints and clip being tested.
    QVERIFY(painter.testRenderHint(QPainter::Antialiasing));
    QVERIFY(!painter.hasClipping());
    painter.end();
    QCOMPARE(firstDifference(target, clear), QString()); // transparency replaced what was there
}

void tst_RasterSnapshot::drawShowsOnlyTheVisiblePart()
{
    // A 4 x 1 base drawn at 2:1 through a translated painter; only the part on the device appears,
    // pixel-exact and nearest-neighbour.
    QImage base = solidImage(4, 1, 0, 0, 0, 255);
    for (int x = 0; x < 4; ++x)
        base.scanLine(0)[x * 4] = uchar(10 * (x + 1));
    const Snapshot snapshot = makeSnapshot(4, 1, base, QRectF(0, 0, 4, 1), {}, false);
    QImage target = solidImage(4, 2, 0, 0, 0, 0);
    {
        QPainter painter(&target);
        // The 8-pixel-wide drawing now covers device columns -2 to 5. Device column 0 shows column
        // 2 of the drawing, which is base pixel 1 with value 20, and columns 2 and 3 show base
        // pixel 2 with value 30.
        painter.translate(-2, 0);
        snapshot->draw(QRectF(0, 0, 8, 2), painter);
    }
    QCOMPARE(reds(target), QStringLiteral("20 20 30 30 / 20 20 30 30"));
}

void tst_RasterSnapshot::thumbnailSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("expected");
    // The longer side is brought to 96, which scales the height to 10 * 0.096 = 0.96; it must come
    // out as 1, never as an empty image.
    QTest::newRow("wide strip") << QSize(1000, 10) << QSize(96, 1);
    QTest::newRow("never enlarged") << QSize(50, 40) << QSize(50, 40);
    // The height decides here: 96 / 400 = 0.24, and 200 * 0.24 = 48.
    QTest::newRow("tall") << QSize(200, 400) << QSize(48, 96);
}

void tst_RasterSnapshot::thumbnailSize()
{
    QFETCH(QSize, size);
    QFETCH(QSize, expected);
    // An even white raster must stay exactly 255 after scaling, so darkened edges would fail the
    // comparison.
    const Snapshot snapshot = makeSnapshot(size.width(), size.height(), QImage(), QRectF(), {}, true, 1.0);
    const QImage thumbnail = snapshot->thumbnail();
    QCOMPARE(thumbnail.size(), expected);
    QCOMPARE(firstDifference(thumbnail, solidGrey(expected.width(), expected.height(), 255)), QString());
}

void tst_RasterSnapshot::cells_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QList<QPoint>>("expected");
    // Cells are 256 units wide, and x runs from 250 to 260, so columns 0 and 1 are both touched.
    QTest::newRow("across a column edge") << QRectF(250, 0, 10, 10) << QList<QPoint>{{0, 0}, {1, 0}};
    QTest::newRow("zero width") << QRectF(10, 10, 0, 10) << QList<QPoint>{};
    // The right and bottom edges are exclusive: a rect ending exactly at 256 does not reach the
    // next cell.
    QTest::newRow("ends on an edge") << QRectF(0, 0, 256, 256) << QList<QPoint>{{0, 0}};
    // Negative coordinates must round down, as x = -1 belongs to column -1, while plain integer
    // division would give 0. With y from 255 to 257, rows 0 and 1 are touched as well.
    QTest::newRow("negative, row by row") << QRectF(-1, 255, 2, 2)
                                          << QList<QPoint>{{-1, 0}, {0, 0}, {-1, 1}, {0, 1}};
}

void tst_RasterSnapshot::cells()
{
    QFETCH(QRectF, rect);
    QFETCH(QList<QPoint>, expected);
    const std::vector<QPoint> cells = RasterSnapshot::cells(rect);
    QCOMPARE(QList<QPoint>(cells.begin(), cells.end()), expected);
}

void tst_RasterSnapshot::replacingPlacesPlainSource()
{
    const QImage pixels = solidImage(30, 40, 1, 2, 3, 255);
    const ImportedImage source(pixels, QImage(), QStringLiteral("layer"));
    const Snapshot next = RasterSnapshot::replacing(source, QRectF(10, 20, 30, 40), {}, QRectF(0, 0, 40, 60), false, 0);
    QCOMPARE(next->width, 40);
    QCOMPARE(next->height, 60);
    QCOMPARE(next->base.constBits(), pixels.constBits()); // shared, not copied
    QCOMPARE(next->bounds, QRectF(10, 20, 30, 40));
    QCOMPARE(next->anchor, QPointF(10, 20));
    QVERIFY(next->patches.empty());
    QVERIFY(!next->grey);

    // A frame that starts inside the grid moves everything by its origin.
    const Snapshot shifted = RasterSnapshot::replacing(source, QRectF(10, 20, 30, 40), {}, QRectF(5, 5, 40, 60), true, 0.5);
    // The frame's origin (5, 5) is subtracted from the placement (10, 20), giving (5, 15) for both
    // bounds and anchor.
    QCOMPARE(shifted->bounds, QRectF(5, 15, 30, 40));
    QCOMPARE(shifted->anchor, QPointF(5, 15));
    QVERIFY(shifted->grey);
    QCOMPARE(shifted->fill, 0.5);
}

void tst_RasterSnapshot::replacingClipsPatchesToFrame()
{
    QImage halves = solidImage(4, 2, 10, 10, 10, 255);
    std::memset(halves.scanLine(0) + 8, 99, 8); // right half of the first row
    std::memset(halves.scanLine(1) + 8, 99, 8);
    // The first patch ends at x = -16, left of the frame. The second spans 8 to 12 and is cut at
    // the frame's edge, x = 10.
    const Snapshot next = RasterSnapshot::replacing(std::nullopt, QRectF(), {{QRectF(-20, 0, 4, 2), halves}, {QRectF(8, 1, 4, 2), halves}},
                                                    QRectF(0, 0, 10, 10), false, 0);
    QCOMPARE(rectsOf(*next), QList<QRectF>{QRectF(8, 1, 2, 2)}); // the outside one dropped, the other halved
    // The image is cropped along with its rect: the left two columns remain, and a 99 here would
    // mean the wrong half was kept.
    QCOMPARE(reds(next->patches[0].image), QStringLiteral("10 10 / 10 10"));
    // With no source there is nothing to use as a base, so it stays null and its bounds empty.
    QVERIFY(next->base.isNull());
    QCOMPARE(next->bounds, QRectF());
}

void tst_RasterSnapshot::replacingCutsOldPatches()
{
    // Old patches (snapshot coordinates, source at (0, 0) of the grid): one wholly under the new
    // patch, one whose middle it covers, one apart.
    const Snapshot first = makeSnapshot(20, 20, QImage(), QRectF(), {patch(QRectF(5, 5, 2, 2), 1), patch(QRectF(0, 0, 5, 5), 2), patch(QRectF(15, 15, 2, 2), 3)},
                                        false);
    const ImportedImage source(first, QImage(), QStringLiteral("layer"));
    // Covers x from 1 to 7 and y from 1 to 4. The pieces of a cut patch take that patch's place in
    // the list, and the new patch goes last, on top.
    const BrushPatch covering = patch(QRectF(1, 1, 6, 3), 9);
    const Snapshot next = RasterSnapshot::replacing(source, QRectF(0, 0, 20, 20), {covering}, QRectF(0, 0, 20, 20), false, 0);
    // (0, 0, 5, 5) minus (1, 1, 6, 3): top band, bottom band, then the left band between them;
    // there is no right band since the cut reaches past the piece.
    QCOMPARE(rectsOf(*next), (QList<QRectF>{QRectF(5, 5, 2, 2), QRectF(0, 0, 5, 1), QRectF(0, 4, 5, 1), QRectF(0, 1, 1, 3),
                                            QRectF(15, 15, 2, 2), QRectF(1, 1, 6, 3)}));
    // The first old patch lies at (5, 5) below the cut (rows 1..3): it stays whole.
    QCOMPARE(next->patches[0].image.constBits(), first->patches[0].image.constBits());
    // Each band carries pixels of its own size: entry 1 is the top band, 5 wide and 1 high, and
    // entry 3 the left band beside the cut, 1 wide and 3 high.
    QCOMPARE(next->patches[1].image.size(), QSize(5, 1));
    QCOMPARE(next->patches[3].image.size(), QSize(1, 3));

    // A patch whose middle is covered becomes four bands.
    const Snapshot middle = makeSnapshot(10, 10, QImage(), QRectF(), {patch(QRectF(0, 0, 6, 6), 4)}, false);
    const Snapshot cut = RasterSnapshot::replacing(ImportedImage(middle, QImage(), QString()), QRectF(0, 0, 10, 10),
                                                   {patch(QRectF(2, 2, 2, 2), 8)}, QRectF(0, 0, 10, 10), false, 0);
    // The bands do not overlap and leave out just the hole: 12 + 12 + 4 + 4 = 32 pixels, which is
    // 36 less the covered 4.
    QCOMPARE(rectsOf(*cut), (QList<QRectF>{QRectF(0, 0, 6, 2), QRectF(0, 4, 6, 2), QRectF(0, 2, 2, 2), QRectF(4, 2, 2, 2),
                                           QRectF(2, 2, 2, 2)}));

    // A patch wholly covered disappears; the flattened result shows the new one on top.
    const Snapshot gone = RasterSnapshot::replacing(ImportedImage(cut, QImage(), QString()), QRectF(0, 0, 10, 10),
                                                    {patch(QRectF(0, 0, 10, 10), 7)}, QRectF(0, 0, 10, 10), false, 0);
    // All five patches from the previous step lie inside the new one, so the list shrinks to a
    // single entry instead of growing with every replacement.
    QCOMPARE(rectsOf(*gone), QList<QRectF>{QRectF(0, 0, 10, 10)});
}

void tst_RasterSnapshot::replacingSharesUntouchedPixels()
{
    const QImage basePixels = solidImage(8, 8, 50, 50, 50, 255);
    const Snapshot first = RasterSnapshot::replacing(ImportedImage(basePixels, QImage(), QString()), QRectF(0, 0, 8, 8),
                                                     {patch(QRectF(0, 0, 2, 2), 100)}, QRectF(0, 0, 8, 8), false, 0);
    // The next commit re-frames the raster: the old grid origin now lies at (3, 1).
    const Snapshot second = RasterSnapshot::replacing(ImportedImage(first, QImage(), QString()), QRectF(3, 1, 8, 8),
                                                      {patch(QRectF(0, 0, 1, 1), 200)}, QRectF(0, 0, 11, 9), false, 0);
    // Re-framing only changes positions, so the base keeps its pixel memory through both
    // replacements.
    QCOMPARE(second->base.constBits(), basePixels.constBits());
    QCOMPARE(second->bounds, QRectF(3, 1, 8, 8));
    QCOMPARE(second->anchor, QPointF(3, 1));
    // The old patch moves with the grid from (0, 0) to (3, 1). The new one at (0, 0) does not
    // touch it, so it is neither cut nor copied.
    QCOMPARE(rectsOf(*second), (QList<QRectF>{QRectF(3, 1, 2, 2), QRectF(0, 0, 1, 1)}));
    QCOMPARE(second->patches[0].image.constBits(), first->patches[0].image.constBits());
    const QImage flat = second->makeImage();
    QCOMPARE(flat.constScanLine(0)[0], uchar(200));
    QCOMPARE(flat.constScanLine(0)[4], uchar(0)); // (1, 0) lies outside the base: transparent
    QCOMPARE(flat.constScanLine(1)[3 * 4], uchar(100));
    // Pixel (6, 5) is inside the moved base, which starts at (3, 1), but right of the 2 x 2 patch,
    // so the base shows.
    QCOMPARE(flat.constScanLine(5)[6 * 4], uchar(50));
}

void tst_RasterSnapshot::frameIsTruncated()
{
    // 100.9 tells truncation from rounding, which would give 101.
    const Snapshot next = RasterSnapshot::replacing(std::nullopt, QRectF(), {}, QRectF(0, 0, 100.9, 50.2), false, 0);
    QCOMPARE(next->width, 100);
    QCOMPARE(next->height, 50);
}

void tst_RasterSnapshot::concurrentFlatteningHappensOnce()
{
    // The base is smaller than the raster and has to be stretched, so the flattened image cannot
    // simply be the base, whose address would be equal for every caller anyway.
    const Snapshot snapshot = makeSnapshot(300, 200, solidImage(3, 2, 7, 7, 7, 255), QRectF(0, 0, 300, 200), {}, false);
    QList<int> items(16);
    // Sixteen calls may run at the same time, and the item values are ignored. The call blocks
    // until all are done, so capturing the snapshot by reference is enough. The list keeps every
    // result alive, so equal addresses mean one shared image and not memory reused after a
    // release.
    const QList<QImage> images = QtConcurrent::blockingMapped(items, [&](int) { return snapshot->makeImage(); });
    for (const QImage &image : images)
        QCOMPARE(image.constBits(), images.first().constBits());
}

QTEST_GUILESS_MAIN(tst_RasterSnapshot)
#include "tst_RasterSnapshot.moc"
