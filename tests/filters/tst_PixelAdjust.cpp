/*
 * Checks thumbnails, Gaussian and motion blur, and selection blending by setting their output
 * against slow, plain calculations done here. Random premultiplied images go through PixelAdjust,
 * and the result is compared either within one level of a double-precision reference or byte for
 * byte where the arithmetic itself is fixed. The references share the kernel rule of radius
 * ceil(3σ), with weights normalised over the full kernel even where taps fall outside the raster.
 * Refusals are checked by the exact text of the exception.
 */
#include "filters/pixels/PixelAdjust.h"
#include "raster/GaussianBlur.h"
#include "raster/RasterError.h"
#include "raster/RasterSnapshot.h"

#include "support/TestSupport.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// Alpha is the last byte and bounds the colour bytes, so colour images are valid premultiplied
// ones. In grey images the single byte takes the value drawn as alpha and the inner loop does not
// run. The same seed gives the same pixels.
QImage randomImage(int width, int height, QImage::Format format, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, format);
    const int bytes = format == QImage::Format_Grayscale8 ? 1 : 4;
    for (int y = 0; y < height; ++y) {
        uchar *p = image.scanLine(y);
        for (int x = 0; x < width; ++x, p += bytes) {
            const int a = int(random.bounded(256));
            p[bytes - 1] = uchar(a);
            for (int c = 0; c < bytes - 1; ++c)
                p[c] = uchar(random.bounded(a + 1));
        }
    }
    return image;
}

