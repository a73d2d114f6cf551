/*
 * Tests background removal in stages: picture to model input, raw model output to matte, then the
 * whole path through a model file on disk. The loaded model and the cached mattes belong to the
 * process and outlive a test, so the order of the slots matters. Cases that need a different model
 * each therefore start this same executable again with just the probe slot and read the line it
 * prints. The later cases share one loaded "echo" model and check caching, threads and the
 * refinement settings against mattes it produced.
 */
#include "raster/RasterError.h"
#include "tools/SegmentationModel.h"
#include "tools/SubjectRemoval.h"
#include "tools/SubjectRemovalError.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent>
#include <QtTest>

#include <cmath>

namespace {

// Compared in full, because this kind of error ignores the detail passed to it; the text below is
// a prefix that the detail follows.
const QString noSubjectText =
    QStringLiteral("No foreground subject was detected in this layer. Try an image with a more distinct subject.");
const QString unusable = QStringLiteral("Remove Background could not use its model: ");

// Installs the fixture as this process's model (none: removes it).
void install(const QString &fixture)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vellanor";
    QDir().mkpath(folder);
    // QFile::copy does not overwrite, so the old file has to go first. This also makes an empty
    // fixture name mean "no model".
    QFile::remove(folder + "/u2net.onnx");
    if (!fixture.isEmpty())
        QVERIFY(QFile::copy(QStringLiteral(QT_TESTCASE_SOURCEDIR "/tools/fixtures/") + fixture + ".onnx", folder + "/u2net.onnx"));
}

// An opaque picture with a gradient, so that each copy has pixels of its own.
QImage picture(int width, int height, int shade)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uchar *p = image.scanLine(y) + 4 * x;
            // The shade shifts the red ramp and wraps at 256: with width 90, x = 80 and shade 40,
            // 226 + 40 = 266 becomes 10.
            p[0] = uchar((x * 255 / width + shade) % 256);
            p[1] = uchar(y * 255 / height);
            p[2] = uchar(shade);
            // At full alpha the premultiplied bytes equal the plain colour, so the other three
            // need no scaling.
            p[3] = 255;
        }
    return image;
}

// The bounds of the matte's bytes of 128 and above.
QRect whiteBounds(const QImage &matte)
{
    // Starts as a null rectangle, which a union ignores. With no bright byte it stays null, with
    // right() at -1, so the probe would report its edges as 0 0 0 0.
    QRect bounds;
    for (int y = 0; y < matte.height(); ++y)
        for (int x = 0; x < matte.width(); ++x)
            if (matte.constScanLine(y)[x] >= 128)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Builds a raw model output by hand, row by row on a 320-wide grid. Areas are written in the given
// order over the rest value, so where two overlap the later one wins.
std::vector<float> outputOf(std::initializer_list<std::pair<QRect, float>> areas, float rest)
{
    std::vector<float> values(SegmentationModel::outputCount, rest);
    // QRect's right() and bottom() are inclusive, hence the <= in the loops: a 160-wide area from
    // 80 covers 80 to 239.
    for (const auto &[area, value] : areas)
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                values[size_t(y) * 320 + size_t(x)] = value;
    return values;
}

} // namespace

class tst_SubjectRemoval : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorTexts();
    void modelInputNormalisesByTheImagesMaximum();
    void modelMask_data();
    void modelMask();
    void fixtures_data();
    void fixtures();
    void probe();
    // Has to come before the other slots that call foreground() in this process, since it expects
    // no model to be loaded yet. It leaves the echo model loaded. fixtures() does not disturb
    // this, as its models load in children, and probe() skips itself here.
    void missingModelThenInstalled();
    void concurrentCallsAndTheCache();
    void advancedSettings_data();
    void advancedSettings();
};

