/*
 * Checks the pixel kernels that work in place on premultiplied RGBA bytes: curves, byte tables,
 * colour cubes and histograms. Small cases are worked by hand, while the larger ones compare two
 * routes to the same result, such as table against curves, lanes against scalar code, and bands
 * against one call. Curves are 256 floats for each of red, green and blue, one after another, and
 * a cube has four floats per entry with red varying fastest. Random data comes from fixed seeds,
 * so a failure repeats on the next run.
 */
#include "filters/pixels/KernelBands.h"
#include "filters/pixels/LevelsPixels.h"

#include <QRandomGenerator>
#include <QtTest>

#include <array>
#include <cmath>
#include <vector>

namespace {

// Every valid premultiplied pixel (alpha, colour ≤ alpha) with its three colours shifted apart.
std::vector<uint8_t> everyPixel()
{
    // Gives 1 + 2 + … + 256 = 32896 pixels. Red and blue meet every pair of colour and alpha;
    // green does so only where a + 1 is not a multiple of 7. The modulus a + 1 keeps green within
    // alpha and is never zero.
    std::vector<uint8_t> pixels;
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c <= a; ++c)
            pixels.insert(pixels.end(), {uint8_t(c), uint8_t((c * 7) % (a + 1)), uint8_t(a - c), uint8_t(a)});
    return pixels;
}

std::array<float, 768> identityCurves()
{
    std::array<float, 768> curves{};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i)
            curves[size_t(256 * k + i)] = float(i) / 255.0f;
    return curves;
}

std::vector<float> identityCube(int n)
{
    // The side must be at least 2, because coordinates are divided by n − 1 to run from 0 to 1.
    std::vector<float> cube(size_t(4 * n * n * n));
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                float *e = cube.data() + 4 * (r + g * n + b * n * n);
                e[0] = float(r) / float(n - 1);
                e[1] = float(g) / float(n - 1);
                e[2] = float(b) / float(n - 1);
                // The fourth float is padding as far as colour goes; a value other than 0 or 1
                // would show up if a kernel took it for alpha.
                e[3] = 0.5f;
            }
    return cube;
}

} // namespace

