/*
 * Checks that ImageResizer::resize scales a whole document: placements, rasters, masks, effects
 * and adjustment lengths. Rasters are redrawn at their final size on whole pixels, so rotation and
 * flips end up in the pixels and the resulting transform is upright. When the pixel size stays the
 * same, the rasters are shared instead. Most tests build a one-layer snapshot with document(),
 * choose the target with size() and compare the returned snapshot with the input; refusal() turns
 * a thrown ProjectError into a number for the limit tests.
 */
#include "project/ImageResizer.h"

#include "document/ProjectError.h"
#include "raster/RasterError.h"
#include "ProjectFixtures.h"

#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace ProjectFixtures;

namespace {

QImage opaque(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    // QRgb is a plain unsigned int, and fill() given one would write it as a raw pixel value.
    // Going through QColor converts it to the byte order of this format.
    image.fill(QColor::fromRgba(colour));
    return image;
}

// A 1000 x 800 document with one pixel layer of `image` placed at `where`.
ProjectSnapshot document(const LayerTransform &where, const QImage &image)
{
    ProjectSnapshot snapshot;
    snapshot.manifest = emptyManifest(1000, 800);
    ProjectLayerRecord record = layer(1, QStringLiteral("Layer"));
    // The record is copied into the manifest below, so placement and file name have to be set
    // before that.
    record.transform = where;
    givePixels(record);
    snapshot.manifest.layers.push_back(record);
    snapshot.images.insert_or_assign(record.id, raster(image));
    return snapshot;
}

// The default resolution equals that of emptyManifest(), so a call without it changes the pixel
// size alone.
ImageSizeOptions size(qint64 width, qint64 height, double resolution = 72)
{
    return ImageSizeOptions{width, height, resolution, LayerSampling::highQuality};
}

// Returns the error's kind, or -1 when the resize succeeds. An exception of another type is not
// caught here and fails the calling test.
int refusal(const ProjectSnapshot &snapshot, const ImageSizeOptions &options)
{
    try {
        ImageResizer::resize(snapshot, options);
    } catch (const ProjectError &error) {
        return int(error.kind);
    }
    return -1;
}

} // namespace

class tst_ImageResizer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void doublingPlacesOnWholePixels();
    void turnedLayerComesOutUpright();
    void flippedLayerIsMirrored();
    void resolutionOnlySharesEverything();
    void limits_data();
    void limits();
    void missingRasterIsDamaged();
    void masksEffectsAndAdjustments();
};

// (10.5, 20.25) 100 x 50 doubled: (21, 40.5) to (221, 140.5), so rows 40 and 140 are half covered.
void tst_ImageResizer::doublingPlacesOnWholePixels()
{
    const ProjectSnapshot before = document(placement(10.5, 20.25, 100, 50), opaque(100, 50, qRgba(40, 80, 120, 255)));
    const ProjectSnapshot after = ImageResizer::resize(before, size(2000, 1600));
    QCOMPARE(after.manifest.width, 2000);
    QCOMPARE(after.manifest.height, 1600);
    const ProjectLayerRecord &record = after.manifest.layers.front();
    // The edges are widened to whole pixels: top 40.5 goes down to 40 and bottom 140.5 up to 141,
    // which makes 101 rows. Left and right, 21 and 221, are whole already.
    QCOMPARE(record.transform, placement(21, 40, 200, 101));
    const ImportedImage &image = after.images.at(record.id);
    QCOMPARE(image.size(), QSize(200, 101));
    QCOMPARE(image.thumbnail.size(), QSize(96, 48));
    const QImage pixels = image.image();
    QCOMPARE(pixels.pixel(100, 50), qRgba(40, 80, 120, 255));
    // The left edge lies on a whole pixel, so its first column is fully opaque, unlike the first
    // and last rows.
    QCOMPARE(pixels.pixel(0, 50), qRgba(40, 80, 120, 255));
    QCOMPARE(qAlpha(pixels.pixel(100, 0)), 128);   // 255 × 0.5
    QCOMPARE(qAlpha(pixels.pixel(100, 100)), 128);
    QCOMPARE(before.images.at(record.id).size(), QSize(100, 50)); // the input is only read
}

