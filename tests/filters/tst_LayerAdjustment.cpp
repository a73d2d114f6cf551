/*
 * Checks the adjustment a layer carries, from its stored names and defaults to the pixels it
 * renders. Optional settings resolve to defaults when unset, isValid() judges the values, and
 * apply() picks the filter by kind and passes it the area and scale so that patterns stay in
 * place. The expected images mostly come from calling the filters directly, so these tests pin how
 * the settings are handed over more than the filter mathematics. The last test limits the address
 * space to force an allocation failure.
 */
#include "document/LayerAdjustment.h"
#include "filters/FilterKind.h"
#include "filters/LevelsFilter.h"
#include "raster/RasterError.h"
#include "support/AddressLimit.h"

#include <QtTest>

#include <functional>
#include <limits>
#include <stdexcept>

// Lets the data tables carry a whole adjustment in a column and QFETCH read it back.
Q_DECLARE_METATYPE(LayerAdjustment)

class tst_LayerAdjustment : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kindNames();
    void storedEnumerationNames();
    void unknownValuesAreRefused();
    void defaultsOfUnsetSettings();
    void setterSetsTheOptional();
    void equalityDistinguishesEveryField();
    void hueSaturationConstructor();
    void filterKinds();
    void samplingMargin_data();
    void samplingMargin();
    void validity_data();
    void validity();
    void applyRefusesAnUnknownKind();
    void invertKeepsTransparency();
    void levelsAndHueSaturationRender();
    void grainFollowsTheArea();
    void noiseJoinsAcrossHalves();
    void allocationFailureIsARenderError();
};

namespace {

// Sets the kind alone, so each setting the caller does not touch keeps its default.
LayerAdjustment ofKind(AdjustmentKind kind)
{
    LayerAdjustment adjustment;
    adjustment.kind = kind;
    return adjustment;
}

// Opaque colours that vary over the image, and a transparent corner.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uchar *p = image.scanLine(y) + 4 * x;
            // The products wrap at 256, which is harmless here: in the wide images the colours
            // simply start over. With alpha 255 the premultiplied values equal the plain ones.
            p[0] = uchar(x * 5), p[1] = uchar(y * 3), p[2] = uchar((x + y) * 2), p[3] = 255;
        }
    }
    // Clears pixel (0, 0) in all four channels, because a premultiplied pixel with alpha 0 must
    // have no colour left in it.
    std::memset(image.scanLine(0), 0, 4);
    return image;
}

} // namespace

void tst_LayerAdjustment::kindNames()
{
    // The position in this list is the numeric value of the kind, so inserting or reordering a
    // kind fails here.
    const QStringList names{"Hue/Saturation", "Levels",        "Curves",      "Exposure",
                            "Gradient Map",   "Grain",         "Add Noise",   "Gaussian Blur",
                            "Motion Blur",    "Invert",        "Black & White", "Color Balance"};
    QCOMPARE(qsizetype(allAdjustmentKinds.size()), names.size());
    for (int value = 0; value < names.size(); ++value) {
        const auto kind = static_cast<AdjustmentKind>(value);
        QCOMPARE(allAdjustmentKinds.at(value), kind);
        QCOMPARE(rawValue(kind), names.at(value));
        // The name must lead back to the same kind. Matching is exact: the wrong case, a leading
        // space and an empty string each give no kind, and none of them throws.
        QCOMPARE(adjustmentKind(names.at(value)), std::optional(kind));
        // Invert has no settings to edit and is the only kind for which this is false.
        QCOMPARE(isEditable(kind), kind != AdjustmentKind::invert);
    }
    QCOMPARE(adjustmentKind("levels"), std::nullopt);
    QCOMPARE(adjustmentKind(" Levels"), std::nullopt);
    QCOMPARE(adjustmentKind(QString()), std::nullopt);
}

