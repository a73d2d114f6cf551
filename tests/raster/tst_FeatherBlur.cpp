#include "raster/FeatherBlur.h"

#include "raster/GaussianBlur.h"

#include <QtTest>

#include <cmath>
#include <vector>

class tst_FeatherBlur : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesTheExactBlur_data();
    void matchesTheExactBlur();
    void workDoesNotGrowWithTheRadius();
};

void tst_FeatherBlur::matchesTheExactBlur_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<int>("scale");     // the block the blur averages over
    QTest::addColumn<int>("tolerance"); // levels from the exact blur
    // A deviation too small to move a byte (down to one whose square is no longer a number the
    // kernel can divide by): the raster as it is.
    QTest::newRow("sigma 1e-200") << 40 << 30 << 1e-200 << 1 << 0;
    QTest::newRow("sigma 0.09") << 40 << 30 << 0.09 << 1 << 0;
    // Below the threshold the exact blur itself.
    QTest::newRow("sigma 3") << 40 << 30 << 3.0 << 1 << 0;
    QTest::newRow("sigma 15.9") << 120 << 100 << 15.9 << 1 << 0;
    // From it on, at a reduced scale: a few levels at most.
    QTest::newRow("sigma 16") << 150 << 130 << 16.0 << 2 << 2;
    QTest::newRow("sigma 40, uneven blocks") << 271 << 203 << 40.0 << 5 << 2;
    QTest::newRow("sigma 100") << 660 << 640 << 100.0 << 12 << 2;
}

void tst_FeatherBlur::matchesTheExactBlur()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, sigma);
    QFETCH(int, scale);
    QFETCH(int, tolerance);
    QCOMPARE(feather_blur_scale(sigma), scale);
    // A feathered mask as the reader grows it: a rectangle of 255 in the middle, 0 around, with
    // a notch of 0 cut into it and a lone pixel of 255 outside.
    std::vector<uchar> source(size_t(width) * size_t(height), 0);
    for (int y = height / 3; y < 2 * height / 3; ++y)
        for (int x = width / 4; x < 3 * width / 4; ++x)
            source[size_t(y) * size_t(width) + size_t(x)] = (x > width / 2 && y < height / 2) ? 0 : 255;
    source[size_t(height / 6) * size_t(width) + size_t(width / 8)] = 255;
    std::vector<uchar> exact(source.size());
    std::vector<uchar> feathered(source.size());
    if (sigma >= featherSmallest)
        gaussian_blur(source.data(), width, exact.data(), width, width, height, 1, sigma, true);
    else
        exact = source;
    feather_blur(source.data(), width, feathered.data(), width, width, height, sigma);
    int worst = 0;
    for (size_t i = 0; i < source.size(); ++i)
        worst = std::max(worst, std::abs(int(exact[i]) - int(feathered[i])));
    QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("%1 levels off").arg(worst)));
}

void tst_FeatherBlur::workDoesNotGrowWithTheRadius()
{
    // The exact blur's taps grow with sigma; the reduced blur's stay between 8 and 16 pixels of
    // deviation a pass, so its work is about two steps a pixel however wide the feather.
    QVERIFY(feather_blur_work(1000, 1000, 15) > feather_blur_work(1000, 1000, 3));
    const qint64 wide = feather_blur_work(6001, 6001, 1000);
    QVERIFY2(wide >= 2LL * 6001 * 6001 && wide < 3LL * 6001 * 6001, qPrintable(QString::number(wide)));
    QVERIFY(feather_blur_work(6001, 6001, 1000) <= feather_blur_work(6001, 6001, 100));
}

QTEST_GUILESS_MAIN(tst_FeatherBlur)
#include "tst_FeatherBlur.moc"
