/*
 * Checks the rules that filter settings keep before any pixels are touched: which values are
 * valid, how normalized() repairs bad numbers, and what equality means for NaN and signed zero. It
 * also samples the curve and exposure lookups against values worked out by hand, and checks that
 * adjust_bands() visits each index once. Qt Test runs the slots one by one, and each builds its
 * own settings, so no state passes between them.
 */
#include "filters/BackgroundQuality.h"
#include "filters/FilterKind.h"
#include "filters/FilterSettings.h"
#include "filters/ImageAdjustmentPixels.h"
#include "filters/pixels/AdjustBands.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
using Points = std::vector<CurvePoint>;

} // namespace

class tst_FilterSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kindsAndQualities();
    // Qt Test calls this first to fill the table, then runs clamp() once per row.
    void clamp_data();
    void clamp();
    void normalized();
    void equality();
    void curvesValue();
    void curvesValidity_data();
    void curvesValidity();
    void exposureTable();
    void recordChecks();
    void bands();
};

void tst_FilterSettings::kindsAndQualities()
{
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(static_cast<FilterKind>(18)));
    // Unlike FilterKind, an unknown quality does not throw but reads as Advanced.
    QCOMPARE(rawValue(static_cast<BackgroundQuality>(7)), QStringLiteral("Advanced"));
    QCOMPARE(rawValue(BackgroundQuality::basic), QStringLiteral("Basic"));
    QCOMPARE(allBackgroundQualities.size(), size_t(2));
    for (int value = 0; value < 18; ++value) {
        const auto kind = static_cast<FilterKind>(value);
        QCOMPARE(isAutomatic(kind), value == 10 || value == 11);
        // Repeating stops one short of the automatic pair: 10, Remove Background, repeats, but 11,
        // Content-Aware Fill, and the adjustments from 12 up do not.
        QCOMPARE(repeatsAsLastFilter(kind), value <= 10);
    }
}

void tst_FilterSettings::clamp_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("kNaN") << kNaN << 25.0;
    // Infinity takes the fallback 25 as NaN does; it is not pulled to the nearer bound, 0.
    QTest::newRow("-inf") << -inf << 25.0;
    QTest::newRow("above") << 150.0 << 100.0;
    QTest::newRow("below") << -3.0 << 0.0;
    QTest::newRow("inside") << 42.5 << 42.5;
}

void tst_FilterSettings::clamp()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(ImageAdjustmentPixels::clamp(value, 0, 100, 25), expected);
}

void tst_FilterSettings::normalized()
{
    const FilterSettings defaults;
    QVERIFY(defaults.normalized() == defaults);
    QCOMPARE(defaults.blurRadius, 1.0);

    FilterSettings s;
    // Infinity goes back to the default radius 1, not to the upper limit of 250 that a large
    // finite radius gets below.
    s.blurRadius = inf;
    // The angle is clamped to 90, not wrapped round to the equivalent -45.
    s.motionAngle = 135;
    s.vignetteColor = AdjustmentColor{1.5, -0.2, kNaN};
    // A one-point curve is invalid, yet normalized() hands it back unchanged. The same goes for
    // reds at 500 and midCyanRed at 250, so callers must still ask isValid() for these three
    // groups.
    s.curves.channels[0] = {{0, 0}};
    s.blackWhiteSettings.reds = 500;
    s.colorBalanceSettings.midCyanRed = 250;
    s.exposureSettings.gamma = kNaN;
    s.grainSettings.size = 100;
    const FilterSettings n = s.normalized();
    QCOMPARE(n.blurRadius, 1.0);
    QCOMPARE(n.motionAngle, 90.0);
    QVERIFY(n.vignetteColor == AdjustmentColor({1, 0, 0}));
    QVERIFY(n.curves == s.curves);
    QCOMPARE(n.blackWhiteSettings.reds, 500.0);
    QCOMPARE(n.colorBalanceSettings.midCyanRed, 250.0);
    QCOMPARE(n.exposureSettings.gamma, 1.0);
    QCOMPARE(n.grainSettings.size, 20.0);

    s.blurRadius = kNaN;
    QCOMPARE(s.normalized().blurRadius, 1.0);
    s.blurRadius = 0;
    QCOMPARE(s.normalized().blurRadius, 0.1);
    s.blurRadius = 1000;
    QCOMPARE(s.normalized().blurRadius, 250.0);
}

