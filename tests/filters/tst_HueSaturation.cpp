/*
 * Follows a hue/saturation edit from its settings to the finished pixels. HueBand weights decide
 * how strongly a colour range acts on a hue, HueSaturationFilter::adjust() turns settings and one
 * colour into the exact result, and cube() samples that mapping on a 33-step grid which run() is
 * compared against adjust() for. The cube cache is shared by the whole process, so the cache test
 * first fills it with its own entries. The last test covers the reduced preview that an edit works
 * on.
 */
#include "document/HueSaturationSettings.h"
#include "filters/HueSampleMode.h"
#include "filters/HueSaturationEdit.h"
#include "filters/HueSaturationFilter.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

HueSaturationSettings master(double hue, double saturation, double lightness)
{
    return HueSaturationSettings(hue, saturation, lightness, false, ColorRange::master);
}

bool near(const std::array<double, 3> &got, const std::array<double, 3> &expected, double tolerance = 1e-9)
{
    for (size_t i = 0; i < 3; ++i) {
        // Written as a negated <= so that a NaN channel fails the match; a plain > would let it
        // through.
        if (!(std::abs(got[i] - expected[i]) <= tolerance))
            return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(HueBand)
Q_DECLARE_METATYPE(HueSaturationSettings)
using Colour = std::array<double, 3>;
// The alias is needed because the comma in std::array<double, 3> would split the macro's argument
// in two.
Q_DECLARE_METATYPE(Colour)

class tst_HueSaturation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bandWeight_data();
    void bandWeight();
    void bandEdits();
    void settingsAccessors();
    void sampleModes();
    void adjust_data();
    void adjust();
    void shiftedHueAtExactHue();
    void runFollowsAdjust();
    void cubeOfIdentityIsTheGrid();
    void cacheKeepsTheNewestEight();
    void editReducesItsPreview();
};

void tst_HueSaturation::bandWeight_data()
{
    QTest::addColumn<HueBand>("band");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("weight");
    const HueBand reds = defaultBand(ColorRange::reds);
    QTest::newRow("reds at 0") << reds << 0.0 << 1.0;
    // The reds band is {315, 345, 15, 45}: full weight from 345 through 0 to 15, with a 30 degree
    // ramp on each side. Hue 30 is halfway down the ramp from 15 to 45, hence 0.5.
    QTest::newRow("reds at 30") << reds << 30.0 << 0.5;
    QTest::newRow("reds at 330") << reds << 330.0 << 0.5;
    QTest::newRow("reds at 180") << reds << 180.0 << 0.0;
    // 375 wraps to 15, the last hue with full weight.
    QTest::newRow("reds at 375") << reds << 375.0 << 1.0;
    QTest::newRow("reds at NaN") << reds << kNaN << 0.0;
    QTest::newRow("master anywhere") << defaultBand(ColorRange::master) << 200.0 << 1.0;
}

void tst_HueSaturation::bandWeight()
{
    QFETCH(HueBand, band);
    QFETCH(double, hue);
    QFETCH(double, weight);
    QCOMPARE(band.weight(hue), weight);
}

void tst_HueSaturation::bandEdits()
{
    const HueBand reds = defaultBand(ColorRange::reds);
    // Distances are measured upwards round the circle, so 350 to 10 is 20 and the way back is 340.
    QCOMPARE(HueBand::forward(350, 10), 20.0);
    QCOMPARE(HueBand::forward(10, 350), 340.0);
    QCOMPARE(reds.handles(), (std::array<double, 4>{315, 345, 15, 45}));
    // The shape is kept and only the middle moves from 0 to 100: 15 either way for the core and 45
    // for the outer ends.
    QCOMPARE(reds.centered(100), (HueBand{55, 85, 115, 145}));
    HueBand included = reds;
    // The nearer edge moves out to the sampled hue and takes its ramp along: the range end goes
    // from 15 to 100 and the outer end to 100 + 30 = 130.
    included.include(100);
    QCOMPARE(included, (HueBand{315, 345, 100, 130}));
    HueBand excluded = reds;
    // The outer end stops one degree short of the excluded hue, at 39, and the 30 degree ramp puts
    // the range end at 9.
    excluded.exclude(40);
    QCOMPARE(excluded, (HueBand{315, 345, 9, 39}));
    HueBand untouched = reds;
    untouched.include(0); // already at full weight
    untouched.exclude(180); // no weight there
    QCOMPARE(untouched, reds);
    HueBand dragged = reds;
    dragged.setHandle(3, 310); // a span over 350 degrees
    QCOMPARE(dragged, reds);
    // A handle that would cross its neighbour is refused as a whole; it is not stopped at the
    // neighbour.
    dragged.setHandle(1, 20); // past rangeEnd
    QCOMPARE(dragged, reds);
    dragged.setHandle(3, -300); // wraps to 60
    QCOMPARE(dragged, (HueBand{315, 345, 15, 60}));
    HueBand wide{0, 10, 20, 400};
    wide.normalize();
    QCOMPARE(wide, (HueBand{0, 10, 20, 40}));
    // From 10 up to 5 is 355 degrees, over the 350 limit, so the outer end is pulled back to 10 +
    // 350 = 360, which is 0.
    HueBand tooWide{10, 20, 30, 5};
    tooWide.normalize();
    QCOMPARE(tooWide, (HueBand{10, 20, 30, 0}));
}

void tst_HueSaturation::settingsAccessors()
{
    HueSaturationSettings settings = master(0, 0, 0);
    QVERIFY(settings.isIdentity());
    // The accessors work on the current range. Greens have no stored adjustment yet, so hue()
    // reads 0 until the setter creates the entry.
    settings.range = ColorRange::greens;
    QCOMPARE(settings.hue(), 0.0);
    settings.setSaturation(-30);
    QCOMPARE(settings.adjustments.at(ColorRange::greens), (RangeAdjustment{0, -30, 0}));
    QVERIFY(!settings.isIdentity());
    // An entry whose values are all zero still counts as identity; it need not be erased.
    settings.setSaturation(0);
    QVERIFY(settings.isIdentity());
    settings.setLightness(kNaN);
    QVERIFY(!settings.isIdentity());
    QVERIFY(!HueSaturationSettings::colorizeStart().isIdentity());
    QCOMPARE(HueSaturationSettings::colorizeStart().saturation(), 25.0);

    // A range without a stored band uses its default one.
    settings.bands.erase(ColorRange::greens);
    QCOMPARE(settings.band(), defaultBand(ColorRange::greens));
    settings.setBand(HueBand{100, 110, 130, 140});
    QCOMPARE(settings.bands.at(ColorRange::greens), (HueBand{100, 110, 130, 140}));
    // 105 is halfway up the ramp from 100 to 110. Inverting gives 1 - 0.5, the same number, so hue
    // 120 is needed to show the change from 1 to 0.
    QCOMPARE(settings.weight(ColorRange::greens, 105), 0.5);
    settings.invertRange = true;
    QCOMPARE(settings.weight(ColorRange::greens, 105), 0.5);
    QCOMPARE(settings.weight(ColorRange::greens, 120), 0.0);
    QCOMPARE(settings.weight(ColorRange::reds, 0), 1.0); // only the current range inverts
    QCOMPARE(settings.weight(ColorRange::master, 120), 1.0);
}

void tst_HueSaturation::sampleModes()
{
    QCOMPARE(rawValue(HueSampleMode::add), QStringLiteral("Add"));
    QCOMPARE(help(HueSampleMode::remove), QStringLiteral("Click the image to narrow this range to exclude that color"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, help(static_cast<HueSampleMode>(3)));
}

void tst_HueSaturation::adjust_data()
{
    QTest::addColumn<HueSaturationSettings>("settings");
    QTest::addColumn<Colour>("in");
    QTest::addColumn<Colour>("out");
    QTest::newRow("hue +180 red") << master(180, 0, 0) << Colour{1, 0, 0} << Colour{0, 1, 1};
    QTest::newRow("hue +30 red") << master(30, 0, 0) << Colour{1, 0, 0} << Colour{1, 0.5, 0};
    QTest::newRow("saturation -100") << master(0, -100, 0) << Colour{1, 0.5, 0} << Colour{0.5, 0.5, 0.5};
    // Lightness stays 0.5 while the distance of each channel from it halves: 1 becomes 0.75 and 0
    // becomes 0.25.
    QTest::newRow("saturation -50") << master(0, -50, 0) << Colour{1, 0.5, 0} << Colour{0.75, 0.5, 0.25};
    QTest::newRow("saturation +100 grey") << master(0, 100, 0) << Colour{0.3, 0.3, 0.3} << Colour{0.3, 0.3, 0.3};
    // The HSL saturation here is 0.2, and +100 takes it all the way to 1, not merely to double.
    // The grey row above has no hue to strengthen and stays put.
    QTest::newRow("saturation +100") << master(0, 100, 0) << Colour{0.6, 0.4, 0.4} << Colour{1, 0, 0};
    QTest::newRow("lightness +100") << master(0, 0, 100) << Colour{0.2, 0.7, 0.1} << Colour{1, 1, 1};
    QTest::newRow("lightness -100") << master(0, 0, -100) << Colour{0.2, 0.7, 0.1} << Colour{0, 0, 0};
    // Positive lightness moves towards white, 0.5 + 0.5 × 0.5 = 0.75. Negative lightness scales
    // towards black, so -40 multiplies each channel by 0.6.
    QTest::newRow("lightness +50 grey") << master(0, 0, 50) << Colour{0.5, 0.5, 0.5} << Colour{0.75, 0.75, 0.75};
    QTest::newRow("lightness -40") << master(0, 0, -40) << Colour{1, 0.5, 0} << Colour{0.6, 0.3, 0};
    HueSaturationSettings reds(0, -100, 0, false, ColorRange::reds);
    QTest::newRow("reds desaturated red") << reds << Colour{1, 0, 0} << Colour{0.5, 0.5, 0.5};
    // Orange has hue 30, where reds weigh 0.5, so -100 acts like the master -50 row above.
    QTest::newRow("reds half on orange") << reds << Colour{1, 0.5, 0} << Colour{0.75, 0.5, 0.25};
    QTest::newRow("reds leave green") << reds << Colour{0, 1, 0} << Colour{0, 1, 0};
    HueSaturationSettings greyLight(0, 0, 50, false, ColorRange::reds);
    QTest::newRow("grey is hue 0") << greyLight << Colour{0.5, 0.5, 0.5} << Colour{0.75, 0.75, 0.75};
    // Colorize keeps only the lightness of the input, here 0.4. With saturation 0.25 the channels
    // spread by 0.2 around it, giving 0.5 and 0.3 at hue 0.
    QTest::newRow("colorize") << HueSaturationSettings::colorizeStart() << Colour{0.2, 0.4, 0.6}
                              << Colour{0.5, 0.3, 0.3};
    QTest::newRow("colorize black") << HueSaturationSettings::colorizeStart() << Colour{0, 0, 0} << Colour{0, 0, 0};
    QTest::newRow("colorize 360") << HueSaturationSettings(360, 25, 0, true, ColorRange::master)
                                  << Colour{0.2, 0.4, 0.6} << Colour{0.5, 0.3, 0.3};
    // Red and green tie for the maximum. The hue must still come out as 60, so that +120 lands on
    // cyan at 180.
    QTest::newRow("yellow tie") << master(120, 0, 0) << Colour{1, 1, 0} << Colour{0, 1, 1};
}

void tst_HueSaturation::adjust()
{
    QFETCH(HueSaturationSettings, settings);
    QFETCH(Colour, in);
    QFETCH(Colour, out);
    const Colour got = HueSaturationFilter::adjust(in[0], in[1], in[2], settings);
    QVERIFY2(near(got, out), qPrintable(QStringLiteral("%1 %2 %3").arg(got[0]).arg(got[1]).arg(got[2])));
}

void tst_HueSaturation::shiftedHueAtExactHue()
{
    const HueSaturationSettings reds(40, 0, 0, false, ColorRange::reds);
    // The shift is scaled by the band weight: 30 + 40 × 0.5 = 50. At 350 the weight is 1, and 390
    // wraps to 30.
    QCOMPARE(HueSaturationFilter::shiftedHue(30, reds), 50.0);
    QCOMPARE(HueSaturationFilter::shiftedHue(350, reds), 30.0);
    QCOMPARE(HueSaturationFilter::shiftedHue(180, reds), 180.0);
    const auto table = HueSaturationFilter::hueResponse(reds);
    QCOMPARE(table.size(), size_t(361));
    // The table holds the shift itself, 20, not the resulting hue 50. Entry 360 repeats entry 0
    // and closes the circle.
    QCOMPARE(table[30].hue, 20.0);
    QCOMPARE(table[360].hue, table[0].hue);
}

void tst_HueSaturation::runFollowsAdjust()
{
    // Every colour of a 16-step grid, opaque, through hue and saturation shifts: the cube's
    // interpolation stays within 8 of the exact colour.
    QImage source(16 * 16, 16, QImage::Format_RGBA8888_Premultiplied);
    for (int b = 0; b < 16; ++b) {
        for (int g = 0; g < 16; ++g) {
            for (int r = 0; r < 16; ++r) {
                // Blue picks the row, green one of 16 blocks in it and red the pixel in the block.
                // Multiplying by 17 spreads 0 to 15 over 0 to 255.
                uchar *p = source.scanLine(b) + 4 * (g * 16 + r);
                p[0] = uchar(r * 17), p[1] = uchar(g * 17), p[2] = uchar(b * 17), p[3] = 255;
            }
        }
    }
    for (const HueSaturationSettings &settings : {master(30, 0, 0), master(0, -50, 0), master(-90, 40, 0)}) {
        HueSaturationJob job;
        job.source = source;
        job.settings = settings;
        const AdjustedPixels out = HueSaturationFilter::run(job);
        // A thumbnail is made only when the job asks for one, as the last job here does.
        QVERIFY(!out.thumbnail);
        int worst = 0;
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width(); ++x) {
                const uchar *p = source.constScanLine(y) + 4 * x;
                const auto exact = HueSaturationFilter::adjust(p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, settings);
                const uchar *q = out.image.constScanLine(y) + 4 * x;
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(q[c] - int(std::lround(exact[size_t(c)] * 255))));
                QCOMPARE(q[3], uchar(255));
            }
        }
        QVERIFY2(worst <= 8, qPrintable(QString::number(worst)));
    }
    QImage red(1, 1, QImage::Format_RGBA8888_Premultiplied);
    red.fill(QColor(255, 0, 0));
    HueSaturationJob job;
    job.source = red;
    job.settings = master(180, 0, 0);
    job.thumbnail = true;
    const AdjustedPixels cyan = HueSaturationFilter::run(job);
    QCOMPARE(cyan.image.pixelColor(0, 0), QColor(0, 255, 255));
    QVERIFY(cyan.thumbnail.has_value());
    // A clip without coverage keeps the source.
    job.clip = SelectionClip{QRectF(0, 0, 1, 1), std::nullopt};
    QCOMPARE(HueSaturationFilter::run(job).image.pixelColor(0, 0), QColor(255, 0, 0));
}

