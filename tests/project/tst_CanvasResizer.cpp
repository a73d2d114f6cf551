/*
 * Checks what CanvasResizer::resize does to a snapshot when the canvas grows, shrinks or would
 * pass the layer limit. document() builds the input and wider() the options. Both are 800 high, so
 * growth appears as strips at the left and right only. The result is a separate snapshot that can
 * be compared with the input, and a refusal arrives as a thrown ProjectError whose kind is
 * checked.
 */
#include "project/CanvasResizer.h"

#include "document/ProjectError.h"
#include "ProjectFixtures.h"

#include <QtTest>

using namespace ProjectFixtures;

namespace {

// A 1000 x 800 document with n layers, the first of them with a 100 x 50 raster.
ProjectSnapshot document(int layers)
{
    ProjectSnapshot snapshot;
    snapshot.manifest = emptyManifest(1000, 800);
    for (int i = 0; i < layers; ++i)
        snapshot.manifest.layers.push_back(layer(i + 1, QStringLiteral("Layer")));
    // The other layers name no image file and need no raster, which keeps a document of 10,000
    // layers cheap to build.
    if (layers > 0) {
        givePixels(snapshot.manifest.layers.front());
        snapshot.images.insert_or_assign(snapshot.manifest.layers.front().id, raster(colourRaster(100, 50, 3)));
    }
    return snapshot;
}

// Against a 1000 wide document this adds 200 columns. Anchor 4 is the centre, so they split into 0
// to 99 and 1100 to 1199.
CanvasSizeOptions wider(CanvasExtensionColor color)
{
    CanvasSizeOptions options;
    options.width = 1200;
    options.height = 800;
    options.anchor = 4;
    options.extensionColor = color;
    return options;
}

QRgb at(const QImage &image, int x, int y)
{
    return image.pixel(x, y);
}

} // namespace

class tst_CanvasResizer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void extensionFillsOnlyTheAddedArea();
    void noColourNoExtension();
    void colourOutsideItsRangeIsRefused();
    void layerCountLimit_data();
    void layerCountLimit();
};

void tst_CanvasResizer::extensionFillsOnlyTheAddedArea()
{
    const ProjectSnapshot before = document(1);
    // The identity is noted before the resize to show later that the same raster was carried over;
    // the map has one entry, so begin() is the first layer's.
    const ImageIdentity kept = before.images.begin()->second.identity();
    const ProjectSnapshot after = CanvasResizer::resize(before, wider({1, 1, 1}));
    QCOMPARE(after.manifest.layers.size(), std::size_t(2));
    const ProjectLayerRecord &bottom = after.manifest.layers.front();
    QCOMPARE(bottom.name, QStringLiteral("Canvas Extension"));
    QCOMPARE(bottom.transform, placement(0, 0, 1200, 800));
    QCOMPARE(bottom.imageFile, std::optional<QString>(uuidString(bottom.id) + QStringLiteral(".png")));
    QCOMPARE(after.manifest.activeLayerID, before.manifest.activeLayerID);
    const ImportedImage &extension = after.images.at(bottom.id);
    const QImage image = extension.image();
    QCOMPARE(image.size(), QSize(1200, 800));
    // 99 and 1100 are the innermost filled columns, 100 and 1099 the outermost clear ones, so a
    // strip one pixel off fails.
    for (const int x : {0, 99, 1100, 1199})
        QCOMPARE(at(image, x, 400), qRgba(255, 255, 255, 255));
    for (const int x : {100, 600, 1099})
        QCOMPARE(qAlpha(at(image, x, 400)), 0);
    // 1200 x 800 shrinks by 0.08 to 96 x 64. Thumbnail column 2 then falls near source column 30,
    // inside the left strip.
    QCOMPARE(extension.thumbnail.size(), QSize(96, 64));
    QCOMPARE(qAlpha(extension.thumbnail.pixel(48, 32)), 0);
    QCOMPARE(extension.thumbnail.pixel(2, 32), qRgba(255, 255, 255, 255));
    // Every other raster is shared, not copied.
    QCOMPARE(after.images.at(before.manifest.layers.front().id).identity(), kept);
    // The extension went in at the front, so the old layer is now at index 1, moved right by half
    // of the 200 new columns.
    QCOMPARE(after.manifest.layers[1].transform.x, 100.0);
}

void tst_CanvasResizer::noColourNoExtension()
{
    CanvasSizeOptions options = wider({0, 0, 0});
    options.extensionColor.reset();
    QCOMPARE(CanvasResizer::resize(document(1), options).manifest.layers.size(), std::size_t(1));
    // A canvas that only shrinks gets none either.
    options = wider({0, 0, 0});
    // 900 is under 1000 and the height is unchanged, so no area is added even though a colour is
    // set.
    options.width = 900;
    QCOMPARE(CanvasResizer::resize(document(1), options).manifest.layers.size(), std::size_t(1));
}

void tst_CanvasResizer::colourOutsideItsRangeIsRefused()
{
    // Components of exactly 0 and 1 are accepted; both ends belong to the range.
    QCOMPARE(CanvasResizer::resize(document(1), wider({0, 1, 0})).manifest.layers.size(), std::size_t(2));
    try {
        CanvasResizer::resize(document(1), wider({1.0000001, 0, 0}));
        QFAIL("a colour over 1 was accepted");
    } catch (const ProjectError &error) {
        QCOMPARE(error.kind, ProjectError::invalidProject);
    }
}

void tst_CanvasResizer::layerCountLimit_data()
{
    QTest::addColumn<int>("layers");
    QTest::addColumn<bool>("accepted");
    // The extension counts as a layer itself: 9,999 + 1 reaches 10,000 and passes, 10,000 + 1 does
    // not.
    QTest::newRow("9,999") << 9999 << true;
    QTest::newRow("10,000") << 10000 << false;
}

void tst_CanvasResizer::layerCountLimit()
{
    QFETCH(int, layers);
    QFETCH(bool, accepted);
    const ProjectSnapshot before = document(layers);
    try {
        const ProjectSnapshot after = CanvasResizer::resize(before, wider({0, 0, 0}));
        // Reached when nothing was thrown, so a row that expects a refusal fails here and not
        // silently.
        QVERIFY(accepted);
        QCOMPARE(after.manifest.layers.size(), std::size_t(layers + 1));
    } catch (const ProjectError &error) {
        QVERIFY(!accepted);
        QCOMPARE(error.kind, ProjectError::overLimits);
    }
}

QTEST_GUILESS_MAIN(tst_CanvasResizer)
#include "tst_CanvasResizer.moc"
