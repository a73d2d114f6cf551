/*
 * Checks the retouching tools on small made-up images: cloning, blurring, healing, smudging and
 * liquifying. Strokes are driven as append, flush, then heal where wanted, and the result is read
 * from the patches. Warp strokes work straight on their own image, and the healing functions are
 * also called directly on raw pixel and mask buffers. Expected values come from simple patterns,
 * such as an image whose red is the x position and green the y position.
 */
#include "document/ProjectError.h"
#include "filters/pixels/HealPixels.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "support/TestSupport.h"
#include "tools/BlurTool.h"
#include "tools/BrushStroke.h"
#include "tools/WarpStroke.h"

#include <QPainter>
#include <QtTest>

#include <cmath>
#include <stdexcept>

using namespace TestSupport;

namespace {

// The layer lies at the origin, so stroke points, layer pixels and image pixels share one
// coordinate system.
ImageLayer pixelLayer(const QImage &image)
{
    return ImageLayer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("Layer 1")), QPointF(0, 0));
}

BrushSettings brush(double size, double hardness, double opacity = 1)
{
    BrushSettings settings;
    settings.size = size;
    settings.hardness = hardness;
    settings.opacity = opacity;
    return settings;
}

// Pixels are four bytes: red, green, blue, alpha. The pointer holds only while the image lives and
// stays unchanged.
const uchar *bytesAt(const QImage &image, int x, int y)
{
    return image.constScanLine(y) + 4 * x;
}

// A hard round hole of the given diameter around (cx, cy) in a width-wide mask.
std::vector<uchar> disc(int width, int height, double cx, double cy, double diameter)
{
    // A pixel is in the hole when its centre, at + 0.5, is within the radius. The mask has no
    // padding between rows, so its stride is the width.
    std::vector<uchar> mask(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= diameter / 2)
                mask[size_t(y) * size_t(width) + size_t(x)] = 255;
    return mask;
}

} // namespace