// Separable Gaussian in double precision, straight from the definition.
double referenceBlur(const QImage &image, int x, int y, int channel, double sigma, bool extend)
{
    const int bytes = image.format() == QImage::Format_Grayscale8 ? 1 : 4;
    // Sigma 2.5 gives r = 8 and 17 weights a side. The cost is (2r + 1)² taps for each sample,
    // which suits only small images and radii.
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> w(size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += w[size_t(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
    double acc = 0;
    for (int j = -r; j <= r; ++j) {
        for (int i = -r; i <= r; ++i) {
            int sx = x + i, sy = y + j;
            if (extend) {
                // With extended edges a tap beyond the border reads the nearest edge pixel, so
                // that pixel is counted once for each such tap.
                sx = std::clamp(sx, 0, image.width() - 1);
                sy = std::clamp(sy, 0, image.height() - 1);
            } else if (sx < 0 || sy < 0 || sx >= image.width() || sy >= image.height()) {
                // The dropped tap's weight still counts in sum, so the result darkens towards the
                // border instead of being rescaled.
                continue;
            }
            acc += w[size_t(i + r)] * w[size_t(j + r)] / (sum * sum)
                   * image.constScanLine(sy)[sx * bytes + channel];
        }
    }
    return acc;
}

// One pass of the definition's kernel over a line of n samples: the weight that the output at x
// gives to each source index, the taps beyond the border clamped (extend) or dropped.
std::vector<double> lineWeights(int n, int x, double sigma, bool extend)
{
    // Sigma 200000 makes r = 600000, whose square is beyond a 32-bit int; the exponents below are
    // therefore worked in double.
    const long long r = (long long)std::ceil(3 * sigma);
    double sum = 0;
    for (long long i = -r; i <= r; ++i)
        sum += std::exp(-double(i) * double(i) / (2 * sigma * sigma));
    std::vector<double> weights(size_t(n), 0.0);
    for (long long i = -r; i <= r; ++i) {
        long long at = x + i;
        if (extend)
            at = std::clamp(at, 0LL, (long long)n - 1);
        else if (at < 0 || at >= n)
            continue;
        // Weights are added, not assigned, because many clamped taps land on the same edge index.
        // For n = 7, x = 0 and sigma 40 (r = 120), index 0 collects taps −120 to 0 and index 6
        // collects taps 6 to 120. Extended weights sum to 1; with zero edges they sum to less once
        // taps are dropped.
        weights[size_t(at)] += std::exp(-double(i) * double(i) / (2 * sigma * sigma)) / sum;
    }
    return weights;
}

// The separable Gaussian in double precision over a whole raster, one channel: sums[y][x].
std::vector<std::vector<double>> separableReference(const QImage &image, int channel, double sigma, bool extend)
{
    const int bytes = image.format() == QImage::Format_Grayscale8 ? 1 : 4;
    const int width = image.width();
    const int height = image.height();
    // The horizontal results stay in double, so no rounding comes between the two passes. Working
    // from weights per source index keeps the cost tied to the raster size: at sigma 40 the direct
    // double sum of referenceBlur would need 241² = 58081 taps for each sample.
    std::vector<std::vector<double>> across(size_t(height), std::vector<double>(size_t(width), 0.0));
    for (int x = 0; x < width; ++x) {
        const std::vector<double> weights = lineWeights(width, x, sigma, extend);
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < width; ++i)
                across[size_t(y)][size_t(x)] += weights[size_t(i)] * image.constScanLine(y)[i * bytes + channel];
    }
    std::vector<std::vector<double>> sums(size_t(height), std::vector<double>(size_t(width), 0.0));
    for (int y = 0; y < height; ++y) {
        // One set of weights serves the whole output row, as the vertical pass depends only on y.
        const std::vector<double> weights = lineWeights(height, y, sigma, extend);
        for (int j = 0; j < height; ++j)
            for (int x = 0; x < width; ++x)
                sums[size_t(y)][size_t(x)] += weights[size_t(j)] * across[size_t(j)][size_t(x)];
    }
    return sums;
}

// The large-radius blur's arithmetic written out plainly in single precision, one channel: across
// then down, each sum w0·centre, then wk·(left + right) added for k = 1 … r from the centre
// outward, the pair's sum rounded and the product added in one rounding (a fused multiply-add),
// the taps beyond the border reading the edge sample (extend) or zero; bytes rounded half up and
// held to 0 … 255.
QImage floatSums(const QImage &image, double sigma, bool extend)
{
    const int bytes = image.format() == QImage::Format_Grayscale8 ? 1 : 4;
    const int width = image.width();
    const int height = image.height();
    // The weights come from the blur's own helper, so this function checks how the sums are formed
    // and not the weights themselves; separableReference covers those. The radius follows from the
    // length of the returned kernel, which may be shorter than ceil(3σ) for a small raster.
    const std::vector<float> w = gaussian_half_kernel(sigma, std::max(width, height), extend);
    const int r = int(w.size()) - 1;
    const auto sum = [&](int at, int n, const std::function<float(int)> &sample) {
        const auto tap = [&](int i) {
            if (i < 0 || i >= n)
                return extend ? sample(std::clamp(i, 0, n - 1)) : 0.f;
            return sample(i);
        };
        float acc = w[0] * sample(at);
        // Float addition is not associative, so summing in another order, or rounding the product
        // separately, could change a byte.
        for (int k = 1; k <= r; ++k)
            acc = std::fma(w[size_t(k)], tap(at - k) + tap(at + k), acc);
        return acc;
    };
    QImage out(image.size(), image.format());
    std::vector<float> across(size_t(width) * size_t(height) * size_t(bytes));
    for (int c = 0; c < bytes; ++c) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                across[(size_t(y) * size_t(width) + size_t(x)) * size_t(bytes) + size_t(c)] = sum(x, width, [&](int i) {
                    return float(image.constScanLine(y)[i * bytes + c]);
                });
        // The second pass reads other rows of across, so the first has to be finished for the
        // whole channel before this loop starts.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float v = sum(y, height, [&](int j) {
                    return across[(size_t(j) * size_t(width) + size_t(x)) * size_t(bytes) + size_t(c)];
                });
                // The cast truncates, so adding 0.5 rounds half up: 12.4 becomes 12.9 and then 12,
                // and 12.5 becomes 13. The cap at 255 comes after the addition, since 254.8 + 0.5
                // would otherwise pass the byte range.
                out.scanLine(y)[x * bytes + c] = v <= 0.f ? uchar(0) : uchar(std::min(255.f, v + 0.5f));
            }
    }
    return out;
}

// Returns the message of an E, or of a type derived from it, thrown by the call. Any other
// exception passes through to the caller. When nothing is thrown the fixed text makes the
// comparison fail with a readable difference.
template<class E>
QString errorText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const E &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no exception");
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills a table
// first, and the slot of the same name then runs once for each row, fetching the columns by name.
class tst_PixelAdjust : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void thumbnailSizes_data();
    void thumbnailSizes();
    void thumbnailOfGrey();
    void thumbnailAgreesWithSnapshots();
    void gaussianMatchesDefinition_data();
    void gaussianMatchesDefinition();
    void gaussianTallMatchesPieces_data();
    void gaussianTallMatchesPieces();
    void gaussianEdges();
    void gaussianLargeRadius_data();
    void gaussianLargeRadius();
    void blurRefusals();
    void hugeSigma_data();
    void hugeSigma();
    void motionBlurDirections();
    void motionBlurMatchesDefinition_data();
    void motionBlurMatchesDefinition();
    void coverageAndBlend();
    void blendRefusals();
};

