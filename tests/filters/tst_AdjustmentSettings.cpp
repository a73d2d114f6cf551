/*
 * Runs small images through the adjustment settings types and compares the result with values
 * worked out by hand, with another kernel call, or with the input itself. Inputs are mostly
 * uniform 3 × 2 pictures, so a single pixel read back stands for the whole raster. Settings that
 * change nothing are checked through cacheKey(), which shows that the same image came back and not
 * an equal copy. Refused settings are checked by catching ProjectError and comparing its kind as a
 * number.
 */
#include "document/BlackWhiteSettings.h"
#include "document/ColorBalanceSettings.h"
#include "document/CurvesSettings.h"
#include "document/ExposureSettings.h"
#include "document/GradientMapSettings.h"
#include "document/GrainSettings.h"
#include "document/ProjectError.h"
#include "filters/pixels/AdjustPixels.h"

#include "support/TestSupport.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Alpha 255 makes premultiplied and straight colour the same, so expected values need no division
// by alpha.
QImage opaque(uchar r, uchar g, uchar b)
{
    return TestSupport::solidImage(3, 2, r, g, b, 255);
}

// Pixel (1, 1) lies in the second row, so a wrong row stride in the result would show up here.
QRgb at(const QImage &image)
{
    return image.pixel(1, 1);
}

// Returns −1 when the call throws nothing, which cannot be mistaken for the kind 0 expected below.
// Exceptions of other types pass through and fail the test.
template <typename Call>
int projectErrorKind(Call call)
{
    try {
        call();
    } catch (const ProjectError &error) {
        return error.kind;
    }
    return -1;
}

} // namespace

class tst_AdjustmentSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void curvesInvertRed();
    void exposureDoublesLinearLight();
    void gradientMapKeepsGreys();
    void grain();
    void blackWhiteTakesTheLargestChannel();
    void colorBalanceIdentityIsTheInput();
    void invalidSettingsThrow();
};

void tst_AdjustmentSettings::curvesInvertRed()
{
    CurvesSettings curves;
    // A straight falling line on channel 1 gives 255 − r, for example 40 → 215. Green and blue
    // must keep 120 and 200, which shows that index 1 reaches red alone.
    curves.channels[1] = {{0, 255}, {255, 0}};
    for (const int r : {0, 1, 40, 128, 254, 255}) {
        const QImage out = curves.apply(opaque(uchar(r), 120, 200));
        QCOMPARE(out.format(), QImage::Format_RGBA8888_Premultiplied);
        QCOMPARE(at(out), qRgba(255 - r, 120, 200, 255));
    }
}

void tst_AdjustmentSettings::exposureDoublesLinearLight()
{
    // sRGB 40, 120, 200 decoded, doubled and encoded again: 58.09, 164.88 and above 1.
    const ExposureSettings brighter{1, 0, 1};
    const QImage out = brighter.apply(opaque(40, 120, 200));
    QCOMPARE(at(out), qRgba(58, 165, 255, 255));
    const QImage neutral = ExposureSettings{}.apply(opaque(40, 120, 200));
    QCOMPARE(at(neutral), qRgba(40, 120, 200, 255));
}

void tst_AdjustmentSettings::gradientMapKeepsGreys()
{
    const GradientMapSettings map;
    QCOMPARE(at(map.apply(opaque(100, 100, 100))), qRgba(100, 100, 100, 255));
    const QImage half = map.apply(TestSupport::solidImage(3, 2, 64, 64, 64, 128));
    // One row plus four bytes is pixel (1, 1). The stored bytes are compared directly because at
    // alpha 128 they are premultiplied.
    const uchar *px = half.constBits() + half.bytesPerLine() + 4;
    QCOMPARE((QList<int>{px[0], px[1], px[2], px[3]}), (QList<int>{64, 64, 64, 128}));
    GradientMapSettings reversed;
    reversed.reversed = true;
    QCOMPARE(at(reversed.apply(opaque(100, 100, 100))), qRgba(155, 155, 155, 255));
}

