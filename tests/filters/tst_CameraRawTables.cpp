/*
 * Checks a packed set of 763 colour lookup tables, each a 17-step RGB grid of bytes, and the code
 * that turns develop settings into weighted blends of them. Small helpers address a table by its
 * index, so the tests can compare a stage's table pointers and weights with positions worked out
 * by hand. Other tests read the table bytes for neutral levels and monotone order, or push a
 * colour or an image through the stages. The loaded set is shared by the whole process, so the
 * test that unloads the resource has to run before anything else touches the tables.
 */
#include "filters/CameraRawSettings.h"
#include "filters/CameraRawTables.h"
#include "filters/pixels/CameraRawKernels.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Comes to 14,739 bytes a table; 763 of them make the 11,245,857 bytes that the loading test
// expects.
constexpr int tableBytes = 17 * 17 * 17 * 3;

// Grid step k spread over 0..255 and rounded: step 8 is 127.5 and becomes 128, step 16 is 255. The
// identity check needs exact equality, so the rounding here has to match that of the stored bytes.
int identityValue(int k)
{
    return int(std::lround(k * 255.0 / 16));
}

// The pointer leads into the shared set rather than to a copy, which lets tests compare it
// directly with a stage's table pointers: equality there means the same table, not merely equal
// contents. The index is not range-checked and must stay within 0..762.
const uint8_t *table(int index)
{
    return CameraRawTables::tables().data() + qsizetype(index) * tableBytes;
}

// The output byte of channel c at grid point (r, g, b) of a table.
int entry(int index, int r, int g, int b, int c)
{
    // Red is the slowest axis and blue the fastest, with three output bytes per point. Point (1,
    // 2, 3) is number 1 * 289 + 2 * 17 + 3 = 326, so its bytes start at 978.
    return table(index)[((r * 17 + g) * 17 + b) * 3 + c];
}

// Compares exactly, with no tolerance, so a single byte off by one at any of the 4,913 points
// makes the table count as not neutral.
bool isIdentity(int index)
{
    for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
            for (int b = 0; b < 17; ++b)
                if (entry(index, r, g, b, 0) != identityValue(r) || entry(index, r, g, b, 1) != identityValue(g)
                    || entry(index, r, g, b, 2) != identityValue(b))
                    return false;
    return true;
}

// Gives an empty string when the call returns normally, so a comparison with an expected message
// also fails if nothing was thrown. Exceptions outside std::logic_error pass through to the test
// framework.
QString messageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::logic_error &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