// The long side is brought down to 96 and the short side follows in proportion: 3024 × 96 / 4032 =
// 72. For 10000 x 1 the short side would come to 0.0096, yet one row must remain.
void tst_PixelAdjust::thumbnailSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("4000 x 3000") << QSize(4000, 3000) << QSize(96, 72);
    QTest::newRow("4032 x 3024") << QSize(4032, 3024) << QSize(96, 72);
    QTest::newRow("1000 x 500") << QSize(1000, 500) << QSize(96, 48);
    QTest::newRow("97 x 1") << QSize(97, 1) << QSize(96, 1);
    QTest::newRow("10000 x 1 keeps the whole long side") << QSize(10000, 1) << QSize(96, 1);
    QTest::newRow("never enlarged") << QSize(50, 20) << QSize(50, 20);
}

void tst_PixelAdjust::thumbnailSizes()
{
    QFETCH(QSize, size);
    QFETCH(QSize, expected);
    // A uniform image must keep its exact colour through the scaling, so any rounding drift or
    // edge darkening shows up as a difference.
    const QImage thumb = PixelAdjust::thumbnail(TestSupport::solidImage(size.width(), size.height(), 10, 20, 30, 40));
    QCOMPARE(thumb.size(), expected);
    QCOMPARE(thumb.format(), QImage::Format_RGBA8888_Premultiplied);
    QVERIFY(TestSupport::firstDifference(thumb, TestSupport::solidImage(expected.width(), expected.height(), 10, 20, 30, 40)).isEmpty());
}

void tst_PixelAdjust::thumbnailOfGrey()
{
    // Grey input comes back as opaque RGBA with the grey value in all three colour channels.
    const QImage thumb = PixelAdjust::thumbnail(TestSupport::solidGrey(200, 100, 90));
    QCOMPARE(thumb.size(), QSize(96, 48));
    QVERIFY(TestSupport::firstDifference(thumb, TestSupport::solidImage(96, 48, 90, 90, 90, 255)).isEmpty());
}

void tst_PixelAdjust::thumbnailAgreesWithSnapshots()
{
    // A layer's thumbnail is the same size whether its pixels are a plain image or a snapshot.
    const QImage strip = TestSupport::solidImage(1000, 10, 10, 20, 30, 40);
    const RasterSnapshot snapshot(1000, 10, strip, QRectF(0, 0, 1000, 10), {}, false, std::nullopt, 0);
    // The proportional height is 10 × 96 / 1000 = 0.96, which truncation would turn into 0; both
    // ways of making the thumbnail must arrive at 1.
    QCOMPARE(snapshot.thumbnail().size(), QSize(96, 1));
    QCOMPARE(PixelAdjust::thumbnail(strip).size(), QSize(96, 1));
}

void tst_PixelAdjust::gaussianMatchesDefinition_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<bool>("extend");
    QTest::addColumn<QSize>("size");
    const QSize small(23, 17);
    QTest::newRow("colour, sigma 1, zero edges") << int(QImage::Format_RGBA8888_Premultiplied) << 1.0 << false << small;
    QTest::newRow("colour, sigma 2.5, extended") << int(QImage::Format_RGBA8888_Premultiplied) << 2.5 << true << small;
    QTest::newRow("grey, sigma 1.5, zero edges") << int(QImage::Format_Grayscale8) << 1.5 << false << small;
    QTest::newRow("grey, sigma 0.7, extended") << int(QImage::Format_Grayscale8) << 0.7 << true << small;
    // Here r = 30 exceeds both sides of the raster, so the taps of each pixel run past both
    // borders in both directions.
    QTest::newRow("grey, sigma 10 on a small image") << int(QImage::Format_Grayscale8) << 10.0 << true << small;
    // Several vertical strips, and rows far enough from both edges that the taps read only rows of
    // the raster, many times round the ring of rows.
    QTest::newRow("colour, sigma 3, tall and wide") << int(QImage::Format_RGBA8888_Premultiplied) << 3.0 << false
                                                    << QSize(70, 64);
    QTest::newRow("grey, sigma 2, tall and wide") << int(QImage::Format_Grayscale8) << 2.0 << true << QSize(300, 48);
}

