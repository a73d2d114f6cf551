/*
 * Checks the noise and lens kernels, which work on raw premultiplied RGBA bytes, against values
 * worked out again from their formulas. Small wrappers build reproducible images and turn the
 * pointer-based kernels into functions that return a fresh image, so input and output can be
 * compared. The banded checks run the same kernels over separate row ranges through kernelBands
 * and require the bytes of a single whole run. That holds only while a pixel's result depends on
 * its place in the whole raster and not on the range it was processed in.
 */
#include "filters/pixels/KernelBands.h"
#include "filters/pixels/LensPixels.h"
#include "filters/pixels/NoisePixels.h"

#include <QImage>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

namespace {

// Colour bytes are drawn from 0 to alpha, which keeps the pixels valid as premultiplied; bounded()
// excludes its limit, hence a + 1, and alpha 0 gives colour 0. Even columns are opaque and odd
// ones have random alpha, so both kinds occur in each row. The order of the draws fixes the image
// for a seed.
QImage randomPixels(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar *p = image.scanLine(y);
        for (int x = 0; x < width; ++x, p += 4) {
            const int a = x % 2 == 0 ? 255 : int(random.bounded(256));
            p[3] = uchar(a);
            for (int c = 0; c < 3; ++c)
                p[c] = uchar(random.bounded(a + 1));
        }
    }
    return image;
}

// The image comes by value and bits() detaches it, so the caller's pixels stay as they were and
// can serve as the reference. The seed 1234 is the one the formula tests XOR into their hashes.
QImage noised(QImage image, bool gaussian, bool mono, float amount, int originX = 0, int originY = 0)
{
    noise_add_at(image.bits(), uint64_t(image.width()), uint64_t(image.height()), uint64_t(image.bytesPerLine()),
                 gaussian, mono, amount, 1234, originX, originY);
    return image;
}

// The tests' own copy of the hash, relying on unsigned arithmetic wrapping modulo 2^32. Zero maps
// to zero, so at pixel (0, 0) the seed alone sets the noise.
uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

QImage lens(const QImage &source, double k)
{
    QImage out(source.size(), source.format());
    // A new QImage holds uninitialised memory, so it is cleared before the kernel writes to it.
    // The single stride passed below fits both buffers because they share size and format.
    out.fill(Qt::transparent);
    lens_distort(source.constBits(), out.bits(), uint64_t(source.width()), uint64_t(source.height()),
                 uint64_t(source.bytesPerLine()), k);
    return out;
}

} // namespace