void tst_ImageResizer::turnedLayerComesOutUpright()
{
    LayerTransform turned = placement(100, 100, 100, 100);
    // The layer turns about its centre at (150, 150), and half the diagonal of a 100 pixel square
    // is 70.71.
    turned.angle = 45;
    const ProjectSnapshot after =
        ImageResizer::resize(document(turned, opaque(50, 50, qRgba(255, 255, 255, 255))), size(500, 400));
    const LayerTransform &placed = after.manifest.layers.front().transform;
    QCOMPARE(placed.angle, 0.0);
    // The turned square spans 150 ± 70.71 on both axes; halved: 39.64 to 110.36.
    QCOMPARE(placed, placement(39, 39, 72, 72));
    const QImage pixels = after.images.begin()->second.image();
    QCOMPARE(pixels.size(), QSize(72, 72));
    QCOMPARE(qAlpha(pixels.pixel(36, 36)), 255);
    // The turned square is a diamond reaching about 35 pixels from the centre along each axis, so
    // (2, 2), 34 away in both x and y, is well outside it.
    QCOMPARE(qAlpha(pixels.pixel(2, 2)), 0); // a corner outside the artwork
}

void tst_ImageResizer::flippedLayerIsMirrored()
{
    // Red on the left and blue on the right, so the mirrored order can be told from the original.
    QImage image = opaque(2, 1, qRgba(255, 0, 0, 255));
    image.setPixel(1, 0, qRgba(0, 0, 255, 255));
    LayerTransform flipped = placement(0, 0, 2, 1);
    flipped.flipX = true;
    // Nearest sampling keeps the two colours unblended, so pixels can be compared exactly.
    flipped.sampling = LayerSampling::nearest;
    ProjectSnapshot before = document(flipped, image);
    const ProjectSnapshot after =
        ImageResizer::resize(before, ImageSizeOptions{2000, 800, 72, LayerSampling::nearest});
    const LayerTransform &placed = after.manifest.layers.front().transform;
    // The mirroring is now in the pixels; a flag left set would mirror them a second time.
    QVERIFY(!placed.flipX);
    QCOMPARE(placed, (LayerTransform{0, 0, 4, 1, 0, false, false, LayerSampling::nearest}));
    const QImage pixels = after.images.begin()->second.image();
    QCOMPARE(pixels.pixel(0, 0), qRgba(0, 0, 255, 255));
    QCOMPARE(pixels.pixel(1, 0), qRgba(0, 0, 255, 255));
    QCOMPARE(pixels.pixel(3, 0), qRgba(255, 0, 0, 255));
}

void tst_ImageResizer::resolutionOnlySharesEverything()
{
    ProjectSnapshot before = document(placement(1, 2, 100, 50), opaque(100, 50, qRgba(1, 2, 3, 255)));
    // The result carries version 11 whatever the input had, even when no pixel changes.
    before.manifest.version = 9;
    before.manifest.guides = std::vector<CanvasGuide>{CanvasGuide{fixedId(50), CanvasGuide::vertical, 12.5}};
    const ProjectSnapshot after = ImageResizer::resize(before, size(1000, 800, 300));
    QCOMPARE(after.manifest.resolution, 300.0);
    QCOMPARE(after.manifest.version, 11);
    QCOMPARE(after.manifest.layers, before.manifest.layers);
    QCOMPARE(after.manifest.guides, before.manifest.guides);
    // Equal identities show that the raster was handed on, not redrawn.
    QCOMPARE(after.images.begin()->second.identity(), before.images.begin()->second.identity());
}

void tst_ImageResizer::limits_data()
{
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<bool>("refused");
    // 30000 * 6667 is 200,010,000 pixels and 30000 * 6666 is 199,980,000, so the area limit lies
    // between the two while both sides are within their own limit.
    QTest::newRow("over the surface") << qint64(30000) << qint64(6667) << 72.0 << true;
    QTest::newRow("at the surface") << qint64(30000) << qint64(6666) << 72.0 << false;
    QTest::newRow("zero side") << qint64(0) << qint64(10) << 72.0 << true;
    QTest::newRow("negative side") << qint64(10) << qint64(-3) << 72.0 << true;
    // The area here is small, so it is the limit on a single side that refuses it.
    QTest::newRow("side over 30,000") << qint64(30001) << qint64(10) << 72.0 << true;
    QTest::newRow("resolution 1") << qint64(10) << qint64(10) << 1.0 << false;
    QTest::newRow("resolution 9600") << qint64(10) << qint64(10) << 9600.0 << false;
    QTest::newRow("resolution under 1") << qint64(10) << qint64(10) << 0.99 << true;
    QTest::newRow("resolution over 9600") << qint64(10) << qint64(10) << 9600.5 << true;
    QTest::newRow("resolution NaN") << qint64(10) << qint64(10) << std::nan("") << true;
}

