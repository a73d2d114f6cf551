// Photoshop adjustment blocks made by hand: Levels, Curves and Hue/Saturation settings, their
// limits and the blocks that give nothing.
#include "io/PSDAdjustments.h"

#include "support/PsdBuilder.h"

#include <QtTest>

using PsdBuilder::Writer;
using Curve = std::vector<CurvePoint>;
using Blocks = std::map<QString, QByteArray>;

Q_DECLARE_METATYPE(Curve)

namespace {

const Curve straight{{0, 0}, {255, 255}};

// A "levl" block of the size: the version, then the four ranges (input black, input white,
// output black, output white, gamma x 100), the rest zero.
QByteArray levelsBlock(qsizetype size, const std::array<std::array<int, 5>, 4> &ranges)
{
    Writer w;
    w.u16(2);
    for (const auto &range : ranges) {
        for (const int value : range)
            w.u16(quint32(value));
    }
    w.bytes.resize(size, '\0');
    return w.bytes;
}

// One point list as stored: the count, then (output, input) pairs.
Writer &points(Writer &w, const std::vector<std::pair<int, int>> &outputInput)
{
    w.u16(quint32(outputInput.size()));
    for (const auto &[output, input] : outputInput)
        w.u16(quint32(output)).u16(quint32(input));
    return w;
}

// A "curv" block: map flag, version, the channel field and the lists.
QByteArray curvesBlock(quint8 map, quint16 version, quint32 field, const std::vector<std::vector<std::pair<int, int>>> &lists)
{
    Writer w;
    w.u8(map).u16(version).u32(field);
    for (const auto &list : lists)
        points(w, list);
    return w.bytes;
}

// A "hue2" block: colorize flag, colorization and master shifts, then the six ranges (four band
// values and three shifts each), the whole cut to size.
QByteArray hueBlock(bool colorize, std::array<int, 3> colorization, std::array<int, 3> master,
                    const std::array<int, 7> &range, qsizetype size = 100)
{
    Writer w;
    w.u16(2).u8(colorize ? 1 : 0).u8(0);
    for (const int value : colorization)
        w.u16(quint32(value));
    for (const int value : master)
        w.u16(quint32(value));
    for (int j = 0; j < 6; ++j) {
        for (const int value : range)
            w.u16(quint32(value));
    }
    w.bytes.resize(size, '\0');
    return w.bytes;
}

} // namespace

class tst_PSDAdjustments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void levels();
    void curves_data();
    void curves();
    void hueSaturation();
    void firstBlockDecides();
};

void tst_PSDAdjustments::levels()
{
    const std::array<std::array<int, 5>, 4> ranges{{{10, 240, 5, 250, 150}, {0, 255, 0, 255, 0},
                                                    {0, 255, 0, 255, 1200}, {300, 100, 0, 900, 100}}};
    QVERIFY(!PSDAdjustments::levels(levelsBlock(291, ranges)));
    const std::optional<LayerAdjustment> read = PSDAdjustments::levels(levelsBlock(292, ranges));
    QVERIFY(read);
    QCOMPARE(read->kind, AdjustmentKind::levels);
    QCOMPARE(read->levels.channel, LevelsChannel::rgb);
    QCOMPARE(read->levels.ranges[0], (LevelRange{10, 1.5, 240, 5, 250}));
    QCOMPARE(read->levels.ranges[1].gamma, 0.1);  // stored as 0
    QCOMPARE(read->levels.ranges[2].gamma, 9.99); // stored as 1200
    // Out of range values are brought into range: black at most 254, white above black, outputs
    // at most 255.
    QCOMPARE(read->levels.ranges[3], (LevelRange{254, 1, 255, 0, 255}));
    QVERIFY(read->isValid());
}

