/*
 * Checks the size and pixels of small previews drawn for a canvas layer or mask. One table-driven
 * test covers the fitting arithmetic alone; the others render a preview with a limit of 48, turn
 * the pixmap into an image and probe single pixels. Previews are expected at device pixel ratio 2,
 * so probe coordinates run to 96 across, not 48.
 */
#include "render/CanvasThumbnail.h"

#include "support/TestSupport.h"

#include <QtTest>

#include <limits>

class tst_CanvasThumbnail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fittedSize_data();
    void fittedSize();
    void bareCheckerboard();
    void layerDrawnAtScale();
    void maskOverItsBackground();
};

void tst_CanvasThumbnail::fittedSize_data()
{
    QTest::addColumn<QSizeF>("document");
    QTest::addColumn<QSize>("expected");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("wide") << QSizeF(4000, 1000) << QSize(48, 12);
    // The longer side scales to 48, which leaves 1 × 48 / 10000 = 0.0048 for the width, held at 1
    // pixel.
    QTest::newRow("thin never 0") << QSizeF(1, 10000) << QSize(1, 48);
    // A zero or infinite side gives no usable ratio, so the full square is expected.
    QTest::newRow("empty") << QSizeF(0, 100) << QSize(48, 48);
    QTest::newRow("infinite") << QSizeF(inf, 100) << QSize(48, 48);
    QTest::newRow("square") << QSizeF(1000, 1000) << QSize(48, 48);
    // 33 × 48 / 96 = 16.5, a tie that tells rounding from truncation.
    QTest::newRow("half rounds up") << QSizeF(96, 33) << QSize(48, 17);
}

void tst_CanvasThumbnail::fittedSize()
{
    QFETCH(QSizeF, document);
    QFETCH(QSize, expected);
    QCOMPARE(CanvasThumbnail::fittedSize(document, 48), expected);
}

void tst_CanvasThumbnail::bareCheckerboard()
{
    const QPixmap thumb = CanvasThumbnail::layer(QImage(), LayerTransform{}, QSizeF(1000, 1000), 48);
    QCOMPARE(thumb.size(), QSize(96, 96));
    QCOMPARE(thumb.devicePixelRatio(), 2.0);
    const QImage image = thumb.toImage();
    const QRgb dark = QColor::fromRgbF(0.22f, 0.22f, 0.22f).rgb();
    const QRgb light = QColor::fromRgbF(0.32f, 0.32f, 0.32f).rgb();
    // 8 × 8 cells of 12 pixels, light where row + column is even.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            QCOMPARE(image.pixel(12 * j + 6, 12 * i + 6), (i + j) % 2 == 0 ? light : dark);
}

void tst_CanvasThumbnail::layerDrawnAtScale()
{
    // A red 500 × 500 layer at (250, 250) on a 1000 × 1000 document lands on 24..72 of 96 pixels.
    LayerTransform placement;
    placement.x = 250;
    placement.y = 250;
    placement.width = 500;
    placement.height = 500;
    placement.sampling = LayerSampling::nearest;
    const QImage red = TestSupport::solidImage(10, 10, 255, 0, 0, 255);
    const QImage image = CanvasThumbnail::layer(red, placement, QSizeF(1000, 1000), 48).toImage();
    // The probes at 25 and 70 lie just inside the edges, those at 22 and 74 just outside, so a
    // small shift or wrong scale fails.
    QCOMPARE(image.pixel(48, 48), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(25, 25), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(70, 70), qRgb(255, 0, 0));
    QVERIFY(image.pixel(22, 48) != qRgb(255, 0, 0));
    QVERIFY(image.pixel(74, 48) != qRgb(255, 0, 0));
}

void tst_CanvasThumbnail::maskOverItsBackground()
{
    // A black-bordered mask reads as background 0; its white centre shows as white grey pixels.
    QImage mask = TestSupport::solidGrey(20, 20, 0);
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x)
            mask.scanLine(y)[x] = 255;
    LayerTransform placement;
    placement.x = 0;
    placement.y = 0;
    placement.width = 200;
    placement.height = 200;
    placement.sampling = LayerSampling::nearest;
    // The scale is 96 / 400 = 0.24: the mask covers the left 48 pixels and its white centre runs
    // from 12 to 36.
    const QImage image = CanvasThumbnail::mask(mask, placement, QSizeF(400, 200), 48).toImage();
    QCOMPARE(image.size(), QSize(96, 48));
    QCOMPARE(image.pixel(24, 24), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(80, 24), qRgb(0, 0, 0)); // outside the mask: background level 0
    QCOMPARE(image.pixel(2, 2), qRgb(0, 0, 0));
}

// QPixmap needs a GUI application, which this macro creates.
QTEST_MAIN(tst_CanvasThumbnail)
#include "tst_CanvasThumbnail.moc"
