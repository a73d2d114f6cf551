/*
 * Checks the levels filter from single range arithmetic up to whole images and the edit preview.
 * Settings hold four ranges, with index 0 the master and 1 to 3 red, green and blue, and the same
 * order indexes the histograms. Stored ranges are normalised, turned into transfer curves and then
 * byte tables, and run over premultiplied RGBA images through a job. Expected values are mostly
 * worked by hand or recomputed independently, so a change of rounding, clamping or channel order
 * shows up as a failure. The table test also reads a build counter shared by the whole process, so
 * it compares differences rather than absolute counts.
 */
#include "document/ImageLayer.h"
#include "document/LevelsSettings.h"
#include "filters/LevelsAutomatic.h"
#include "filters/LevelsByteTable.h"
#include "filters/LevelsEdit.h"
#include "filters/LevelsFilter.h"
#include "filters/LevelsHistogramDisplay.h"
#include "filters/pixels/LevelsPixels.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Non-finite values stand for damaged stored settings; the tests expect them to fall back to a
// field's default, not to spread into pixels.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// An opaque 256 × 1 ramp: red i, green 255 − i, blue 7i mod 256.
QImage ramp()
{
    QImage image(256, 1, QImage::Format_RGBA8888_Premultiplied);
    for (int i = 0; i < 256; ++i) {
        uchar *p = image.scanLine(0) + 4 * i;
        p[0] = uchar(i);
        p[1] = uchar(255 - i);
        // 7 is odd, so 7i mod 256 takes each byte value exactly once. All three channels therefore
        // cover all 256 levels, each in a different order, and a mix-up of channels cannot go
        // unnoticed.
        p[2] = uchar(7 * i % 256);
        p[3] = 255;
    }
    return image;
}

} // namespace

// QFETCH and addColumn pass values through Qt's meta-type system, which needs this declaration for
// a custom type.
Q_DECLARE_METATYPE(LevelRange)

class tst_Levels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void normalized_data();
    void normalized();
    void transfer_data();
    void transfer();
    void rampMatchesTheLevelFormula();
    void keptTableFollowsTheCurves_data();
    void keptTableFollowsTheCurves();
    void identityReturnsTheSourceItself();
    void colourRangeBeforeMaster();
    void redBlackPoint();
    void clipWithoutCoverageKeepsTheSource();
    void histogramWeighsByAlpha();
    void displayScale_data();
    void displayScale();
    void previewSizes_data();
    void previewSizes();
    void previewImageOnlyForItsLayer();
    void automaticLevels();
    void neutralMidtonesGamma();
    void eyedroppers();
    void names();
};

// The five values are black, gamma, white, output black and output white. Black is held to 0 … 254
// and white to black + 1 … 255, so the input span is at least one level and can be divided by.
// Gamma is held to 0.1 … 9.99 and the outputs to 0 … 255.
void tst_Levels::normalized_data()
{
    QTest::addColumn<LevelRange>("stored");
    QTest::addColumn<LevelRange>("expected");
    QTest::newRow("black 300") << LevelRange{300, 1, 255, 0, 255} << LevelRange{254, 1, 255, 0, 255};
    QTest::newRow("black -5") << LevelRange{-5, 1, 255, 0, 255} << LevelRange{0, 1, 255, 0, 255};
    // Black wins when the two cross: it stays at 20 and white moves up to 21.
    QTest::newRow("white below black") << LevelRange{20, 1, 10, 0, 255} << LevelRange{20, 1, 21, 0, 255};
    QTest::newRow("gamma 0") << LevelRange{0, 0, 255, 0, 255} << LevelRange{0, 0.1, 255, 0, 255};
    QTest::newRow("gamma 12") << LevelRange{0, 12, 255, 0, 255} << LevelRange{0, 9.99, 255, 0, 255};
    QTest::newRow("gamma NaN") << LevelRange{0, kNaN, 255, 0, 255} << LevelRange{0, 1, 255, 0, 255};
    QTest::newRow("output white -1") << LevelRange{0, 1, 255, 0, -1} << LevelRange{0, 1, 255, 0, 0};
    QTest::newRow("output white inf") << LevelRange{0, 1, 255, 0, inf} << LevelRange{0, 1, 255, 0, 255};
    QTest::newRow("output black NaN") << LevelRange{0, 1, 255, kNaN, 255} << LevelRange{0, 1, 255, 0, 255};
    // Infinity is replaced by the default 0, not clamped to 254 as the finite 300 is.
    QTest::newRow("black inf") << LevelRange{inf, 1, 255, 0, 255} << LevelRange{0, 1, 255, 0, 255};
    // White cannot go above 255, so here black gives way to keep the one-level gap.
    QTest::newRow("black 255 white 255") << LevelRange{255, 1, 255, 0, 255} << LevelRange{254, 1, 255, 0, 255};
}

