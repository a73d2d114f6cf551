/*
 * Checks the greyscale mask preview that a brush stroke produces: its size limit, and how painted
 * dabs, the stored mask and the area beyond it combine. Both tests build a masked layer, start a
 * stroke on it and ask for the preview in the placement of the stroke's own tile grid. In the
 * second, append and flush come before the preview.
 */
#include "tools/BrushStroke.h"
#include "filters/pixels/PixelAdjust.h"

#include "support/TestSupport.h"

#include <QtTest>

using TestSupport::Pixel;

class tst_PlacedMaskPreview : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void previewStopsAt2048();
    void strokeOverTheStoredMask();
};

namespace {

// The mask gets the image's pixel size but its own placement, so it can cover a different area
// from the layer.
ImageLayer layerWithMask(int width, int height, uchar maskLevel, const LayerTransform &placement)
{
    const QImage image = TestSupport::solidImage(width, height, 255, 255, 255, 255);
    ImageLayer layer(ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("L")), QPointF(0, 0));
    layer.mask = LayerMask(LayerMask::assetFrom(TestSupport::solidGrey(width, height, maskLevel)), true, placement,
                           false);
    return layer;
}

} // namespace

void tst_PlacedMaskPreview::previewStopsAt2048()
{
    const LayerTransform placement = TestSupport::box(0, 0, 4096, 1000);
    const ImageLayer layer = layerWithMask(4096, 1000, 255, placement);
    BrushSettings settings;
    const BrushStroke stroke(layer, true, settings, QSizeF(4096, 1000), false);
    const std::optional<QImage> preview = stroke.placedMaskPreview(stroke.tileGrid.placement);
    QVERIFY(preview);
    // 4096 is halved to 2048, and the height follows from 1000 to 500 to keep the proportions.
    QCOMPARE(preview->size(), QSize(2048, 500));
    QCOMPARE(preview->format(), QImage::Format_Grayscale8);
}

void tst_PlacedMaskPreview::strokeOverTheStoredMask()
{
    // A white mask of the left half of a 200 x 100 layer, placed by itself; black paint at (50, 50).
    const ImageLayer layer = layerWithMask(100, 100, 255, TestSupport::box(0, 0, 100, 100));
    // The copy keeps the 100 x 100 mask while its image and transform are widened, so x from 100
    // to 200 has no stored mask.
    ImageLayer wide = layer;
    const QImage image = TestSupport::solidImage(200, 100, 255, 255, 255, 255);
    wide.image = ImportedImage(image, PixelAdjust::thumbnail(image), QStringLiteral("L"));
    wide.transform = TestSupport::box(0, 0, 200, 100);
    BrushSettings settings;
    settings.size = 10;
    settings.color = PaletteColor{0, 0, 0};
    BrushStroke stroke(wide, true, settings, QSizeF(200, 100), false);
    stroke.append(QPointF(50, 50));
    stroke.flush();
    const std::optional<QImage> preview = stroke.placedMaskPreview(stroke.tileGrid.placement);
    QVERIFY(preview);
    QCOMPARE(preview->size(), QSize(200, 100));
    // One byte per pixel, so x is the byte index. At 200 x 100 the preview is not scaled and its
    // positions match the layer's.
    const auto grey = [&](int x, int y) { return int(preview->constScanLine(y)[x]); };
    QCOMPARE(grey(50, 50), 0);   // the stroke
    // A brush of size 10 reaches about 5 pixels from (50, 50), so this point is untouched.
    QCOMPARE(grey(20, 20), 255); // the stored mask
    QCOMPARE(grey(150, 50), 255); // outside the mask: its white background
}

QTEST_GUILESS_MAIN(tst_PlacedMaskPreview)
#include "tst_PlacedMaskPreview.moc"