void tst_PSDAdjustments::curves_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("read");
    QTest::addColumn<Curve>("composite");
    QTest::addColumn<Curve>("red");
    QTest::addColumn<Curve>("blue");

    // Composite and blue (bits 0 and 3): their points are (output, input) in the file.
    const QByteArray compositeAndBlue =
        curvesBlock(0, 1, 0b1001, {{{3, 26}, {84, 55}, {170, 171}, {255, 255}}, {{0, 0}, {110, 167}, {166, 255}}});
    QTest::newRow("lists by channel bit") << compositeAndBlue << true
                                          << Curve{{0, 3}, {26, 3}, {55, 84}, {171, 170}, {255, 255}} << straight
                                          << Curve{{0, 0}, {167, 110}, {255, 166}};
    QTest::newRow("map curves are not held") << QByteArray(1, 1) + compositeAndBlue.mid(1) << false
                                             << Curve{} << Curve{} << Curve{};
    QTest::newRow("no channels: identity") << curvesBlock(0, 1, 0, {}) << true << straight << straight << straight;
    QTest::newRow("version 4 counts its lists")
        << curvesBlock(0, 4, 6, {{}, {{32, 64}, {224, 192}}, {}, {}, {{0, 0}}, {{0, 0}}}) << true << straight
        << Curve{{0, 32}, {64, 32}, {192, 224}, {255, 224}} << straight;
    QTest::newRow("unknown version") << curvesBlock(0, 2, 1, {{{0, 0}, {255, 255}}}) << false << Curve{} << Curve{}
                                     << Curve{};
    QTest::newRow("a single point keeps the line")
        << curvesBlock(0, 1, 0b11, {{{64, 128}}, {{10, 0}, {200, 255}}}) << true << straight
        << Curve{{0, 10}, {255, 200}} << straight;
    QTest::newRow("inputs past 255 land on 255, sorted by input")
        << curvesBlock(0, 1, 1, {{{200, 300}, {20, 10}}}) << true << Curve{{0, 20}, {10, 20}, {255, 200}} << straight
        << straight;
    QTest::newRow("lists past blue are read and dropped")
        << curvesBlock(0, 1, 0b10001, {{{0, 0}, {128, 64}, {255, 255}}, {{5, 5}, {9, 9}}}) << true
        << Curve{{0, 0}, {64, 128}, {255, 255}} << straight << straight;
    QTest::newRow("a list past the end") << curvesBlock(0, 1, 0b10001, {{{0, 0}, {255, 255}}}) << false << Curve{}
                                         << Curve{} << Curve{};
    QTest::newRow("points past the end")
        << curvesBlock(0, 1, 1, {{{0, 0}, {255, 255}}}).chopped(1) << false << Curve{} << Curve{} << Curve{};
    QTest::newRow("two points of one input") << curvesBlock(0, 1, 1, {{{0, 0}, {10, 50}, {90, 50}, {255, 255}}})
                                             << false << Curve{} << Curve{} << Curve{};
    QTest::newRow("a short block") << QByteArray("\0\0\1\0\0", 5) << false << Curve{} << Curve{} << Curve{};
}

void tst_PSDAdjustments::curves()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, read);
    const std::optional<LayerAdjustment> adjustment = PSDAdjustments::parse({{QStringLiteral("curv"), block}});
    QCOMPARE(adjustment.has_value(), read);
    if (!read)
        return;
    QFETCH(Curve, composite);
    QFETCH(Curve, red);
    QFETCH(Curve, blue);
    QCOMPARE(adjustment->kind, AdjustmentKind::curves);
    const auto &channels = adjustment->curves.channels;
    QCOMPARE(channels[0], composite);
    QCOMPARE(channels[1], red);
    QCOMPARE(channels[2], straight);
    QCOMPARE(channels[3], blue);
    QVERIFY(adjustment->isValid());
}