class tst_LevelsPixels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identityCurvesChangeNothing()
    {
        const std::vector<uint8_t> before = everyPixel();
        std::vector<uint8_t> pixels = before;
        const auto curves = identityCurves();
        levels_apply(pixels.data(), pixels.size() / 4, curves.data());
        // Equality is exact: unpremultiplying, looking up and premultiplying again must bring back
        // every byte.
        QVERIFY(pixels == before);
    }

    void colourAboveAlphaReadsAsFull()
    {
        // Red curve halves, green keeps: a colour above alpha counts as 255.
        auto curves = identityCurves();
        for (int i = 0; i < 256; ++i)
            curves[size_t(i)] = float(i) / 510.0f;
        // Red 200 over alpha 100 reads as 1 and is halved, and green 180 comes down to alpha. Blue
        // 10 is within alpha and stays as it is.
        uint8_t pixel[4] = {200, 180, 10, 100};
        levels_apply(pixel, 1, curves.data());
        QCOMPARE(int(pixel[0]), 50); // 0.5 × 100
        QCOMPARE(int(pixel[1]), 100);
        QCOMPARE(int(pixel[2]), 10);
        QCOMPARE(int(pixel[3]), 100);
    }

    void invertedRedCurve()
    {
        auto curves = identityCurves();
        for (int i = 0; i < 256; ++i)
            curves[size_t(i)] = float(255 - i) / 255.0f;
        std::vector<uint8_t> pixels;
        for (int r = 0; r < 256; ++r)
            pixels.insert(pixels.end(), {uint8_t(r), 40, 90, 255});
        levels_apply(pixels.data(), 256, curves.data());
        for (int r = 0; r < 256; ++r) {
            QCOMPARE(int(pixels[size_t(4 * r)]), 255 - r);
            QCOMPARE(int(pixels[size_t(4 * r + 1)]), 40);
            QCOMPARE(int(pixels[size_t(4 * r + 2)]), 90);
        }
    }

    void curvesInterpolateBetweenEntries()
    {
        // Alpha 2, colour 1: v = 127.5, halfway between entries 127 and 128 of a red curve that
        // steps from 0 to 1 there.
        auto curves = identityCurves();
        for (int i = 0; i < 256; ++i)
            curves[size_t(i)] = i < 128 ? 0.0f : 1.0f;
        // Taking the nearest entry would give 0 or 2; only interpolation reaches 0.5 and so 1.
        uint8_t pixel[4] = {1, 0, 0, 2};
        levels_apply(pixel, 1, curves.data());
        QCOMPARE(int(pixel[0]), 1); // 0.5 × 2
    }

    void tableGivesTheCurvesBytes_data()
    {
        QTest::addColumn<int>("shape");
        QTest::newRow("gamma") << 0;
        QTest::newRow("inverted") << 1;
        QTest::newRow("step between entries") << 2;
        QTest::newRow("out of range and not a number") << 3;
    }

    void tableGivesTheCurvesBytes()
    {
        // Every valid pixel plus colours above their alpha and coloured transparent pixels.
        QFETCH(int, shape);
        std::array<float, 768> curves{};
        for (int i = 0; i < 768; ++i) {
            const float x = float(i % 256) / 255.0f;
            // The last shape runs from −0.3 to 1.3 with NaN at every seventh index. As 256 is not
            // a multiple of 7, the NaN entries sit at different levels in each channel.
            curves[size_t(i)] = shape == 0 ? std::pow(x, 0.45f)
                                : shape == 1 ? 1.0f - x
                                : shape == 2 ? (i % 256 < 128 ? 0.0f : 1.0f)
                                             : (i % 7 == 0 ? std::nanf("") : x * 1.6f - 0.3f);
        }
        std::vector<uint8_t> pixels = everyPixel();
        // Alpha stops at 238, so a + 1 still fits a byte and is always above alpha. The first
        // round, with alpha 0, adds the coloured transparent pixel.
        for (int a = 0; a < 255; a += 17)
            pixels.insert(pixels.end(), {uint8_t(a + 1), 255, uint8_t(a / 2), uint8_t(a)});
        std::vector<uint8_t> table(levelsTableSize);
        levels_table_build(curves.data(), table.data());
        std::vector<uint8_t> expected = pixels;
        levels_apply(expected.data(), expected.size() / 4, curves.data());
        levels_apply_table(pixels.data(), pixels.size() / 4, table.data());
        // Comparing byte by byte names the first difference: the index divided by 4 is the pixel,
        // and the remainder is the channel.
        for (size_t i = 0; i < pixels.size(); ++i)
            QVERIFY2(pixels[i] == expected[i], qPrintable(QStringLiteral("byte %1: %2, not %3").arg(i).arg(pixels[i]).arg(expected[i])));
    }

    void cubeLanesGiveTheScalarBytes()
    {
        // A cube of random entries, some out of 0..1 and one not a number, over every valid pixel
        // and random ones with colours above alpha.
        QRandomGenerator random(8);
        for (const int n : {2, 5, 33}) {
            std::vector<float> cube(size_t(4 * n * n * n));
            for (float &v : cube)
                v = float(random.generateDouble() * 1.6 - 0.3);
            // Entry n × n + 1 is red 1, green 0, blue 1, and the added 1 picks its green value. It
            // exists even at side 2, where it is entry 5 of 8.
            cube[size_t(4 * (n * n + 1) + 1)] = std::nanf("");
            std::vector<uint8_t> pixels = everyPixel();
            // 4000 random bytes make 1000 more pixels, many of them with a colour above alpha.
            for (int i = 0; i < 4000; ++i)
                pixels.push_back(uint8_t(random.bounded(256)));
            std::vector<uint8_t> scalar = pixels;
            cube_apply_scalar(scalar.data(), scalar.size() / 4, cube.data(), n);
            cube_apply(pixels.data(), pixels.size() / 4, cube.data(), n);
            QVERIFY2(pixels == scalar, qPrintable(QStringLiteral("side %1").arg(n)));
        }
    }

    void histogramOfGrey()
    {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 10; ++i)
            pixels.insert(pixels.end(), {128, 128, 128, 255});
        pixels.insert(pixels.end(), {64, 64, 64, 128});   // half-transparent 127.5 → bin 128
        pixels.insert(pixels.end(), {128, 128, 128, 255}); // its coverage is 0
        pixels.insert(pixels.end(), {9, 9, 9, 0});         // transparent counts nowhere
        std::vector<uint8_t> coverage(13, 255);
        // Index 11 is the pixel after the ten opaque ones and the half-transparent one.
        coverage[11] = 0;
        std::vector<double> histograms(1024, 0.0);
        levels_histogram(pixels.data(), coverage.data(), 13, histograms.data());
        // A pixel weighs its alpha / 255, so the half-transparent one adds 128 / 255 to the ten
        // full ones.
        const double expected = 10 + 128.0 / 255.0;
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(histograms[size_t(256 * k + 128)], expected);
            double total = 0;
            for (int i = 0; i < 256; ++i)
                total += histograms[size_t(256 * k + i)];
            // The total equals bin 128 alone, so the uncovered and transparent pixels left nothing
            // in other bins. For grey the master gets the same sum as each colour.
            QCOMPARE(total, expected);
        }
    }

    void identityCubeKeepsColours()
    {
        const std::vector<uint8_t> before = everyPixel();
        std::vector<uint8_t> pixels = before;
        const std::vector<float> cube = identityCube(33);
        cube_apply(pixels.data(), pixels.size() / 4, cube.data(), 33);
        // Interpolating between 33 grid points in floats may move a byte by one, so exact equality
        // is not asked for here.
        for (size_t i = 0; i < pixels.size(); ++i)
            QVERIFY2(std::abs(int(pixels[i]) - int(before[i])) <= 1, qPrintable(QString::number(i)));
        // White sits on the last grid point, where there is no further cell to interpolate
        // towards, and must still come out exact.
        uint8_t white[4] = {255, 255, 255, 255};
        cube_apply(white, 1, cube.data(), 33);
        QCOMPARE(int(white[0]), 255);
    }

    void cubeSwapsChannels()
    {
        // Output red = input blue, worked at a grid point and between two.
        std::vector<float> cube = identityCube(2);
        for (int i = 0; i < 8; ++i)
            std::swap(cube[size_t(4 * i)], cube[size_t(4 * i + 2)]);
        // A cube of side 2 has grid points only at 0 and 255, so all three colours are
        // interpolated.
        uint8_t pixel[4] = {10, 20, 200, 255};
        cube_apply(pixel, 1, cube.data(), 2);
        QCOMPARE(int(pixel[0]), 200);
        QCOMPARE(int(pixel[2]), 10);
        QCOMPARE(int(pixel[1]), 20);
    }

    void bandsEqualOneCall()
    {
        QRandomGenerator random(5);
        std::vector<uint8_t> pixels(4 * 97 * 300);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const uint8_t a = uint8_t(random.bounded(256));
            pixels[i + 3] = a;
            // The bound is exclusive, so a + 1 allows a colour equal to alpha and never above it.
            for (int k = 0; k < 3; ++k)
                pixels[i + size_t(k)] = uint8_t(random.bounded(int(a) + 1));
        }
        auto curves = identityCurves();
        for (float &v : curves)
            v = v * v;
        std::vector<uint8_t> whole = pixels;
        levels_apply(whole.data(), 97 * 300, curves.data());
        // Each band starts top rows of 97 pixels into the buffer and touches only its own rows, so
        // bands do not overlap. The comparison below needs every band to be finished when this
        // call returns.
        kernelBands(300, [&](uint64_t top, uint64_t rows) {
            levels_apply(pixels.data() + 4 * 97 * top, 97 * rows, curves.data());
        });
        QVERIFY(whole == pixels);
    }
};

QTEST_GUILESS_MAIN(tst_LevelsPixels)
#include "tst_LevelsPixels.moc"