void tst_Levels::normalized()
{
    QFETCH(LevelRange, stored);
    QFETCH(LevelRange, expected);
    QCOMPARE(stored.normalized(), expected);
}

// The input and result run 0 … 1 while the range is given in levels 0 … 255. For example 0.2 is
// level 51, below black 100, so it lands on output black 20 / 255.
void tst_Levels::transfer_data()
{
    QTest::addColumn<LevelRange>("range");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected");
    QTest::newRow("identity") << LevelRange{} << 0.3 << 0.3;
    QTest::newRow("inverted outputs") << LevelRange{0, 1, 255, 255, 0} << 0.3 << 0.7;
    QTest::newRow("below black") << LevelRange{100, 1, 200, 20, 240} << 0.2 << 20 / 255.0;
    QTest::newRow("above white") << LevelRange{100, 1, 200, 20, 240} << 0.9 << 240 / 255.0;
    // The exponent is 1 / gamma: 0.25 to the power 1 / 2 is 0.5, so a gamma above 1 brightens.
    QTest::newRow("gamma 2 at the middle") << LevelRange{0, 2, 255, 0, 255} << 0.25 << 0.5;
    // A NaN input must come out as output black, a finite number that can still be turned into a
    // byte.
    QTest::newRow("NaN input") << LevelRange{0, 1, 255, 10, 255} << kNaN << 10 / 255.0;
}

void tst_Levels::transfer()
{
    QFETCH(LevelRange, range);
    QFETCH(double, x);
    QFETCH(double, expected);
    // A NaN result also fails here, since every comparison with NaN is false.
    QVERIFY(std::abs(range.apply(x) - expected) < 1e-12);
}

void tst_Levels::rampMatchesTheLevelFormula()
{
    // Black 20, gamma 1.8, white 230, output 10 … 240 on the master range, worked as a 16-bit
    // level then read back to bytes: q = round(v × 65535), byte = ⌊q / 257 + 0.5⌋.
    LevelsSettings settings;
    settings.ranges[0] = LevelRange{20, 1.8, 230, 10, 240};
    const QImage source = ramp();
    const QImage out = LevelsFilter::run(LevelsJob{source, settings, std::nullopt, QTransform()});
    int differing = 0;
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            const double x = source.constScanLine(0)[4 * i + c];
            // 210 is the input span 230 − 20, and 230 in the next line is the output span 240 −
            // 10. Byte 125 gives t = 0.5, v ≈ 0.6529, q = 42788 and 42788 / 257 + 0.5 ≈ 166.99, so
            // the expected byte is 166.
            const double t = std::clamp((x - 20) / 210, 0.0, 1.0);
            const double v = (10 + 230 * std::pow(t, 1 / 1.8)) / 255;
            const double q = std::round(v * 65535);
            const int expected = int(std::floor(q / 257 + 0.5));
            // Mismatches are counted and compared once at the end, so a failure tells how many of
            // the 768 colour bytes are off.
            differing += out.constScanLine(0)[4 * i + c] != expected;
        }
        QCOMPARE(out.constScanLine(0)[4 * i + 3], uchar(255));
    }
    QCOMPARE(differing, 0);
}

void tst_Levels::keptTableFollowsTheCurves_data()
{
    QTest::addColumn<bool>("oneCurve");
    QTest::newRow("a curve per channel") << false;
    QTest::newRow("one curve") << true; // the channels share one table
}

