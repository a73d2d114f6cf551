/*
 * Checks how LayerMask reads and builds grey masks. The background tests feed small thumbnails to
 * the function that yields 0.0 or 1.0 from the mean of the border pixels. The asset tests cover
 * the accepted image format, the thumbnail size and the errors for refused images. The remaining
 * tests cover the one-pixel masks from solid(), equality, which compares raster identity instead
 * of pixels, and the way enabling and replacing treat the other fields.
 */
#include "document/LayerMask.h"

#include "raster/RasterError.h"
#include "document/ProjectError.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <stdexcept>

using TestSupport::solidGrey;

namespace {

// A grey image with the given rows of values.
QImage greyRows(const QList<QList<int>> &rows)
{
    // The width comes from the first row, so there must be at least one row and all rows must have
    // the same length, with values from 0 to 255.
    QImage image(rows.first().size(), rows.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < rows.size(); ++y) {
        for (int x = 0; x < rows[y].size(); ++x)
            image.scanLine(y)[x] = uchar(rows[y][x]);
    }
    return image;
}

LayerMask maskOf(const QImage &image)
{
    // The image is its own thumbnail, and the mask starts enabled, linked and without a placement.
    // The tests below change one of these at a time.
    return LayerMask(ImportedImage(image, image, QStringLiteral("Layer Mask")), true,
                     std::nullopt, true);
}

} // namespace

class tst_LayerMask : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void background_data();
    void background();
    void backgroundRefusesColourThumbnail();
    void backgroundOfAssetThumbnail();
    void isValid();
    void assetFrom_data();
    void assetFrom();
    void assetFromRefusesColour();
    void solid();
    void equality();
    void enabledImageAndReplacing();
};

void tst_LayerMask::background_data()
{
    QTest::addColumn<QImage>("thumbnail");
    QTest::addColumn<double>("level");
    QTest::newRow("empty grey") << QImage() << 1.0;
    // An empty thumbnail gives 1.0 whatever its format, although a non-empty colour one is
    // refused.
    QTest::newRow("empty colour") << QImage(0, 5, QImage::Format_ARGB32) << 1.0;
    QTest::newRow("1x1 of 127") << solidGrey(1, 1, 127) << 0.0;
    QTest::newRow("1x1 of 128") << solidGrey(1, 1, 128) << 1.0;
    // The mean of 127 and 128 lies exactly on the threshold and counts as white.
    QTest::newRow("mean exactly 127.5") << greyRows({{127, 128}}) << 1.0;
    // The border is all 255, so the black centre has no say in the result.
    QTest::newRow("black centre in white frame")
        << greyRows({{255, 255, 255}, {255, 0, 255}, {255, 255, 255}}) << 1.0;
    QTest::newRow("white centre in black frame")
        << greyRows({{0, 0, 0}, {0, 255, 0}, {0, 0, 0}}) << 0.0;
    // Border of a 3-wide, 4-high image: 10 pixels. Seven of 0 and three of 255 give a mean of
    // 76.5, however bright the two centre pixels are.
    QTest::newRow("border only")
        << greyRows({{0, 0, 0}, {255, 255, 0}, {255, 255, 0}, {0, 255, 0}}) << 0.0;
    // One column: every pixel is on the border. 0, 0, 255, 255, 255 has a mean of 153.
    QTest::newRow("one column") << greyRows({{0}, {0}, {255}, {255}, {255}}) << 1.0;
    // One row of 0, 0, 0, 255: mean 63.75.
    QTest::newRow("one row") << greyRows({{0, 0, 0, 255}}) << 0.0;
    // 96 is the longest side that assetFrom gives a thumbnail.
    QTest::newRow("largest thumbnail, white") << solidGrey(96, 96, 255) << 1.0;
}

void tst_LayerMask::background()
{
    QFETCH(QImage, thumbnail);
    QFETCH(double, level);
    QCOMPARE(LayerMask::background(thumbnail), level);
}