QByteArray resourceBytes()
{
    QFile file(QStringLiteral(":/CameraRawTables.bin"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The colour (0..1) through one stage.
std::array<double, 3> through(const CameraRawStage &stage, double r, double g, double b)
{
    double colour[3] = {r, g, b};
    // Overwrites the colour in place; 17 is the grid's edge length and has to agree with the
    // tables.
    camera_raw_stage_color(&stage, 17, colour);
    return {colour[0], colour[1], colour[2]};
}

} // namespace

// Qt Test runs the slots in the order they are declared, and feeds a slot from the one of the same
// name ending in _data. Keep the first slot first when adding tests.
class tst_CameraRawTables : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // First: the set must not have been loaded yet in this process.
    void missingResourceThrowsUntilItLoads();
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void neutralLevelsAreIdentity();
    void stagePositions();
    void gradingStages();
    void emptySettingsComposeNothing();
    void generatedContents();
    void monotoneControls();
    void neutralizeAndAutoBalance();
};

void tst_CameraRawTables::missingResourceThrowsUntilItLoads()
{
    // Unregisters the compiled-in resource so that opening it fails. Both calls below must throw,
    // which also shows that one failed load does not spoil later ones. Registering the resource
    // again is needed here, because the following tests read it.
    Q_CLEANUP_RESOURCE(CameraRawTables);
    const QString missing = QStringLiteral("Camera Raw's tables are missing from the build");
    QCOMPARE(messageOf([] { CameraRawTables::tables(); }), missing);
    QCOMPARE(messageOf([] { CameraRawTables::exposureTables(); }), missing);
    Q_INIT_RESOURCE(CameraRawTables);
    QCOMPARE(CameraRawTables::tables().size(), size_t(11'245'857));
    // The exposure tables start at index 81 of the same storage.
    QCOMPARE(CameraRawTables::exposureTables(), table(81));
}

void tst_CameraRawTables::damagedFilesAreRefused_data()
{
    const QByteArray file = resourceBytes();
    // Stops before the edits below, which index into the header and would be out of range on an
    // empty array.
    QVERIFY(file.size() > 1000);
    const QString header = QStringLiteral("Camera Raw's tables have the wrong header");
    const QString size = QStringLiteral("Camera Raw's tables do not unpack to their size");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QByteArray count762 = file;
    // The table count has its low byte here: 763 is 0x2FB, so 0xFA turns it into 762.
    count762[6] = char(0xfa);
    QByteArray magic = file;
    magic[3] = '2';
    QByteArray grid = file;
    grid[4] = 16;
    QByteArray scale0 = file;
    scale0[8] = 0;
    QTest::newRow("ten bytes") << file.left(10) << header;
    QTest::newRow("count 762") << count762 << header;
    QTest::newRow("magic") << magic << header;
    QTest::newRow("grid 16") << grid << header;
    QTest::newRow("scale 0") << scale0 << header;
    // From here on the header is intact and the fault lies in the packed body, so the other
    // message is expected. Ten bytes still count as a bad header, while eleven get as far as
    // unpacking.
    QTest::newRow("truncated body") << file.left(file.size() - 200) << size;
    QTest::newRow("header only and one byte") << file.left(11) << size;
    QTest::newRow("bytes after the stream") << file + QByteArray("xyz") << size;
}

void tst_CameraRawTables::damagedFilesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QCOMPARE(messageOf([&] { CameraRawTables::decode(bytes); }), message);
}

void tst_CameraRawTables::neutralLevelsAreIdentity()
{
    // One neutral position per control: 40 is 9 * 4 + 4, the centre of the 9 by 9 white balance
    // block, and 91 is 81 + 10, the middle of the 21 exposure levels.
    for (const int index : {40, 91, 106, 287, 407, 437, 745, 115, 124, 133})
        QVERIFY2(isIdentity(index), qPrintable(QString::number(index)));
    // Each of these three blocks holds seven brightness rows of seven levels, 49 tables, and level
    // 3 is the neutral one in every row.
    for (int base : {138, 187, 236})
        for (int k = 0; k < 7; ++k)
            QVERIFY2(isIdentity(base + 7 * k + 3), qPrintable(QString::number(base + 7 * k + 3)));
    // Groups of five levels, with the middle one neutral.
    for (int index = 285; index < 455; index += 5)
        QVERIFY2(isIdentity(index + 2), qPrintable(QString::number(index + 2)));
    for (int index = 743; index < 763; index += 5)
        QVERIFY2(isIdentity(index + 2), qPrintable(QString::number(index + 2)));
    // Guards against a check that passes for everything: 101 is the strongest exposure and 0 a
    // corner of the white balance block.
    QVERIFY(!isIdentity(101));
    QVERIFY(!isIdentity(0));
}

