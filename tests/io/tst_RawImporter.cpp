/*
 * Builds DNG files from a DngWriter::Spec in a temporary directory and checks what RawImporter
 * reads from them and develops. In the usual path, asShot() takes the settings from the file,
 * develop() or the shared Queue turns them into a QImage, and the test compares its size, pixels
 * or colour space with values worked out here. Files that must fail are checked by the kind of
 * ImageImportError thrown. The last argument of develop() chooses between a preview fitted to that
 * longest side and, as std::nullopt, a full-size import. The Queue is shared by the whole process
 * and keeps a decoder between calls, so tests that use it call release() before or after.
 */
#include "io/ImageImportError.h"
#include "io/RawImporter.h"
#include "support/DngWriter.h"
#include "support/TestData.h"

#include <QColorSpace>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>

namespace {

// The tone curve worked from its definition: v clipped at 1, the sRGB and BT.709 curves mixed
// by boost, in 8 bits.
double expectedTone(double v, double boost)
{
    // Clipping comes before the curves, so an input of 1.4 gives exactly what 1.0 gives: both
    // curves reach 1 there and the result is 255 at every boost.
    v = std::min(v, 1.0);
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    const double r = v < 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099;
    // Boost 0 leaves the sRGB value and boost 1 the BT.709 one. For v = 0.2 the curves give about
    // 0.4845 and 0.4337, so the result is 123.6 at boost 0, 117.1 at 0.5 and 110.6 at 1.
    return 255 * (s + boost * (r - s));
}

// The white is stored both as the choice and as the shot's own, so with the default exposure and
// boost the result counts as as-shot, whatever the file itself recorded.
RawDevelopSettings settingsAt(float temperature, float tint, float exposure = 0, float boost = 1)
{
    RawDevelopSettings settings;
    settings.exposure = exposure;
    settings.temperature = temperature;
    settings.tint = tint;
    settings.boost = boost;
    settings.shotTemperature = temperature;
    settings.shotTint = tint;
    return settings;
}

// A uniform linear-sRGB picture: each channel stores its value out of whiteLevel.
DngWriter::Spec uniformLinear(int width, int height, std::array<uint16_t, 3> rgb, uint32_t whiteLevel = 65535)
{
    DngWriter::Spec spec;
    spec.width = width;
    spec.height = height;
    spec.linearRaw = true;
    spec.whiteLevel = whiteLevel;
    // The values are captured by copy because the spec, and the function in it, outlive this call.
    // Position is ignored, which makes the frame uniform.
    spec.sample = [rgb](int, int, int c) { return rgb[size_t(c)]; };
    return spec;
}

// The warnings logged while it lives.
class WarningLog
{
public:
    // The list is static and outlives each object, so it is emptied here; otherwise a warning from
    // an earlier row could satisfy a later check.
    WarningLog()
    {
        lines().clear();
        // Qt takes a plain function pointer as handler, so the lambda can capture nothing and
        // reaches the text through the static lines(). Messages of other types are dropped, not
        // passed on to the previous handler.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg)
                lines() << text;
        });
    }
    // Putting the old handler back at the end of the scope also covers a QVERIFY that fails, since
    // that returns from the test and destroys the object.
    ~WarningLog() { qInstallMessageHandler(previous); }
    static QStringList &lines()
    {
        // A function-local static is created at first use and is the one list for all instances,
        // so a second WarningLog made while one lives would empty the first one's lines.
        static QStringList kept;
        return kept;
    }

private:
    QtMessageHandler previous;
};

// Develops as an import, straight from the file and without the Queue, and turns the exception
// into a value that QCOMPARE can check. Exceptions of other types pass through.
ImageImportError::Kind developFailure(const QString &path, const RawDevelopSettings &settings)
{
    try {
        RawImporter::develop(path, settings, std::nullopt);
    } catch (const ImageImportError &error) {
        return error.kind;
    }
    // Reached when develop() succeeds. The -1 is meant to equal none of the kinds the tests
    // expect, so an unwanted success shows as a mismatch.
    return ImageImportError::Kind(-1);
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot named like another plus _data
// supplies the rows for it. The other slot then runs once per row, reading its values with QFETCH
// by column name, so names and types must agree between the two.
class tst_RawImporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void whiteBalanceRoundTrip_data();
    void whiteBalanceRoundTrip();
    void planckianEnds();
    void settingsAsShotAndReset();
    void rawTypes();
    void realHeaders_data();
    void realHeaders();
    void asShotOfANeutralLinearFile();
    void toneCurve_data();
    void toneCurve();
    void sizesOfPreviewsAndImports();
    void refusals_data();
    void refusals();
    void flatFramesDevelop_data();
    void flatFramesDevelop();
    void notRegularFilesRefusedAtOnce();
    void whiteTheCameraCannotMake();
    void queueKeepsOneUnpackedFile();
    void orientationsTurnThePicture_data();
    void orientationsTurnThePicture();
    void importAfterPreviewsIsTheSamePicture_data();
    void importAfterPreviewsIsTheSamePicture();
    void importAfterPreviewsReadsAChangedFile_data();
    void importAfterPreviewsReadsAChangedFile();

private:
    QString writeDng(const QString &name, const DngWriter::Spec &spec);
    // One directory serves all tests and is deleted with its contents when the object goes. Files
    // therefore stay from test to test, and names must not clash where a test needs a path to be
    // free.
    QTemporaryDir m_dir;
};