// Each test builds its own images and strokes, so none depends on the order in which they run.
class TestRetouchStroke : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fillCloneReplaceCopiesTheSource()
    {
        // Different seeds make the two images differ at the start. With full coverage and opacity,
        // replacing must reproduce the source exactly, with no rounding loss.
        const QImage source = noiseImage(16, 8, 3);
        QImage target = noiseImage(16, 8, 4);
        BrushStroke::fillClone(source, solidGrey(16, 8, 255), 1, target, QImage(), true);
        QCOMPARE(firstDifference(target, source), QString());
    }

    void fillCloneOnGrey()
    {
        // Replace mode, the last argument, is refused for a grey target with a logic_error; only
        // painting over is allowed there.
        QImage grey = solidGrey(4, 4, 0);
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 BrushStroke::fillClone(solidImage(4, 4, 200, 0, 0, 255), solidGrey(4, 4, 255), 1, grey,
                                                        QImage(), true));
        // Source-over on a grey target takes the source's red, half way at opacity 0.5.
        BrushStroke::fillClone(solidImage(4, 4, 200, 0, 0, 255), solidGrey(4, 4, 255), 0.5, grey, QImage(), false);
        // 200 x 0.5 + 0 x 0.5 = 100.
        QCOMPARE(int(grey.constScanLine(2)[2]), 100);
    }

    void clonePixelsFollowTheOffset_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addRow("whole pixels") << 10.0;
        QTest::addRow("half a pixel") << 0.5;
    }

    void clonePixelsFollowTheOffset()
    {
        QFETCH(double, dx);
        const QImage image = positionImage(64, 64);
        BrushStroke stroke(pixelLayer(image), false, brush(10, 1), QSizeF(64, 64), false);
        // No dab is painted in this test, so the tile that clonePixels() fills has to be allocated
        // by hand.
        stroke.allocateTile(0, 0, 0);
        // Source pixel x + dx lands on x.
        stroke.setClone(BrushStroke::Clone{image, QRectF(-dx, -5, 64, 64), true, std::nullopt});
        // The source's corner lies at (-dx, -5), so the tile's pixel (20, 20) shows source pixel
        // (20 + dx, 25).
        const QImage pixels = stroke.clonePixels(0, stroke.tiles.at(0));
        QCOMPARE(pixels.size(), QSize(64, 64));
        if (dx == 10) {
            QCOMPARE(int(bytesAt(pixels, 20, 20)[0]), 30);
            QCOMPARE(int(bytesAt(pixels, 20, 20)[1]), 25);
        } else {
            // Between red 20 and 21.
            QVERIFY(std::abs(int(bytesAt(pixels, 20, 20)[0]) - 20) <= 1);
            QCOMPARE(int(bytesAt(pixels, 20, 20)[1]), 25);
        }
        // Without a clone source there is nothing to fetch, and the answer is a null image instead
        // of an error.
        stroke.setClone(std::nullopt);
        QVERIFY(stroke.clonePixels(0, stroke.tiles.at(0)).isNull());
    }

    void halfPixelCloneInterpolatesAnEdge()
    {
        QImage image = solidImage(32, 32, 0, 0, 0, 255);
        for (int y = 0; y < 32; ++y)
            for (int x = 16; x < 32; ++x)
                std::memset(image.scanLine(y) + 4 * x, 255, 4);
        BrushStroke stroke(pixelLayer(image), false, brush(10, 1), QSizeF(32, 32), false);
        stroke.allocateTile(0, 0, 0);
        // With the source half a pixel to the left, pixel x averages source columns x and x + 1.
        // Column 15 mixes black and white to 127.5, while 14 and 16 each see one colour on both
        // sides.
        stroke.setClone(BrushStroke::Clone{image, QRectF(-0.5, 0, 32, 32), true, std::nullopt});
        const QImage pixels = stroke.clonePixels(0, stroke.tiles.at(0));
        QVERIFY(std::abs(int(bytesAt(pixels, 15, 10)[0]) - 128) <= 1);
        QCOMPARE(int(bytesAt(pixels, 14, 10)[0]), 0);
        QCOMPARE(int(bytesAt(pixels, 16, 10)[0]), 255);
    }

    void cloneStrokePaintsTheSource()
    {
        const QImage image = positionImage(64, 64);
        BrushStroke stroke(pixelLayer(image), false, brush(12, 1), QSizeF(64, 64), false);
        stroke.setClone(BrushStroke::Clone{image, QRectF(-10, -5, 64, 64), true, std::nullopt});
        // One point is enough to lay a dab here, unlike in a warp stroke.
        stroke.append(QPointF(20, 20));
        stroke.flush();
        const std::vector<BrushPatch> patches = stroke.patches();
        // The 64 x 64 layer yields a single patch starting at its corner, so patch positions below
        // are layer positions.
        QCOMPARE(patches.size(), size_t(1));
        QCOMPARE(int(bytesAt(patches[0].image, 20, 20)[0]), 30);
        QCOMPARE(int(bytesAt(patches[0].image, 20, 20)[1]), 25);
        // Beyond the brush the layer is unchanged.
        QCOMPARE(int(bytesAt(patches[0].image, 40, 40)[0]), 40);
    }

    void softenedBlursPerRegion()
    {
        // A colour image counts as transparent beyond its edge; a grey one repeats its edge.
        const auto colour = softened(solidImage(20, 20, 255, 255, 255, 255), 2, false);
        // softened() returns a function that blurs only the rectangle asked for. The result has
        // that rectangle's size and counts from its own corner.
        const QImage corner = colour(QRect(0, 0, 4, 4));
        QCOMPARE(corner.size(), QSize(4, 4));
        QVERIFY(bytesAt(corner, 0, 0)[3] < 200);
        const auto grey = softened(solidGrey(20, 20, 200), 2, true);
        const QImage greyCorner = grey(QRect(0, 0, 4, 4));
        QCOMPARE(int(greyCorner.constScanLine(0)[0]), 200);
    }

    void healFillsADot()
    {
        const int w = 100, h = 100;
        // The painter lives in its own block so that it has finished before the image's bytes are
        // passed on.
        QImage image = solidImage(w, h, 0, 0, 255, 255);
        {
            QPainter painter(&image);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawEllipse(QPointF(50, 50), 4.5, 4.5);
        }
        // The hole is 30 wide and the dot only 9, so the pixels around the hole are pure blue and
        // no black can be drawn in from them.
        std::vector<uchar> mask = disc(w, h, 50, 50, 30);
        // The image rows are bytesPerLine() apart, while the mask rows are packed. The last three
        // arguments are the mode, the strength and the seed, and 0 means success.
        QCOMPARE(spot_heal(image.bits(), mask.data(), w, h, image.bytesPerLine(), 0, 1, 7), 0);
        const QImage blue = solidImage(w, h, 0, 0, 255, 255);
        QVERIFY2(largestDifference(image, blue) <= 2, qPrintable(firstDifference(image, blue)));
    }

    void healWithoutCoverageChangesNothing()
    {
        QImage image = noiseImage(40, 40, 1, 255);
        const QImage before = image.copy();
        std::vector<uchar> mask(40 * 40, 0);
        // An empty mask is a success that does nothing, not an error.
        QCOMPARE(spot_heal(image.bits(), mask.data(), 40, 40, image.bytesPerLine(), 0, 1, 7), 0);
        QCOMPARE(firstDifference(image, before), QString());
    }

    void healGrainFollowsTheSeed()
    {
        // A hole as large as the image has no source patch: grain fills it, the same for one seed.
        const QImage noise = noiseImage(30, 30, 9, 255);
        // The hole is 20 x 20 in a 30 x 30 image, which leaves a rim only 5 wide, too narrow to
        // take a patch of that size from.
        std::vector<uchar> mask(30 * 30, 0);
        for (int y = 5; y < 25; ++y)
            for (int x = 5; x < 25; ++x)
                mask[size_t(y * 30 + x)] = 255;
        QImage a = noise.copy();
        QImage b = noise.copy();
        QImage texture = noise.copy();
        QCOMPARE(spot_heal(a.bits(), mask.data(), 30, 30, a.bytesPerLine(), 0, 1, 11), 0);
        QCOMPARE(spot_heal(b.bits(), mask.data(), 30, 30, b.bytesPerLine(), 0, 1, 11), 0);
        // Mode 1 has to end in the same fill as mode 0 once no patch can be found, so with equal
        // seeds the bytes agree.
        QCOMPARE(spot_heal(texture.bits(), mask.data(), 30, 30, texture.bytesPerLine(), 1, 1, 11), 0);
        QCOMPARE(firstDifference(a, b), QString());
        QCOMPARE(firstDifference(a, texture), QString());
    }

    void healStrengthScalesTheBlend()
    {
        QImage full = solidImage(60, 60, 0, 0, 255, 255);
        full.setPixelColor(30, 30, Qt::black);
        QImage half = full.copy();
        // The centre (30.5, 30.5) is the middle of pixel (30, 30), so the black pixel is well
        // inside the hole.
        const std::vector<uchar> mask = disc(60, 60, 30.5, 30.5, 6);
        QCOMPARE(spot_heal(full.bits(), mask.data(), 60, 60, full.bytesPerLine(), 1, 1, 3), 0);
        QCOMPARE(spot_heal(half.bits(), mask.data(), 60, 60, half.bytesPerLine(), 1, 0.5f, 3), 0);
        // Black (0) healed to about 255 blue at full strength, about half at 0.5.
        QVERIFY(bytesAt(full, 30, 30)[2] > 240);
        // The old blue value is 0, so strength 0.5 leaves half of the healed value. The margin of
        // 2 covers rounding, including the integer division.
        QVERIFY(std::abs(int(bytesAt(half, 30, 30)[2]) - bytesAt(full, 30, 30)[2] / 2) <= 2);
    }

    void healStaysInsideTheSelection()
    {
        // The black bar spans x 40 to 79, so the selection's edge at 60 cuts it in two.
        QImage image = solidImage(120, 80, 0, 0, 255, 255);
        {
            QPainter painter(&image);
            painter.fillRect(QRect(40, 30, 40, 20), Qt::black);
        }
        BrushSettings settings = brush(30, 1);
        // The flag is set before the stroke is built, because the settings are handed over in its
        // constructor.
        settings.heal = true;
        BrushStroke stroke(pixelLayer(image), false, settings, QSizeF(120, 80), false);
        // Only the left half is selected.
        stroke.selectionClip = SelectionClip{QRectF(0, 0, 60, 80), solidGrey(60, 80, 255)};
        stroke.append(QPointF(45, 40));
        stroke.append(QPointF(75, 40));
        stroke.flush();
        // Healing replaces what lies under the painted coverage, so it comes after the points are
        // appended and flushed.
        stroke.heal();
        const QImage healed = stroke.patches().at(0).image;
        QVERIFY(bytesAt(healed, 50, 40)[2] > 200); // healed towards blue inside
        QCOMPARE(int(bytesAt(healed, 70, 40)[2]), 0); // still black outside
        QCOMPARE(int(bytesAt(healed, 70, 40)[3]), 255);
    }

    void healRefusesBuffersOverTheBudget()
    {
        QImage image = solidImage(120, 80, 0, 0, 255, 255);
        BrushSettings settings = brush(30, 1);
        settings.heal = true;
        BrushStroke stroke(pixelLayer(image), false, settings, QSizeF(120, 80), false);
        stroke.append(QPointF(45, 40));
        stroke.append(QPointF(75, 40));
        stroke.flush();
        // Kept to show that a refused heal leaves the pixels as they were.
        const QImage before = stroke.patches().at(0).image;
        // The layer itself and little more: the work image alone needs 120 x 80 x 5 / 16 more.
        stroke.pixelBudget = 120 * 80 + 100;
        QVERIFY_THROWS_EXCEPTION(ProjectError, stroke.heal());
        QCOMPARE(firstDifference(stroke.patches().at(0).image, before), QString());
        // The layer's 9600 pixels and the work image's 3000 make 12600, which fits into 19200 but
        // not into the 9700 allowed before.
        stroke.pixelBudget = 120 * 80 * 2;
        // Works out the region and its size without touching the pixels, so it can be inspected
        // before healing.
        const std::optional<BrushStroke::HealWork> work = stroke.healWork();
        QVERIFY(work);
        QCOMPARE(work->region, QRect(0, 0, 120, 80));
        QVERIFY(work->boxPixels < BrushStroke::backgroundHealPixels);
    }

    void pushedTransparencyIsReplaced()
    {
        // A clone in replace mode carries transparency over opaque pixels.
        QImage target = solidImage(4, 4, 255, 0, 0, 255);
        // Painting a transparent source over the target would leave alpha at 255. Replacing writes
        // the zero alpha itself.
        BrushStroke::fillClone(solidImage(4, 4, 0, 0, 0, 0), solidGrey(4, 4, 255), 1, target, QImage(), true);
        QCOMPARE(int(bytesAt(target, 1, 1)[3]), 0);
    }

    void coverageBounds()
    {
        std::vector<uchar> data(10 * 6, 0);
        // Filled with 9 so that a call which wrote nothing would be noticed. For an empty mask the
        // right edge must come back as 0.
        long out[4] = {9, 9, 9, 9};
        heal_coverage_bounds(data.data(), 10, 6, 10, out);
        QCOMPARE(out[2], 0L);
        // Index y * 10 + x sets (3, 2) and (7, 4). The bounds exclude their far edge, so right is
        // 7 + 1 = 8 and bottom 4 + 1 = 5, and even level 1 counts.
        data[2 * 10 + 3] = 1;
        data[4 * 10 + 7] = 9;
        heal_coverage_bounds(data.data(), 10, 6, 10, out);
        QCOMPARE(QList<long>({out[0], out[1], out[2], out[3]}), QList<long>({3, 2, 8, 5}));
    }

    void warpSettingsAreClamped()
    {
        const ImageLayer layer = pixelLayer(solidImage(20, 20, 255, 0, 0, 255));
        // Each value is outside its range: size 1 is raised to 2, hardness 1 lowered to 0.98 and
        // opacity 0.001, used as the strength, raised to 0.01.
        BrushSettings settings = brush(1, 1, 0.001);
        WarpStroke warp(layer, layer.image->image(), layer.transform, QSizeF(20, 20), BlurToolMode::Liquify, settings);
        QCOMPARE(warp.size, 2.0);
        QCOMPARE(warp.hardness, 0.98);
        QCOMPARE(warp.strength, 0.01);
        QCOMPARE(warp.radius(), 1);
        // With radius 1 and hardness 0.98 the full-weight core ends at 0.98, so 0.5 lies inside it
        // and 1.0 is on the rim, where the weight is zero.
        QCOMPARE(warp.weight(0.5f), 1.0f);
        QCOMPARE(warp.weight(1.0f), 0.0f);
        // A click alone lays down no dab.
        warp.append(QPointF(10, 10));
        // A move of 0.2 pixels is still too short to lay a dab.
        warp.append(QPointF(10.2, 10));
        QVERIFY(warp.points.empty());
        QVERIFY(warp.committedPoints().empty());
    }

    void smudgeCarriesColour()
    {
        QImage image = solidImage(60, 20, 255, 255, 255, 255);
        // Only three of the four bytes are cleared, so the black columns stay opaque.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                std::memset(image.scanLine(y) + 4 * x, 0, 3);
        const ImageLayer layer = pixelLayer(image);
        WarpStroke warp(layer, image, layer.transform, QSizeF(60, 20), BlurToolMode::Smudge, brush(8, 1));
        // The first point only takes up the colour under the brush; the second makes the first
        // dab.
        warp.append(QPointF(10, 10));
        warp.append(QPointF(11, 10));
        // Strength 1 and weight 1: the dab's centre takes the carried black exactly.
        QCOMPARE(int(bytesAt(warp.image, 11, 10)[0]), 0);
        QCOMPARE(int(bytesAt(warp.image, 11, 10)[3]), 255);
        // Unlike the 0.2 pixel move above, one pixel is far enough for a dab to be recorded.
        QVERIFY(!warp.points.empty());
    }

    void liquifyPushesPixels()
    {
        QImage image = solidImage(80, 40, 255, 255, 255, 255);
        // Black fills columns 0 to 29, so pixel (31, 20) starts white and turns dark only if the
        // edge is dragged over it.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 30; ++x)
                std::memset(image.scanLine(y) + 4 * x, 0, 3);
        const ImageLayer layer = pixelLayer(image);
        WarpStroke warp(layer, image, layer.transform, QSizeF(80, 40), BlurToolMode::Liquify, brush(20, 0.5));
        warp.append(QPointF(28, 20));
        // The drag is 8 pixels long with a radius of 10, starting just inside the black area so
        // that its edge is under the brush.
        warp.append(QPointF(36, 20));
        // The black edge moved right under the brush, and not far from it.
        QVERIFY(bytesAt(warp.image, 31, 20)[0] < 128);
        // This point is 18 pixels above the path and the next 34 beyond its end, both outside the
        // radius, so they must stay exactly white.
        QCOMPARE(int(bytesAt(warp.image, 31, 2)[0]), 255);
        QCOMPARE(int(bytesAt(warp.image, 70, 20)[0]), 255);
    }
};

QTEST_GUILESS_MAIN(TestRetouchStroke)
#include "tst_RetouchStroke.moc"