void tst_CameraRawTables::stagePositions()
{
    const CameraRawStage balance = CameraRawTables::whiteBalance(100, -100);
    // The index is 9 * temperature row + tint column. Temperature 100 is row 8, but is expressed
    // as row 7 with fraction 1, so that both neighbours exist; tint −100 is column 0. All the
    // weight therefore falls on 9 * 8 + 0 = 72.
    const std::array<int, 4> named{63, 64, 72, 73};
    const std::array<float, 4> weights{0, 0, 1, 0};
    for (size_t i = 0; i < 4; ++i) {
        QCOMPARE(balance.tables[i], table(named[i]));
        QCOMPARE(balance.weights[i], weights[i]);
    }
    QCOMPARE(balance.weights[4], 0.0f);

    CameraRawSettings settings;
    settings.exposure = 5;
    std::vector<CameraRawStage> stages = CameraRawTables::stages(settings, {});
    QCOMPARE(stages.size(), size_t(1));
    // Exposure 5 is the last level, again reached as the upper neighbour of the last pair.
    QCOMPARE(stages[0].tables[0], table(100));
    QCOMPARE(stages[0].tables[1], table(101));
    QCOMPARE(stages[0].weights[0], 0.0f);
    QCOMPARE(stages[0].weights[1], 1.0f);

    // Contrast 50 sits on column 4 with fraction 1; a brightness of 40 counts as 53 and one of
    // 230 as row 5 with fraction 1.
    settings = {};
    settings.contrast = 50;
    const CameraRawStage dark = CameraRawTables::stages(settings, {40, 128, 128})[0];
    const CameraRawStage darkest = CameraRawTables::stages(settings, {53, 128, 128})[0];
    for (size_t i = 0; i < 4; ++i) {
        QCOMPARE(dark.tables[i], darkest.tables[i]);
        QCOMPARE(dark.weights[i], darkest.weights[i]);
    }
    // Tables run 138 + 7 * row + column, so row 0 with column 5 is the second of the four corners.
    QCOMPARE(darkest.tables[1], table(138 + 5));
    QCOMPARE(darkest.weights[1], 1.0f);
    const CameraRawStage bright = CameraRawTables::stages(settings, {230, 128, 128})[0];
    QCOMPARE(bright.tables[3], table(138 + 7 * 6 + 5));
    QCOMPARE(bright.weights[3], 1.0f);
    QCOMPARE(bright.weights[0] + bright.weights[1] + bright.weights[2], 0.0f);

    // The develop order: calibration primaries, exposure, white balance, then the rest.
    settings = {};
    settings.vibrance = 10;
    settings.temperature = 1;
    settings.calibration.blueSaturation = 50;
    settings.curve.curveLights = -100;
    stages = CameraRawTables::stages(settings, {});
    QCOMPARE(stages.size(), size_t(4));
    // Calibration uses groups of five levels: 25 selects the sixth group and 50 falls on level 3.
    // Temperature 1 lies just above row 4, hence table 40 as its lower corner.
    QCOMPARE(stages[0].tables[0], table(405 + 25 + 3));
    QCOMPARE(stages[1].tables[0], table(9 * 4 + 4));
    QCOMPARE(stages[2].tables[0], table(129 + 4));
    QCOMPARE(stages[3].tables[0], table(435 + 10));
    // Dividers other than 25, 50, 75 leave the regions to the tone curve.
    settings.curve.dividers = {20, 50, 75};
    QCOMPARE(CameraRawTables::stages(settings, {}).size(), size_t(3));
}