void tst_RawImporter::initTestCase()
{
    // Qt Test calls initTestCase before all other slots and runs none of them if it fails, so
    // later code can rely on the directory.
    QVERIFY(m_dir.isValid());
}

QString tst_RawImporter::writeDng(const QString &name, const DngWriter::Spec &spec)
{
    const QString path = m_dir.filePath(name);
    // QVERIFY returns without a value and so cannot be used in a function that returns a QString.
    // qFatal ends the whole run instead, as nothing after a failed write would mean much.
    if (!DngWriter::save(spec, path))
        qFatal("could not write %s", qPrintable(path));
    return path;
}

void tst_RawImporter::whiteBalanceRoundTrip_data()
{
    QTest::addColumn<double>("temperature");
    QTest::addColumn<double>("tint");
    QTest::newRow("5500 K") << 5500.0 << 0.0;
    QTest::newRow("6500 K, tint 20") << 6500.0 << 20.0;
    // The rows fall on both sides of 4000 K, where the approximation changes cubic, and carry
    // tints of both signs, so the inverse has to pick the right piece and direction.
    QTest::newRow("2800 K, tint -60 (below 4000 K)") << 2800.0 << -60.0;
    QTest::newRow("2000 K, tint 100 (first y cubic)") << 2000.0 << 100.0;
    QTest::newRow("12000 K, tint -150") << 12000.0 << -150.0;
}

void tst_RawImporter::whiteBalanceRoundTrip()
{
    QFETCH(double, temperature);
    QFETCH(double, tint);
    // Goes from temperature and tint to a chromaticity and back. The inverse need not be exact: it
    // may miss by under 1 K and 0.05 of tint.
    const auto [t, n] = RawImporter::temperatureOf(RawImporter::whitePoint(temperature, tint));
    QVERIFY2(std::abs(t - temperature) < 1, qPrintable(QString::number(t)));
    QVERIFY2(std::abs(n - tint) < 0.05, qPrintable(QString::number(n)));
}

void tst_RawImporter::planckianEnds()
{
    // Kim et al.'s 6500 K point, worked by hand from the 4000 .. 25,000 K cubic.
    const QPointF d65 = RawImporter::planckian(6500);
    QVERIFY(std::abs(d65.x() - 0.31352) < 1e-4 && std::abs(d65.y() - 0.32363) < 1e-4);
    // Temperatures beyond 25,000 K are held at that end of the curve. Two of them are tried, one
    // near and one far, so that a cubic run on past its range would show.
    QCOMPARE(RawImporter::planckian(30000), RawImporter::planckian(25000));
    QCOMPARE(RawImporter::planckian(1000000), RawImporter::planckian(25000));
    QCOMPARE(RawImporter::planckian(1000).x(), RawImporter::planckian(1667).x());
    // The literal is the x of 1667 K, the lower end of the curve, which 1200 K is held to. It
    // checks the number itself, where the line above only compares two calls.
    QCOMPARE(RawImporter::planckian(1200).x(), 0.5646383046146513);
    // Tint moves toward green (larger v) and leaves the temperature alone.
    QVERIFY(RawImporter::whitePoint(5000, 50).y() > RawImporter::whitePoint(5000, 0).y());
}

void tst_RawImporter::settingsAsShotAndReset()
{
    RawDevelopSettings settings = settingsAt(4800, 7);
    QVERIFY(settings.isAsShot());
    // Pointers to members let one loop move each adjustable field by itself, which shows that
    // isAsShot() looks at all four and not just at the white balance.
    for (float RawDevelopSettings::*member : {&RawDevelopSettings::exposure, &RawDevelopSettings::temperature,
                                              &RawDevelopSettings::tint, &RawDevelopSettings::boost}) {
        RawDevelopSettings moved = settings;
        // A quarter is exact in binary, so even 4800 + 0.25 is kept in a float and the change
        // cannot vanish in rounding.
        moved.*member += 0.25f;
        QVERIFY(!moved.isAsShot());
        moved.reset();
        QVERIFY(moved.isAsShot());
        // Comparing whole structures shows that reset() brings back the shot's temperature and
        // tint as well as exposure 0 and boost 1, and leaves the stored shot values alone.
        QCOMPARE(moved, settings);
    }
}