void tst_SubjectRemoval::errorTexts()
{
    const SubjectRemovalError none(SubjectRemovalError::Kind::noSubject, "ignored");
    QCOMPARE(QString::fromUtf8(none.what()), noSubjectText);
    QCOMPARE(none.kind(), SubjectRemovalError::Kind::noSubject);
    const SubjectRemovalError model(SubjectRemovalError::Kind::modelUnavailable, "broken");
    QCOMPARE(QString::fromUtf8(model.what()), unusable + "broken");
    // A kind outside the enumeration is a programming error, so it raises std::logic_error instead
    // of making a message.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, SubjectRemovalError(SubjectRemovalError::Kind(7), ""));
}

void tst_SubjectRemoval::modelInputNormalisesByTheImagesMaximum()
{
    // The brightest byte is 100, so the channels are divided by 100 and not by 255: red becomes 1,
    // green 0.5 and blue 0.
    const std::vector<float> input = SubjectRemoval::modelInput(TestSupport::solidImage(50, 30, 100, 50, 0, 255));
    QCOMPARE(input.size(), SegmentationModel::inputCount);
    // The input is planar: all red values, then all green, then all blue. In a picture of one
    // colour the position inside a plane does not matter, so 777 and 5 are arbitrary.
    const size_t plane = SegmentationModel::outputCount;
    QCOMPARE(input[0], (1.0f - 0.485f) / 0.229f);
    QCOMPARE(input[plane + 777], (0.5f - 0.456f) / 0.224f);
    QCOMPARE(input[2 * plane + 5], (0.0f - 0.406f) / 0.225f);
    // All black: the maximum is taken as 0.000001, so every value is the negative normalised mean.
    const std::vector<float> black = SubjectRemoval::modelInput(TestSupport::solidImage(8, 8, 0, 0, 0, 0));
    QCOMPARE(black[10], -0.485f / 0.229f);
}

void tst_SubjectRemoval::modelMask_data()
{
    QTest::addColumn<std::vector<float>>("output");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("inside");  // the byte at the square's centre (or anywhere when uniform)
    QTest::addColumn<int>("outside"); // the byte at a corner
    const QRect square(80, 80, 160, 160);
    // The output is stretched from its own minimum and maximum: 0.8 becomes (0.8 - 0.2) / 0.6 = 1,
    // or 255, and 0.2 becomes 0.
    QTest::newRow("stretched") << outputOf({{square, 0.8f}}, 0.2f) << QString() << 255 << 0;
    QTest::newRow("weakest below zero") << outputOf({{square, 0.6f}}, -1.0f) << QString() << 255 << 0;
    // The test for a subject looks at the raw maximum. Stretching first would turn 0.4999 into
    // full white and hide that the model found nothing.
    QTest::newRow("maximum 0.4999") << outputOf({{square, 0.4999f}}, 0.1f) << noSubjectText << 0 << 0;
    // Equal values leave no range to stretch by, so the level itself is used: 0.9 x 255 = 229.5,
    // rounded to 230. In the next row 5 is clamped to 1.
    QTest::newRow("uniform 0.9 keeps its level") << outputOf({}, 0.9f) << QString() << 230 << 230;
    QTest::newRow("uniform 5 is white") << outputOf({}, 5.0f) << QString() << 255 << 255;
    // One bad value among the whole output is enough to refuse it.
    QTest::newRow("not a number") << outputOf({{QRect(3, 3, 1, 1), std::nanf("")}}, 0.9f) << unusable << 0 << 0;
    QTest::newRow("infinite") << outputOf({{square, INFINITY}}, 0.9f) << unusable << 0 << 0;
}

