/*
 * Pins the weight tables of resampleWeights and the pixel loop of resampleImage to results worked
 * out by hand. Each table row passes through oneRow into a helper that builds one weight table per
 * axis and resamples a single grey row; two more tests call the kernel directly on RGBA pixels.
 * One coordinate rule underlies the cases: destination pixel i spans origin + i × step to origin +
 * (i + 1) × step in source pixels, so a step above 1 shrinks and a negative one mirrors.
 */
#include "raster/ResampleKernels.h"

#include <QtTest>

#include <vector>

namespace {

// One grey row of `source` resampled to `length` pixels along x.
std::vector<int> row(const std::vector<int> &source, int length, double step, double origin, ResampleFilter filter)
{
    std::vector<uchar> in(source.begin(), source.end());
    // No table row expects 77, so a pixel the kernel leaves unwritten shows as a mismatch; even
    // the zeros outside the source have to be stored.
    std::vector<uchar> out(std::size_t(length), 77);
    const int width = int(in.size());
    resampleImage(in.data(), width, width, out.data(), length, 1,
                  resampleWeights(width, length, step, origin, filter), resampleWeights(1, 1, 1, 0, filter));
    return std::vector<int>(out.begin(), out.end());
}

} // namespace

class tst_ResampleKernels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneRow_data();
    void oneRow();
    void twoAxesOfColour();
    void overshootStaysUnderAlpha();
};

void tst_ResampleKernels::oneRow_data()
{
    QTest::addColumn<std::vector<int>>("source");
    QTest::addColumn<int>("length");
    // Qt Test checks streamed values against the column type, which is why the rows below write
    // 2.0 and not 2.
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("origin");
    QTest::addColumn<int>("filter");
    QTest::addColumn<std::vector<int>>("expected");

    const int nearest = int(ResampleFilter::nearest);
    const int area = int(ResampleFilter::area);
    const int linear = int(ResampleFilter::linear);
    const int cubic = int(ResampleFilter::cubic);
    // Means of pairs.
    QTest::newRow("area halves") << std::vector<int>{10, 20, 30, 40} << 2 << 2.0 << 0.0 << area
                                 << std::vector<int>{15, 35};
    // (10 + 20 / 2) / 1.5 = 13.33 and (20 / 2 + 30) / 1.5 = 26.67.
    QTest::newRow("area by a third") << std::vector<int>{10, 20, 30} << 2 << 1.5 << 0.0 << area
                                     << std::vector<int>{13, 27};
    QTest::newRow("nearest doubles") << std::vector<int>{10, 20} << 4 << 0.5 << 0.0 << nearest
                                     << std::vector<int>{10, 10, 20, 20};
    // Centres 0.25, 0.75, 1.25, 1.75: the tent gives 10, 12.5, 17.5, 20 with the edges clamped.
    QTest::newRow("linear doubles") << std::vector<int>{10, 20} << 4 << 0.5 << 0.0 << linear
                                    << std::vector<int>{10, 13, 18, 20};
    // Catmull-Rom at 1.75 over 0, 0, 100, 100: 100 × (0.2265625 − 0.0234375) = 20.3125; at 1.25
    // the lobe −0.0703125 × 100 is cut at 0; at 2.25, 100 − 20.3125; at 2.75 the other lobe
    // rings over: 100 × (0.8671875 + 0.2265625 − 0.0234375) = 107.03, at 3.25 102.34.
    QTest::newRow("cubic doubles") << std::vector<int>{0, 0, 100, 100} << 8 << 0.5 << 0.0 << cubic
                                   << std::vector<int>{0, 0, 0, 20, 80, 107, 102, 100};
    // A one-pixel source set half a pixel in: each destination pixel is half covered.
    QTest::newRow("covered half") << std::vector<int>{200} << 2 << 1.0 << -0.5 << linear
                                  << std::vector<int>{100, 100};
    // The spans are −1..1 and 1..3, each half inside the source: 200 × 1/2 = 100. The missing half
    // counts as 0 and is not made up for by rescaling the weights.
    QTest::newRow("area at an edge") << std::vector<int>{200, 200} << 2 << 2.0 << -1.0 << area
                                     << std::vector<int>{100, 100};
    QTest::newRow("nearest outside") << std::vector<int>{50, 60} << 4 << 1.0 << -1.0 << nearest
                                     << std::vector<int>{0, 50, 60, 0};
    // Walking down from 3, pixel 0 spans 3..2 with its centre at 2.5, which is the last source
    // pixel.
    QTest::newRow("mirrored") << std::vector<int>{10, 20, 30} << 3 << -1.0 << 3.0 << linear
                              << std::vector<int>{30, 20, 10};
    // With centres on source centres the cubic weighs the pixel itself 1 and its neighbours 0, so
    // even the jump from 2 to 250 does not ring.
    QTest::newRow("one to one") << std::vector<int>{1, 2, 250} << 3 << 1.0 << 0.0 << cubic
                                << std::vector<int>{1, 2, 250};
}