void tst_PixelAdjust::gaussianMatchesDefinition()
{
    QFETCH(int, format);
    QFETCH(double, sigma);
    QFETCH(bool, extend);
    QFETCH(QSize, size);
    const QImage image = randomImage(size.width(), size.height(), QImage::Format(format), 3);
    const QImage out = PixelAdjust::gaussianBlur(image, sigma, extend);
    QCOMPARE(out.format(), image.format());
    QCOMPARE(out.size(), image.size());
    const int bytes = format == QImage::Format_Grayscale8 ? 1 : 4;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < bytes; ++c) {
                // The reference is left unrounded and one level of difference is allowed, so the
                // blur may round its intermediate sums but may not drift.
                const double expected = referenceBlur(image, x, y, c, sigma, extend);
                const int got = out.constScanLine(y)[x * bytes + c];
                if (std::abs(got - expected) > 1.0)
                    QFAIL(qPrintable(QStringLiteral("(%1, %2) channel %3: %4, expected %5").arg(x).arg(y).arg(c).arg(got).arg(expected)));
            }
}

// The radii are 3 and 5 rows, far less than the 100 rows by which neighbouring pieces overlap.
void tst_PixelAdjust::gaussianTallMatchesPieces_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<bool>("extend");
    QTest::newRow("colour, sigma 1, zero edges") << int(QImage::Format_RGBA8888_Premultiplied) << 1.0 << false;
    QTest::newRow("grey, sigma 1.5, extended") << int(QImage::Format_Grayscale8) << 1.5 << true;
}

// A tall raster is blurred in bands of rows; every row is the same byte for byte as in the blur of
// a short piece of the raster around it, whatever band it fell in.
void tst_PixelAdjust::gaussianTallMatchesPieces()
{
    QFETCH(int, format);
    QFETCH(double, sigma);
    QFETCH(bool, extend);
    const QImage image = randomImage(40, 4000, QImage::Format(format), 5);
    const QImage out = PixelAdjust::gaussianBlur(image, sigma, extend);
    const int r = int(std::ceil(3 * sigma));
    const int bytes = format == QImage::Format_Grayscale8 ? 1 : 4;
    // Pieces of 600 rows start every 500, so the rows skipped near one piece's cut edge are
    // compared through its neighbour. The last piece starts at 3500 and ends at the raster's true
    // bottom.
    for (int top = 0; top < image.height(); top += 500) {
        const int bottom = std::min(image.height(), top + 600);
        const QImage piece = PixelAdjust::gaussianBlur(image.copy(0, top, image.width(), bottom - top), sigma, extend);
        // Rows near a cut edge of the piece see its edge rule instead of the raster's rows.
        const int first = top == 0 ? 0 : top + r;
        // The raster's own top and bottom are kept in the comparison, because there the piece and
        // the whole meet the same edge rule.
        const int last = bottom == image.height() ? bottom : bottom - r;
        for (int y = first; y < last; ++y)
            if (std::memcmp(out.constScanLine(y), piece.constScanLine(y - top), size_t(image.width() * bytes)) != 0)
                QFAIL(qPrintable(QStringLiteral("row %1 differs from the piece from row %2").arg(y).arg(top)));
    }
}

void tst_PixelAdjust::gaussianEdges()
{
    const QImage image = randomImage(9, 5, QImage::Format_RGBA8888_Premultiplied, 4);
    // At sigma 0.1 the radius is 1 and the side weights are about exp(−50), far too small to move
    // a byte, so the image must come back unchanged.
    QVERIFY(TestSupport::firstDifference(PixelAdjust::gaussianBlur(image, 0.1, false), image).isEmpty());

    const QImage uniform = TestSupport::solidImage(20, 12, 40, 80, 120, 255);
    // Repeated edges and weights that sum to 1 leave a uniform image as it was, up to the border.
    QVERIFY(TestSupport::firstDifference(PixelAdjust::gaussianBlur(uniform, 1.0, true), uniform).isEmpty());
    // With zero edges (r = 3 at sigma 1) the alpha falls only within 3 pixels of the border.
    const QImage darkened = PixelAdjust::gaussianBlur(uniform, 1.0, false);
    QVERIFY(darkened.constScanLine(0)[3] < 255);
    QCOMPARE(darkened.constScanLine(6)[4 * 10 + 3], uchar(255));
    // Column 3 reads columns 0 to 6, all inside, and keeps 255. Column 2 also reaches column −1,
    // whose weight is about 0.0044, so its alpha falls by about 1.1 to 254.
    QCOMPARE(darkened.constScanLine(6)[4 * 3 + 3], uchar(255));
    QVERIFY(darkened.constScanLine(6)[4 * 2 + 3] < 255);
}

