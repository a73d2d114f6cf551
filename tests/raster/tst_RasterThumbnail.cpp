/*
 * Checks the reduction of a raster to a thumbnail whose longer side is at most 96 pixels. The size
 * rule is tested by itself first; then whole images go through RasterThumbnail::of, filled so that
 * the expected pixels can be worked out by hand. The second argument of that call decides whether
 * a grey raster stays at one byte a pixel or becomes opaque colour. A raster that is already small
 * enough and in the wanted format must come back sharing its pixels.
 */
#include "raster/RasterThumbnail.h"

#include <QPainter>
#include <QtTest>

class tst_RasterThumbnail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sizes_data();
    void sizes();
    void samplesTheNearestPixel_data();
    void samplesTheNearestPixel();
    void greyStaysGreyOrBecomesOpaqueColour();
    void aSmallRasterIsItsOwnThumbnail();
    void otherFormatsAreDrawn();
};

void tst_RasterThumbnail::sizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("4000 x 3000") << QSize(4000, 3000) << QSize(96, 72);
    QTest::newRow("300 x 97 rounds 31.04 down") << QSize(300, 97) << QSize(96, 31);
    QTest::newRow("97 x 300") << QSize(97, 300) << QSize(31, 96);
    QTest::newRow("1000 x 333 rounds 31.97 up") << QSize(1000, 333) << QSize(96, 32);
    QTest::newRow("1201 x 901 rounds 72.02 down") << QSize(1201, 901) << QSize(96, 72);
    QTest::newRow("192 x 3 rounds the half 1.5 up") << QSize(192, 3) << QSize(96, 2);
    // 1 × 96 / 10000 is about 0.01 and would round to 0, so the short side is held at one pixel.
    QTest::newRow("10000 x 1 keeps one row and the whole long side") << QSize(10000, 1) << QSize(96, 1);
    QTest::newRow("97 x 1") << QSize(97, 1) << QSize(96, 1);
    QTest::newRow("never enlarged") << QSize(50, 20) << QSize(50, 20);
    QTest::newRow("96 x 96 kept") << QSize(96, 96) << QSize(96, 96);
    // QSize() is the invalid size, -1 by -1, and not 0 by 0.
    QTest::newRow("empty") << QSize(0, 10) << QSize();
}

void tst_RasterThumbnail::sizes()
{
    QFETCH(QSize, size);
    QFETCH(QSize, expected);
    QCOMPARE(RasterThumbnail::sizeFor(size), expected);
}

void tst_RasterThumbnail::samplesTheNearestPixel_data()
{
    QTest::addColumn<bool>("grey");
    QTest::newRow("colour") << false;
    QTest::newRow("grey") << true;
}

void tst_RasterThumbnail::samplesTheNearestPixel()
{
    // 288 x 192 to 96 x 64: thumbnail pixel (x, y) has its centre over source pixel
    // (floor((x + 0.5) × 3), floor((y + 0.5) × 3)) = (3x + 1, 3y + 1).
    QFETCH(bool, grey);
    QImage source(288, 192, grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            uchar *p = source.scanLine(y) + (grey ? x : 4 * x);
            // Each byte encodes the pixel's position. Columns run to 287, so the value wraps after
            // 255, and the expected values below are masked in the same way.
            p[0] = uchar(x);
            if (!grey) {
                p[1] = uchar(y);
                p[2] = uchar(x + y);
                p[3] = 255;
            }
        }
    const QImage thumbnail = RasterThumbnail::of(source, grey);
    QCOMPARE(thumbnail.size(), QSize(96, 64));
    QCOMPARE(thumbnail.format(), source.format());
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            const uchar *p = thumbnail.constScanLine(y) + (grey ? x : 4 * x);
            // Thumbnail column 90 comes from source column 271, stored as 271 - 256 = 15. Green
            // needs no mask, as the last row gives only 3 × 63 + 1 = 190.
            QCOMPARE(int(p[0]), (3 * x + 1) & 0xff);
            if (!grey) {
                QCOMPARE(int(p[1]), 3 * y + 1);
                QCOMPARE(int(p[2]), (3 * x + 3 * y + 2) & 0xff);
                QCOMPARE(int(p[3]), 255);
            }
        }
}

void tst_RasterThumbnail::greyStaysGreyOrBecomesOpaqueColour()
{
    QImage grey(200, 100, QImage::Format_Grayscale8);
    grey.fill(90);
    const QImage asGrey = RasterThumbnail::of(grey, true);
    QCOMPARE(asGrey.format(), QImage::Format_Grayscale8);
    QCOMPARE(asGrey.size(), QSize(96, 48));
    // The last pixel of 96 x 48, which would show a fill that stops a row or a column short.
    QCOMPARE(asGrey.pixelColor(95, 47), QColor(90, 90, 90));
    const QImage asColour = RasterThumbnail::of(grey);
    QCOMPARE(asColour.format(), QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(asColour.pixel(0, 0), qRgba(90, 90, 90, 255));
    QCOMPARE(asColour.pixel(95, 47), qRgba(90, 90, 90, 255));
    // Grey output is only for grey input: a colour raster is refused with an exception and not
    // converted.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, RasterThumbnail::of(asColour, true));
}

void tst_RasterThumbnail::aSmallRasterIsItsOwnThumbnail()
{
    QImage colour(60, 30, QImage::Format_RGBA8888_Premultiplied);
    colour.fill(qRgba(10, 20, 30, 40));
    // QImage's cache key identifies its pixel data, so equal keys mean the pixels are shared and
    // not copied.
    QCOMPARE(RasterThumbnail::of(colour).cacheKey(), colour.cacheKey());
    QImage grey(60, 30, QImage::Format_Grayscale8);
    grey.fill(7);
    QCOMPARE(RasterThumbnail::of(grey, true).cacheKey(), grey.cacheKey());
    const QImage made = RasterThumbnail::of(grey); // a colour thumbnail of grey is new pixels
    QVERIFY(made.cacheKey() != grey.cacheKey());
    QCOMPARE(made.pixel(59, 29), qRgba(7, 7, 7, 255));
    QVERIFY(RasterThumbnail::of(QImage()).isNull());
}

void tst_RasterThumbnail::otherFormatsAreDrawn()
{
    QImage argb(400, 200, QImage::Format_ARGB32);
    // Red and blue differ on purpose: this format and the thumbnail's order their channels
    // differently in memory, and a swap would change the colour read back.
    argb.fill(qRgba(200, 100, 50, 255));
    const QImage thumbnail = RasterThumbnail::of(argb);
    QCOMPARE(thumbnail.format(), QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(thumbnail.size(), QSize(96, 48));
    QCOMPARE(thumbnail.pixel(50, 20), qRgba(200, 100, 50, 255));
}

QTEST_GUILESS_MAIN(tst_RasterThumbnail)
#include "tst_RasterThumbnail.moc"