void tst_Levels::keptTableFollowsTheCurves()
{
    // A table built over row bands gives the whole build's bytes; asked again for the same curves
    // it is the one kept, and a change in one entry of one channel builds a new one.
    QFETCH(bool, oneCurve);
    std::array<float, 768> curves{};
    // The integer division i / 256 picks the channel, giving exponents 0.3, 0.7 and 1.1 for red,
    // green and blue, or 0.5 for all three in the shared case.
    for (int i = 0; i < 768; ++i)
        curves[size_t(i)] = std::pow(float(i % 256) / 255.0f, oneCurve ? 0.5f : 0.3f + 0.4f * float(i / 256));
    const auto sameBytes = [](const LevelsByteTable &table, const std::array<float, 768> &c) {
        std::vector<uint8_t> expected(levelsTableSize);
        // The reference is built in one call into a plain buffer of three 65536-byte blocks, one
        // per channel, and compared with the kept table block by block.
        levels_table_build(c.data(), expected.data());
        for (int k = 0; k < 3; ++k)
            if (!std::equal(table.channel(k), table.channel(k) + 65536, expected.begin() + 65536 * k))
                return false;
        return true;
    };
    const auto first = LevelsByteTable::of(curves.data());
    QVERIFY(sameBytes(*first, curves));
    // Read after the first request, so that the count already includes that build and a repeated
    // request must leave it unchanged.
    const long long built = LevelsByteTable::built();
    // Comparing pointers shows that the same table comes back; equal bytes alone would also fit a
    // rebuilt copy.
    QCOMPARE(LevelsByteTable::of(curves.data()).get(), first.get());
    QCOMPARE(LevelsByteTable::built(), built);

    // Entry 767 is 2 × 256 + 255. In the one-curve case this also parts blue from the table it
    // shared with red and green.
    curves[767] = 0.5f; // blue at full scale
    const auto changed = LevelsByteTable::of(curves.data());
    QCOMPARE(LevelsByteTable::built(), built + 1);
    QVERIFY(sameBytes(*changed, curves));
    // The last byte of a channel's block belongs to full colour at full alpha: 0.5 × 255 = 127.5
    // rounds up to 128. Red keeps its curve end of 1 and so stays at 255.
    QCOMPARE(int(changed->channel(2)[255 * 256 + 255]), 128);
    QCOMPARE(int(changed->channel(0)[255 * 256 + 255]), 255);
    QCOMPARE(int(first->channel(2)[255 * 256 + 255]), 255); // a table handed out stays as it was
}

void tst_Levels::identityReturnsTheSourceItself()
{
    const QImage source = ramp();
    LevelsSettings settings;
    settings.ranges[2].gamma = kNaN; // normalises to identity
    // The channel being edited is a choice of view and must not count against identity.
    settings.channel = LevelsChannel::blue;
    QVERIFY(settings.isIdentity());
    const QImage out = LevelsFilter::run(LevelsJob{source, settings, std::nullopt, QTransform()});
    // Equal cache keys mean the result shares the source's pixel data; comparing pixels would not
    // reveal a needless copy.
    QCOMPARE(out.cacheKey(), source.cacheKey());
    // One level of output black on a single channel is enough to end identity, even with the NaN
    // gamma still stored beside it.
    settings.ranges[1].outputBlack = 1;
    QVERIFY(!settings.isIdentity());
}

void tst_Levels::colourRangeBeforeMaster()
{
    LevelsSettings settings;
    settings.ranges[0] = LevelRange{0, 1, 255, 255, 0};  // master inverts
    settings.ranges[1] = LevelRange{0, 1, 128, 0, 255};  // red doubles first
    // Input 0.25 is level 63.75; red makes it 63.75 / 128 ≈ 0.498 and the master inverts that to
    // about 0.502. In the reverse order the master's 0.75 would be stretched past white and clip
    // to 1, so the value pins the order.
    QCOMPARE(settings.apply(0.25, LevelsChannel::red), 1 - 0.25 * 255 / 128);
    QCOMPARE(settings.apply(0.25, LevelsChannel::green), 0.75);
    settings.channel = LevelsChannel::green;
    // The setter normalises what it is given: black drops to 254, the NaN gamma becomes 1 and
    // white 10 rises to 255, the only level left above black.
    settings.setCurrent(LevelRange{300, kNaN, 10, 0, 255});
    QCOMPARE(settings.current(), (LevelRange{254, 1, 255, 0, 255}));
    // Green is index 2, one past its place among the colours because the master holds index 0.
    QCOMPARE(settings.ranges[2], settings.current());
}

