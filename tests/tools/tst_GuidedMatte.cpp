/*
 * Holds the guided filter, which fits a matte to the edges of a guide image, against slower
 * double-precision arithmetic written out here. Pseudo-random planes go through both the tested
 * code and boxReference(), and the results must agree within a small tolerance. The window mean
 * comes first because the filter formula is built from six such means; a uniform guide then
 * reduces that formula to two means in a row. The other tests cover conversion from and to QImage,
 * refinement under a size limit, and null images. Planes are row-major: sample (x, y) is at y *
 * width + x.
 */
#include "raster/RasterError.h"
#include "tools/GuidedMatte.h"

#include "support/TestSupport.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

// The unsigned 32-bit state wraps on overflow, so one size and seed give the same plane on each
// run and platform.
std::vector<float> plane(int width, int height, quint32 seed)
{
    std::vector<float> values(size_t(width) * size_t(height));
    quint32 state = seed;
    for (float &v : values) {
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly, so values run from 0 up
        // to but not including 1.
        v = float(state >> 8) / float(1u << 24);
    }
    return values;
}

// The window mean worked directly, edges repeated, in double precision.
std::vector<double> boxReference(const std::vector<double> &p, int width, int height, int radius)
{
    std::vector<double> out(p.size());
    // Repeated edge samples count in full, so the divisor is the same at a corner as in the
    // middle: 9 for radius 1.
    const double window = double(2 * radius + 1) * double(2 * radius + 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int j = -radius; j <= radius; ++j)
                for (int i = -radius; i <= radius; ++i)
                    sum += p[size_t(std::clamp(y + j, 0, height - 1)) * size_t(width)
                             + size_t(std::clamp(x + i, 0, width - 1))];
            out[size_t(y) * size_t(width) + size_t(x)] = sum / window;
        }
    return out;
}

// Widening happens before any multiplication, so the products and sums of the reference carry no
// float rounding.
std::vector<double> wide(const std::vector<float> &p)
{
    return std::vector<double>(p.begin(), p.end());
}

} // namespace

class tst_GuidedMatte : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boxMatchesTheWindowMean_data();
    void boxMatchesTheWindowMean();
    void filterMatchesTheFormula();
    void uniformGuideBlursTwice();
    void levelsAndImage();
    void refineWorkingSize_data();
    void refineWorkingSize();
    void nullInputsThrow();
};

void tst_GuidedMatte::boxMatchesTheWindowMean_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("radius");
    QTest::newRow("radius 0") << 7 << 5 << 0;
    QTest::newRow("radius 1") << 9 << 6 << 1;
    // The window is 13 x 13 here. At x = 0 the clamped columns are 0 seven times, 1 to 3 once each
    // and 4 three times.
    QTest::newRow("radius wider than the plane") << 5 << 4 << 6;
    QTest::newRow("one column") << 1 << 9 << 2;
    // At 280,000 samples this row passes the 10,000 limit in the test and takes the path that
    // checks four points.
    QTest::newRow("large enough for bands") << 700 << 400 << 3;
}

void tst_GuidedMatte::boxMatchesTheWindowMean()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, radius);
    const std::vector<float> p = plane(width, height, 7);
    const std::vector<float> got = GuidedMatte::box(p, width, height, radius);
    if (radius == 0)
        QCOMPARE(got, p);
    // Only a sample of the large plane is worked out directly.
    const std::vector<double> expected = width * height > 10'000 ? std::vector<double>() : boxReference(wide(p), width, height, radius);
    // For the large plane this vector is empty, so the loop checks nothing and the block below
    // takes over.
    for (size_t i = 0; i < expected.size(); ++i)
        QVERIFY2(std::abs(got[i] - expected[i]) < 1e-5, qPrintable(QString::number(i)));
    if (expected.empty()) {
        // Two opposite corners, a point whose window just reaches row 0, and one whose window
        // repeats column 0 once. The coordinates and the divisor 49 (7 x 7) fit only the 700 x 400
        // row at radius 3, so they must change along with it.
        for (const auto &[x, y] : {std::pair{0, 0}, std::pair{699, 399}, std::pair{350, 3}, std::pair{2, 200}}) {
            double sum = 0;
            for (int j = -radius; j <= radius; ++j)
                for (int i = -radius; i <= radius; ++i)
                    sum += p[size_t(std::clamp(y + j, 0, height - 1)) * size_t(width) + size_t(std::clamp(x + i, 0, width - 1))];
            QVERIFY(std::abs(got[size_t(y) * size_t(width) + size_t(x)] - sum / 49) < 1e-5);
        }
    }
}