void tst_LayerAdjustment::storedEnumerationNames()
{
    QCOMPARE(allLevelsChannels.size(), 4u);
    const QStringList channels{"RGB", "Red", "Green", "Blue"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(rawValue(allLevelsChannels.at(i)), channels.at(i));
    const QStringList ranges{"Master", "Reds", "Yellows", "Greens", "Cyans", "Blues", "Magentas"};
    QCOMPARE(allColorRanges.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        // The numeric order is pinned as well as the name, since casts from int are used to reach
        // the ranges.
        QCOMPARE(int(allColorRanges.at(i)), i);
        QCOMPARE(rawValue(allColorRanges.at(i)), ranges.at(i));
    }
    // The master band spans the full circle without ramps. It stores 360 as it is, because
    // wrapping it to 0 would leave an empty band.
    QCOMPARE(defaultBand(ColorRange::master), (HueBand{0, 0, 360, 360}));
    QCOMPARE(defaultBand(ColorRange::reds), (HueBand{315, 345, 15, 45}));
    QCOMPARE(defaultBand(ColorRange::magentas), (HueBand{255, 285, 315, 345}));
}

void tst_LayerAdjustment::unknownValuesAreRefused()
{
    // Compares the message as well as the type. Other exceptions such as std::out_of_range also
    // derive from std::logic_error and would pass a check of the type alone. A call that does not
    // throw gives false.
    const auto refuses = [](const std::function<void()> &call, const char *message) {
        try {
            call();
        } catch (const std::logic_error &e) {
            return QByteArray(e.what()) == message;
        }
        return false;
    };
    // 12, 4 and 7 are each one past the last value of their enumeration, and -1 is just before the
    // first.
    QVERIFY(refuses([] { rawValue(static_cast<AdjustmentKind>(12)); }, "unknown adjustment kind"));
    QVERIFY(refuses([] { rawValue(static_cast<LevelsChannel>(4)); }, "no such channel"));
    QVERIFY(refuses([] { rawValue(static_cast<ColorRange>(7)); }, "no such colour range"));
    QVERIFY(refuses([] { defaultBand(static_cast<ColorRange>(-1)); }, "no such colour range"));
}

void tst_LayerAdjustment::defaultsOfUnsetSettings()
{
    // Nothing is set here, so each getter below has to supply its own default.
    const LayerAdjustment adjustment;
    QCOMPARE(adjustment.exposure(), (ExposureSettings{0, 0, 1}));
    QCOMPARE(adjustment.gradientMap(), (GradientMapSettings{{0, 0, 0}, {1, 1, 1}, false}));
    QCOMPARE(adjustment.grain(), (GrainSettings{25, 1.5, 50, 0}));
    QCOMPARE(adjustment.blackWhite(), (BlackWhiteSettings{40, 60, 40, 60, 20, 80, false, 40, 20}));
    QCOMPARE(adjustment.colorBalance(), (ColorBalanceSettings{0, 0, 0, 0, 0, 0, 0, 0, 0, true}));
    QCOMPARE(adjustment.gaussianRadius(), 10.0);
    QCOMPARE(adjustment.resolvedMotionAngle(), 0.0);
    QCOMPARE(adjustment.resolvedMotionDistance(), 10.0);
    QCOMPARE(adjustment.resolvedNoiseAmount(), 10.0);
    QCOMPARE(adjustment.resolvedNoiseGaussian(), false);
    QCOMPARE(adjustment.resolvedNoiseMonochromatic(), false);
    QCOMPARE(adjustment.resolvedNoiseSeed(), 0u);
    // Identity levels and curves.
    for (const LevelRange &range : adjustment.levels.ranges)
        QCOMPARE(range, (LevelRange{0, 1, 255, 0, 255}));
    // One list for each channel: RGB, red, green and blue.
    QCOMPARE(adjustment.curves.channels.size(), 4u);
    for (const auto &points : adjustment.curves.channels)
        QCOMPARE(points, (std::vector<CurvePoint>{{0, 0}, {255, 255}}));
}

void tst_LayerAdjustment::setterSetsTheOptional()
{
    LayerAdjustment explicitDefault;
    // Storing 10 gives the same radius as leaving it unset, but the optional now holds a value.
    // Equality compares the optional itself, so the two adjustments differ.
    explicitDefault.setGaussianRadius(10);
    QVERIFY(explicitDefault.blurRadius.has_value());
    QCOMPARE(explicitDefault.gaussianRadius(), LayerAdjustment().gaussianRadius());
    QVERIFY(explicitDefault != LayerAdjustment());
}

void tst_LayerAdjustment::equalityDistinguishesEveryField()
{
    using Change = std::pair<const char *, std::function<void(LayerAdjustment &)>>;
    // Each entry changes one thing from the default, so a field left out of the comparison is
    // reported by name. A new field needs an entry here to be covered.
    const std::vector<Change> changes{
        {"kind", [](auto &a) { a.kind = AdjustmentKind::levels; }},
        {"hue", [](auto &a) { a.hue = 1; }},
        {"saturation", [](auto &a) { a.saturation = 1; }},
        {"lightness", [](auto &a) { a.lightness = 1; }},
        {"colorize", [](auto &a) { a.colorize = true; }},
        {"hsvSettings", [](auto &a) { a.hsvSettings = HueSaturationSettings(0, 0, 0, false, ColorRange::master); }},
        {"hsv band", [](auto &a) {
             // The settings alone already differ from an unset optional, as the entry above shows.
             // This one also moves the end of the reds band from 15 to 16.
             a.hsvSettings = HueSaturationSettings(0, 0, 0, false, ColorRange::master);
             a.hsvSettings->bands[ColorRange::reds].rangeEnd = 16;
         }},
        {"levels channel", [](auto &a) { a.levels.channel = LevelsChannel::blue; }},
        {"levels range", [](auto &a) { a.levels.ranges[3].outputWhite = 254; }},
        {"curves channel", [](auto &a) { a.curves.channel = LevelsChannel::red; }},
        {"curve point", [](auto &a) { a.curves.channels[2][1].y = 250; }},
        {"curve point count", [](auto &a) { a.curves.channels[0].push_back({255, 255}); }},
        {"exposure", [](auto &a) { a.setExposure({0, 0, 1.5}); }},
        {"gradient map", [](auto &a) { a.setGradientMap({{0, 0, 0}, {1, 1, 1}, true}); }},
        {"grain seed", [](auto &a) { a.setGrain({25, 1.5, 50, 1}); }},
        {"black & white", [](auto &a) { auto s = a.blackWhite(); s.tintSaturation = 21; a.setBlackWhite(s); }},
        {"color balance", [](auto &a) { auto s = a.colorBalance(); s.preserveLuminosity = false; a.setColorBalance(s); }},
        {"blurRadius", [](auto &a) { a.setGaussianRadius(11); }},
        {"motionAngle", [](auto &a) { a.setResolvedMotionAngle(1); }},
        {"motionDistance", [](auto &a) { a.setResolvedMotionDistance(11); }},
        {"noiseAmount", [](auto &a) { a.setResolvedNoiseAmount(11); }},
        {"noiseGaussian", [](auto &a) { a.setResolvedNoiseGaussian(true); }},
        {"noiseMonochromatic", [](auto &a) { a.setResolvedNoiseMonochromatic(true); }},
        {"noiseSeed", [](auto &a) { a.setResolvedNoiseSeed(7); }},
    };
    const LayerAdjustment base;
    for (const auto &[name, change] : changes) {
        // Starts from a fresh copy each time, so changes do not pile up and hide one another.
        LayerAdjustment changed = base;
        change(changed);
        QVERIFY2(!(changed == base), name);
        // The equal copy guards against a comparison that simply answers false.
        LayerAdjustment copy = changed;
        QVERIFY2(copy == changed, name);
    }
    LayerAdjustment notANumber;
    // Comparison follows floating-point rules: an adjustment holding NaN is unequal even to
    // itself, while -0.0 equals 0.0.
    notANumber.hue = std::numeric_limits<double>::quiet_NaN();
    QVERIFY(!(notANumber == notANumber));
    LayerAdjustment negativeZero;
    negativeZero.hue = -0.0;
    QVERIFY(negativeZero == base);
}

void tst_LayerAdjustment::hueSaturationConstructor()
{
    const HueSaturationSettings settings(10, -20, 30, true, ColorRange::greens);
    QCOMPARE(settings.range, ColorRange::greens);
    QVERIFY(settings.colorize);
    QVERIFY(!settings.invertRange);
    // All seven ranges get their default band at once, but only the chosen range gets an
    // adjustment. Looking up another range with at() would throw.
    QCOMPARE(settings.bands.size(), 7u);
    for (const ColorRange range : allColorRanges)
        QCOMPARE(settings.bands.at(range), defaultBand(range));
    QCOMPARE(settings.adjustments.size(), 1u);
    QCOMPARE(settings.adjustments.at(ColorRange::greens), (RangeAdjustment{10, -20, 30}));
}

void tst_LayerAdjustment::filterKinds()
{
    // Indexed by the kind's number. Hue/Saturation, Levels and Invert have no matching filter kind
    // and give nullopt, which is an ordinary answer; only an unknown kind throws.
    const std::vector<std::optional<FilterKind>> expected{
        std::nullopt,           std::nullopt,           FilterKind::curves,     FilterKind::exposure,
        FilterKind::gradientMap, FilterKind::grain,     FilterKind::addNoise,   FilterKind::gaussianBlur,
        FilterKind::motionBlur, std::nullopt,           FilterKind::blackWhite, FilterKind::colorBalance};
    for (size_t i = 0; i < allAdjustmentKinds.size(); ++i)
        QCOMPARE(filterKind(allAdjustmentKinds[i]), expected[i]);
    QVERIFY_THROWS_EXCEPTION(std::logic_error, filterKind(static_cast<AdjustmentKind>(12)));
    LayerAdjustment plain;
    // Without hsvSettings the plain fields are gathered into settings for the master range. Once
    // hsvSettings is set it wins outright, and the hue 20 and colorize stored here no longer
    // count.
    plain.hue = 20;
    plain.colorize = true;
    QCOMPARE(plain.resolvedHSV(), HueSaturationSettings(20, 0, 0, true, ColorRange::master));
    plain.hsvSettings = HueSaturationSettings(0, 5, 0, false, ColorRange::blues);
    QCOMPARE(plain.resolvedHSV(), *plain.hsvSettings);
}

void tst_LayerAdjustment::samplingMargin_data()
{
    QTest::addColumn<LayerAdjustment>("adjustment");
    QTest::addColumn<double>("margin");
    // Both Gaussian rows fit three times the radius plus 2: 3 × 10 + 2 = 32 and 3 × 250 + 2 = 752.
    // The motion row fits half the distance plus 2: 10 / 2 + 2 = 7.
    QTest::newRow("gaussian default") << ofKind(AdjustmentKind::gaussianBlur) << 32.0;
    QTest::newRow("motion default") << ofKind(AdjustmentKind::motionBlur) << 7.0;
    LayerAdjustment widest = ofKind(AdjustmentKind::gaussianBlur);
    widest.setGaussianRadius(250);
    QTest::newRow("gaussian 250") << widest << 752.0;
    LayerAdjustment levels = ofKind(AdjustmentKind::levels);
    // The radius is stored but belongs to another kind, so it must not widen the margin.
    levels.setGaussianRadius(250);
    QTest::newRow("levels") << levels << 0.0;
}

void tst_LayerAdjustment::samplingMargin()
{
    QFETCH(LayerAdjustment, adjustment);
    QFETCH(double, margin);
    QCOMPARE(adjustment.samplingMargin(), margin);
}

void tst_LayerAdjustment::validity_data()
{
    QTest::addColumn<LayerAdjustment>("adjustment");
    QTest::addColumn<bool>("valid");
    // Applies one change to a default adjustment, which is valid by the first row, so a false
    // result can only come from that change.
    const auto with = [](const std::function<void(LayerAdjustment &)> &change) {
        LayerAdjustment a;
        change(a);
        return a;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("default") << LayerAdjustment() << true;
    QTest::newRow("hue 360") << with([](auto &a) { a.hue = 360; }) << true;
    QTest::newRow("hue 360.5") << with([](auto &a) { a.hue = 360.5; }) << false;
    QTest::newRow("hue NaN") << with([nan](auto &a) { a.hue = nan; }) << false;
    QTest::newRow("range lightness 101") << with([](auto &a) {
        a.hsvSettings = HueSaturationSettings(0, 0, 101, false, ColorRange::cyans);
    }) << false;
    QTest::newRow("band not finite") << with([nan](auto &a) {
        a.hsvSettings = HueSaturationSettings(0, 0, 0, false, ColorRange::cyans);
        // The band made invalid belongs to reds while cyans is the current range: all stored bands
        // are checked, not just the one in use.
        a.hsvSettings->bands[ColorRange::reds].rangeEnd = nan;
    }) << false;
    QTest::newRow("levels black 255 white 255") << with([](auto &a) {
        // The kind is curves, yet the bad levels still make the adjustment invalid, so validity
        // covers settings the current kind does not use. Black at 255 leaves no room below white
        // at 255.
        a.kind = AdjustmentKind::curves;
        a.levels.ranges[0].black = 255;
    }) << false;
    QTest::newRow("exposure out of range") << with([](auto &a) { a.setExposure({30, 0, 1}); }) << false;
    // The limits themselves are allowed: 0.1 and 250 pass, 0.09 and 250.5 do not. The angle,
    // distance and noise rows test their limits the same way.
    QTest::newRow("blur 0.1") << with([](auto &a) { a.setGaussianRadius(0.1); }) << true;
    QTest::newRow("blur 250") << with([](auto &a) { a.setGaussianRadius(250); }) << true;
    QTest::newRow("blur 0.09") << with([](auto &a) { a.setGaussianRadius(0.09); }) << false;
    QTest::newRow("blur 250.5") << with([](auto &a) { a.setGaussianRadius(250.5); }) << false;
    QTest::newRow("angle -90") << with([](auto &a) { a.setResolvedMotionAngle(-90); }) << true;
    QTest::newRow("angle -90.1") << with([](auto &a) { a.setResolvedMotionAngle(-90.1); }) << false;
    QTest::newRow("distance 1") << with([](auto &a) { a.setResolvedMotionDistance(1); }) << true;
    QTest::newRow("distance 2000") << with([](auto &a) { a.setResolvedMotionDistance(2000); }) << true;
    QTest::newRow("distance 0.9") << with([](auto &a) { a.setResolvedMotionDistance(0.9); }) << false;
    QTest::newRow("noise 400") << with([](auto &a) { a.setResolvedNoiseAmount(400); }) << true;
    QTest::newRow("noise 400.1") << with([](auto &a) { a.setResolvedNoiseAmount(400.1); }) << false;
}

void tst_LayerAdjustment::validity()
{
    QFETCH(LayerAdjustment, adjustment);
    QFETCH(bool, valid);
    QCOMPARE(adjustment.isValid(), valid);
}

void tst_LayerAdjustment::applyRefusesAnUnknownKind()
{
    try {
        // The default settings are valid, so the kind alone must cause the exception. QFAIL is
        // reached only if apply() returns.
        ofKind(static_cast<AdjustmentKind>(12)).apply(pattern(4, 4), std::nullopt, 1);
        QFAIL("no exception");
    } catch (const std::logic_error &e) {
        QCOMPARE(QByteArray(e.what()), QByteArray("unknown adjustment kind"));
    }
}

void tst_LayerAdjustment::invertKeepsTransparency()
{
    QImage image(2, 1, QImage::Format_RGBA8888_Premultiplied);
    image.setPixelColor(0, 0, Qt::white);
    // Inverting the colour of a fully transparent pixel must not make it visible, so its alpha is
    // checked on its own below.
    image.setPixelColor(1, 0, Qt::transparent);
    const QImage out = ofKind(AdjustmentKind::invert).apply(image, std::nullopt, 1);
    QCOMPARE(out.pixelColor(0, 0), QColor(Qt::black));
    QCOMPARE(out.pixelColor(1, 0).alpha(), 0);
    QCOMPARE(out.size(), image.size());
    QCOMPARE(out.format(), QImage::Format_RGBA8888_Premultiplied);
}

void tst_LayerAdjustment::levelsAndHueSaturationRender()
{
    const QImage image = pattern(8, 8);
    LayerAdjustment levels = ofKind(AdjustmentKind::levels);
    // Index 1 is the red channel. Raising its black point makes the settings differ from identity,
    // so the filter really runs and can be compared with a direct call.
    levels.levels.ranges[1].black = 128;
    QCOMPARE(levels.apply(image, std::nullopt, 1),
             LevelsFilter::run(LevelsJob{image, levels.levels, std::nullopt, QTransform()}));
    // Identity settings hand the image back itself, so the layer draws nothing.
    QCOMPARE(ofKind(AdjustmentKind::levels).apply(image, std::nullopt, 1).cacheKey(), image.cacheKey());
    LayerAdjustment hue = ofKind(AdjustmentKind::hueSaturation);
    // Only the plain hue field is set, so this also covers the path that builds the settings from
    // it. Half a turn takes red to cyan.
    hue.hue = 180;
    QImage red(1, 1, QImage::Format_RGBA8888_Premultiplied);
    red.fill(QColor(255, 0, 0));
    QCOMPARE(hue.apply(red, std::nullopt, 1).pixelColor(0, 0), QColor(0, 255, 255));
}

void tst_LayerAdjustment::grainFollowsTheArea()
{
    // 400 × 300 pixels is the 800 × 600 area below at scale 0.5.
    const QImage image = pattern(400, 300);
    LayerAdjustment grain = ofKind(AdjustmentKind::grain);
    grain.setGrain({60, 2, 50, 9});
    // The grain gets the area's corner as its origin and 1 / 0.5 = 2 area units per pixel. Without
    // an area, as in the next check, the scale of 3 is ignored and the grain starts at (0, 0) with
    // one unit per pixel.
    QCOMPARE(grain.apply(image, QRectF(1000, 500, 800, 600), 0.5),
             grain.grain().apply(image, QPointF(1000, 500), 2, std::nullopt));
    QCOMPARE(grain.apply(image, std::nullopt, 3), grain.grain().apply(image, QPointF(0, 0), 1, std::nullopt));
}

void tst_LayerAdjustment::noiseJoinsAcrossHalves()
{
    // Area (100, 50, 200, 100) shown at 100 × 50 pixels: the noise origin is (50, 25), so the two
    // halves of the area continue the whole's pattern.
    const QImage image = pattern(100, 50);
    LayerAdjustment noise = ofKind(AdjustmentKind::addNoise);
    noise.setResolvedNoiseAmount(40);
    noise.setResolvedNoiseSeed(3);
    const QImage whole = noise.apply(image, QRectF(100, 50, 200, 100), 0.5);
    // Each half passes its own part of the area along with its own pixels. The right half starts
    // at 200 × 0.5 = 100, just where column 50 of the whole falls: 50 + 50.
    const QImage left = noise.apply(image.copy(0, 0, 50, 50), QRectF(100, 50, 100, 100), 0.5);
    const QImage right = noise.apply(image.copy(50, 0, 50, 50), QRectF(200, 50, 100, 100), 0.5);
    // Makes sure noise was added at all; otherwise the halves would match without proving
    // anything.
    QVERIFY(whole != image);
    QCOMPARE(left, whole.copy(0, 0, 50, 50));
    QCOMPARE(right, whole.copy(50, 0, 50, 50));
}

void tst_LayerAdjustment::allocationFailureIsARenderError()
{
    // At four bytes a pixel this image takes 48,000,000 bytes, far more than the 16 MiB allowed
    // below, so there is no room for a result of the same size.
    QImage image(4000, 3000, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(200, 100, 50));
    // Copied before the limit applies, to compare with the source afterwards.
    const QImage before = image.copy(0, 0, 8, 8);
    LayerAdjustment levels = ofKind(AdjustmentKind::levels);
    // Gamma 2, like hue 40 below, keeps the settings from being identity. Identity levels hand the
    // image back without allocating, and nothing would fail.
    levels.levels.ranges[0].gamma = 2;
    LayerAdjustment hue = ofKind(AdjustmentKind::hueSaturation);
    hue.hue = 40;
    for (const LayerAdjustment &adjustment : {levels, hue}) {
        // Created after the image and the settings, so the limit affects only what apply() asks
        // for. Each adjustment gets a limit of its own.
        AddressLimit limit(16 << 20);
        if (!limit.active)
            QSKIP("the address space cannot be limited here");
        try {
            adjustment.apply(image, std::nullopt, 1);
            QFAIL("no exception");
        } catch (const RasterError &e) {
            QCOMPARE(e.kind, RasterError::renderFailed);
            QCOMPARE(QByteArray(e.what()), QByteArray("The canvas could not be rendered. Try a smaller canvas."));
        }
    }
    // A failed render must leave the source pixels as they were; the top left 8 × 8 block stands
    // for the rest.
    QCOMPARE(image.copy(0, 0, 8, 8), before);
}

QTEST_GUILESS_MAIN(tst_LayerAdjustment)
#include "tst_LayerAdjustment.moc"