void tst_RawImporter::rawTypes()
{
    const QStringList globs = RawImporter::globs();
    for (const char *pattern : {"*.dng", "*.nef", "*.cr3", "*.cr2", "*.arw", "*.rw2"})
        QVERIFY2(globs.contains(QLatin1String(pattern)), pattern);
    QVERIFY(!globs.contains(QStringLiteral("*.png")));
    QVERIFY(std::is_sorted(globs.begin(), globs.end()));

    QVERIFY(RawImporter::matches(QStringLiteral("X.DNG")));
    // The folder does not exist, so the name alone has to decide. Case does not count, and the
    // bare word "dng" fails because it has no suffix.
    QVERIFY(RawImporter::matches(QStringLiteral("/no/such/folder/shot.nef")));
    QVERIFY(!RawImporter::matches(QStringLiteral("photo.png")));
    QVERIFY(!RawImporter::matches(QStringLiteral("dng")));
    QVERIFY(RawImporter::isRawType(QStringLiteral("image/x-adobe-dng")));
    QVERIFY(RawImporter::isRawType(QStringLiteral("image/x-dcraw")));
    QVERIFY(!RawImporter::isRawType(QStringLiteral("image/png")));
    QVERIFY(!RawImporter::isRawType(QStringLiteral("no/such-type")));
}

void tst_RawImporter::realHeaders_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("hasAsShot");
    QTest::newRow("DNG") << QStringLiteral("DNG.dng") << QSize(3474, 2314) << true;
    QTest::newRow("CR3") << QStringLiteral("CanonRaw.cr3") << QSize(6024, 4020) << true;
    QTest::newRow("RAF") << QStringLiteral("FujiFilm.raf") << QSize(3030, 2036) << true;
    // An empty QSize is invalid, which realHeaders() reads as "no size expected".
    QTest::newRow("CR2, which LibRaw does not know") << QStringLiteral("CanonRaw.cr2") << QSize() << false;
}

void tst_RawImporter::realHeaders()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(bool, hasAsShot);
    const QString testData = testDataPath(QStringLiteral("raw"));
    // These camera files are optional, so the test is skipped without them. This comes before any
    // comparison, which would otherwise fail on the missing folder.
    if (!QDir(testData).exists())
        QSKIP("no outside test data");
    const QString path = testData + QLatin1Char('/') + file;
    QCOMPARE(RawImporter::pixelSize(path), size.isValid() ? std::optional<QSize>(size) : std::nullopt);
    const std::optional<RawDevelopSettings> shot = RawImporter::asShot(path);
    QCOMPARE(shot.has_value(), hasAsShot);
    if (shot) {
        QVERIFY(shot->isAsShot());
        // The bounds are strict and are the ends of the temperature curve, so a search that merely
        // ran into either end does not pass as a reading.
        QVERIFY(shot->temperature > 1667 && shot->temperature < 25000);
        QVERIFY(std::isfinite(shot->tint));
    }
    // Their image data is stripped: no develop may pass that off as a picture.
    QCOMPARE(developFailure(path, shot.value_or(settingsAt(5000, 0))), ImageImportError::Unreadable);
}

void tst_RawImporter::asShotOfANeutralLinearFile()
{
    // The camera's colours are linear sRGB and its neutral is 1, 1, 1: the as-shot white is D65.
    const QString path = writeDng(QStringLiteral("neutral.dng"), uniformLinear(32, 24, {1000, 1000, 1000}));
    QCOMPARE(RawImporter::pixelSize(path), std::optional<QSize>(QSize(32, 24)));
    const std::optional<RawDevelopSettings> shot = RawImporter::asShot(path);
    QVERIFY(shot);
    QVERIFY2(std::abs(shot->temperature - 6500.7) < 2, qPrintable(QString::number(shot->temperature)));
    // The tint is not 0 because D65 is a daylight white and lies a little to the green side of the
    // Planckian curve from which tint is measured.
    QVERIFY2(std::abs(shot->tint - 9.52) < 0.1, qPrintable(QString::number(shot->tint)));
    QCOMPARE(shot->exposure, 0.0f);
    QCOMPARE(shot->boost, 1.0f);
    QCOMPARE(shot->shotTemperature, shot->temperature);
    QCOMPARE(shot->shotTint, shot->tint);
}