// The radii are 75, 36, 120 and 150. In the first case rows 75 to 344 of 420 have all their taps
// inside, and the others meet an edge.
void tst_PixelAdjust::gaussianLargeRadius_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<bool>("extend");
    QTest::addColumn<QSize>("size");
    // Rows whose taps all lie inside the raster and rows near both edges, several vertical strips,
    // and more rows than one window of rows holds, so that it moves back to its start.
    QTest::newRow("colour, sigma 25, zero edges") << int(QImage::Format_RGBA8888_Premultiplied) << 25.0 << false
                                                  << QSize(90, 420);
    QTest::newRow("colour, sigma 12, extended") << int(QImage::Format_RGBA8888_Premultiplied) << 12.0 << true
                                                << QSize(75, 260);
    QTest::newRow("grey, sigma 40, extended") << int(QImage::Format_Grayscale8) << 40.0 << true << QSize(290, 300);
    // With r = 150 the kernel reaches past both borders from each row and each column, so no sum
    // lies wholly inside.
    QTest::newRow("grey, sigma 50, zero edges, short") << int(QImage::Format_Grayscale8) << 50.0 << false
                                                       << QSize(150, 40);
}

// Beyond the small radii the blur sums in single precision: every byte is within a level of the
// definition, and the same, byte for byte, as the plain single-precision sums in the blur's order.
void tst_PixelAdjust::gaussianLargeRadius()
{
    QFETCH(int, format);
    QFETCH(double, sigma);
    QFETCH(bool, extend);
    QFETCH(QSize, size);
    const QImage image = randomImage(size.width(), size.height(), QImage::Format(format), 11);
    const QImage out = PixelAdjust::gaussianBlur(image, sigma, extend);
    // The exact comparison catches a change in summing order or rounding that the one-level
    // tolerance below would hide. The tolerance check in turn catches wrong weights, which
    // floatSums would share with the blur.
    const QString difference = TestSupport::firstDifference(out, floatSums(image, sigma, extend));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    const int bytes = format == QImage::Format_Grayscale8 ? 1 : 4;
    for (int c = 0; c < bytes; ++c) {
        const std::vector<std::vector<double>> expected = separableReference(image, c, sigma, extend);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int got = out.constScanLine(y)[x * bytes + c];
                if (std::abs(got - expected[size_t(y)][size_t(x)]) > 1.0)
                    QFAIL(qPrintable(QStringLiteral("(%1, %2) channel %3: %4, expected %5")
                                         .arg(x).arg(y).arg(c).arg(got).arg(expected[size_t(y)][size_t(x)])));
            }
    }
}