void tst_SubjectRemoval::modelMask()
{
    QFETCH(std::vector<float>, output);
    QFETCH(QString, error);
    QFETCH(int, inside);
    QFETCH(int, outside);
    try {
        const QImage matte = SubjectRemoval::modelMask(output.data(), QSize(640, 480));
        // Getting this far means nothing was thrown, so a row that expects an error must fail
        // here.
        QVERIFY(error.isEmpty());
        QCOMPARE(matte.size(), QSize(640, 480));
        QCOMPARE(matte.format(), QImage::Format_Grayscale8);
        // The middle of the picture falls on cell (160, 160) of the grid, inside the square.
        QCOMPARE(int(matte.constScanLine(240)[320]), inside);
        QCOMPARE(int(matte.constScanLine(0)[0]), outside);
        // Uniform rows have no edge to locate.
        if (inside != outside) {
            const QRect bounds = whiteBounds(matte);
            // The grid is stretched by 2 across and 1.5 down: 80 to 240 becomes 160 to 480 and 120
            // to 360. One pixel of slack allows for smoothing at the edges, and the + 1 turns
            // inclusive edges into exclusive ones.
            QVERIFY2(std::abs(bounds.left() - 160) <= 1 && std::abs(bounds.top() - 120) <= 1
                         && std::abs(bounds.right() + 1 - 480) <= 1 && std::abs(bounds.bottom() + 1 - 360) <= 1,
                     qPrintable(QStringLiteral("%1 %2 %3 %4").arg(bounds.left()).arg(bounds.top()).arg(bounds.right()).arg(bounds.bottom())));
        }
    } catch (const SubjectRemovalError &e) {
        QVERIFY2(!error.isEmpty(), e.what());
        // Only the start is compared, since the unusable rows carry a detail after the prefix.
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(error), e.what());
    }
}

void tst_SubjectRemoval::advancedSettings_data()
{
    QTest::addColumn<double>("contrast");
    QTest::addColumn<double>("shiftEdge");
    QTest::newRow("contrast 0 is the identity") << 0.0 << 0.0;
    QTest::newRow("contrast 25") << 25.0 << 0.0;
    QTest::newRow("contrast 100 gives gain 50") << 100.0 << 0.0;
    QTest::newRow("shift edge -4 shrinks") << 0.0 << -4.0;
    QTest::newRow("shift edge 4 grows") << 0.0 << 4.0;
}

void tst_SubjectRemoval::advancedSettings()
{
    // The settings apply after the cache, to the model's matte (the echo model is loaded).
    QFETCH(double, contrast);
    QFETCH(double, shiftEdge);
    const QImage image = picture(90, 70, 40);
    // subjectMask() is given the same image below, so it starts from this very matte and the two
    // can be compared byte by byte.
    const QImage matte = SubjectRemoval::foreground(image);
    FilterSettings settings;
    QCOMPARE(SubjectRemoval::subjectMask(image, std::nullopt, settings), matte); // Basic: unrefined
    settings.backgroundQuality = BackgroundQuality::advanced;
    // Refinement is turned off so that contrast and edge shift act alone and the result can be
    // predicted.
    settings.backgroundRefine = 0;
    settings.backgroundContrast = contrast;
    settings.backgroundShiftEdge = shiftEdge;
    const QImage got = SubjectRemoval::subjectMask(image, std::nullopt, settings);
    QCOMPARE(got.size(), image.size());
    int whiteBefore = 0;
    int whiteAfter = 0;
    // Contrast 25 gives d = 0.755 and a gain of about 1.32. At 100, d is about 0.02, where the
    // gain is held at 50.
    const float d = 1.0f - 0.98f * float(contrast / 100);
    const float gain = d > 0.02f ? 1 / d : 50.0f;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int v = matte.constScanLine(y)[x];
            const int out = got.constScanLine(y)[x];
            whiteBefore += v >= 128;
            whiteAfter += out >= 128;
            if (shiftEdge == 0) {
                // The line turns about one half: 0.5 keeps its level, darker values fall and
                // brighter ones rise. With contrast 25 a byte of 64 becomes 43.
                const float level = gain * (float(v) / 255) + (1 - gain) / 2;
                QCOMPARE(out, int(std::lroundf(255 * std::clamp(level, 0.0f, 1.0f))));
            } else {
                QVERIFY(out == 0 || out >= 250); // a stepped matte is all but a hard threshold
            }
        }
    // Counting bytes of 128 and above before and after shows which way the edge moved without
    // fixing its exact position.
    if (shiftEdge < 0)
        QVERIFY(whiteAfter < whiteBefore);
    if (shiftEdge > 0)
        QVERIFY(whiteAfter > whiteBefore);
}