void tst_HueSaturation::cubeOfIdentityIsTheGrid()
{
    const std::vector<float> cube = HueSaturationFilter::cube(master(0, 0, 0));
    QCOMPARE(cube.size(), size_t(33 * 33 * 33 * 4));
    // Steps of 4 include both ends of each axis, 0 and 32.
    for (int i = 0; i < 33; i += 4) {
        for (int j = 0; j < 33; j += 4) {
            for (int k = 0; k < 33; k += 4) {
                // Red varies fastest, then green, then blue, with four floats per entry.
                const float *e = cube.data() + 4 * (k + 33 * j + 33 * 33 * i);
                QVERIFY(std::abs(e[0] - k / 32.0f) < 1e-5f && std::abs(e[1] - j / 32.0f) < 1e-5f
                        && std::abs(e[2] - i / 32.0f) < 1e-5f);
                QCOMPARE(e[3], 1.0f);
            }
        }
    }
    const std::vector<float> shifted = HueSaturationFilter::cube(master(180, 0, 0));
    // Entry 32 of the first row is pure red, which a half turn makes cyan.
    QCOMPARE(shifted[4 * 32 + 0], 0.0f);
    QCOMPARE(shifted[4 * 32 + 1], 1.0f);
    QCOMPARE(shifted[4 * 32 + 2], 1.0f);
}