void tst_CameraRawTables::gradingStages()
{
    // Saturation 40 at hue 45: saturation levels 1 and 2 (t = 0.6), sectors 1 and 2 half each.
    CameraRawGradingSettings grading;
    grading.shadows = {45, 40, 0};
    grading.global = {45, 40, 0};
    grading.midtones.luminance = 50;
    const std::vector<CameraRawStage> stages = CameraRawTables::gradingStages(grading);
    QCOMPARE(stages.size(), size_t(3));
    QCOMPARE(stages[0].tables[0], table(743 + 5 + 3)); // midtones luminance at 50

    const CameraRawStage &global = stages[1];
    // Each hue sector has three tables, so sectors 1 and 2 begin at offsets 3 and 6. The weights
    // multiply: 0.5 * (1 − 0.6) = 0.2 for the lower saturation level and 0.5 * 0.6 = 0.3 for the
    // upper.
    const std::array<int, 4> globalTables{527 + 108 + 3, 527 + 108 + 4, 527 + 108 + 6, 527 + 108 + 7};
    const std::array<float, 4> globalWeights{0.2f, 0.3f, 0.2f, 0.3f};
    for (size_t i = 0; i < 4; ++i) {
        QCOMPARE(global.tables[i], table(globalTables[i]));
        QVERIFY(std::abs(global.weights[i] - globalWeights[i]) < 1e-6f);
    }
    QCOMPARE(global.weights[4], 0.0f);

    // Blending 50 lies on levels 0 and 1 with fraction 1: eight slots, the first four weightless.
    const CameraRawStage &shadows = stages[2];
    QCOMPARE(shadows.tables[0], table(455 + 3));
    QCOMPARE(shadows.weights[0], 0.0f);
    QCOMPARE(shadows.tables[4], table(527 + 3));
    QCOMPARE(shadows.tables[7], table(527 + 7));
    QVERIFY(std::abs(shadows.weights[7] - 0.3f) < 1e-6f);

    // Balance −100 drops the highlights wheel (weight max(1 − 1.4, 0)).
    grading = {};
    grading.highlights = {0, 50, 0};
    grading.balance = -100;
    QVERIFY(CameraRawTables::gradingStages(grading).empty());
}

void tst_CameraRawTables::emptySettingsComposeNothing()
{
    const CameraRawSettings settings;
    QVERIFY(CameraRawTables::stages(settings, {}).empty());
    QVERIFY(CameraRawTables::compose({}).empty());
    QVERIFY(CameraRawTables::mixerStages(settings.mixer).empty());
    QVERIFY(CameraRawTables::gradingStages(settings.grading).empty());
    const std::vector<float> identity = CameraRawTables::identity();
    QCOMPARE(identity.size(), size_t(33 * 33 * 33 * 3));
    // Point (1, 2, 3) has a different coordinate on each axis, so a swapped axis or channel would
    // show; its blue is 3/32.
    QCOMPARE(identity[(((1 * 33 + 2) * 33) + 3) * 3 + 2], 3.0f / 32);
}

void tst_CameraRawTables::generatedContents()
{
    const std::array<double, 3> warm = through(CameraRawTables::whiteBalance(50, 0), 0.5, 0.5, 0.5);
    QVERIFY2(warm[0] > warm[1] && warm[1] > warm[2], qPrintable(QStringLiteral("%1 %2 %3").arg(warm[0]).arg(warm[1]).arg(warm[2])));
    const std::array<double, 3> cool = through(CameraRawTables::whiteBalance(-50, 0), 0.5, 0.5, 0.5);
    QVERIFY(cool[0] < cool[2]);
    const std::array<double, 3> mauve = through(CameraRawTables::whiteBalance(0, 60), 0.5, 0.5, 0.5);
    QVERIFY(mauve[1] < mauve[0] && mauve[1] < mauve[2]);

    // +1 EV: level 128 (0.2159 linear) doubles to 0.4317 linear, 175.55 encoded; the tables keep
    // multiples of 3 and the LUT is trilinear.
    CameraRawSettings settings;
    settings.exposure = 1;
    const QImage grey = TestSupport::solidImage(4, 4, 128, 128, 128, 255);
    const QImage brighter = settings.apply(grey, std::nullopt, 1, 0, -1, false, std::nullopt);
    const TestSupport::Pixel p = TestSupport::pixelAt(brighter, 1, 1);
    QVERIFY2(std::abs(p[0] - 176) <= 2 && p[0] == p[1] && p[1] == p[2] && p[3] == 255,
             qPrintable(TestSupport::pixelText(p)));
    // Exposure levels are half a stop apart, so +1 EV is two tables past the neutral 91.
    QCOMPARE(entry(91 + 2, 8, 8, 8, 0), 176);
}