void tst_PSDAdjustments::hueSaturation()
{
    // Master shifts and the six ranges, bands wrapped into 0..360.
    const std::optional<LayerAdjustment> ranged =
        PSDAdjustments::hue(hueBlock(false, {1, 2, 3}, {-20, 30, -40}, {-30, 10, 60, 400, 15, -25, 35}));
    QVERIFY(ranged);
    QCOMPARE(ranged->kind, AdjustmentKind::hueSaturation);
    const HueSaturationSettings &settings = *ranged->hsvSettings;
    QVERIFY(!settings.colorize);
    QCOMPARE(settings.range, ColorRange::master);
    QCOMPARE(settings.adjustments.at(ColorRange::master), (RangeAdjustment{-20, 30, -40}));
    for (const ColorRange range : {ColorRange::reds, ColorRange::blues, ColorRange::magentas}) {
        QCOMPARE(settings.bands.at(range), (HueBand{330, 10, 60, 40}));
        QCOMPARE(settings.adjustments.at(range), (RangeAdjustment{15, -25, 35}));
    }
    QVERIFY(ranged->isValid());

    // Colorize takes its values from bytes 4 to 9 and leaves the ranges alone.
    const std::optional<LayerAdjustment> colorized =
        PSDAdjustments::hue(hueBlock(true, {200, 45, -14}, {-20, 30, -40}, {-30, 10, 60, 400, 15, -25, 35}));
    QVERIFY(colorized && colorized->hsvSettings->colorize);
    QCOMPARE(colorized->hsvSettings->adjustments.at(ColorRange::master), (RangeAdjustment{200, 45, -14}));
    QCOMPARE(colorized->hsvSettings->bands.at(ColorRange::reds), defaultBand(ColorRange::reds));
    QVERIFY(!colorized->hsvSettings->adjustments.contains(ColorRange::reds));

    // Shifts past what a project holds are clamped, so the import can be saved.
    const std::optional<LayerAdjustment> wild =
        PSDAdjustments::hue(hueBlock(false, {0, 0, 0}, {-500, 300, -32768}, {0, 0, 0, 0, 361, -101, 32767}));
    QCOMPARE(wild->hsvSettings->adjustments.at(ColorRange::master), (RangeAdjustment{-360, 100, -100}));
    QCOMPARE(wild->hsvSettings->adjustments.at(ColorRange::greens), (RangeAdjustment{360, -100, 100}));
    QVERIFY(wild->isValid());

    // Ranges past the end keep their defaults; under 16 bytes gives nothing.
    const std::optional<LayerAdjustment> twoRanges =
        PSDAdjustments::hue(hueBlock(false, {0, 0, 0}, {5, 0, 0}, {0, 90, 180, 270, 1, 2, 3}, 16 + 2 * 14));
    QCOMPARE(twoRanges->hsvSettings->bands.at(ColorRange::yellows), (HueBand{0, 90, 180, 270}));
    QCOMPARE(twoRanges->hsvSettings->bands.at(ColorRange::greens), defaultBand(ColorRange::greens));
    QVERIFY(!twoRanges->hsvSettings->adjustments.contains(ColorRange::greens));
    QVERIFY(PSDAdjustments::hue(QByteArray(16, '\0')));
    QVERIFY(!PSDAdjustments::hue(QByteArray(15, '\0')));
}

void tst_PSDAdjustments::firstBlockDecides()
{
    const QByteArray levels = levelsBlock(292, {});
    const QByteArray curves = curvesBlock(0, 1, 0, {});
    const QByteArray hue = hueBlock(false, {0, 0, 0}, {10, 0, 0}, {0, 0, 0, 0, 0, 0, 0});
    QCOMPARE(PSDAdjustments::parse({{QStringLiteral("curv"), curves}, {QStringLiteral("levl"), levels}})->kind,
             AdjustmentKind::levels);
    QCOMPARE(PSDAdjustments::parse({{QStringLiteral("hue "), hue}})->kind, AdjustmentKind::hueSaturation);
    // A short "levl" decides alone: nothing, though a readable "curv" is there too.
    QVERIFY(!PSDAdjustments::parse({{QStringLiteral("levl"), levels.left(10)}, {QStringLiteral("curv"), curves}}));
    QVERIFY(!PSDAdjustments::parse({{QStringLiteral("expA"), QByteArray(40, '\0')}}));
    QVERIFY(!PSDAdjustments::parse({}));
}

QTEST_GUILESS_MAIN(tst_PSDAdjustments)
#include "tst_PSDAdjustments.moc"