void tst_RawImporter::toneCurve_data()
{
    QTest::addColumn<int>("stored"); // of 65535
    QTest::addColumn<float>("exposure");
    QTest::addColumn<float>("boost");
    QTest::addColumn<double>("linear"); // what the curve sees
    // 13107 / 65535 is exactly 0.2. Exposure multiplies by a power of two before the curve, so the
    // same sample gives 0.4 at +1 EV and 0.1 at -1 EV.
    QTest::newRow("boost 0 is the sRGB curve") << 13107 << 0.0f << 0.0f << 0.2;
    QTest::newRow("boost 1 is the BT.709 curve") << 13107 << 0.0f << 1.0f << 0.2;
    QTest::newRow("boost mixes the curves") << 13107 << 0.0f << 0.5f << 0.2;
    // 0.01 is below 0.018, so BT.709 is still a straight line there: 4.5 * 0.01 * 255 is about
    // 11.5. It is above 0.0031308, so sRGB is already on its power curve, but boost 1 gives sRGB
    // no weight.
    QTest::newRow("dark, linear part of both") << 655 << 0.0f << 1.0f << 0.01;
    QTest::newRow("+1 EV doubles") << 13107 << 1.0f << 0.0f << 0.4;
    QTest::newRow("-1 EV halves") << 13107 << -1.0f << 1.0f << 0.1;
    // 45875 / 65535 is 0.7, and one stop more makes 1.4. Highlights have to end at 255 and not
    // wrap or darken.
    QTest::newRow("pushed past white clips") << 45875 << 1.0f << 1.0f << 1.4;
}

void tst_RawImporter::toneCurve()
{
    QFETCH(int, stored);
    QFETCH(float, exposure);
    QFETCH(float, boost);
    QFETCH(double, linear);
    const uint16_t value = uint16_t(stored);
    const QString path = writeDng(QStringLiteral("grey.dng"), uniformLinear(40, 30, {value, value, value}));
    const std::optional<RawDevelopSettings> shot = RawImporter::asShot(path);
    QVERIFY(shot);
    // Starting from the file's own white keeps the grey neutral, so all three channels can be held
    // to one expected value.
    RawDevelopSettings settings = *shot;
    settings.exposure = exposure;
    settings.boost = boost;
    const QImage image = RawImporter::develop(path, settings, std::nullopt);
    QCOMPARE(image.size(), QSize(40, 30));
    QCOMPARE(image.format(), QImage::Format_RGBA8888_Premultiplied);
    QVERIFY(image.colorSpace() == QColorSpace(QColorSpace::SRgb));
    const double expected = expectedTone(linear, boost);
    // The first, middle and last pixels are sampled, so an edge left undeveloped would show. The
    // tolerance of 2.5 levels leaves room for rounding and dither.
    for (const QPoint at : {QPoint(0, 0), QPoint(20, 15), QPoint(39, 29)}) {
        const QRgb pixel = image.pixel(at);
        QCOMPARE(qAlpha(pixel), 255);
        for (int channel : {qRed(pixel), qGreen(pixel), qBlue(pixel)})
            QVERIFY2(std::abs(channel - expected) <= 2.5,
                     qPrintable(QStringLiteral("%1 for %2").arg(channel).arg(expected)));
    }
}

void tst_RawImporter::sizesOfPreviewsAndImports()
{
    // A sensor of 6000 x 4000: a preview develops at half size and is fitted into 800 x 800.
    DngWriter::Spec spec;
    spec.width = 6000;
    spec.height = 4000;
    spec.whiteLevel = 4095;
    const QString big = writeDng(QStringLiteral("big.dng"), spec);
    const RawDevelopSettings settings = RawImporter::asShot(big).value();
    // 4000 * 800 / 6000 is 533.3, which gives 533 rows. The next line asks the same of the Queue,
    // whose kept decoder for this large file is then released.
    QCOMPARE(RawImporter::develop(big, settings, 800).size(), QSize(800, 533));
    QCOMPARE(RawImporter::Queue::shared().develop(big, settings, 800).size(), QSize(800, 533));
    RawImporter::Queue::shared().release();

    // A small one keeps its size whatever the preview side; an import is the full size.
    spec.width = 61;
    spec.height = 45;
    const QString small = writeDng(QStringLiteral("small.dng"), spec);
    QCOMPARE(RawImporter::develop(small, settings, 800).size(), QSize(61, 45));
    QCOMPARE(RawImporter::develop(small, settings, std::nullopt).size(), QSize(61, 45));
    // 45 * 30 / 61 is 22.1, hence 22 rows.
    QCOMPARE(RawImporter::develop(small, settings, 30).size(), QSize(30, 22));
}