void tst_HueSaturation::cacheKeepsTheNewestEight()
{
    std::vector<HueSaturationSettings> nine;
    // Nine different hues make nine different cache keys. The first eight push out whatever
    // earlier tests left behind.
    for (int i = 1; i <= 9; ++i)
        nine.push_back(master(0.25 * i, 0, 0));
    for (int i = 0; i < 8; ++i)
        HueSaturationFilter::cube(nine[size_t(i)]);
    HueSaturationFilter::cube(nine[0]); // a hit does not move the oldest entry forward
    HueSaturationFilter::cube(nine[8]);
    QVERIFY(!HueSaturationFilter::isCached(nine[0]));
    for (int i = 1; i < 9; ++i)
        QVERIFY(HueSaturationFilter::isCached(nine[size_t(i)]));
    // A NaN key never equals itself, so it can be stored but not found again. It still takes a
    // slot, which costs nine[1] its place.
    const HueSaturationSettings notANumber = master(kNaN, 0, 0);
    HueSaturationFilter::cube(notANumber);
    QVERIFY(!HueSaturationFilter::isCached(notANumber));
    QVERIFY(!HueSaturationFilter::isCached(nine[1])); // still never more than eight
}

void tst_HueSaturation::editReducesItsPreview()
{
    QImage pixels(10000, 7, QImage::Format_RGBA8888_Premultiplied);
    pixels.fill(Qt::green);
    const ImportedImage source(pixels, QImage(), QStringLiteral("p"));
    const QUuid layer = QUuid::createUuid();
    HueSaturationEdit edit(layer, source, std::nullopt, LayerTransform{0, 0, 10000, 7});
    // The width shrinks by 0.8 to 8000, and the height 7 × 0.8 = 5.6 is cut to 5, not rounded.
    QCOMPARE(edit.previewSource.size(), QSize(8000, 5));
    QCOMPARE(edit.previewSource.pixelColor(0, 0), QColor(Qt::green));
    QVERIFY(edit.settings.isIdentity());
    QVERIFY(edit.previewEnabled);
    // There is nothing to show until a preview has been rendered, and afterwards it is given out
    // only for the layer being edited.
    QVERIFY(!edit.previewImage(layer));
    edit.preview = pixels;
    QVERIFY(edit.previewImage(layer));
    QVERIFY(!edit.previewImage(QUuid::createUuid()));
}

QTEST_GUILESS_MAIN(tst_HueSaturation)
#include "tst_HueSaturation.moc"