void tst_LayerMask::backgroundRefusesColourThumbnail()
{
    // Caught by hand rather than with QVERIFY_THROWS_EXCEPTION so that the message can be compared
    // too. Without a throw, QFAIL ends the test.
    try {
        LayerMask::background(TestSupport::solidImage(2, 2, 255, 255, 255, 255));
        QFAIL("a colour thumbnail was accepted");
    } catch (const std::logic_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("a mask thumbnail must be 8-bit gray"));
    }
}

void tst_LayerMask::backgroundOfAssetThumbnail()
{
    // A dark mask made from a large grey image keeps a grey thumbnail, so its background reads.
    QImage dark = solidGrey(300, 97, 10);
    QCOMPARE(LayerMask::background(LayerMask::assetFrom(dark).thumbnail), 0.0);
    QCOMPARE(LayerMask::background(LayerMask::assetFrom(solidGrey(200, 100, 240)).thumbnail), 1.0);
}

void tst_LayerMask::isValid()
{
    QVERIFY(LayerMask::isValid(solidGrey(3, 2, 0)));
    QVERIFY(!LayerMask::isValid(TestSupport::solidImage(3, 2, 0, 0, 0, 255)));
    // Alpha8 also stores one byte per pixel, so the format itself decides and not the depth.
    QVERIFY(!LayerMask::isValid(QImage(3, 2, QImage::Format_Alpha8)));
    QVERIFY(!LayerMask::isValid(QImage()));
}

void tst_LayerMask::assetFrom_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("thumbnail");
    // The longer side is brought to 96 and the other scaled along: 100 * 96 / 200 gives 48.
    QTest::newRow("200x100") << QSize(200, 100) << QSize(96, 48);
    // 1 * 96 / 1000 is below one pixel, so the short side is held at 1 to keep the thumbnail from
    // being empty.
    QTest::newRow("1000x1") << QSize(1000, 1) << QSize(96, 1);
    // 97 * 96 / 300 is 31.04, which becomes 31.
    QTest::newRow("300x97 truncates") << QSize(300, 97) << QSize(96, 31);
    QTest::newRow("97x300 truncates") << QSize(97, 300) << QSize(31, 96);
    QTest::newRow("50x20 is never enlarged") << QSize(50, 20) << QSize(50, 20);
    QTest::newRow("96x96 kept") << QSize(96, 96) << QSize(96, 96);
}

void tst_LayerMask::assetFrom()
{
    QFETCH(QSize, size);
    QFETCH(QSize, thumbnail);
    // A uniform grey stays 200 under scaling, so the thumbnail's pixel can be checked exactly.
    const QImage image = solidGrey(size.width(), size.height(), 200);
    const ImportedImage asset = LayerMask::assetFrom(image);
    QCOMPARE(asset.thumbnail.size(), thumbnail);
    QCOMPARE(asset.thumbnail.format(), QImage::Format_Grayscale8);
    QCOMPARE(asset.thumbnail.pixelColor(0, 0), QColor(200, 200, 200));
    QCOMPARE(asset.name, QStringLiteral("Layer Mask"));
    // The asset reports the size of the full raster, not of the reduced thumbnail.
    QCOMPARE(asset.size(), size);
    // The full raster is the given image itself, shared rather than copied.
    QCOMPARE(asset.image().cacheKey(), image.cacheKey());
}

void tst_LayerMask::assetFromRefusesColour()
{
    try {
        LayerMask::assetFrom(TestSupport::solidImage(4, 4, 0, 0, 0, 255));
        QFAIL("a colour image was accepted as a mask");
    } catch (const ProjectError &error) {
        // A bad image passed here raises a ProjectError with a kind, unlike background(), which
        // throws a std::logic_error.
        QCOMPARE(error.kind, ProjectError::invalidProject);
    }
    QVERIFY_THROWS_EXCEPTION(ProjectError, LayerMask::assetFrom(QImage()));
}