void tst_GuidedMatte::filterMatchesTheFormula()
{
    const int width = 23;
    const int height = 17;
    const int radius = 2;
    const double epsilon = 0.0001;
    const std::vector<float> p = plane(width, height, 3);
    const std::vector<float> guide = plane(width, height, 11);
    const std::vector<double> P = wide(p);
    const std::vector<double> I = wide(guide);
    std::vector<double> II(P.size()), IP(P.size());
    for (size_t i = 0; i < P.size(); ++i) {
        II[i] = I[i] * I[i];
        IP[i] = I[i] * P[i];
    }
    const auto meanI = boxReference(I, width, height, radius);
    const auto meanP = boxReference(P, width, height, radius);
    const auto corrII = boxReference(II, width, height, radius);
    const auto corrIP = boxReference(IP, width, height, radius);
    std::vector<double> a(P.size()), b(P.size());
    for (size_t i = 0; i < P.size(); ++i) {
        // The slope is the covariance of guide and matte over the variance of the guide. Epsilon
        // keeps the divisor above zero where the guide is flat.
        a[i] = (corrIP[i] - meanI[i] * meanP[i]) / (corrII[i] - meanI[i] * meanI[i] + epsilon);
        // The offset makes the line a * I + b pass through the two window means.
        b[i] = meanP[i] - a[i] * meanI[i];
    }
    // A sample lies in many windows, each with its own line, so the lines are averaged before they
    // are applied to the guide.
    const auto meanA = boxReference(a, width, height, radius);
    const auto meanB = boxReference(b, width, height, radius);
    const std::vector<float> got = GuidedMatte::filter(p, guide, width, height, radius, float(epsilon));
    for (size_t i = 0; i < P.size(); ++i) {
        const double q = std::clamp(meanA[i] * I[i] + meanB[i], 0.0, 1.0);
        QVERIFY2(std::abs(got[i] - q) * 255 < 0.05, qPrintable(QString::number(i)));
    }
}

void tst_GuidedMatte::uniformGuideBlursTwice()
{
    const int width = 12;
    const int height = 9;
    const std::vector<float> p = plane(width, height, 5);
    // With no variance in the guide, a is 0 and b is the window mean of the matte. Averaging b is
    // the second blur.
    const std::vector<float> guide(p.size(), 0.5f);
    const std::vector<float> got = GuidedMatte::filter(p, guide, width, height, 1, 0.0001f);
    const auto twice = boxReference(boxReference(wide(p), width, height, 1), width, height, 1);
    for (size_t i = 0; i < p.size(); ++i)
        QVERIFY(std::abs(got[i] - twice[i]) < 1e-4);
}

void tst_GuidedMatte::levelsAndImage()
{
    // A grey matte reads back exactly; colour weighs 11 : 16 : 5 before the shift.
    const QImage grey = TestSupport::noiseGrey(6, 4, 9);
    const std::vector<float> levels = GuidedMatte::levels(grey, 6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            QCOMPARE(levels[size_t(y) * 6 + size_t(x)], float(grey.constScanLine(y)[x]) / 255.0f);
    // The 3 x 3 source is read as a plane 2 wide and 5 high. It is one solid colour, so resampling
    // leaves the expected level alone.
    const std::vector<float> colour = GuidedMatte::levels(TestSupport::solidImage(3, 3, 200, 100, 50, 255), 2, 5);
    QCOMPARE(colour.size(), size_t(10));
    // Index 7 is column 1 of row 3. The weighted sum is 4050, and the shift divides it by the
    // weights' total of 32, giving 126.
    QCOMPARE(colour[7], float((11 * 200 + 16 * 100 + 5 * 50) >> 5) / 255.0f);
    // Half is 127.5 and goes up to 128; values outside 0 to 1 are clamped, and NaN becomes 0.
    const QImage image = GuidedMatte::image({0.0f, 0.5f, 1.0f, -3.0f, 7.0f, std::nanf("")}, 3, 2);
    QCOMPARE(image.format(), QImage::Format_Grayscale8);
    const uchar expected[6] = {0, 128, 255, 0, 255, 0};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(image.constScanLine(i / 3)[i % 3], expected[i]);
}

void tst_GuidedMatte::refineWorkingSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("maxSide");
    QTest::newRow("bounded: 4000 x 2000 at 1400") << QSize(4000, 2000) << 1400.0;
    QTest::newRow("full size") << QSize(60, 30) << std::numeric_limits<double>::max();
}

void tst_GuidedMatte::refineWorkingSize()
{
    QFETCH(QSize, size);
    QFETCH(double, maxSide);
    // A half-white matte on a guide with the same edge keeps its edge where it was.
    QImage matte(size, QImage::Format_Grayscale8);
    QImage guide(size, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        // Each row is cleared first, then its left half is filled. The guide has four bytes per
        // pixel, so it is opaque white on the left and transparent black on the right.
        std::memset(matte.scanLine(y), 0, size_t(size.width()));
        std::memset(matte.scanLine(y), 255, size_t(size.width() / 2));
        std::memset(guide.scanLine(y), 0, size_t(size.width()) * 4);
        std::memset(guide.scanLine(y), 255, size_t(size.width() / 2) * 4);
    }
    const QImage refined = GuidedMatte::refine(matte, guide, 12, maxSide);
    QCOMPARE(refined.size(), size);
    QCOMPARE(refined.format(), QImage::Format_Grayscale8);
    const int row = size.height() / 2;
    // The probes stand a quarter of the width from the edge, columns 15 and 45 around an edge at
    // 30 in the small case, so a soft transition at the edge itself does not matter.
    QVERIFY(refined.constScanLine(row)[size.width() / 4] > 240);
    QVERIFY(refined.constScanLine(row)[size.width() * 3 / 4] < 15);
}

void tst_GuidedMatte::nullInputsThrow()
{
    const QImage some = TestSupport::solidGrey(4, 4, 255);
    // The other image stays valid in both calls, so each argument's null check is exercised
    // separately.
    QVERIFY_THROWS_EXCEPTION(RasterError, GuidedMatte::refine(QImage(), some, 5, 100));
    QVERIFY_THROWS_EXCEPTION(RasterError, GuidedMatte::refine(some, QImage(), 5, 100));
}

QTEST_GUILESS_MAIN(tst_GuidedMatte)
#include "tst_GuidedMatte.moc"