class tst_NoiseLens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noiseOfTheLowerHalfJoins_data()
    {
        QTest::addColumn<bool>("gaussian");
        QTest::addColumn<bool>("mono");
        QTest::newRow("uniform") << false << false;
        QTest::newRow("gaussian mono") << true << true;
    }

    void noiseOfTheLowerHalfJoins()
    {
        QFETCH(bool, gaussian);
        QFETCH(bool, mono);
        const QImage source = randomPixels(57, 40, 3);
        const QImage whole = noised(source, gaussian, mono, 60, 5, 0);
        // Without this check a kernel that did nothing would pass all the comparisons below.
        QVERIFY(whole != source);
        // Rows 17 to 39 are processed alone with originY 17, so row 0 of the piece must get the
        // noise of row 17 of the whole.
        QCOMPARE(noised(source.copy(0, 17, 57, 23), gaussian, mono, 60, 5, 17), whole.copy(0, 17, 57, 23));
        QCOMPARE(noised(source, gaussian, mono, 60, 5, 0), whole);
        QImage banded = source;
        kernelBands(banded, [&](uint8_t *rows, uint64_t w, uint64_t h, uint64_t l) {
            // The band's first row is recovered from its byte offset: 8 strides into the image
            // give originY 8. With a constant origin each band would repeat the noise of the top
            // one.
            noise_add_at(rows, w, h, l, gaussian, mono, 60, 1234, 5, int((rows - banded.bits()) / qint64(l)));
        });
        QCOMPARE(banded, whole);
    }

    void noiseFromTheFormula()
    {
        // Uniform noise of pixel (2, 1), origin (0, 0), amount 40: spread 51.
        QImage image(3, 2, QImage::Format_RGBA8888_Premultiplied);
        image.fill(QColor(100, 150, 200));
        const QImage out = noised(image, false, false, 40);
        // The row is hashed first, then the column is mixed in, then the seed; changing that order
        // changes the noise.
        const uint32_t p = mix(mix(mix(1u * 0x85ebca6bu) ^ (2u * 0x9e3779b9u)) ^ 1234u);
        const int input[3] = {100, 150, 200};
        for (uint32_t k = 0; k < 3; ++k) {
            // The top 24 bits over 2^24 give u from 0 to just below 1, exact in a float, and 2u −
            // 1 spreads it over −1 to 1. Each channel has its own key, so the three offsets
            // differ.
            const float u = float(mix(p + k * 0x9e3779b9u) >> 8) / 16777216.0f;
            const float v = std::clamp((2 * u - 1) * 51.0f + float(input[k]), 0.0f, 255.0f);
            QCOMPARE(int(out.constScanLine(1)[8 + k]), int(std::lround(v)));
        }
        QCOMPARE(int(out.constScanLine(1)[11]), 255);
    }

    void normalNoiseWithinOneLevelOfTheFormula()
    {
        // Box–Muller from the two hashes of each channel: √(−2 ln(1 − u)) cos(2π u2) × ⅔ spread,
        // on a grey of 128 with amount 60 (spread 76.5), worked in double precision.
        QImage image(64, 8, QImage::Format_RGBA8888_Premultiplied);
        image.fill(QColor(128, 128, 128));
        const QImage out = noised(image, true, false, 60);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const uint32_t p = mix(mix(mix(y * 0x85ebca6bu) ^ (x * 0x9e3779b9u)) ^ 1234u);
                for (uint32_t k = 0; k < 3; ++k) {
                    const uint32_t key = p + k * 0x9e3779b9u;
                    // u stays below 1, so log(1 − u) is finite.
                    const double u = double(mix(key) >> 8) / 16777216.0;
                    const double u2 = double(mix(key ^ 0x68e31da4u) >> 8) / 16777216.0;
                    const double t = std::sqrt(-2 * std::log(1 - u)) * std::cos(2 * M_PI * u2) * 76.5 * 2 / 3;
                    const double expected = std::clamp(std::round(128 + t), 0.0, 255.0);
                    QVERIFY2(std::abs(out.constScanLine(int(y))[4 * x + k] - expected) <= 1,
                             qPrintable(QStringLiteral("(%1, %2) channel %3").arg(x).arg(y).arg(k)));
                }
            }
    }

    void monochromaticKeepsGrey()
    {
        QImage grey(64, 64, QImage::Format_RGBA8888_Premultiplied);
        grey.fill(QColor(120, 120, 120));
        for (bool gaussian : {false, true}) {
            const QImage out = noised(grey, gaussian, true, 80);
            QVERIFY(out != grey);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    // One offset shared by the three colour channels leaves them equal, and alpha
                    // must stay at 255.
                    const uchar *p = out.constScanLine(y) + 4 * x;
                    QVERIFY(p[0] == p[1] && p[1] == p[2] && p[3] == 255);
                }
        }
    }

    void noiseAmountZeroAndOrigin()
    {
        const QImage source = randomPixels(20, 20, 4);
        QCOMPARE(noised(source, false, false, 0), source);
        QImage plain = source;
        // The call without an origin must match origin (0, 0) with the same seed.
        noise_add(plain.bits(), 20, 20, uint64_t(plain.bytesPerLine()), 1, 0, 30, 1234);
        QCOMPARE(plain, noised(source, true, false, 30));
        // Never above alpha.
        const QImage out = noised(source, true, false, 100);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const uchar *p = out.constScanLine(y) + 4 * x;
                QVERIFY(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]);
            }
    }

    void lensCorners()
    {
        QImage opaque(40, 30, QImage::Format_RGBA8888_Premultiplied);
        opaque.fill(QColor(200, 100, 50));
        const QImage source = randomPixels(40, 30, 5);
        QCOMPARE(lens(source, 0), source);
        // For corner (0, 0), dx = −19.5 and dy = −14.5, so r² is 590.5 / 625 = 0.945 of the
        // half-diagonal's. With k = −0.35, f = 1.33 and the sample falls at x = −6.5, outside,
        // hence alpha 0; with k = 0.35, f = 0.67 and it falls inside at x = 6.5.
        const QImage shrunk = lens(opaque, -0.35);
        const QImage stretched = lens(opaque, 0.35);
        for (const QPoint corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 29), QPoint(39, 29)}) {
            QCOMPARE(shrunk.pixelColor(corner).alpha(), 0);
            QCOMPARE(stretched.pixelColor(corner), opaque.pixelColor(corner));
        }
        QCOMPARE(shrunk.pixelColor(20, 15), opaque.pixelColor(20, 15));
    }

    void lensSamplesFromTheFormula()
    {
        const QImage source = randomPixels(9, 7, 6);
        const double k = 0.2;
        const QImage out = lens(source, k);
        // Pixel (1, 2): dx = −3, dy = −1, f = 1 − 10 × 0.2 / (4.5² + 3.5²).
        const double f = 1 - 10 * k / (4.5 * 4.5 + 3.5 * 3.5);
        // Here f = 0.938, so sx = 1.185 and sy = 2.062: the four neighbours start at (1, 2), with
        // tx = 0.185 and ty = 0.062.
        const double sx = -3 * f + 4.0, sy = -1 * f + 3.0;
        const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
        const double tx = sx - x0, ty = sy - y0;
        for (int c = 0; c < 4; ++c) {
            const auto at = [&](int x, int y) { return double(source.constScanLine(y)[4 * x + c]); };
            const double sum = at(x0, y0) * (1 - tx) * (1 - ty) + at(x0 + 1, y0) * tx * (1 - ty)
                               + at(x0, y0 + 1) * (1 - tx) * ty + at(x0 + 1, y0 + 1) * tx * ty;
            QCOMPARE(int(out.constScanLine(2)[4 + c]), int(std::lround(sum)));
        }
        QImage banded(source.size(), source.format());
        banded.fill(Qt::transparent);
        // Each range gets the whole source, since an output row can sample rows outside its own
        // range; only the output is divided.
        kernelBands(uint64_t(source.height()), [&](uint64_t top, uint64_t rows) {
            lens_distort_rows(source.constBits(), banded.bits(), 9, 7, uint64_t(source.bytesPerLine()), k, top, rows);
        });
        QCOMPARE(banded, out);
    }

    void lensWithinOneLevelOfTheFormula_data()
    {
        QTest::addColumn<double>("k");
        QTest::newRow("shrink") << -0.3;
        QTest::newRow("stretch") << 0.25;
    }

    void lensWithinOneLevelOfTheFormula()
    {
        // Every pixel, the border ones included, against the bilinear sample in double precision.
        QFETCH(double, k);
        const QImage source = randomPixels(31, 23, 7);
        const QImage out = lens(source, k);
        const double cx = 15.5, cy = 11.5, factor = k / (cx * cx + cy * cy);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 31; ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, f = 1 - (dx * dx + dy * dy) * factor;
                // Distances are taken between pixel centres, and the last 0.5 turns the position
                // back into a pixel index.
                const double sx = dx * f + cx - 0.5, sy = dy * f + cy - 0.5;
                const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
                const double tx = sx - x0, ty = sy - y0;
                for (int c = 0; c < 4; ++c) {
                    const auto at = [&](int px, int py) {
                        // Neighbours outside count as transparent, so samples near the border fade
                        // instead of repeating the edge.
                        return px < 0 || py < 0 || px >= 31 || py >= 23 ? 0.0 : double(source.constScanLine(py)[4 * px + c]);
                    };
                    const double sum = at(x0, y0) * (1 - tx) * (1 - ty) + at(x0 + 1, y0) * tx * (1 - ty)
                                       + at(x0, y0 + 1) * (1 - tx) * ty + at(x0 + 1, y0 + 1) * tx * ty;
                    QVERIFY2(std::abs(out.constScanLine(y)[4 * x + c] - sum) <= 1.0,
                             qPrintable(QStringLiteral("(%1, %2) channel %3").arg(x).arg(y).arg(c)));
                }
            }
    }

    void oneByOne()
    {
        QImage pixel(1, 1, QImage::Format_RGBA8888_Premultiplied);
        pixel.fill(QColor(10, 20, 30));
        // The only pixel lies on the centre, so dx = dy = 0 and it samples itself whatever k is.
        QCOMPARE(lens(pixel, 0.3), pixel);
        noised(pixel, true, false, 100);
    }
};

QTEST_GUILESS_MAIN(tst_NoiseLens)
#include "tst_NoiseLens.moc"