void tst_CameraRawTables::monotoneControls()
{
    // Per grid point and channel: more exposure, whites or blacks never darken.
    for (const auto &[first, count] : std::array<std::pair<int, int>, 3>{{{81, 21}, {102, 9}, {111, 9}}}) {
        for (int t = first; t + 1 < first + count; ++t)
            for (int i = 0; i < tableBytes; ++i)
                QVERIFY2(table(t + 1)[i] >= table(t)[i], qPrintable(QStringLiteral("table %1 byte %2").arg(t).arg(i)));
    }
    // Per brightness row, more highlights or shadows never darken; nor do the curve regions.
    for (const int base : {187, 236})
        for (int k = 0; k < 7; ++k)
            for (int h = 0; h < 6; ++h)
                for (int i = 0; i < tableBytes; ++i)
                    QVERIFY2(table(base + 7 * k + h + 1)[i] >= table(base + 7 * k + h)[i],
                             qPrintable(QStringLiteral("table %1 byte %2").arg(base + 7 * k + h).arg(i)));
    for (int t = 435; t < 455; ++t)
        if (t % 5 != 4)
            for (int i = 0; i < tableBytes; ++i)
                QVERIFY2(table(t + 1)[i] >= table(t)[i], qPrintable(QStringLiteral("table %1 byte %2").arg(t).arg(i)));
    // More saturation or vibrance, overall or of a mixer family, never lowers chroma.
    const auto chroma = [](int t, int point) {
        const uint8_t *c = table(t) + point * 3;
        return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
    };
    for (const int first : {120, 129})
        for (int t = first; t < first + 8; ++t)
            for (int point = 0; point < 17 * 17 * 17; ++point)
                QVERIFY2(chroma(t + 1, point) >= chroma(t, point), qPrintable(QStringLiteral("table %1 point %2").arg(t).arg(point)));
    for (int t = 325; t < 365; ++t)
        if (t % 5 != 4)
            for (int point = 0; point < 17 * 17 * 17; ++point)
                QVERIFY2(chroma(t + 1, point) >= chroma(t, point), qPrintable(QStringLiteral("table %1 point %2").arg(t).arg(point)));
    // A warmer temperature never lowers red against blue on grey.
    for (int i = 0; i < 8; ++i)
        for (int g = 0; g < 17; ++g)
            QVERIFY(entry(9 * (i + 1) + 4, g, g, g, 0) - entry(9 * (i + 1) + 4, g, g, g, 2)
                    >= entry(9 * i + 4, g, g, g, 0) - entry(9 * i + 4, g, g, g, 2));
}

void tst_CameraRawTables::neutralizeAndAutoBalance()
{
    const std::optional<CameraRawTables::Balance> grey = CameraRawTables::neutralize(0.5, 0.5, 0.5);
    QVERIFY(grey);
    QCOMPARE(grey->temperature, 0.0);
    QCOMPARE(grey->tint, 0.0);
    // A channel at zero yields no balance at all instead of an extreme one.
    QVERIFY(!CameraRawTables::neutralize(0, 0.5, 0.5));

    // A warm cast is answered by a cooler temperature.
    const std::optional<CameraRawTables::Balance> warm = CameraRawTables::neutralize(0.6, 0.5, 0.4);
    QVERIFY(warm);
    QVERIFY(warm->temperature < 0);

    const std::optional<CameraRawSettings::Balance> balanced =
        CameraRawSettings::autoBalance(TestSupport::solidImage(8, 8, 90, 90, 90, 255));
    QVERIFY(balanced);
    QCOMPARE(balanced->temperature, 0.0);
    QCOMPARE(balanced->tint, 0.0);
    QVERIFY(!CameraRawSettings::autoBalance(QImage()));
    // An image of fully transparent black pixels gives no result, just like a null image.
    QVERIFY(!CameraRawSettings::autoBalance(TestSupport::solidImage(8, 8, 0, 0, 0, 0)));
}

// Runs on a core application without a GUI, which is enough because the tests use QImage but no
// windows.
QTEST_GUILESS_MAIN(tst_CameraRawTables)
#include "tst_CameraRawTables.moc"