void tst_FilterSettings::equality()
{
    FilterSettings a;
    a.tonalAmount = kNaN;
    const FilterSettings copy = a;
    // NaN differs from itself, so settings holding one are unequal even to their own copy.
    QVERIFY(!(a == copy));

    FilterSettings zero;
    zero.lensDistortion = 0.0;
    FilterSettings negativeZero;
    negativeZero.lensDistortion = -0.0;
    QVERIFY(zero == negativeZero);

    FilterSettings other;
    // The selected channel takes part in equality although the curve points are the same.
    other.curves.channel = LevelsChannel::red;
    QVERIFY(!(other == FilterSettings()));
}

void tst_FilterSettings::curvesValue()
{
    CurvesSettings identity;
    QVERIFY(identity.isValid());
    // Steps of 17 land on both ends, since 15 × 17 = 255.
    for (int x = 0; x <= 255; x += 17)
        QCOMPARE(identity.value(x, 3), double(x));

    CurvesSettings curves;
    curves.channels[0] = {{0, 0}, {128, 200}, {255, 255}};
    QCOMPARE(curves.value(128, 0), 200.0);
    // There are four point lists, so index 3 is the last one accepted.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, curves.value(128, 4));
    // The tangent at the middle point is the harmonic mean of the two secants.
    const double d1 = 200.0 / 128;
    const double d2 = 55.0 / 127;
    // With d1 = 1.5625 and d2 ≈ 0.433 this gives about 0.678, well below the plain average of
    // about 1.0.
    const double tangent = 2 / (1 / d1 + 1 / d2);
    const double slope = (curves.value(128.001, 0) - curves.value(127.999, 0)) / 0.002;
    QVERIFY(std::abs(slope - tangent) < 1e-3);
    // Flat outside the points, and a flat top where the secants change sign.
    CurvesSettings peak;
    // The secants around x = 100 are 2.55 and -2.55, so the curve has to turn there. At 230 both
    // neighbouring points are 0, and -10 takes the first point's value.
    peak.channels[1] = {{0, 0}, {100, 255}, {200, 0}, {255, 0}};
    QCOMPARE(peak.value(100, 1), 255.0);
    QCOMPARE(peak.value(230, 1), 0.0);
    QCOMPARE(peak.value(-10, 1), 0.0);
}

void tst_FilterSettings::curvesValidity_data()
{
    QTest::addColumn<Points>("points");
    QTest::addColumn<int>("lists");
    QTest::addColumn<bool>("valid");
    std::vector<CurvePoint> many;
    // The points run evenly from x = 0 to exactly 255 with y in range, so only their number can
    // make the list invalid.
    for (int i = 0; i < 33; ++i)
        many.push_back({i * 255.0 / 32, 0});
    QTest::newRow("identity") << Points{{0, 0}, {255, 255}} << 4 << true;
    QTest::newRow("first x 1") << Points{{1, 0}, {255, 255}} << 4 << false;
    QTest::newRow("last x 254.9") << Points{{0, 0}, {254.9, 255}} << 4 << false;
    QTest::newRow("33 points") << many << 4 << false;
    QTest::newRow("repeated x") << Points{{0, 0}, {9, 3}, {9, 4}, {255, 255}} << 4 << false;
    QTest::newRow("y 256") << Points{{0, 0}, {255, 256}} << 4 << false;
    QTest::newRow("kNaN") << Points{{0, 0}, {30, kNaN}, {255, 255}} << 4 << false;
    QTest::newRow("five lists") << Points{{0, 0}, {255, 255}} << 5 << false;
    QTest::newRow("three lists") << Points{{0, 0}, {255, 255}} << 3 << false;
}