void tst_RawImporter::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    // Says whether pixelSize() still succeeds, as the next column does for asShot(). Many of these
    // files have a readable header, and the fault appears only when the colours or the image data
    // are used.
    QTest::addColumn<bool>("sized");
    QTest::addColumn<bool>("shot");
    QTest::addColumn<int>("kind");

    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    QTest::newRow("random bytes") << noise << QStringLiteral("x.nef") << false << false
                                  << int(ImageImportError::Unreadable);
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("empty.dng") << false << false
                                << int(ImageImportError::Unreadable);

    DngWriter::Spec four;
    four.width = 32;
    four.height = 24;
    four.fourColours = true;
    QTest::newRow("four-colour sensor") << DngWriter::write(four) << QStringLiteral("four.dng") << true << false
                                        << int(ImageImportError::RawLayout);
    DngWriter::Spec one = uniformLinear(32, 24, {1000, 1000, 1000});
    one.oneColour = true;
    QTest::newRow("one-colour sensor") << DngWriter::write(one) << QStringLiteral("one.dng") << true << false
                                       << int(ImageImportError::RawLayout);

    // Varied 16-bit samples stored plainly but tagged as lossless JPEG: LibRaw finds no JPEG
    // stream, reports success and leaves the photosites as the allocator gave them.
    DngWriter::Spec garbage;
    garbage.width = 64;
    garbage.height = 48;
    garbage.compression = 7;
    garbage.sample = [](int x, int y, int c) { return uint16_t(1000 + 300 * c + 37 * x + 11 * y); };
    QTest::newRow("plain strip tagged as lossless JPEG") << DngWriter::write(garbage) << QStringLiteral("garbage.dng")
                                                         << true << true << int(ImageImportError::Unreadable);

    DngWriter::Spec cut = uniformLinear(64, 48, {1000, 1000, 1000});
    // Only 10 of the 48 rows are written. The header still promises all of them, so size and
    // as-shot white are read and only the develop is refused.
    cut.dataRows = 10;
    QTest::newRow("data cut short") << DngWriter::write(cut) << QStringLiteral("cut.dng") << true << true
                                    << int(ImageImportError::Unreadable);

    DngWriter::Spec levels = uniformLinear(32, 24, {1000, 1000, 1000}, 4095);
    // With black equal to white no range is left between them to scale the samples into.
    levels.blackLevel = 4095;
    QTest::newRow("black level at white") << DngWriter::write(levels) << QStringLiteral("levels.dng") << true
                                          << true << int(ImageImportError::Unreadable);

    // A singular matrix gives the camera no inverse: NaN multipliers must not pass as a white,
    // nor be blamed on the white balance the user has not touched.
    DngWriter::Spec singular = uniformLinear(32, 24, {1000, 1000, 1000});
    singular.colorMatrix = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    QTest::newRow("singular colour matrix") << DngWriter::write(singular) << QStringLiteral("singular.dng") << true
                                            << false << int(ImageImportError::ColourData);
    // A zero denominator is read as 1: one matrix entry thousands of times too large, and
    // daylight multipliers that spread by as much. Developed, the grey would be white.
    for (const int entry : {0, 4}) {
        DngWriter::Spec zero = uniformLinear(32, 24, {1000, 1000, 1000});
        zero.zeroDenominatorEntry = entry;
        QTest::addRow("colour matrix entry %d over 0", entry)
            << DngWriter::write(zero) << QStringLiteral("zero%1.dng").arg(entry) << true << false
            << int(ImageImportError::ColourData);
    }
}

void tst_RawImporter::refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(bool, sized);
    QFETCH(bool, shot);
    QFETCH(int, kind);
    const QString path = m_dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    QCOMPARE(RawImporter::pixelSize(path).has_value(), sized);
    const std::optional<RawDevelopSettings> settings = RawImporter::asShot(path);
    QCOMPARE(settings.has_value(), shot);
    if (settings) {
        QVERIFY(std::isfinite(settings->temperature) && std::isfinite(settings->tint));
    }
    {
        // The inner scope ends the capture before the preview below, so the lines searched come
        // from the import alone.
        const WarningLog log;
        QCOMPARE(int(developFailure(path, settings.value_or(settingsAt(5000, 0)))), kind);
        // Every refusal says why in the log, under the file's name.
        QVERIFY2(!log.lines().filter(QStringLiteral("cannot develop ") + path + QLatin1Char(' ')).isEmpty(),
                 qPrintable(log.lines().join(QLatin1Char('\n'))));
    }
    // A preview fails the same way and leaves nothing kept.
    try {
        RawImporter::Queue::shared().develop(path, settings.value_or(settingsAt(5000, 0)), 800);
        // QFAIL reports the failure and returns, so the catch below sees just what develop()
        // throws.
        QFAIL("a preview of a refused file succeeded");
    } catch (const ImageImportError &error) {
        QCOMPARE(int(error.kind), kind);
    }
    RawImporter::Queue::shared().release();
}