void tst_Levels::redBlackPoint()
{
    QImage source(4, 1, QImage::Format_RGBA8888_Premultiplied);
    // The third pixel has alpha 128, so its red 64 unpremultiplies to 127.5, just under the black
    // point, and becomes 0. The last pixel is fully transparent and has no colour to divide out,
    // so it must stay all zero.
    const uchar pixels[16] = {128, 40, 60, 255, 255, 255, 255, 255, 64, 20, 30, 128, 0, 0, 0, 0};
    std::memcpy(source.scanLine(0), pixels, 16);
    LevelsSettings settings;
    settings.ranges[1].black = 128;
    const QImage out = LevelsFilter::run(LevelsJob{source, settings, std::nullopt, QTransform()});
    // Red: (u − 128) / 127 of the unpremultiplied value, times alpha.
    const uchar expected[16] = {0, 40, 60, 255, 255, 255, 255, 255, 0, 20, 30, 128, 0, 0, 0, 0};
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out.constScanLine(0)), 16),
             QByteArray(reinterpret_cast<const char *>(expected), 16));
}

void tst_Levels::clipWithoutCoverageKeepsTheSource()
{
    const QImage source = ramp();
    LevelsSettings settings;
    // A gamma of 2 is not identity, so the run cannot take the path that hands back the source.
    settings.ranges[0].gamma = 2;
    const QImage out = LevelsFilter::run(LevelsJob{source, settings, SelectionClip{QRectF(0, 0, 256, 1), std::nullopt},
                                                   QTransform()});
    QCOMPARE(out, source);
    // The pixels are equal but the image is a new one, unlike in the identity case: a clip that
    // has bounds but no coverage selects nothing.
    QVERIFY(out.cacheKey() != source.cacheKey());
}

void tst_Levels::histogramWeighsByAlpha()
{
    QImage source(2, 1, QImage::Format_RGBA8888_Premultiplied);
    // The second pixel's blue equals its alpha and therefore counts in bin 255, with the same
    // weight 100 / 255 as its red.
    const uchar pixels[8] = {51, 102, 153, 255, 50, 0, 100, 100};
    std::memcpy(source.scanLine(0), pixels, 8);
    const LevelsHistograms h = LevelsFilter::histogram(LevelsJob{source, {}, std::nullopt, QTransform()});
    QCOMPARE(h[1][51], 1.0);
    QCOMPARE(h[2][102], 1.0);
    QCOMPARE(h[3][153], 1.0);
    // Half-transparent: 50 × 255 / 100 = 127.5 rounds to 128, weight 100 / 255.
    QVERIFY(std::abs(h[1][128] - 100 / 255.0) < 1e-12);
    QVERIFY(std::abs(h[3][255] - 100 / 255.0) < 1e-12);
    // The master histogram takes a third of each colour channel. Only the first pixel's red falls
    // in bin 51, which leaves 1 / 3 there.
    QVERIFY(std::abs(h[0][51] - 1 / 3.0) < 1e-12);
}

void tst_Levels::displayScale_data()
{
    QTest::addColumn<QVector<double>>("bins"); // pairs of bin, value
    QTest::addColumn<double>("expected");
    QTest::newRow("empty") << QVector<double>{} << 0.0;
    // With nothing between the ends, the larger end bin sets the scale.
    QTest::newRow("only ends") << QVector<double>{0, 30, 255, 70} << 70.0;
    QVector<double> flat;
    for (int i = 1; i <= 254; ++i)
        flat << i << 10;
    // The spike at 0 must not flatten the rest of the graph: the scale stops at 40, four times the
    // even height of 10.
    QTest::newRow("flat with a spike at 0") << (QVector<double>{0, 1e6} + flat) << 40.0;
    // The scale never exceeds the real peak. Empty bins cannot count towards the typical height,
    // as 22 / 254 × 4 is about 0.35 and would cap the scale far below 12.
    QTest::newRow("peak below four times") << QVector<double>{5, 10, 6, 12} << 12.0;
}

void tst_Levels::displayScale()
{
    QFETCH(QVector<double>, bins);
    QFETCH(double, expected);
    std::array<double, 256> histogram{};
    // The list alternates bin and value, so the loop steps by two; bins not listed stay 0.
    for (qsizetype i = 0; i + 1 < bins.size(); i += 2)
        histogram[size_t(bins[i])] = bins[i + 1];
    QCOMPARE(LevelsHistogramDisplay::scale(histogram), expected);
}