void tst_ResampleKernels::oneRow()
{
    QFETCH(std::vector<int>, source);
    QFETCH(int, length);
    QFETCH(double, step);
    QFETCH(double, origin);
    QFETCH(int, filter);
    QFETCH(std::vector<int>, expected);
    // The comparison is exact, so rounding is pinned too: 12.5 has to come out as 13 and 17.5 as
    // 18.
    QCOMPARE(row(source, length, step, origin, ResampleFilter(filter)), expected);
}

// A 4 × 4 premultiplied RGBA block to 2 × 2 by area: each pixel the mean of its four.
void tst_ResampleKernels::twoAxesOfColour()
{
    QImage source(4, 4, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uchar *p = source.scanLine(y) + 4 * x;
            p[0] = uchar(10 * x);
            p[1] = uchar(10 * y);
            p[2] = uchar(x + y);
            p[3] = 200;
        }
    }
    QImage out(2, 2, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage has uninitialised pixels; after clearing, a skipped pixel reads 0, which
    // matches none of the values expected below.
    out.fill(0);
    const ResampleWeights weights = resampleWeights(4, 2, 2, 0, ResampleFilter::area);
    resampleImage(source.constBits(), 4, source.bytesPerLine(), out.bits(), out.bytesPerLine(), 4, weights, weights);
    const uchar *p = out.constScanLine(1) + 4; // sources x 2..3, y 2..3
    // Red is (20 + 30) / 2 over x 2..3, green the same over y, and blue the mean of 4, 5, 5 and 6.
    QCOMPARE(int(p[0]), 25);
    QCOMPARE(int(p[1]), 25);
    QCOMPARE(int(p[2]), 5);
    QCOMPARE(int(p[3]), 200);
    const uchar *q = out.constScanLine(0); // sources x 0..1, y 0..1: 5, 5, 1 (rounded from 1.0)
    QCOMPARE(int(q[0]), 5);
    QCOMPARE(int(q[1]), 5);
    QCOMPARE(int(q[2]), 1);
}

// Catmull-Rom overshoot past a step from clear to half-covered red keeps colour under alpha.
void tst_ResampleKernels::overshootStaysUnderAlpha()
{
    const uchar pixels[16] = {0, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 128, 128, 0, 0, 128};
    uchar out[32] = {};
    resampleImage(pixels, 4, 16, out, 32, 4, resampleWeights(4, 8, 0.5, 0, ResampleFilter::cubic),
                  resampleWeights(1, 1, 1, 0, ResampleFilter::cubic));
    // Red equals alpha in every source pixel, so equality is allowed; at pixel 5 the ringing lifts
    // both sums to about 128 × 1.0703 = 137.
    for (int x = 0; x < 8; ++x) {
        QVERIFY(out[4 * x] <= out[4 * x + 3]);
        QCOMPARE(out[4 * x + 1], uchar(0));
    }
    // Pixel 3 has its centre at 3.5 × 0.5 = 1.75, the position worked out for "cubic doubles".
    QCOMPARE(int(out[4 * 3 + 3]), 26); // 128 × 0.203125 = 26.0
}

QTEST_GUILESS_MAIN(tst_ResampleKernels)
#include "tst_ResampleKernels.moc"