void tst_RawImporter::flatFramesDevelop_data()
{
    QTest::addColumn<bool>("mosaic");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("black");
    QTest::addColumn<int>("expected"); // 8-bit grey
    // Raw data that is itself one clipped value is a picture of that value, not a failure.
    QTest::newRow("all 0, mosaic") << true << 0 << 0 << 0;
    QTest::newRow("all 0, linear") << false << 0 << 0 << 0;
    // 40 lies under the black level of 64, so subtracting it would give -24. The result has to
    // stop at 0 and not wrap round to white.
    QTest::newRow("below the black level") << true << 40 << 64 << 0;
    QTest::newRow("all at white") << true << 65535 << 0 << 255;
    QTest::newRow("all at white, linear") << false << 65535 << 0 << 255;
}

void tst_RawImporter::flatFramesDevelop()
{
    QFETCH(bool, mosaic);
    QFETCH(int, stored);
    QFETCH(int, black);
    QFETCH(int, expected);
    DngWriter::Spec spec = uniformLinear(32, 24, {uint16_t(stored), uint16_t(stored), uint16_t(stored)});
    // uniformLinear() sets linearRaw; switching it off stores the same flat value as a mosaic, so
    // demosaicing runs too.
    spec.linearRaw = !mosaic;
    spec.blackLevel = uint32_t(black);
    const QString path = writeDng(QStringLiteral("flat.dng"), spec);
    const QImage image = RawImporter::develop(path, RawImporter::asShot(path).value(), std::nullopt);
    QCOMPARE(image.size(), QSize(32, 24));
    const QRgb pixel = image.pixel(16, 12);
    for (const int channel : {qRed(pixel), qGreen(pixel), qBlue(pixel)})
        QVERIFY2(std::abs(channel - expected) <= 1, qPrintable(QString::number(pixel, 16)));
}

void tst_RawImporter::notRegularFilesRefusedAtOnce()
{
    // LibRaw would block on a FIFO: it never gets to open one, nor a folder.
    const QString fifo = m_dir.filePath(QStringLiteral("x.dng"));
    // mkfifo fails if the name exists, and the directory is shared, so no other test may write
    // x.dng. The name ends in .dng so that the type of file, not its suffix, is what gets it
    // refused.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_dir.filePath(QStringLiteral("folder.dng"));
    QVERIFY(QDir().mkpath(folder));
    for (const QString &path : {fifo, folder, m_dir.filePath(QStringLiteral("missing.dng"))}) {
        QCOMPARE(RawImporter::pixelSize(path), std::nullopt);
        QCOMPARE(RawImporter::asShot(path), std::nullopt);
        QCOMPARE(developFailure(path, settingsAt(5000, 0)), ImageImportError::Unreadable);
    }
}

void tst_RawImporter::whiteTheCameraCannotMake()
{
    const QString path = writeDng(QStringLiteral("wb.dng"), uniformLinear(32, 24, {1000, 1000, 1000}));
    // At 2000 K a strong green tint needs negative blue in linear sRGB, which this camera is.
    QCOMPARE(developFailure(path, settingsAt(2000, 150)), ImageImportError::WhiteBalance);
    QCOMPARE(QString::fromUtf8(ImageImportError(ImageImportError::WhiteBalance).what()),
             QStringLiteral("This camera can’t record that white balance. Move Temperature or Tint back toward the "
                            "shot."));
    // Toward the shot it develops, and a warmer white makes the grey bluer.
    const QImage warm = RawImporter::develop(path, settingsAt(3500, 0), std::nullopt);
    const QRgb pixel = warm.pixel(10, 10);
    QVERIFY2(qBlue(pixel) > qRed(pixel), qPrintable(QString::number(pixel, 16)));
}