// The longer side is limited to 8000 and the other is scaled by the same factor and rounded down:
// 7 × 0.8 = 5.6 gives 5. A result under one row, 3 × 8000 / 30000 = 0.8, is kept at 1 so the image
// is not empty.
void tst_Levels::previewSizes_data()
{
    QTest::addColumn<QSize>("layer");
    QTest::addColumn<QSize>("preview");
    QTest::newRow("10000 x 7") << QSize(10000, 7) << QSize(8000, 5);
    QTest::newRow("30000 x 3") << QSize(30000, 3) << QSize(8000, 1);
    QTest::newRow("8000 x 3 kept") << QSize(8000, 3) << QSize(8000, 3);
}

void tst_Levels::previewSizes()
{
    QFETCH(QSize, layer);
    QFETCH(QSize, preview);
    QImage pixels(layer, QImage::Format_RGBA8888_Premultiplied);
    pixels.fill(Qt::red);
    ImageLayer imageLayer(ImportedImage(pixels, QImage(), QStringLiteral("p")), QPointF(0, 0));
    const LevelsEdit edit(imageLayer, std::nullopt);
    QCOMPARE(edit.previewSource.size(), preview);
    QCOMPARE(edit.layerID, imageLayer.id);
    QVERIFY(!edit.id.isNull());
    QCOMPARE(edit.previewJob().image.size(), preview);
    // The reduced raster covers the layer's document area.
    const QRectF covered = edit.previewToDocument.mapRect(QRectF(QPointF(0, 0), QSizeF(preview)));
    const QRectF full = edit.sourceToDocument.mapRect(QRectF(QPointF(0, 0), QSizeF(layer)));
    QVERIFY(std::abs(covered.width() - full.width()) < 1e-6 && std::abs(covered.height() - full.height()) < 1e-6);
    // A layer within the limit shares its pixels with the preview, shown by the equal cache key; a
    // reduced one is only checked for its colour.
    if (preview == layer)
        QCOMPARE(edit.previewSource.cacheKey(), pixels.cacheKey());
    else
        QCOMPARE(edit.previewSource.pixelColor(0, 0), QColor(Qt::red));
}

void tst_Levels::previewImageOnlyForItsLayer()
{
    QImage pixels(4, 4, QImage::Format_RGBA8888_Premultiplied);
    pixels.fill(Qt::blue);
    ImageLayer layer(ImportedImage(pixels, QImage(), QStringLiteral("p")), QPointF(0, 0));
    LevelsEdit edit(layer, std::nullopt);
    edit.preview = pixels;
    QVERIFY(edit.previewImage(layer.id).has_value());
    // A random id stands for another layer, which must not be drawn with this edit's preview.
    QVERIFY(!edit.previewImage(QUuid::createUuid()).has_value());
    // This layer is made from a name and a size without pixels, so there is nothing to edit and
    // construction must throw.
    ImageLayer group(QStringLiteral("g"), QSizeF(4, 4));
    QVERIFY_THROWS_EXCEPTION(std::bad_optional_access, LevelsEdit(group, std::nullopt));
}

void tst_Levels::automaticLevels()
{
    LevelsHistograms h{};
    // Fills an inclusive run of bins with equal counts. Each bin of 100 is well above the clipping
    // threshold, so the run's ends become the black and white points.
    const auto spread = [&](int channel, int from, int to) {
        for (int k = from; k <= to; ++k)
            h[size_t(channel)][size_t(k)] = 100;
    };
    spread(1, 10, 240);
    spread(2, 5, 250);
    spread(3, 20, 200);
    const LevelsSettings contrast = settings(LevelsAuto::contrast, h);
    // Contrast uses one range for all colours to avoid a colour shift: the lowest black, 5, and
    // the highest white, 250, both from green. It goes to the master, while the colour mode sets
    // each channel by itself.
    QCOMPARE(contrast.ranges[0], (LevelRange{5, 1, 250, 0, 255}));
    for (int c = 1; c < 4; ++c)
        QCOMPARE(contrast.ranges[size_t(c)], LevelRange{});
    const LevelsSettings color = settings(LevelsAuto::color, h);
    QCOMPARE(color.ranges[0], LevelRange{});
    QCOMPARE(color.ranges[1], (LevelRange{10, 1, 240, 0, 255}));
    QCOMPARE(color.ranges[3], (LevelRange{20, 1, 200, 0, 255}));
    QCOMPARE(color.channel, LevelsChannel::rgb);

    // One bin: the channel takes no part. Empty histograms: identity in every mode.
    LevelsHistograms single{};
    single[1][77] = 50;
    QCOMPARE(settings(LevelsAuto::color, single), LevelsSettings{});
    QCOMPARE(settings(LevelsAuto::contrast, single), LevelsSettings{});
    QCOMPARE(settings(LevelsAuto::colorNeutralMidtones, LevelsHistograms{}), LevelsSettings{});

    // 10,000 pixels: the threshold is 10, so the black point is the first bin with more than 10
    // at or below it.
    LevelsHistograms counted{};
    counted[1][3] = 10;
    counted[1][4] = 1;
    counted[1][100] = 9978;
    // The four counts add up to 10,000. Counting down from the top, bin 250 alone holds 11, more
    // than 10, so it is the white point.
    counted[1][250] = 11;
    QCOMPARE(settings(LevelsAuto::color, counted).ranges[1], (LevelRange{4, 1, 250, 0, 255}));
}

