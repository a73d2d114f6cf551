/*
 * Checks the arithmetic that scales bytes and whole pixel words by a weight of 0 to 255. The
 * scalar forms are swept over their entire input range and compared with plain integer division,
 * byte by byte for pixel words. The vector forms are then compared with the scalar ones, so their
 * result is only as good as the earlier tests. The painter variants are held to Qt's formula
 * instead, which is not always the rounded quotient.
 */
#include "raster/PixelMath.h"

#include <QtTest>

namespace {

// round(x / 255) with halves up, from the definition.
uint roundedOver255(uint x)
{
    // Doubling both sides keeps the half in whole numbers: 127 gives 509 / 510 = 0 and 128 gives
    // 511 / 510 = 1.
    return (2 * x + 255) / 510;
}

// Four different bytes made from one, so that every lane of a pixel word is exercised.
quint32 pixelOf(uint x)
{
    // Each byte is a one-to-one function of x (7 is odd, so multiplying by it modulo 256 repeats
    // nothing). A sweep of x over 0 to 255 therefore puts every byte value in every lane.
    return quint32(x) | quint32(255 - x) << 8 | quint32(x ^ 0xa5u) << 16 | quint32((x * 7) & 0xffu) << 24;
}

uint byteOf(quint32 pixel, int lane)
{
    return (pixel >> (8 * lane)) & 0xffu;
}

// Four 32-bit lanes using the compiler's vector extension, whose operators work lane by lane and
// apply a single number to all four.
typedef quint32 Lanes __attribute__((vector_size(16)));

} // namespace

class tst_PixelMath : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void div255RoundsEveryProduct();
    void mul255RoundsEveryPair();
    void pixelMul255IsMul255OfEveryByte();
    void painterRoundingIsQPaintersFormula();
    void vectorLanesGiveTheScalarBytes();
};

void tst_PixelMath::div255RoundsEveryProduct()
{
    for (uint x = 0; x <= 255u * 255u; ++x)
        if (div255(x) != roundedOver255(x))
            QFAIL(qPrintable(QStringLiteral("div255(%1) = %2").arg(x).arg(div255(x))));
}

void tst_PixelMath::mul255RoundsEveryPair()
{
    for (uint x = 0; x < 256; ++x)
        for (uint a = 0; a < 256; ++a)
            if (mul255(x, a) != roundedOver255(x * a))
                QFAIL(qPrintable(QStringLiteral("mul255(%1, %2) = %3").arg(x).arg(a).arg(mul255(x, a))));
}

void tst_PixelMath::pixelMul255IsMul255OfEveryByte()
{
    for (uint x = 0; x < 256; ++x) {
        const quint32 pixel = pixelOf(x);
        for (uint a = 0; a < 256; ++a) {
            const quint32 product = pixel_mul255(pixel, quint32(a));
            for (int lane = 0; lane < 4; ++lane)
                if (byteOf(product, lane) != roundedOver255(byteOf(pixel, lane) * a))
                    QFAIL(qPrintable(QStringLiteral("byte %1 of %2 times %3").arg(lane).arg(pixel, 8, 16).arg(a)));
        }
    }
}

void tst_PixelMath::painterRoundingIsQPaintersFormula()
{
    // Qt's BYTE_MUL: (t + t / 256 + 128) / 256 with t = x × a, which falls one short of the
    // rounded product for 24 pairs and never misses by more.
    int short1 = 0;
    for (uint x = 0; x < 256; ++x) {
        const quint32 pixel = pixelOf(x);
        for (uint a = 0; a < 256; ++a) {
            const quint32 product = pixel_mul255_painter(pixel, quint32(a));
            for (int lane = 0; lane < 4; ++lane) {
                const uint t = byteOf(pixel, lane) * a;
                QCOMPARE(byteOf(product, lane), (t + (t >> 8) + 128) >> 8);
            }
            // Counted from x and a alone, once for each ordered pair; counting in the lane loop
            // would meet the same pairs again. For 152 × 229 = 34808 the quotient is 136.502,
            // which rounds to 137, but (34808 + 135 + 128) >> 8 is 136.
            const uint t = x * a;
            const uint painter = (t + (t >> 8) + 128) >> 8;
            QVERIFY(painter == roundedOver255(t) || painter + 1 == roundedOver255(t));
            short1 += painter != roundedOver255(t);
        }
    }
    QCOMPARE(short1, 24);
}

void tst_PixelMath::vectorLanesGiveTheScalarBytes()
{
    for (uint x = 0; x < 256; x += 3) {
        const Lanes pixels = {pixelOf(x), pixelOf(255 - x), pixelOf(x / 2), pixelOf((x * 5) & 0xffu)};
        for (uint a = 0; a < 256; a += 5) {
            // The lanes get different weights as well as different pixels, so a result landing in
            // the wrong lane shows up.
            const Lanes weights = {a, 255 - a, a / 3, (a * 11) & 0xffu};
            const Lanes products = pixel_mul255(pixels, weights);
            const Lanes painted = pixel_mul255_painter(pixels, weights);
            const Lanes bytes = mul255(pixels & 0xffu, weights);
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(products[i], pixel_mul255(pixels[i], weights[i]));
                QCOMPARE(painted[i], pixel_mul255_painter(pixels[i], weights[i]));
                QCOMPARE(bytes[i], mul255(pixels[i] & 0xffu, weights[i]));
            }
        }
    }
}

QTEST_GUILESS_MAIN(tst_PixelMath)
#include "tst_PixelMath.moc"
