/*
 * Checks the verdict of isOpaque on small in-memory documents. Each table row carries a function
 * that alters a fresh 40 × 30 document holding one opaque layer, so a row states just its
 * difference from the plain case. verdict() builds that document, applies the function and asks
 * the same DocumentOpacity twice, since the second answer may come from what it remembered.
 */
#include "document/DocumentOpacity.h"

#include "document/CanvasDocument.h"
#include "document/LayerMask.h"
#include "raster/ImportedImage.h"
#include "raster/RasterSnapshot.h"

#include <QtTest>

#include <functional>

class tst_DocumentOpacity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void verdict_data();
    void verdict();
};

namespace {

ImportedImage raster(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return ImportedImage(image, QImage(), QStringLiteral("photo"));
}

// The opaque photo painted over with a patch of the colour at (10, 10)-(20, 20).
ImportedImage painted(QColor patchColour)
{
    const QImage base = raster(40, 30, QColor(40, 120, 200)).fullImage;
    QImage patch(10, 10, QImage::Format_RGBA8888_Premultiplied);
    patch.fill(patchColour);
    // The patch lies wholly inside the opaque base, so the snapshot is opaque exactly when the
    // patch is.
    auto snapshot = std::make_shared<const RasterSnapshot>(40, 30, base, QRectF(0, 0, 40, 30),
                                                           std::vector<BrushPatch>{{QRectF(10, 10, 10, 10), patch}},
                                                           false, std::nullopt, 0.0);
    return ImportedImage(snapshot, QImage(), QStringLiteral("photo"));
}

using Change = std::function<void(CanvasDocument &)>;

} // namespace

// addColumn and QFETCH carry the function in a QVariant, which needs this. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)