void tst_RawImporter::queueKeepsOneUnpackedFile()
{
    RawImporter::Queue &queue = RawImporter::Queue::shared();
    queue.release();
    const QString kept = writeDng(QStringLiteral("kept.dng"), uniformLinear(48, 32, {20000, 20000, 20000}));
    // The settings must be read now: asShot() opens the file, which is removed further down.
    const RawDevelopSettings settings = RawImporter::asShot(kept).value();
    const QImage first = queue.develop(kept, settings, 800);
    QCOMPARE(first.size(), QSize(48, 32));

    // Gone from disk, the kept file still develops: previews do not read it again.
    QVERIFY(QFile::remove(kept));
    RawDevelopSettings brighter = settings;
    brighter.exposure = 1;
    const QImage second = queue.develop(kept, brighter, 800);
    QVERIFY(qRed(second.pixel(5, 5)) > qRed(first.pixel(5, 5)));

    // A failed open of another file leaves the kept one in place.
    QVERIFY_THROWS_EXCEPTION(ImageImportError,
                             queue.develop(m_dir.filePath(QStringLiteral("none.dng")), settings, 800));
    // The file is no longer on disk, so this can succeed only from the decoder kept through the
    // failed open.
    QCOMPARE(queue.develop(kept, settings, 800).size(), QSize(48, 32));

    // An import never uses the kept decoder; release drops it.
    QCOMPARE(developFailure(kept, settings), ImageImportError::Unreadable);
    queue.release();
    QVERIFY_THROWS_EXCEPTION(ImageImportError, queue.develop(kept, settings, 800));
}

void tst_RawImporter::orientationsTurnThePicture_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("preview");
    for (const int orientation : {1, 2, 3, 4, 5, 6, 7, 8}) {
        QTest::addRow("orientation %d", orientation) << orientation << false;
        QTest::addRow("orientation %d, half-size preview", orientation) << orientation << true;
    }
}