// The messages are compared in full, so a change of wording has to be made here as well.
void tst_PixelAdjust::blurRefusals()
{
    const QImage colour = TestSupport::solidImage(4, 4, 1, 2, 3, 4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QCOMPARE(errorText<std::logic_error>([&] { PixelAdjust::gaussianBlur(colour.convertToFormat(QImage::Format_ARGB32), 1, true); }),
             "a blur takes premultiplied RGBA or gray");
    // NaN makes every ordered comparison false, so a guard written only as sigma <= 0 would let it
    // through; infinity is positive and needs a check of its own.
    for (double sigma : {0.0, -1.0, nan, inf})
        QCOMPARE(errorText<std::logic_error>([&] { PixelAdjust::gaussianBlur(colour, sigma, true); }),
                 "a blur needs a positive sigma");
    QCOMPARE(errorText<std::logic_error>([&] { PixelAdjust::motionBlur(TestSupport::solidGrey(4, 4, 1), 1, 0); }),
             "a motion blur takes premultiplied RGBA");
    // The angle is checked too, since the sine and cosine of infinity are NaN and give no
    // direction.
    QCOMPARE(errorText<std::logic_error>([&] { PixelAdjust::motionBlur(colour, 1, inf); }),
             "a motion blur needs a finite positive radius and angle");
    QCOMPARE(errorText<std::logic_error>([&] { PixelAdjust::motionBlur(colour, 0, 0); }),
             "a motion blur needs a finite positive radius and angle");
}

void tst_PixelAdjust::hugeSigma_data()
{
    QTest::addColumn<double>("sigma");
    QTest::addColumn<bool>("extend");
    // The kernel reaches far beyond this 7 × 5 raster: only the raster's own taps are stored, the
    // rest folded into the edge (extended) or dropped (zero edges), with the full kernel's weights.
    QTest::newRow("sigma 40, extended") << 40.0 << true;
    QTest::newRow("sigma 40, zero edges") << 40.0 << false;
    // Nearly half the weight of each line falls on either end index, so every output pixel comes
    // close to the mean of the four corner pixels.
    QTest::newRow("sigma 200000, extended") << 2e5 << true;
    // Each single tap weighs only about 0.000002 here, so the few taps that hit the raster add up
    // to almost nothing and the expected bytes round to 0.
    QTest::newRow("sigma 200000, zero edges") << 2e5 << false;
}

void tst_PixelAdjust::hugeSigma()
{
    QFETCH(double, sigma);
    QFETCH(bool, extend);
    const QImage image = randomImage(7, 5, QImage::Format_RGBA8888_Premultiplied, 9);
    const QImage out = PixelAdjust::gaussianBlur(image, sigma, extend);
    for (int y = 0; y < image.height(); ++y) {
        // The two sets of weights are multiplied as an outer product over the raster's 35 pixels,
        // so even a radius of 600000 costs little once the weights are known.
        const std::vector<double> vertical = lineWeights(image.height(), y, sigma, extend);
        for (int x = 0; x < image.width(); ++x) {
            const std::vector<double> horizontal = lineWeights(image.width(), x, sigma, extend);
            for (int c = 0; c < 4; ++c) {
                double expected = 0;
                for (int j = 0; j < image.height(); ++j)
                    for (int i = 0; i < image.width(); ++i)
                        expected += vertical[size_t(j)] * horizontal[size_t(i)] * image.constScanLine(j)[4 * i + c];
                const int got = out.constScanLine(y)[4 * x + c];
                if (std::abs(got - expected) > 1.0)
                    QFAIL(qPrintable(QStringLiteral("(%1, %2) channel %3: %4, expected %5").arg(x).arg(y).arg(c).arg(got).arg(expected)));
            }
        }
    }

    // Absurd sigmas are refused before any work, never left to exhaust memory.
    const QImage colour = TestSupport::solidImage(4, 4, 1, 2, 3, 4);
    // For 7e8 the radius of 2.1e9 still fits a 32-bit int but the full width 2r + 1 does not; for
    // 1e9 the radius itself is too large. They get the same message as a sigma of zero or below.
    for (double absurd : {7e8, 1e9, 1e300})
        QCOMPARE(errorText<std::logic_error>([&] { PixelAdjust::gaussianBlur(colour, absurd, extend); }),
                 "a blur needs a positive sigma");
    QCOMPARE(errorText<std::logic_error>([&] { PixelAdjust::motionBlur(colour, 1e9, 0); }),
             "a motion blur needs a finite positive radius and angle");
    // A motion blur longer than the raster: the streak's taps beyond its diagonal see nothing.
    const QImage streaked = PixelAdjust::motionBlur(TestSupport::solidImage(9, 9, 0, 0, 0, 255), 1e5, 0.3);
    // At most about nine taps on each side of the centre lie inside, each weighing about 0.000004,
    // so an opaque 255 comes down to roughly 0.01 and must round to 0.
    QCOMPARE(streaked.constScanLine(4)[4 * 4 + 3], uchar(0));
}

void tst_PixelAdjust::motionBlurDirections()
{
    // A single opaque white pixel in the middle of 21 × 21.
    QImage dot = TestSupport::solidImage(21, 21, 0, 0, 0, 0);
    // All four bytes are set, so the dot is valid premultiplied white, and any alpha elsewhere in
    // the output can only come from it.
    std::fill_n(dot.scanLine(10) + 4 * 10, 4, uchar(255));
    auto alphaAt = [](const QImage &image, int x, int y) { return image.constScanLine(y)[4 * x + 3]; };

    const QImage across = PixelAdjust::motionBlur(dot, 2.0, 0.0);
    QVERIFY(alphaAt(across, 12, 10) > 0 && alphaAt(across, 8, 10) > 0);
    // At angle 0 the samples fall exactly on the row, so nothing may leak into the rows above or
    // below, not even one level.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            if (y != 10)
                QCOMPARE(alphaAt(across, x, y), uchar(0));

    const QImage down = PixelAdjust::motionBlur(dot, 2.0, M_PI / 2);
    QVERIFY(alphaAt(down, 10, 12) > 0 && alphaAt(down, 10, 8) > 0);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            if (x != 10)
                QVERIFY(alphaAt(down, x, y) <= 1); // cos(π/2) is not exactly 0

    // A small positive angle climbs to the right: up-right and down-left of the dot, not down-right.
    const QImage tilted = PixelAdjust::motionBlur(dot, 3.0, 0.5);
    // The step is (0.88, −0.48) because y grows downwards. Four steps reach (3.5, −1.9) from the
    // dot, which touches the offset (4, −2), pixel (14, 8); its mirror image is (6, 12). An angle
    // of the wrong sign would light (14, 12) instead.
    QVERIFY(alphaAt(tilted, 14, 8) > 0);
    QVERIFY(alphaAt(tilted, 6, 12) > 0);
    QCOMPARE(alphaAt(tilted, 14, 12), uchar(0));
}

void tst_PixelAdjust::motionBlurMatchesDefinition_data()
{
    QTest::addColumn<double>("sigma");
    QTest::addColumn<double>("angle");
    QTest::newRow("across") << 2.5 << 0.0;
    QTest::newRow("climbing") << 2.5 << 0.5;
    QTest::newRow("upright") << 1.5 << M_PI / 2;
    // Past π/2 the cosine is negative, so the step runs to the left; the taps are taken in pairs
    // on both sides, so the streak still extends both ways.
    QTest::newRow("steep, backwards") << 3.0 << 2.2;
    QTest::newRow("falling") << 4.0 << -0.7;
}

void tst_PixelAdjust::motionBlurMatchesDefinition()
{
    // Every pixel against the definition in double precision: w0·P + Σ wj·(B(p + j·d) + B(p − j·d))
    // with B bilinear and the outside transparent.
    QFETCH(double, sigma);
    QFETCH(double, angle);
    const QImage image = randomImage(23, 17, QImage::Format_RGBA8888_Premultiplied, 5);
    const QImage out = PixelAdjust::motionBlur(image, sigma, angle);
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> w(size_t(r) + 1);
    double sum = 0;
    for (int i = 0; i <= r; ++i) {
        w[size_t(i)] = std::exp(-double(i) * i / (2 * sigma * sigma));
        // Only half of the symmetric kernel is stored, so each weight but the centre one counts
        // twice in the total.
        sum += i == 0 ? w[0] : 2 * w[size_t(i)];
    }
    const auto at = [&](int x, int y, int c) -> double {
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
            return 0;
        return image.constScanLine(y)[4 * x + c];
    };
    const auto bilinear = [&](double px, double py, int c) {
        // floor is needed rather than a cast: −0.3 must lie between pixels −1 and 0 with fx = 0.7,
        // whereas truncation would give pixel 0 and a negative fraction.
        const double x0 = std::floor(px), y0 = std::floor(py);
        const double fx = px - x0, fy = py - y0;
        const int ix = int(x0), iy = int(y0);
        return (1 - fx) * (1 - fy) * at(ix, iy, c) + fx * (1 - fy) * at(ix + 1, iy, c)
            + (1 - fx) * fy * at(ix, iy + 1, c) + fx * fy * at(ix + 1, iy + 1, c);
    };
    // The sign of the sine is turned because image rows count downwards while a positive angle
    // climbs.
    const double dx = std::cos(angle), dy = -std::sin(angle);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < 4; ++c) {
                // The weights are divided by the full sum, so taps that fall outside lower the
                // result and the border fades towards transparent.
                double expected = w[0] / sum * at(x, y, c);
                for (int j = 1; j <= r; ++j)
                    expected += w[size_t(j)] / sum * (bilinear(x + j * dx, y + j * dy, c) + bilinear(x - j * dx, y - j * dy, c));
                const int got = out.constScanLine(y)[4 * x + c];
                if (std::abs(got - expected) > 1.0)
                    QFAIL(qPrintable(QStringLiteral("(%1, %2) channel %3: %4, expected %5").arg(x).arg(y).arg(c).arg(got).arg(expected)));
            }
}