void tst_DocumentOpacity::verdict_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("opaque");
    // The document is 40 × 30 with one opaque 40 × 30 pixel layer at (0, 0) before the change.
    QTest::newRow("opaque photo") << Change([](CanvasDocument &) {}) << true;
    // The last pixel of the last row is one step short of full alpha: a scan that stops early or
    // tolerates nearly opaque values fails here.
    QTest::newRow("one see-through pixel") << Change([](CanvasDocument &d) {
        QImage image = raster(40, 30, Qt::red).fullImage;
        image.setPixelColor(39, 29, QColor(255, 0, 0, 254));
        d.layers.edit(0).image = ImportedImage(image, QImage(), QStringLiteral("photo"));
    }) << false;
    QTest::newRow("half opacity") << Change([](CanvasDocument &d) { d.layers.edit(0).opacity = 0.5; }) << false;
    QTest::newRow("hidden") << Change([](CanvasDocument &d) { d.layers.edit(0).isVisible = false; }) << false;
    QTest::newRow("moved right") << Change([](CanvasDocument &d) { d.layers.edit(0).transform.x = 1; }) << false;
    QTest::newRow("turned") << Change([](CanvasDocument &d) { d.layers.edit(0).transform.angle = 10; }) << false;
    // The box spans -5 to 55 across and 0 to 31 down, so it still covers the canvas although the
    // pixels are scaled.
    QTest::newRow("stretched over") << Change([](CanvasDocument &d) {
        LayerTransform &box = d.layers.edit(0).transform;
        box.x = -5;
        box.width = 60;
        box.height = 31;
    }) << true;
    QTest::newRow("multiply blend") << Change([](CanvasDocument &d) {
        d.layers.edit(0).blendMode = LayerBlendMode::multiply;
    }) << false;
    QTest::newRow("masked") << Change([](CanvasDocument &d) {
        QImage grey(40, 30, QImage::Format_Grayscale8);
        grey.fill(0);
        d.layers.edit(0).mask = LayerMask(ImportedImage(grey, QImage(), QStringLiteral("mask")), true, std::nullopt, true);
    }) << false;
    QTest::newRow("switched-off mask") << Change([](CanvasDocument &d) {
        QImage grey(40, 30, QImage::Format_Grayscale8);
        grey.fill(0);
        d.layers.edit(0).mask = LayerMask(ImportedImage(grey, QImage(), QStringLiteral("mask")), false, std::nullopt, true);
    }) << true;
    QTest::newRow("transparent layer above") << Change([](CanvasDocument &d) {
        d.layers.push_back(ImageLayer(raster(10, 10, Qt::transparent), QPointF(3, 3)));
    }) << true;
    // At opacity 0.2 the lower layer is no help, so the upper one has to be enough by itself.
    QTest::newRow("opaque layer above a hole") << Change([](CanvasDocument &d) {
        d.layers.edit(0).opacity = 0.2;
        d.layers.push_back(ImageLayer(raster(40, 30, Qt::blue), QPointF(0, 0)));
    }) << true;
    // A cropped photo reaches past the canvas: 60 × 40 pixels at (-15, -5); only the 40 × 30
    // over the canvas count, whatever its clear edges (a resize's soft rim) out there.
    const auto beyond = [](QPoint clear, bool flipped) {
        // Unflipped, image pixel (px, py) lands at (px - 15, py - 5), so the canvas shows columns
        // 15 to 54 and rows 5 to 34. Flipped, column px lands at 59 - px - 15 = 44 - px.
        return Change([clear, flipped](CanvasDocument &d) {
            QImage image = raster(60, 40, QColor(40, 120, 200)).fullImage;
            for (int x = 0; x < 60; ++x)
                image.setPixelColor(x, 0, QColor(0, 0, 0, 100)); // the top row, off the canvas
            image.setPixelColor(clear.x(), clear.y(), Qt::transparent);
            ImageLayer &layer = d.layers.edit(0);
            layer.image = ImportedImage(image, QImage(), QStringLiteral("photo"));
            layer.transform.x = -15;
            layer.transform.y = -5;
            layer.transform.width = 60;
            layer.transform.height = 40;
            layer.transform.flipX = flipped;
        });
    };
    QTest::newRow("a clear pixel off the canvas") << beyond(QPoint(59, 39), false) << true;
    QTest::newRow("a clear pixel at the canvas's corner") << beyond(QPoint(15, 5), false) << false;
    QTest::newRow("a clear pixel left of the canvas") << beyond(QPoint(5, 10), false) << true;
    // Column 5 now lands at 44 - 5 = 39, the last canvas column; unflipped it was at -10.
    QTest::newRow("the same pixel flipped onto the canvas") << beyond(QPoint(5, 10), true) << false;
    QTest::newRow("painted opaque") << Change([](CanvasDocument &d) { d.layers.edit(0).image = painted(Qt::red); })
                                    << true;
    // The patch replaces the base pixels. Were it blended over them, alpha 128 on an opaque photo
    // would come out opaque again.
    QTest::newRow("erased a little") << Change([](CanvasDocument &d) {
        d.layers.edit(0).image = painted(QColor(255, 0, 0, 128));
    }) << false;
    // With nothing to cover the canvas the verdict is false, not true for want of a clear pixel.
    QTest::newRow("no layers") << Change([](CanvasDocument &d) { d.layers.clear(); }) << false;
}

void tst_DocumentOpacity::verdict()
{
    QFETCH(Change, change);
    QFETCH(bool, opaque);
    CanvasDocument document(40, 30);
    document.layers.push_back(ImageLayer(raster(40, 30, QColor(40, 120, 200)), QPointF(0, 0)));
    // Runs before the DocumentOpacity exists, so its first answer cannot stem from the unaltered
    // document.
    change(document);
    DocumentOpacity opacity;
    QCOMPARE(opacity.isOpaque(document), opaque);
    QCOMPARE(opacity.isOpaque(document), opaque); // the remembered verdict agrees
}

QTEST_GUILESS_MAIN(tst_DocumentOpacity)
#include "tst_DocumentOpacity.moc"