void tst_FilterSettings::curvesValidity()
{
    QFETCH(Points, points);
    QFETCH(int, lists);
    QFETCH(bool, valid);
    CurvesSettings curves;
    curves.channels.assign(size_t(lists), {{0, 0}, {255, 255}});
    // Only list 2 gets the row's points, which shows that lists other than the first are checked
    // too. A row needs at least three lists for this index to exist.
    curves.channels[2] = points;
    QCOMPARE(curves.isValid(), valid);
}

void tst_FilterSettings::exposureTable()
{
    const std::array<float, 256> neutral = ExposureSettings().table();
    QCOMPARE(neutral[0], 0.0f);
    QCOMPARE(neutral[255], 1.0f);
    for (int i = 0; i < 256; ++i)
        QVERIFY(std::abs(neutral[size_t(i)] - i / 255.0) < 1e-5);
    const ExposureSettings plusOne{1, 0, 1};
    const std::array<float, 256> brighter = plusOne.table();
    // One stop doubles the light, not the stored value: 128/255 decodes from sRGB to about 0.216,
    // doubles to 0.432 and encodes back to about 0.6885.
    QVERIFY(std::abs(brighter[128] - 0.6885) < 5e-4);
}

void tst_FilterSettings::recordChecks()
{
    QVERIFY(!ExposureSettings({0, 0, kNaN}).isValid());
    QVERIFY(ExposureSettings({-20, 0.5, 9.99}).isValid());
    // Each field is repaired by itself: 50 drops to the limit 20, NaN becomes the default 0, and a
    // gamma of 0 rises to 0.01.
    const ExposureSettings wild{50, kNaN, 0};
    QVERIFY(wild.normalized() == ExposureSettings({20, 0, 0.01}));

    // Reversing swaps what ends() returns and leaves the stored shadows and highlights alone.
    GradientMapSettings map{{0, 0, 0}, {1, 1, 1}, true};
    QVERIFY(map.ends().first == AdjustmentColor({1, 1, 1}));
    map.reversed = false;
    QVERIFY(map.ends().first == AdjustmentColor({0, 0, 0}));
    map.shadows.red = 2;
    QVERIFY(!map.isValid());
    QCOMPARE(map.normalized().shadows.red, 1.0);

    // The three NaN fields fall back to their defaults, and the seed 7 is kept.
    const GrainSettings wildGrain{kNaN, kNaN, kNaN, 7};
    QVERIFY(wildGrain.normalized() == GrainSettings({25, 1.5, 50, 7}));

    BlackWhiteSettings blackWhite;
    QVERIFY(blackWhite.isValid());
    blackWhite.reds = 301;
    QVERIFY(!blackWhite.isValid());
    blackWhite.reds = 0;
    blackWhite.tint = true;
    blackWhite.tintHue = 361;
    QVERIFY(!blackWhite.isValid());

    ColorBalanceSettings balance;
    balance.preserveLuminosity = false;
    QVERIFY(balance.isIdentity());
    // NaN is neither identity nor valid, so it cannot pass for "nothing to do".
    balance.highlightYellowBlue = kNaN;
    QVERIFY(!balance.isIdentity());
    QVERIFY(!balance.isValid());
    balance.highlightYellowBlue = -100;
    QVERIFY(balance.isValid());
}

void tst_FilterSettings::bands()
{
    std::atomic<int> calls = 0;
    // The lambda captures nothing and reaches its counter through the context pointer. With a
    // count of 0 it must not run at all.
    adjust_bands(0, [](void *context, size_t) { ++*static_cast<std::atomic<int> *>(context); }, &calls);
    QCOMPARE(calls.load(), 0);

    std::vector<std::atomic<int>> seen(100);
    adjust_bands(seen.size(), [](void *context, size_t index) {
        ++(*static_cast<std::vector<std::atomic<int>> *>(context))[index];
    }, &seen);
    // Reading the counters right after the call relies on adjust_bands() returning only when each
    // index is done. Atomic counters stay exact even if calls overlap.
    for (const std::atomic<int> &count : seen)
        QCOMPARE(count.load(), 1);
}

QTEST_GUILESS_MAIN(tst_FilterSettings)
#include "tst_FilterSettings.moc"