void tst_AdjustmentSettings::grain()
{
    const QImage source = TestSupport::solidImage(37, 100, 90, 140, 60, 255);
    GrainSettings none;
    none.amount = 0;
    // Amount 0 must hand back the input without allocating a new raster.
    QCOMPARE(none.apply(source, QPointF(), 1, std::nullopt).cacheKey(), source.cacheKey());

    // Banded over 32 row bands, the pattern is that of one kernel call over the whole raster.
    GrainSettings grain{80, 2.5, 30, 7};
    const QImage banded = grain.apply(source, QPointF(3, 4), 0.75, 11u);
    QImage whole = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    adjust_grain(whole.bits(), 37, 100, uint64_t(whole.bytesPerLine()), 11, 80, 2.5, 30, 3, 4, 0.75);
    QCOMPARE(banded, whole);
    // Guards against both rasters being equal merely because no grain was added.
    QVERIFY(banded != source.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    // The stored seed serves when none is given.
    const GrainSettings stored{80, 2.5, 30, 11};
    QCOMPARE(stored.apply(source, QPointF(3, 4), 0.75, std::nullopt), banded);
}

void tst_AdjustmentSettings::blackWhiteTakesTheLargestChannel()
{
    const BlackWhiteSettings all{100, 100, 100, 100, 100, 100, false, 40, 20};
    QCOMPARE(at(all.apply(opaque(40, 120, 200))), qRgba(200, 200, 200, 255));
    QCOMPARE(at(all.apply(opaque(230, 10, 90))), qRgba(230, 230, 230, 255));
}

void tst_AdjustmentSettings::colorBalanceIdentityIsTheInput()
{
    ColorBalanceSettings balance;
    balance.preserveLuminosity = false;
    const QImage source = opaque(40, 120, 200);
    QCOMPARE(balance.apply(source).cacheKey(), source.cacheKey());
    // Highlights towards red leave a red channel below 0.542 of full scale as it is.
    balance.highlightCyanRed = 100;
    // 130 / 255 is 0.51, under the limit, while 250 / 255 is 0.98, well above it.
    QCOMPARE(qRed(at(balance.apply(opaque(130, 120, 200)))), 130);
    QVERIFY(qRed(at(balance.apply(opaque(250, 120, 200)))) > 250);
}

void tst_AdjustmentSettings::invalidSettingsThrow()
{
    const QImage source = opaque(1, 2, 3);
    // NaN fails every ordered comparison, so a range check that merely looks for values too small
    // or too large would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    BlackWhiteSettings heavy;
    heavy.reds = 301;
    QCOMPARE(projectErrorKind([&] { heavy.apply(source); }), 0);
    const ExposureSettings dark{nan, 0, 1};
    QCOMPARE(projectErrorKind([&] { dark.apply(source); }), 0);
    const GrainSettings grain;
    QCOMPARE(projectErrorKind([&] { grain.apply(source, QPointF(), 0, std::nullopt); }), 0);
    const GrainSettings unknown{nan, 1, 1, 0};
    QCOMPARE(projectErrorKind([&] { unknown.apply(source, QPointF(), 1, std::nullopt); }), 0);
    ColorBalanceSettings wild;
    wild.midYellowBlue = 101;
    QCOMPARE(projectErrorKind([&] { wild.apply(source); }), 0);
    GradientMapSettings bright;
    bright.highlights.red = 1.5;
    QCOMPARE(projectErrorKind([&] { bright.apply(source); }), 0);
    CurvesSettings curves;
    // Moves the first point of one channel to x = 1, so the curve no longer starts at 0.
    curves.channels[2].front().x = 1;
    QCOMPARE(projectErrorKind([&] { curves.apply(source); }), 0);
}

QTEST_MAIN(tst_AdjustmentSettings)
#include "tst_AdjustmentSettings.moc"