void tst_RawImporter::orientationsTurnThePicture()
{
    QFETCH(int, orientation);
    QFETCH(bool, preview);
    // Gradients that run differently in x, y and each colour, so that any other turn shows.
    DngWriter::Spec spec;
    spec.width = 61;
    spec.height = 45;
    spec.whiteLevel = 16383;
    // The largest sample is 13760, in colour 2 at the far corner (200 + 60 * 160 + 44 * 90), which
    // stays below the white level of 16383. Clipping would flatten the gradient and hide a wrong
    // turn.
    spec.sample = [](int x, int y, int c) { return uint16_t(200 + x * (60 + 50 * c) + y * (170 - 40 * c)); };
    const QString upright = writeDng(QStringLiteral("upright.dng"), spec);
    spec.orientation = uint16_t(orientation);
    const QString turned = writeDng(QStringLiteral("turned.dng"), spec);
    // Both files are developed with the settings of the upright one, so any difference in the
    // pixels comes from the turn.
    const RawDevelopSettings settings = RawImporter::asShot(upright).value();
    const std::optional<double> side = preview ? std::optional<double>(60) : std::nullopt;
    const QImage u = RawImporter::develop(upright, settings, side);
    const QImage t = RawImporter::develop(turned, settings, side);
    // The size is taken from the developed picture and not from the spec, because a preview with
    // side 60 is smaller than 61 x 45. Orientations 5 to 8 swap the sides.
    const int w = u.width(), h = u.height();
    QCOMPARE(t.size(), orientation >= 5 ? QSize(h, w) : QSize(w, h));
    // Where pixel (x, y) of the turned picture lies in the upright one, as the TIFF orientation
    // says the stored rows are to be shown.
    const auto source = [&](int x, int y) -> QPoint {
        switch (orientation) {
        case 2: return {w - 1 - x, y};
        case 3: return {w - 1 - x, h - 1 - y};
        case 4: return {x, h - 1 - y};
        case 5: return {y, x};
        // As an example, a full-size picture of 61 x 45 becomes 45 x 61. Its pixel (0, 0) comes
        // from (0, 44), the bottom left of the upright one, and (44, 0) comes from (0, 0).
        case 6: return {y, h - 1 - x};
        case 7: return {w - 1 - y, h - 1 - x};
        case 8: return {w - 1 - y, x};
        default: return {x, y};
        }
    };
    // The same colours, each dithered at its own place: at most one level either way apart.
    int worst = 0;
    for (int y = 0; y < t.height(); ++y) {
        for (int x = 0; x < t.width(); ++x) {
            const QRgb a = t.pixel(x, y), b = u.pixel(source(x, y));
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    // Dither can move each of the two pixels by one level, in opposite directions, so they may be
    // up to 2 apart.
    QVERIFY2(worst <= 2, qPrintable(QStringLiteral("differs by %1").arg(worst)));
}

void tst_RawImporter::importAfterPreviewsIsTheSamePicture_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("linear");
    // Large enough for the tone pass to run in several chunks on several threads, each giving
    // its part of LibRaw's image back once toned.
    QTest::newRow("upright mosaic") << 1 << false;
    QTest::newRow("mosaic turned half round") << 3 << false;
    QTest::newRow("mosaic mirrored") << 2 << false;
    QTest::newRow("mosaic turned a quarter") << 6 << false;
    QTest::newRow("linear") << 1 << true;
}

void tst_RawImporter::importAfterPreviewsIsTheSamePicture()
{
    QFETCH(int, orientation);
    QFETCH(bool, linear);
    DngWriter::Spec spec;
    spec.width = 640;
    spec.height = 480;
    spec.linearRaw = linear;
    spec.whiteLevel = 16383;
    spec.blackLevel = 256;
    spec.orientation = uint16_t(orientation);
    spec.sample = [](int x, int y, int c) {
        // The modulo keeps samples from 256, the black level, to 16255, below white, so nothing
        // clips. Its wraps make hard edges and the term modulo 97 adds fine texture, so misplaced
        // or lost pixels are easy to catch.
        return uint16_t(256 + (x * (23 + 7 * c) + y * (31 - 5 * c) + (x * 7919 + y * 104729) % 97) % 16000);
    };
    const QString path = writeDng(QStringLiteral("previewed.dng"), spec);
    RawDevelopSettings settings = RawImporter::asShot(path).value();
    settings.exposure = 0.5f;
    RawImporter::Queue &queue = RawImporter::Queue::shared();
    queue.release();
    // Developed whole with the raw data kept, as the decoder of the previews does: the picture
    // as LibRaw gives it, nothing freed along the way.
    const QImage kept = queue.develop(path, settings, 100000);
    QCOMPARE(kept.size(), orientation >= 5 ? QSize(480, 640) : QSize(640, 480));
    // A half-size preview, then the import, which develops the previewed decoder once more.
    const QImage preview = queue.develop(path, settings, 200);
    QCOMPARE(std::max(preview.width(), preview.height()), 200);
    const QImage imported = queue.develop(path, settings, std::nullopt);
    const QImage fresh = RawImporter::develop(path, settings, std::nullopt);
    // The images must be equal to the bit. The result may therefore depend neither on how the work
    // was split among threads nor on what the decoder developed before.
    QCOMPARE(imported, kept);
    QCOMPARE(fresh, kept);
    QCOMPARE(imported.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // The import took the previews' decoder: the next preview opens the file again.
    QVERIFY(QFile::remove(path));
    QVERIFY_THROWS_EXCEPTION(ImageImportError, queue.develop(path, settings, 200));
}

void tst_RawImporter::importAfterPreviewsReadsAChangedFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("rewritten in place") << QStringLiteral("rewritten");
    QTest::newRow("replaced by another file") << QStringLiteral("replaced");
    QTest::newRow("removed") << QStringLiteral("removed");
}

void tst_RawImporter::importAfterPreviewsReadsAChangedFile()
{
    QFETCH(QString, change);
    const QString path = writeDng(QStringLiteral("changing.dng"), uniformLinear(48, 32, {20000, 20000, 20000}));
    const RawDevelopSettings settings = RawImporter::asShot(path).value();
    RawImporter::Queue &queue = RawImporter::Queue::shared();
    queue.release();
    // Fills the Queue with a decoder for the darker file, and the picture it gives is the baseline
    // for the brightness check at the end.
    const QImage previewed = queue.develop(path, settings, 800);
    // What is on disk at Import is what is imported, not what the previews unpacked.
    const DngWriter::Spec brighter = uniformLinear(48, 32, {40000, 40000, 40000});
    if (change == QLatin1String("rewritten")) {
        QFile file(path);
        const QByteArray bytes = DngWriter::write(brighter);
        // ReadWrite does not truncate, so this stays the same file on disk. The bytes are as many
        // as before, because only sample values differ.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        // The same size: only the times tell; set one apart from the previews' own.
        struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
        QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    } else if (change == QLatin1String("replaced")) {
        const QString other = writeDng(QStringLiteral("other.dng"), brighter);
        // QFile::rename does not overwrite an existing file, so the old one has to go first. The
        // path then leads to a different file.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
    } else {
        QVERIFY(QFile::remove(path));
        QCOMPARE(developFailure(path, settings), ImageImportError::Unreadable);
        // The Queue still holds a decoder for this path, yet the import has to fail as a direct
        // develop does, not deliver the picture kept from the preview.
        QVERIFY_THROWS_EXCEPTION(ImageImportError, queue.develop(path, settings, std::nullopt));
        return;
    }
    const QImage imported = queue.develop(path, settings, std::nullopt);
    QCOMPARE(imported, RawImporter::develop(path, settings, std::nullopt));
    // Equality with a direct develop shows that the new file was read; this line shows that the
    // change was large enough to tell, 40000 being twice 20000.
    QVERIFY(qRed(imported.pixel(5, 5)) > qRed(previewed.pixel(5, 5)));
}

// The guiless main creates a QCoreApplication, so the tests need no display. The .moc include
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_RawImporter)
#include "tst_RawImporter.moc"
