#include "document/LayerAdjustment.h"

#include <QtTest>

#include <functional>
#include <limits>
#include <stdexcept>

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
};

void tst_LayerAdjustment::kindNames()
{
    const QStringList names{"Hue/Saturation", "Levels",        "Curves",      "Exposure",
                            "Gradient Map",   "Grain",         "Add Noise",   "Gaussian Blur",
                            "Motion Blur",    "Invert",        "Black & White", "Color Balance"};
    QCOMPARE(qsizetype(allAdjustmentKinds.size()), names.size());
    for (int value = 0; value < names.size(); ++value) {
        const auto kind = static_cast<AdjustmentKind>(value);
        QCOMPARE(allAdjustmentKinds.at(value), kind);
        QCOMPARE(rawValue(kind), names.at(value));
        QCOMPARE(adjustmentKind(names.at(value)), std::optional(kind));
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
        QCOMPARE(int(allColorRanges.at(i)), i);
        QCOMPARE(rawValue(allColorRanges.at(i)), ranges.at(i));
    }
    QCOMPARE(defaultBand(ColorRange::master), (HueBand{0, 0, 360, 360}));
    QCOMPARE(defaultBand(ColorRange::reds), (HueBand{315, 345, 15, 45}));
    QCOMPARE(defaultBand(ColorRange::magentas), (HueBand{255, 285, 315, 345}));
}

void tst_LayerAdjustment::unknownValuesAreRefused()
{
    const auto refuses = [](const std::function<void()> &call, const char *message) {
        try {
            call();
        } catch (const std::logic_error &e) {
            return QByteArray(e.what()) == message;
        }
        return false;
    };
    QVERIFY(refuses([] { rawValue(static_cast<AdjustmentKind>(12)); }, "unknown adjustment kind"));
    QVERIFY(refuses([] { rawValue(static_cast<LevelsChannel>(4)); }, "no such channel"));
    QVERIFY(refuses([] { rawValue(static_cast<ColorRange>(7)); }, "no such colour range"));
    QVERIFY(refuses([] { defaultBand(static_cast<ColorRange>(-1)); }, "no such colour range"));
}

void tst_LayerAdjustment::defaultsOfUnsetSettings()
{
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
    QCOMPARE(adjustment.curves.channels.size(), 4u);
    for (const auto &points : adjustment.curves.channels)
        QCOMPARE(points, (std::vector<CurvePoint>{{0, 0}, {255, 255}}));
}

void tst_LayerAdjustment::setterSetsTheOptional()
{
    LayerAdjustment explicitDefault;
    explicitDefault.setGaussianRadius(10);
    QVERIFY(explicitDefault.blurRadius.has_value());
    QCOMPARE(explicitDefault.gaussianRadius(), LayerAdjustment().gaussianRadius());
    QVERIFY(explicitDefault != LayerAdjustment());
}

void tst_LayerAdjustment::equalityDistinguishesEveryField()
{
    using Change = std::pair<const char *, std::function<void(LayerAdjustment &)>>;
    const std::vector<Change> changes{
        {"kind", [](auto &a) { a.kind = AdjustmentKind::levels; }},
        {"hue", [](auto &a) { a.hue = 1; }},
        {"saturation", [](auto &a) { a.saturation = 1; }},
        {"lightness", [](auto &a) { a.lightness = 1; }},
        {"colorize", [](auto &a) { a.colorize = true; }},
        {"hsvSettings", [](auto &a) { a.hsvSettings = HueSaturationSettings(0, 0, 0, false, ColorRange::master); }},
        {"hsv band", [](auto &a) {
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
        LayerAdjustment changed = base;
        change(changed);
        QVERIFY2(!(changed == base), name);
        LayerAdjustment copy = changed;
        QVERIFY2(copy == changed, name);
    }
    LayerAdjustment notANumber;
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
    QCOMPARE(settings.bands.size(), 7u);
    for (const ColorRange range : allColorRanges)
        QCOMPARE(settings.bands.at(range), defaultBand(range));
    QCOMPARE(settings.adjustments.size(), 1u);
    QCOMPARE(settings.adjustments.at(ColorRange::greens), (RangeAdjustment{10, -20, 30}));
}

QTEST_GUILESS_MAIN(tst_LayerAdjustment)
#include "tst_LayerAdjustment.moc"
