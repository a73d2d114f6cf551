/*
 * Runs PixelInvert::run on small images whose results can be worked out by hand. For colour images
 * each premultiplied channel becomes alpha minus the channel, and for masks each byte becomes 255
 * minus itself; in both cases a second run gives the source back. The helpers write and read raw
 * bytes, so no Qt colour conversion can hide a difference of one.
 */
#include "filters/PixelInvert.h"

#include <QImage>
#include <QRandomGenerator>
#include <QtTest>

#include <array>

namespace {

QImage colourPixels(std::initializer_list<std::array<uint8_t, 4>> pixels)
{
    QImage image(int(pixels.size()), 1, QImage::Format_RGBA8888_Premultiplied);
    int x = 0;
    for (const auto &p : pixels)
        std::memcpy(image.scanLine(0) + 4 * x++, p.data(), 4);
    return image;
}

std::array<uint8_t, 4> at(const QImage &image, int x, int y = 0)
{
    std::array<uint8_t, 4> p{};
    std::memcpy(p.data(), image.constScanLine(y) + 4 * x, 4);
    return p;
}

QImage invert(const QImage &source, bool mask, std::optional<SelectionClip> clip = std::nullopt)
{
    return PixelInvert::run({source, mask, QTransform(), std::move(clip)});
}

} // namespace

class tst_PixelInvert : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void colours()
    {
        // With alpha minus channel, {1, 2, 200, 200} gives 199, 198, 0 and a fully transparent
        // pixel stays all zero. {64, 64, 64, 128} maps onto itself because 128 − 64 = 64.
        const QImage source = colourPixels({{10, 20, 30, 255}, {64, 64, 64, 128}, {0, 0, 0, 0}, {255, 255, 255, 255}, {1, 2, 200, 200}});
        const QImage out = invert(source, false);
        QCOMPARE(out.format(), QImage::Format_RGBA8888_Premultiplied);
        QCOMPARE(at(out, 0), (std::array<uint8_t, 4>{245, 235, 225, 255}));
        QCOMPARE(at(out, 1), (std::array<uint8_t, 4>{64, 64, 64, 128}));
        QCOMPARE(at(out, 2), (std::array<uint8_t, 4>{0, 0, 0, 0}));
        QCOMPARE(at(out, 3), (std::array<uint8_t, 4>{0, 0, 0, 255}));
        QCOMPARE(at(out, 4), (std::array<uint8_t, 4>{199, 198, 0, 200}));
        // The source keeps its bytes: the result must not be written into the caller's image.
        QCOMPARE(at(source, 0), (std::array<uint8_t, 4>{10, 20, 30, 255}));
    }

    void everyPixelTwiceRestores()
    {
        // Every alpha with every colour up to it, and invalid pixels that wrap modulo 256.
        QImage source(256, 256, QImage::Format_RGBA8888_Premultiplied);
        // The row is the alpha and the column drives the colours, so columns beyond the row number
        // give red values larger than alpha.
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c) {
                uchar *p = source.scanLine(a) + 4 * c;
                p[0] = uchar(c), p[1] = uchar(255 - c), p[2] = uchar(c / 2), p[3] = uchar(a);
            }
        const QImage once = invert(source, false);
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c) {
                const auto p = at(once, c, a);
                // The mask is the modulo 256 wrap: alpha 10 with red 20 gives −10, stored as 246.
                QCOMPARE(int(p[0]), (a - c) & 255);
                QCOMPARE(int(p[1]), (a - (255 - c)) & 255);
                QCOMPARE(int(p[2]), (a - c / 2) & 255);
                QCOMPARE(int(p[3]), a);
            }
        // a − (a − c) is c again modulo 256, so even the wrapped pixels come back exactly.
        QCOMPARE(invert(once, false), source);
    }

    void masks()
    {
        QImage mask(3, 1, QImage::Format_Grayscale8);
        mask.scanLine(0)[0] = 0, mask.scanLine(0)[1] = 200, mask.scanLine(0)[2] = 255;
        const QImage out = invert(mask, true);
        QCOMPARE(out.format(), QImage::Format_Grayscale8);
        QCOMPARE(int(out.constScanLine(0)[0]), 255);
        QCOMPARE(int(out.constScanLine(0)[1]), 55);
        QCOMPARE(int(out.constScanLine(0)[2]), 0);
        QCOMPARE(invert(out, true), mask);
    }

    void otherFormatsAreConverted()
    {
        QImage straight(2, 1, QImage::Format_ARGB32);
        straight.setPixelColor(0, 0, QColor(255, 0, 0, 128));
        straight.setPixelColor(1, 0, QColor(10, 20, 30));
        const QImage out = invert(straight, false);
        QCOMPARE(out.format(), QImage::Format_RGBA8888_Premultiplied);
        // Red 255 at alpha 128 premultiplies to 128, so the inverse is 128 − 128 = 0 for red and
        // 128 − 0 for the others.
        QCOMPARE(at(out, 0), (std::array<uint8_t, 4>{0, 128, 128, 128}));
        QCOMPARE(at(out, 1), (std::array<uint8_t, 4>{245, 235, 225, 255}));
    }

    void selectionOverHalf()
    {
        QImage source(8, 100, QImage::Format_RGBA8888_Premultiplied);
        source.fill(QColor(10, 20, 30));
        QImage coverage(8, 50, QImage::Format_Grayscale8);
        coverage.fill(255);
        const QImage out = invert(source, false, SelectionClip{QRectF(0, 0, 8, 50), coverage});
        // Steps of 7 reach row 49, the last one inside the selection, and then 56, well outside
        // it.
        for (int y = 0; y < 100; y += 7)
            QCOMPARE(at(out, 3, y), y < 50 ? (std::array<uint8_t, 4>{245, 235, 225, 255})
                                           : (std::array<uint8_t, 4>{10, 20, 30, 255}));
    }

    void emptyAndOneByOne()
    {
        const QImage one = colourPixels({{1, 2, 3, 4}});
        QCOMPARE(at(invert(one, false), 0), (std::array<uint8_t, 4>{3, 2, 1, 4}));
        bool threw = false;
        try {
            // A null image has to end in an exception, not in an empty result.
            invert(QImage(), false);
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);
    }
};

QTEST_GUILESS_MAIN(tst_PixelInvert)
#include "tst_PixelInvert.moc"