void tst_SubjectRemoval::fixtures_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("expected"); // the child's report, or the start of its error
    // The numbers are the centre byte, the corner byte, then left, top, right and bottom of the
    // white part, with right and bottom exclusive.
    QTest::newRow("square") << "square" << "matte 255 0 160 120 480 360";
    // The centre lies between the subjects and is black, while the bounds enclose both.
    QTest::newRow("two subjects") << "two_subjects" << "matte 0 0 128 96 512 384";
    QTest::newRow("uniform high") << "uniform_high" << "matte 230 230 0 0 640 480";
    QTest::newRow("dim") << "dim" << "error " + noSubjectText;
    QTest::newRow("short output") << "short_output" << "error " + unusable + "its first output holds 10000 values";
    QTest::newRow("not a number") << "not_a_number" << "error " + unusable + "its output holds values";
    QTest::newRow("unsupported op") << "unsupported_op" << "error " + unusable + "Node [NonZero";
    QTest::newRow("truncated") << "truncated" << "error " + unusable + "Failed to parse ONNX model";
}

void tst_SubjectRemoval::fixtures()
{
    // The model loads once per process, so each fixture runs in a child of its own.
    QFETCH(QString, fixture);
    QFETCH(QString, expected);
    // A folder for each fixture keeps the child's model apart from the one this process uses.
    const QString data = QDir::tempPath() + "/data-" + fixture;
    QDir(data + "/vellanor").mkpath(".");
    QFile::remove(data + "/vellanor/u2net.onnx");
    QVERIFY(QFile::copy(QStringLiteral(QT_TESTCASE_SOURCEDIR "/tools/fixtures/") + fixture + ".onnx", data + "/vellanor/u2net.onnx"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // On Linux QStandardPaths takes GenericDataLocation from this variable, which leads the child
    // to the copied fixture.
    environment.insert("XDG_DATA_HOME", data);
    environment.insert("VELLANOR_SUBJECT_PROBE", "1");
    child.setProcessEnvironment(environment);
    // The first argument makes Qt Test run just that slot; the rest sends its log to standard
    // output as text.
    child.start(QCoreApplication::applicationFilePath(), {"probe", "-o", "-,txt"});
    QVERIFY(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // The probe turns exceptions into a report, so even the failing models end with code 0.
    // Another code means that the child itself went wrong.
    QCOMPARE(child.exitCode(), 0);
    const qsizetype at = out.indexOf("REPORT ");
    QVERIFY2(at >= 0, qPrintable(out));
    // Qt Test's log shares the output, so the report is cut out from after the 7 characters of the
    // marker to the end of that line.
    const QString report = out.mid(at + 7, out.indexOf('\n', at) - at - 7);
    QVERIFY2(report.startsWith(expected), qPrintable(report));
}

void tst_SubjectRemoval::probe()
{
    // The child's side of fixtures(): one foreground matte of a 640 x 480 picture, reported as
    // the bytes at the centre and a corner and the bounds of its white part.
    if (qEnvironmentVariableIsEmpty("VELLANOR_SUBJECT_PROBE"))
        QSKIP("run by fixtures()");
    QString report;
    try {
        const QImage matte = SubjectRemoval::foreground(picture(640, 480, 0));
        const QRect b = whiteBounds(matte);
        report = QStringLiteral("matte %1 %2 %3 %4 %5 %6")
                     .arg(matte.constScanLine(240)[320])
                     .arg(matte.constScanLine(0)[0])
                     .arg(b.left())
                     .arg(b.top())
                     .arg(b.right() + 1)
                     .arg(b.bottom() + 1);
    } catch (const std::exception &e) {
        report = "error " + QString::fromUtf8(e.what());
    }
    std::printf("REPORT %s\n", qPrintable(report));
    // Standard output to a pipe is buffered; flushing sends the report on at once.
    std::fflush(stdout);
}

void tst_SubjectRemoval::missingModelThenInstalled()
{
    install({});
    const QImage image = picture(64, 48, 3);
    try {
        SubjectRemoval::foreground(image);
        QFAIL("no model, yet a matte");
    } catch (const SubjectRemovalError &e) {
        QCOMPARE(e.kind(), SubjectRemovalError::Kind::modelUnavailable);
        QVERIFY(QString::fromUtf8(e.what()).startsWith(unusable + "vellanor/u2net.onnx is in no data folder ("));
    }
    // A mask to keep of another size is refused before the model is asked for.
    QVERIFY_THROWS_EXCEPTION(std::logic_error,
                             SubjectRemoval::subjectMask(image, TestSupport::solidGrey(3, 3, 255), FilterSettings{}));
    // A broken file fails and is tried again next time: the echo model installed later loads.
    install("truncated");
    QVERIFY_THROWS_EXCEPTION(SubjectRemovalError, SubjectRemoval::foreground(image));
    install("echo");
    QCOMPARE(SubjectRemoval::foreground(image).size(), image.size());
}

void tst_SubjectRemoval::concurrentCallsAndTheCache()
{
    // Lets this slot run on its own; after the previous one the model is already in memory.
    install("echo");
    const QImage first = picture(200, 100, 10);
    const QImage second = picture(120, 90, 200);
    // Results made one at a time serve as the reference for the threaded calls.
    const QImage firstAlone = SubjectRemoval::foreground(first);
    const QImage secondAlone = SubjectRemoval::foreground(second);
    for (int round = 0; round < 20; ++round) {
        // New copies have new cache keys, so both threads run the model.
        const QImage a = first.copy();
        const QImage b = second.copy();
        QFuture<QImage> fa = QtConcurrent::run([a] { return SubjectRemoval::foreground(a); });
        QFuture<QImage> fb = QtConcurrent::run([b] { return SubjectRemoval::foreground(b); });
        // The two pictures differ in size and shade, so a mix-up between the threads would show in
        // the comparison.
        QCOMPARE(fa.result(), firstAlone);
        QCOMPARE(fb.result(), secondAlone);
    }
    // The same image again comes from the cache: the model does not run, even without its file.
    const quint64 runs = SegmentationModel::runCount();
    install({});
    const QImage again = picture(60, 60, 1);
    const QImage matte = SubjectRemoval::foreground(again);
    // The new picture costs exactly one run, made with the model still in memory although its file
    // is gone. The two calls after it add none.
    QCOMPARE(SegmentationModel::runCount(), runs + 1);
    QCOMPARE(SubjectRemoval::foreground(again), matte);
    QCOMPARE(SubjectRemoval::subjectMask(again, std::nullopt, FilterSettings{}), matte);
    QCOMPARE(SegmentationModel::runCount(), runs + 1);
    // A mask to keep multiplies, rounded.
    const QImage kept = SubjectRemoval::subjectMask(again, TestSupport::solidGrey(60, 60, 128), FilterSettings{});
    // Adding 127 before dividing rounds to the nearest: 255 x 128 gives 128, and 1 x 128 gives 1
    // where plain division would give 0.
    QCOMPARE(int(kept.constScanLine(5)[5]), (matte.constScanLine(5)[5] * 128 + 127) / 255);
    // The pixel kernel multiplies every premultiplied byte by the matte.
    const QImage removed = SubjectRemoval::run(again, FilterSettings{});
    const uchar m = matte.constScanLine(7)[9];
    // Alpha is scaled along with the colours, which keeps the pixel validly premultiplied.
    for (int c = 0; c < 4; ++c)
        QCOMPARE(int(removed.constScanLine(7)[4 * 9 + c]), (m * again.constScanLine(7)[4 * 9 + c] + 127) / 255);
}

QTEST_GUILESS_MAIN(tst_SubjectRemoval)
#include "tst_SubjectRemoval.moc"