void tst_Levels::neutralMidtonesGamma()
{
    // Red stretched 0 … 255 unchanged, with weight so that the mean is 0.25: gamma 2. Green's
    // mean at or above 0.95 gives 0.1.
    LevelsHistograms h{};
    h[1][0] = 300;
    h[1][255] = 100;
    // Green has 1000 pixels and a threshold of 1, so 2 at level 0 are just enough to hold the
    // black point at 0. Its mean is then 0.998.
    h[2][0] = 2;
    h[2][255] = 998;
    const LevelsSettings out = settings(LevelsAuto::colorNeutralMidtones, h);
    // Gamma is chosen so that the mean maps to one half: 0.25 to the power 1 / 2 is 0.5.
    QVERIFY(std::abs(out.ranges[1].gamma - 2) < 1e-12);
    QCOMPARE(out.ranges[2].gamma, 0.1);
    QCOMPARE(out.ranges[3], LevelRange{});
}

void tst_Levels::eyedroppers()
{
    LevelsSettings start;
    start.channel = LevelsChannel::green;
    // The master is set away from its default to show that each sampling resets it; otherwise it
    // would move the sampled colour again after its channel range.
    start.ranges[0] = LevelRange{10, 2, 200, 5, 250};
    start.ranges[1] = LevelRange{0, 1, 100, 30, 200};
    const LevelsSettings black = start.sampling({0.6, 0.2, 0.0}, LevelsSample::black);
    QCOMPARE(black.channel, LevelsChannel::green);
    QCOMPARE(black.ranges[0], LevelRange{});
    // Red 0.6 is level 153, above this channel's white of 100. The sampled channels also lose
    // their old output limits, 30 and 200 here.
    QCOMPARE(black.ranges[1], (LevelRange{99, 1, 100, 0, 255})); // brighter than white: white − 1
    QCOMPARE(black.ranges[2], (LevelRange{51, 1, 255, 0, 255}));
    QCOMPARE(black.ranges[3], (LevelRange{0, 1, 255, 0, 255}));
    const LevelsSettings white = start.sampling({0.0, 0.2, 1.0}, LevelsSample::white);
    QCOMPARE(white.ranges[1], (LevelRange{0, 1, 1, 0, 255})); // darker than black: black + 1
    QCOMPARE(white.ranges[2], (LevelRange{0, 1, 51, 0, 255}));
    // The sample is level 25 of a range 0 … 100, a quarter of the way up, and gamma 2 takes a
    // quarter to one half.
    const LevelsSettings gray = start.sampling({0.25 * 100 / 255, 0.0, 1.0}, LevelsSample::gray);
    QVERIFY(std::abs(gray.ranges[1].gamma - 2) < 1e-12);
    QCOMPARE(gray.ranges[1].outputBlack, 0.0);
    // A value at either end of the range stays there under every gamma, so none could bring it to
    // the middle.
    QCOMPARE(gray.ranges[2], LevelRange{}); // at the black point: unchanged
    QCOMPARE(gray.ranges[3], LevelRange{}); // at the white point: unchanged
    QCOMPARE(gray.ranges[0], LevelRange{});
}

void tst_Levels::names()
{
    QCOMPARE(rawValue(LevelsSample::gray), QStringLiteral("Gray"));
    QCOMPARE(rawValue(LevelsAuto::colorNeutralMidtones), QStringLiteral("Color + neutral midtones"));
    // A value that names no enumerator must throw, not yield an empty or wrong name.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(static_cast<LevelsSample>(3)));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, rawValue(static_cast<LevelsAuto>(3)));
}

QTEST_GUILESS_MAIN(tst_Levels)
#include "tst_Levels.moc"