void tst_ImageResizer::limits()
{
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(double, resolution);
    QFETCH(bool, refused);
    // Without layers there is nothing to redraw, so the largest accepted size costs no raster
    // memory and the limits are tested alone.
    ProjectSnapshot empty;
    empty.manifest = emptyManifest(1000, 800);
    QCOMPARE(refusal(empty, size(width, height, resolution)), refused ? int(ProjectError::overLimits) : -1);
}

void tst_ImageResizer::missingRasterIsDamaged()
{
    ProjectSnapshot snapshot = document(placement(0, 0, 10, 10), opaque(10, 10, 0xff000000));
    // The record still names an image file, so the missing raster counts as damage and not as a
    // layer without pixels.
    snapshot.images.clear();
    QCOMPARE(refusal(snapshot, size(500, 400)), int(ProjectError::damagedImage));
    // A layer that would need a raster over 30,000 pixels wide.
    const ProjectSnapshot wide = document(placement(0, 0, 20000, 10), opaque(10, 10, 0xff000000));
    QCOMPARE(refusal(wide, size(2000, 800)), int(ProjectError::overLimits));
}

void tst_ImageResizer::masksEffectsAndAdjustments()
{
    ProjectSnapshot before = document(placement(0, 0, 160, 120), opaque(160, 120, 0xff336699));
    // This reference points into the layer vector, and a later push_back may move its elements. It
    // must not be used once the other layers are added, which is why the id is read afresh from
    // the manifest further down.
    ProjectLayerRecord &masked = before.manifest.layers.front();
    giveMask(masked);
    QImage grey(160, 120, QImage::Format_Grayscale8);
    grey.fill(200);
    before.masks.insert_or_assign(masked.id, raster(grey));
    LayerEffects effects;
    effects.stroke = StrokeEffect{std::nullopt, 400, PaletteColor{1, 0, 0}, 1, false};
    masked.effects = effects;

    ProjectLayerRecord solid = layer(2, QStringLiteral("Solid"));
    giveMask(solid);
    // A mask of one pixel has the same value at any size, and the test expects it to be passed on
    // with its identity kept instead of being scaled.
    QImage dot(1, 1, QImage::Format_Grayscale8);
    dot.fill(255);
    before.masks.insert_or_assign(solid.id, raster(dot));
    before.manifest.layers.push_back(solid);

    ProjectLayerRecord blur = layer(3, QStringLiteral("Blur"));
    LayerAdjustment adjustment;
    adjustment.kind = AdjustmentKind::gaussianBlur;
    adjustment.blurRadius = 12;
    // Set although the kind is a Gaussian blur; the resize scales this length along with the
    // radius.
    adjustment.motionDistance = 30;
    blur.adjustment = adjustment;
    before.manifest.layers.push_back(blur);
    const QUuid maskedID = before.manifest.layers.front().id;

    const ProjectSnapshot after = ImageResizer::resize(before, size(2000, 1600));
    const QImage mask = after.masks.at(maskedID).image();
    QCOMPARE(mask.size(), QSize(320, 240));
    // The mask is one even grey, so scaling must leave its value at 200.
    QCOMPARE(qGray(mask.pixel(160, 120)), 200);
    QCOMPARE(after.masks.at(solid.id).identity(), before.masks.at(solid.id).identity());
    QCOMPARE(after.manifest.layers[0].effects->stroke->size, 500.0); // 800 capped at 500
    const LayerAdjustment &scaled = *after.manifest.layers[2].adjustment;
    // Both sides of the canvas double, so lengths double too: 12 becomes 24 and 30 becomes 60.
    QCOMPARE(*scaled.blurRadius, 24.0);
    QCOMPARE(*scaled.motionDistance, 60.0);
}

// The guiless main creates no GUI application, so the test needs no display; QImage works without
// one.
QTEST_GUILESS_MAIN(tst_ImageResizer)
#include "tst_ImageResizer.moc"