void tst_PixelAdjust::coverageAndBlend()
{
    // Blending opaque white over transparent black makes each output byte equal to the coverage,
    // so the results below can be read directly as the mask.
    const QImage filtered = TestSupport::solidImage(6, 4, 255, 255, 255, 255);
    const QImage unfiltered = TestSupport::solidImage(6, 4, 0, 0, 0, 0);

    // A clip without a mask covers nothing, even though its rectangle spans the raster: coverage
    // is 0 throughout and the blend returns the unfiltered image.
    const SelectionClip empty{QRect(0, 0, 6, 4), std::nullopt};
    QVERIFY(TestSupport::firstDifference(PixelAdjust::coverage(empty, 6, 4, QTransform()), TestSupport::solidGrey(6, 4, 0)).isEmpty());
    QVERIFY(TestSupport::firstDifference(PixelAdjust::blend(filtered, unfiltered, empty, QTransform(), false), unfiltered).isEmpty());

    const SelectionClip full{QRect(0, 0, 6, 4), TestSupport::solidGrey(6, 4, 255)};
    QVERIFY(TestSupport::firstDifference(PixelAdjust::blend(filtered, unfiltered, full, QTransform(), false), filtered).isEmpty());

    // Coverage 128 of 255 gives 255 × 128 / 255 = 128 in every channel, alpha included.
    const SelectionClip half{QRect(0, 0, 6, 4), TestSupport::solidGrey(6, 4, 128)};
    QVERIFY(TestSupport::firstDifference(PixelAdjust::blend(filtered, unfiltered, half, QTransform(), false),
                                         TestSupport::solidImage(6, 4, 128, 128, 128, 128)).isEmpty());

    // A clip over the right half of the document; the raster sits 2 document pixels to the left,
    // so raster columns 3 to 5 (document 1 to 3) are covered.
    const SelectionClip right{QRect(1, 0, 3, 4), TestSupport::solidGrey(3, 4, 255)};
    // The transform maps raster to document coordinates: column 3 goes to 3 − 2 = 1, the clip's
    // first column, while column 2 goes to 0 and stays uncovered.
    const QImage moved = PixelAdjust::coverage(right, 6, 4, QTransform::fromTranslate(-2, 0));
    for (int x = 0; x < 6; ++x)
        QCOMPARE(moved.constScanLine(1)[x], uchar(x >= 3 ? 255 : 0));
    const QImage greyOut = PixelAdjust::blend(TestSupport::solidGrey(6, 4, 200), TestSupport::solidGrey(6, 4, 10),
                                              right, QTransform::fromTranslate(-2, 0), true);
    QCOMPARE(greyOut.format(), QImage::Format_Grayscale8);
    // Raster column 1 maps to document −1, outside the clip, and keeps the unfiltered 10; column 4
    // maps to 2, inside, and takes the filtered 200.
    QCOMPARE(greyOut.constScanLine(2)[1], uchar(10));
    QCOMPARE(greyOut.constScanLine(2)[4], uchar(200));
}

void tst_PixelAdjust::blendRefusals()
{
    const QString text = QStringLiteral("blend needs two images of one size and format");
    const SelectionClip clip{QRect(0, 0, 4, 4), std::nullopt};
    const QImage colour = TestSupport::solidImage(4, 4, 1, 2, 3, 4);
    const QImage grey = TestSupport::solidGrey(4, 4, 9);
    QCOMPARE(errorText<std::logic_error>([&] { PixelAdjust::blend(colour, grey, clip, QTransform(), false); }), text);
    QCOMPARE(errorText<std::logic_error>([&] { PixelAdjust::blend(colour, colour.copy(0, 0, 4, 3), clip, QTransform(), false); }), text);
    // The pair agrees in size and format, but the last argument says the images are not grey, so
    // the blend must refuse it with the same message.
    QCOMPARE(errorText<std::logic_error>([&] { PixelAdjust::blend(grey, grey, clip, QTransform(), false); }), text);
}

QTEST_MAIN(tst_PixelAdjust)
#include "tst_PixelAdjust.moc"