void tst_LayerMask::solid()
{
    for (const bool reveal : {true, false}) {
        const LayerMask mask = LayerMask::solid(reveal);
        const QImage pixel = mask.image.image();
        QCOMPARE(pixel.size(), QSize(1, 1));
        QCOMPARE(pixel.format(), QImage::Format_Grayscale8);
        QCOMPARE(int(pixel.constScanLine(0)[0]), reveal ? 255 : 0);
        QCOMPARE(mask.image.thumbnail.size(), QSize(1, 1));
        QCOMPARE(mask.image.name, QStringLiteral("Layer Mask"));
        QVERIFY(mask.enabled);
        QVERIFY(!mask.placement.has_value());
        QVERIFY(mask.linked);
        // The only pixel of a 1x1 thumbnail is its border, so 255 reads as 1.0 and 0 as 0.0.
        QCOMPARE(LayerMask::background(mask.image.thumbnail), reveal ? 1.0 : 0.0);
    }
    // Same pixels, different rasters.
    QVERIFY(LayerMask::solid(true) != LayerMask::solid(true));
}

void tst_LayerMask::equality()
{
    const LayerMask mask = maskOf(solidGrey(4, 4, 9));
    const LayerMask copy = mask;
    QVERIFY(copy == mask);

    LayerMask unlinked = mask;
    unlinked.linked = false;
    QVERIFY(unlinked != mask);

    LayerMask disabled = mask;
    disabled.enabled = false;
    QVERIFY(disabled != mask);

    // This box matches the 4x4 raster at the origin, yet a mask with an explicit placement must
    // not equal one without.
    const LayerTransform layerBox{0, 0, 4, 4, 0, false, false, LayerSampling::highQuality};
    LayerMask placed = mask;
    placed.placement = layerBox;
    QVERIFY(placed != mask); // same clipping, different record
    LayerMask placedAgain = mask;
    placedAgain.placement = layerBox;
    QVERIFY(placedAgain == placed);
    // The optional holds its own value, so this write leaves `placed` as it was and only the
    // sampling differs.
    placedAgain.placement->sampling = LayerSampling::nearest;
    QVERIFY(placedAgain != placed);

    // Identical pixels in a separately made raster are another raster.
    QVERIFY(maskOf(solidGrey(4, 4, 9)) != mask);
}

void tst_LayerMask::enabledImageAndReplacing()
{
    const QImage pixels = solidGrey(5, 3, 77);
    LayerMask mask = maskOf(pixels);
    // Equal cache keys show that the returned image shares the given pixels and was not copied.
    QCOMPARE(mask.enabledImage()->cacheKey(), pixels.cacheKey());
    mask.enabled = false;
    QCOMPARE(mask.enabledImage(), std::nullopt);
    // Disabling only hides the image: once enabled again, the mask returns the same raster.
    mask.enabled = true;
    QCOMPARE(mask.enabledImage()->cacheKey(), pixels.cacheKey());

    mask.linked = false;
    // The values are unlike those maskOf sets, so a replacement that fell back to defaults would
    // show up in the comparisons below.
    mask.placement = LayerTransform{1, 2, 3, 4, 5, true, false, LayerSampling::smooth};
    const ImportedImage other = LayerMask::assetFrom(solidGrey(2, 2, 0));
    const LayerMask replaced = mask.replacing(other);
    QCOMPARE(replaced.image.identity(), other.identity());
    QCOMPARE(replaced.enabled, mask.enabled);
    QCOMPARE(replaced.placement, mask.placement);
    QCOMPARE(replaced.linked, mask.linked);
    // The other fields were just shown to be equal, so the new raster alone makes the two masks
    // differ. It also shows that replacing() returns a new mask and leaves its source alone.
    QVERIFY(replaced != mask);
}

QTEST_GUILESS_MAIN(tst_LayerMask)
#include "tst_LayerMask.moc"
