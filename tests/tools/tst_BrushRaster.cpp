/*
 * Checks the raster helpers beneath brush painting: zeroed buffers, copies, replacing draws, alpha
 * views, coordinate mapping, coverage fills, subpixel shifts and work split over threads. Cases
 * with varying input come as a pair: a slot ending in _data fills a table, and Qt Test runs its
 * partner once per row, where QFETCH reads the columns by name. Small literal images go in, and
 * results are compared as stored bytes or whole images, an empty firstDifference string meaning
 * equality. Refusals are checked by exception, with message or kind. The pool test alters the
 * process-wide thread pool and restores it.
 */
#include "document/LayerTransform.h"
#include "raster/RasterError.h"
#include "support/TestSupport.h"
#include "raster/BrushRaster.h"
#include "raster/PoolCourtesy.h"

#include <QtConcurrent>
#include <QtTest>

#include <mutex>

using namespace TestSupport;

namespace {

// Reads the bytes as they lie in memory, so no colour conversion can hide a difference. The
// position is not checked: x and y must lie inside the image.
QByteArray pixelBytes(const QImage &image, int x, int y)
{
    // Gives 32 / 8 = 4 bytes for RGBA and 8 / 8 = 1 for grey, so one helper serves both kinds of
    // target. It needs a format with whole bytes per pixel.
    const int bytes = image.depth() / 8;
    return QByteArray(reinterpret_cast<const char *>(image.constScanLine(y)) + x * bytes, bytes);
}

// Builds the expected value in the memory order of the RGBA8888 formats, which is red, green,
// blue, alpha on either endianness. The explicit length keeps zero bytes, which would otherwise
// end the string.
QByteArray rgba(uchar r, uchar g, uchar b, uchar a)
{
    // The casts are needed because brace initialisation rejects narrowing from uchar to a signed
    // char.
    const char bytes[4] = {char(r), char(g), char(b), char(a)};
    return QByteArray(bytes, 4);
}

// Turns a contract failure into its message, so that a test can compare text with QCOMPARE. When
// nothing is thrown the placeholder shows up as an ordinary mismatch; exceptions of other types
// pass through and fail the test.
template<typename Fn>
QString logicErrorOf(Fn &&fn)
{
    try {
        fn();
    } catch (const std::logic_error &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<nothing thrown>");
}

} // namespace

// Qt Test finds the tests through the meta-object, so a new test must be declared among these
// private slots. A table function must carry the name of its test plus _data, or its rows are not
// used.
class tst_BrushRaster : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void contextIsZeroFilledInItsFormat();
    void contextRefusesWhatCannotBeAllocated();
    void copyKeepsPixelsAndConvertsOtherFormats();
    void drawReplacesAndTreatsOnlyZeroSizeAsWhole();
    void alphaViewSharesBytes();
    void alphaViewRefusesColour();
    void visibleRectFollowsTransformAndClip();
    void pixelToDocument_data();
    void pixelToDocument();
    void fillComposites_data();
    void fillComposites();
    void fillAcceptsAlmostWholeOrigin();
    void fillRefusesBrokenContracts_data();
    void fillRefusesBrokenContracts();
    void fillNeverWritesOutsideTarget();
    void shiftedByFraction_data();
    void shiftedByFraction();
    void inBandsSplitsLargeJobs_data();
    void inBandsSplitsLargeJobs();
    void inBandsPassesExceptionsThrough();
    void poolCourtesyGivesSlotBackOnPoolThreads();
};

// QImage leaves newly allocated pixels uninitialised, so the zeros have to come from context
// itself. The last argument chooses between grey and premultiplied colour.
void tst_BrushRaster::contextIsZeroFilledInItsFormat()
{
    const QImage colour = BrushRaster::context(5, 3, false);
    QCOMPARE(colour.format(), QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(colour.size(), QSize(5, 3));
    QCOMPARE(firstDifference(colour, solidImage(5, 3, 0, 0, 0, 0)), QString());
    const QImage grey = BrushRaster::context(5, 3, true);
    QCOMPARE(grey.format(), QImage::Format_Grayscale8);
    QCOMPARE(firstDifference(grey, solidGrey(5, 3, 0)), QString());
}

// The sizes stand for three kinds of failure: empty, negative, and too large. A row of 600,000,000
// pixels at 4 bytes takes 2.4 billion bytes, more than a signed 32-bit stride can hold.
void tst_BrushRaster::contextRefusesWhatCannotBeAllocated()
{
    for (const QSize size : {QSize(0, 0), QSize(-3, 4), QSize(600'000'000, 1)}) {
        try {
            BrushRaster::context(size.width(), size.height(), false);
            // Reached when context returns normally; QFAIL records the failure and leaves the
            // test.
            QFAIL("no error for an impossible raster");
        } catch (const RasterError &e) {
            QCOMPARE(e.kind, RasterError::renderFailed);
        }
    }
}

void tst_BrushRaster::copyKeepsPixelsAndConvertsOtherFormats()
{
    // The colour bytes stay at or below the alpha of 40, as premultiplied pixels require, so
    // copying has no reason to alter them.
    QImage source = solidImage(3, 2, 10, 20, 30, 40);
    // One odd pixel in the last column of the last row makes the image uneven, so a copy that
    // mixes up positions or stops early differs.
    source.setPixel(2, 1, qRgba(0, 0, 0, 0)); // premultiplied bytes as given
    const QImage copied = BrushRaster::copy(source);
    QCOMPARE(firstDifference(copied, source), QString());
    // Plain QImage assignment shares the buffer until a write; a different address shows that copy
    // returns its own pixels at once.
    QVERIFY(copied.constBits() != source.constBits());

    // Straight ARGB (128, 255, 0, 0) premultiplies to (128, 0, 0, 128).
    QImage straight(2, 1, QImage::Format_ARGB32);
    straight.fill(qRgba(255, 0, 0, 128));
    const QImage converted = BrushRaster::copy(straight);
    QCOMPARE(converted.format(), QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(pixelBytes(converted, 1, 0), rgba(128, 0, 0, 128));
}

void tst_BrushRaster::drawReplacesAndTreatsOnlyZeroSizeAsWhole()
{
    const QImage clear = solidImage(4, 4, 0, 0, 0, 0);
    QImage target = solidImage(4, 4, 9, 9, 9, 255);
    {
        // The inner scope ends the painter before the pixels are read, so painting is finished and
        // the image is no longer in use as a paint device.
        QPainter painter(&target);
        // Stands for state set by a caller. It must be on again after draw, although draw itself
        // works without smoothing.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The second argument is where the pixels go and the last is the part of the image they
        // come from.
        BrushRaster::draw(clear, QRectF(0, 0, 2, 2), painter, QRectF(0, 0, 2, 2));
        QVERIFY(painter.testRenderHint(QPainter::SmoothPixmapTransform)); // state restored
        QCOMPARE(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
    }
    // Blending a transparent source over the target would have left (9, 9, 9, 255); zeros prove
    // that the source replaced it.
    QCOMPARE(pixelBytes(target, 1, 1), rgba(0, 0, 0, 0)); // replaced, not blended
    // The first pixel diagonally past the 2 x 2 destination, which would change if the rectangle
    // were taken one pixel too large.
    QCOMPARE(pixelBytes(target, 2, 2), rgba(9, 9, 9, 255));

    // A source of width 0 and height 5 is an empty rectangle, not the whole image.
    QImage untouched = solidImage(4, 4, 9, 9, 9, 255);
    {
        QPainter painter(&untouched);
        BrushRaster::draw(clear, QRectF(0, 0, 4, 4), painter, QRectF(0, 0, 0, 5));
    }
    QCOMPARE(firstDifference(untouched, solidImage(4, 4, 9, 9, 9, 255)), QString());

    // The default source is the whole image, drawn one to one without smoothing: a 2 x 1 image
    // stretched over 4 x 1 repeats each pixel.
    QImage pair = solidImage(2, 1, 0, 0, 0, 255);
    pair.setPixel(1, 0, qRgba(255, 255, 255, 255));
    QImage wide = BrushRaster::context(4, 1, false);
    {
        QPainter painter(&wide);
        BrushRaster::draw(pair, QRectF(0, 0, 4, 1), painter);
    }
    // Columns 0 and 1 come from the black pixel, columns 2 and 3 from the white one. Columns 1 and
    // 2 are checked because smoothing would mix the colours there.
    QCOMPARE(pixelBytes(wide, 1, 0), rgba(0, 0, 0, 255));
    QCOMPARE(pixelBytes(wide, 2, 0), rgba(255, 255, 255, 255));
}

// The view relabels grey levels as alpha without touching them, so size, stride and address must
// agree with the source.
void tst_BrushRaster::alphaViewSharesBytes()
{
    const QImage grey = solidGrey(5, 3, 77);
    const QImage view = BrushRaster::alphaView(grey);
    QCOMPARE(view.format(), QImage::Format_Alpha8);
    QCOMPARE(view.size(), grey.size());
    // The stride matters as much as the address: QImage may pad a row of 5 pixels, and a view with
    // another stride would read later rows from the wrong place.
    QCOMPARE(view.bytesPerLine(), grey.bytesPerLine());
    // Compares the two pointers, not the pixel values.
    QCOMPARE(view.constBits(), grey.constBits());
}

// Four-byte pixels cannot be read as one alpha byte each. Passing them is a caller's mistake,
// hence std::logic_error instead of the RasterError used for failed rendering.
void tst_BrushRaster::alphaViewRefusesColour()
{
    QCOMPARE(logicErrorOf([] { BrushRaster::alphaView(solidImage(2, 2, 0, 0, 0, 0)); }),
             QStringLiteral("a layer mask must be 8-bit gray"));
}

void tst_BrushRaster::visibleRectFollowsTransformAndClip()
{
    // The pixels stay uninitialised, which does no harm because the test asks for geometry and
    // reads none of them.
    QImage device(100, 50, QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&device);
    painter.translate(10, 0);
    // Translate comes first, so device x = 10 + 2 * logical x. The left edge is then (0 - 10) / 2
    // = -5 and the right edge (100 - 10) / 2 = 45.
    painter.scale(2, 2);
    // Device x 0..100 is logical x -5..45, device y 0..50 is logical 0..25.
    QCOMPARE(BrushRaster::visibleRect(painter), QRectF(-5, 0, 50, 25));
    // The clip is given in logical units. It reaches down to y 105, but the device ends at 25, so
    // the visible height is 25 - 5 = 20.
    painter.setClipRect(QRectF(0, 5, 10, 100));
    QCOMPARE(BrushRaster::visibleRect(painter), QRectF(0, 5, 10, 20));
}

// The expected points assume a raster of 100 x 50 pixels, the size that pixelToDocument passes for
// every row.
void tst_BrushRaster::pixelToDocument_data()
{
    QTest::addColumn<LayerTransform>("placement");
    QTest::addColumn<QPointF>("pixel");
    QTest::addColumn<QPointF>("document");

    // A 100 x 50 raster on a 200 x 100 box at (10, 20): scale 2, centre (110, 70).
    LayerTransform box{10, 20, 200, 100, 0, false, false, LayerSampling::highQuality};
    QTest::newRow("centre to centre") << box << QPointF(50, 25) << QPointF(110, 70);
    QTest::newRow("corner scaled") << box << QPointF(0, 0) << QPointF(10, 20);
    LayerTransform flipped = box;
    flipped.flipX = true;
    // Flipping mirrors about the centre and leaves the box where it is: x 10 lies 100 left of 110
    // and lands 100 right of it, at 210.
    QTest::newRow("flip x mirrors") << flipped << QPointF(0, 0) << QPointF(210, 20);
    flipped.flipY = true;
    // The y flip works the same way: 20 is 50 above the centre at 70 and moves to 120.
    QTest::newRow("both flips") << flipped << QPointF(0, 0) << QPointF(210, 120);
    // 90 degrees clockwise (y down): the offset (-100, -50) from the centre becomes (50, -100).
    LayerTransform turned = box;
    turned.angle = 90;
    // Added to the centre (110, 70), the turned offset gives (160, -30); a turned layer may well
    // reach negative document coordinates.
    QTest::newRow("quarter turn") << turned << QPointF(0, 0) << QPointF(160, -30);
    turned.angle = 450; // taken modulo 360
    QTest::newRow("angle modulo 360") << turned << QPointF(0, 0) << QPointF(160, -30);
}

void tst_BrushRaster::pixelToDocument()
{
    QFETCH(LayerTransform, placement);
    QFETCH(QPointF, pixel);
    QFETCH(QPointF, document);
    const QPointF mapped = BrushRaster::pixelToDocument(placement, 100, 50).map(pixel);
    // An absolute tolerance is used because a rotation brings in sine and cosine, whose rounding
    // can leave tiny errors in otherwise whole results.
    QVERIFY2(qAbs(mapped.x() - document.x()) < 1e-9 && qAbs(mapped.y() - document.y()) < 1e-9,
             qPrintable(QStringLiteral("(%1, %2)").arg(mapped.x()).arg(mapped.y())));
}

// The rows share one formula: a is coverage times opacity times clip, and the result is before *
// (1 - a) + colour * a + 0.5, truncated. Erasing drops the colour term. The length of the before
// bytes picks the target: four for RGBA, one for grey.
void tst_BrushRaster::fillComposites_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("coverage");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<int>("clip"); // -1: no clip
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // Modes travel through the table as int and are cast back to the Qt enum in fillComposites.
    const int over = QPainter::CompositionMode_SourceOver;
    const int erase = QPainter::CompositionMode_DestinationOut;
    const QColor orange = QColor::fromRgb(255, 128, 0, 10); // its alpha is ignored
    const QByteArray half = rgba(40, 80, 120, 200);
    QTest::newRow("full coverage writes the opaque colour")
        << orange << 255 << 1.0 << -1 << over << half << rgba(255, 128, 0, 255);
    // With a = 0 the formula gives 40 + 0.5, truncated to 40, so untouched pixels keep their exact
    // bytes.
    QTest::newRow("no coverage leaves the pixel") << orange << 0 << 1.0 << -1 << over << half << half;
    QTest::newRow("zero opacity leaves the pixel") << orange << 255 << 0.0 << -1 << over << half << half;
    // a = 255/255 * 0.5 = 0.5: 40*0.5 + 255*0.5 + 0.5 = 148; 80*0.5 + 64 + 0.5 = 104.5;
    // 120*0.5 + 0 + 0.5 = 60.5; alpha 127.5 + 100 + 0.5 = 228.
    QTest::newRow("half opacity") << orange << 255 << 0.5 << -1 << over << half << rgba(148, 104, 60, 228);
    // a = 102/255 * 1 * (51/255) = 0.08: 40*0.92 + 255*0.08 + 0.5 = 57.7; 80*0.92 + 10.24 + 0.5
    // = 84.34; 120*0.92 + 0.5 = 110.9; alpha 20.4 + 184 + 0.5 = 204.9.
    QTest::newRow("coverage times clip") << orange << 102 << 1.0 << 51 << over << half << rgba(57, 84, 110, 204);
    // A clip of 0 masks the pixel out completely, unlike -1, for which the test passes a null
    // image and the fill is not clipped.
    QTest::newRow("a zero clip protects") << orange << 255 << 1.0 << 0 << over << half << half;
    QTest::newRow("erase everything") << orange << 255 << 1.0 << -1 << erase << half << rgba(0, 0, 0, 0);
    // a = 0.25: each byte * 0.75 + 0.5.
    QTest::newRow("erase a quarter") << orange << 255 << 0.25 << -1 << erase << half << rgba(30, 60, 90, 150);
    // Without the limit a would be 3, and before * (1 - a) would turn negative.
    QTest::newRow("opacity above 1 counts as 1")
        << orange << 255 << 3.0 << -1 << over << half << rgba(255, 128, 0, 255);
    // Grey target: 100 * 0.6 + 255 * 0.4 + 0.5 with a = 0.4 (the colour's red is the grey level).
    QTest::newRow("grey source-over") << QColor(Qt::white) << 102 << 1.0 << -1 << over << QByteArray(1, char(100))
                                      << QByteArray(1, char(162));
    QTest::newRow("grey black at full") << QColor(Qt::black) << 255 << 1.0 << -1 << over
                                        << QByteArray(1, char(100)) << QByteArray(1, char(0));
}

void tst_BrushRaster::fillComposites()
{
    QFETCH(QColor, colour);
    QFETCH(int, coverage);
    QFETCH(double, opacity);
    QFETCH(int, clip);
    QFETCH(int, mode);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    // A 3 x 2 target; the 1 x 1 coverage lands on (2, 1), every other pixel must stay.
    const bool grey = before.size() == 1;
    // Grey and colour targets go through the same test body; pixelBytes adapts to the pixel size.
    QImage target = grey ? solidGrey(3, 2, uchar(before[0]))
                         : solidImage(3, 2, uchar(before[0]), uchar(before[1]), uchar(before[2]), uchar(before[3]));
    // Keeps the starting pixels for the comparison below: QImage shares the buffer here and
    // separates the two on the first write to target.
    const QImage original = target;
    const QImage clipImage = clip < 0 ? QImage() : solidGrey(1, 1, uchar(clip));
    BrushRaster::fill(colour, solidGrey(1, 1, uchar(coverage)), QRectF(2, 1, 1, 1), opacity, target,
                      QPainter::CompositionMode(mode), clipImage);
    QCOMPARE(pixelBytes(target, 2, 1), after);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            if (x != 2 || y != 1)
                QCOMPARE(pixelBytes(target, x, y), pixelBytes(original, x, y));
}

// Computed positions can miss a whole number by rounding error. Both values must count as 10;
// simple truncation would send 9.9999999999999 to column 9, so the columns on both sides of the
// two painted ones are checked as well.
void tst_BrushRaster::fillAcceptsAlmostWholeOrigin()
{
    for (const double x : {10.0000000000001, 9.9999999999999}) {
        QImage target = BrushRaster::context(20, 5, false);
        BrushRaster::fill(Qt::white, solidGrey(2, 1, 255), QRectF(x, 3, 2, 1), 1.0, target,
                          QPainter::CompositionMode_SourceOver);
        QCOMPARE(pixelBytes(target, 9, 3), rgba(0, 0, 0, 0));
        QCOMPARE(pixelBytes(target, 10, 3), rgba(255, 255, 255, 255));
        QCOMPARE(pixelBytes(target, 11, 3), rgba(255, 255, 255, 255));
        QCOMPARE(pixelBytes(target, 12, 3), rgba(0, 0, 0, 0));
    }
}

// The valid call is a grey 4 x 2 coverage at a whole position on a colour target, filled
// source-over. Each row breaks one of those conditions, so the message tells which check refused
// it.
void tst_BrushRaster::fillRefusesBrokenContracts_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<bool>("greyCoverage");
    QTest::addColumn<QSize>("clipSize"); // empty: no clip
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("targetFormat");
    QTest::addColumn<QString>("message");

    const int over = QPainter::CompositionMode_SourceOver;
    const int colour = QImage::Format_RGBA8888_Premultiplied;
    const QString geometry = QStringLiteral("coverage must be gray and 1:1 with its rect");
    const QString modes = QStringLiteral("a brush fills source-over, or erases pixels");
    QTest::newRow("fractional x") << QRectF(10.4, 0, 4, 2) << true << QSize() << over << colour << geometry;
    QTest::newRow("fractional y") << QRectF(0, 0.5, 4, 2) << true << QSize() << over << colour << geometry;
    QTest::newRow("size differs") << QRectF(0, 0, 5, 2) << true << QSize() << over << colour << geometry;
    QTest::newRow("colour coverage") << QRectF(0, 0, 4, 2) << false << QSize() << over << colour << geometry;
    QTest::newRow("clip size differs") << QRectF(0, 0, 4, 2) << true << QSize(4, 3) << over << colour
                                       << QStringLiteral("a clip must be gray and sized as the coverage");
    QTest::newRow("multiply") << QRectF(0, 0, 4, 2) << true << QSize() << int(QPainter::CompositionMode_Multiply)
                              << colour << modes;
    // Erasing is accepted on RGBA, as fillComposites shows, but a grey target takes source-over
    // and nothing else.
    QTest::newRow("erase on grey") << QRectF(0, 0, 4, 2) << true << QSize()
                                   << int(QPainter::CompositionMode_DestinationOut)
                                   << int(QImage::Format_Grayscale8) << modes;
    QTest::newRow("straight ARGB target") << QRectF(0, 0, 4, 2) << true << QSize() << over
                                          << int(QImage::Format_ARGB32)
                                          << QStringLiteral("a brush context is premultiplied RGBA or gray");
}

void tst_BrushRaster::fillRefusesBrokenContracts()
{
    QFETCH(QRectF, rect);
    QFETCH(bool, greyCoverage);
    QFETCH(QSize, clipSize);
    QFETCH(int, mode);
    QFETCH(int, targetFormat);
    QFETCH(QString, message);

    const QImage coverage = greyCoverage ? solidGrey(4, 2, 255) : solidImage(4, 2, 0, 0, 0, 255);
    const QImage clip = clipSize.isEmpty() ? QImage() : solidGrey(clipSize.width(), clipSize.height(), 255);
    QImage target(20, 20, QImage::Format(targetFormat));
    target.fill(0);
    // A deep copy taken before the call. Together with the last comparison it shows that a refused
    // fill leaves the target as it was, so the checks must come before the first write.
    const QImage before = target.copy();
    QCOMPARE(logicErrorOf([&] {
                 BrushRaster::fill(Qt::red, coverage, rect, 1.0, target, QPainter::CompositionMode(mode), clip);
             }),
             message);
    QCOMPARE(firstDifference(target, before), QString());
}

// The 3 x 3 coverage at (-1, 2) spans columns -1 to 1 and rows 2 to 4. On a 4 x 4 target that
// leaves columns 0 and 1 of rows 2 and 3, and the rest must stay 0.
void tst_BrushRaster::fillNeverWritesOutsideTarget()
{
    QImage target = BrushRaster::context(4, 4, true);
    BrushRaster::fill(Qt::white, solidGrey(3, 3, 255), QRectF(-1, 2, 3, 3), 1.0, target,
                      QPainter::CompositionMode_SourceOver);
    QImage expected = solidGrey(4, 4, 0);
    for (int y = 2; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            expected.scanLine(y)[x] = 255;
    QCOMPARE(firstDifference(target, expected), QString());
}

// The result is one pixel wider and taller than the source, even without a shift, so that shifts
// up to and including 1 fit without losing the last column or row.
void tst_BrushRaster::shiftedByFraction_data()
{
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<QList<int>>("expected"); // first byte of each pixel of the 3 x 2 result, row by row

    // The source is 2 x 1 with bytes 200 and 100 in every channel.
    QTest::newRow("no shift") << 0.0 << 0.0 << QList<int>{200, 100, 0, 0, 0, 0};
    QTest::newRow("one whole pixel right") << 1.0 << 0.0 << QList<int>{0, 200, 100, 0, 0, 0};
    // dx = 0.5: each output is the mean of itself and its left neighbour, rounded half up.
    QTest::newRow("half right") << 0.5 << 0.0 << QList<int>{100, 150, 50, 0, 0, 0};
    // dx = dy = 0.5: quarter weights; (200 + 100) / 4 = 75.
    QTest::newRow("half right and down") << 0.5 << 0.5 << QList<int>{50, 75, 25, 50, 75, 25};
    QTest::newRow("one whole pixel down") << 0.0 << 1.0 << QList<int>{0, 0, 0, 200, 100, 0};
}

void tst_BrushRaster::shiftedByFraction()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(QList<int>, expected);
    QImage source = solidImage(2, 1, 200, 200, 200, 200);
    // Overwrites the second pixel, which starts 4 bytes into the row, with 100 in its four
    // channels.
    std::memset(source.scanLine(0) + 4, 100, 4);
    const QImage shifted = BrushRaster::shiftedByFraction(source, dx, dy);
    QCOMPARE(shifted.size(), QSize(3, 2));
    QCOMPARE(shifted.format(), QImage::Format_RGBA8888_Premultiplied);
    QList<int> actual;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const QByteArray bytes = pixelBytes(shifted, x, y);
            QVERIFY(bytes == QByteArray(4, bytes[0])); // every channel alike
            actual << uchar(bytes[0]);
        }
    QCOMPARE(actual, expected);
}

// The rows fix the splitting rule: fewer than 250,000 items run as one call, larger jobs are cut
// into two bands per thread, with the band length rounded up.
void tst_BrushRaster::inBandsSplitsLargeJobs_data()
{
    QTest::addColumn<qlonglong>("count");
    QTest::addColumn<int>("threads");
    QTest::addColumn<QList<qlonglong>>("lengths");

    QTest::newRow("nothing") << 0LL << 4 << QList<qlonglong>{};
    QTest::newRow("below the threshold") << 249'999LL << 4 << QList<qlonglong>{249'999};
    // 4 threads give 8 bands of 250,000 / 8 = 31,250 items; the list constructor takes the count
    // first, then the value.
    QTest::newRow("at the threshold, 4 threads") << 250'000LL << 4 << QList<qlonglong>(8, 31'250);
    // 250,001 / 6 rounds up to 41,667; the last band takes the 41,666 left.
    QTest::newRow("uneven, 3 threads") << 250'001LL << 3
                                       << QList<qlonglong>{41'667, 41'667, 41'667, 41'667, 41'667, 41'666};
    // 250,000 / 16 = 15,625 on 8 threads.
    QTest::newRow("8 threads") << 250'000LL << 8 << QList<qlonglong>(16, 15'625);
    // Ceiling bands can leave the last ones empty: 200,000 bands of ceil(1.25) = 2 items; only
    // the first 125,000 hold any.
    QTest::newRow("empty tail bands are skipped") << 250'000LL << 100'000 << QList<qlonglong>(125'000, 2);
}

void tst_BrushRaster::inBandsSplitsLargeJobs()
{
    QFETCH(qlonglong, count);
    QFETCH(int, threads);
    QFETCH(QList<qlonglong>, lengths);

    std::mutex mutex;
    std::vector<std::pair<long long, long long>> calls;
    BrushRaster::inBands(count, threads, [&](long long first, long long length) {
        // Bands may run at the same time on several threads, so appending to the shared vector has
        // to be locked.
        const std::lock_guard lock(mutex);
        calls.emplace_back(first, length);
    });
    // Bands can finish in any order; sorting by start index makes them comparable with the table.
    // Reading without the lock relies on inBands returning after its bands are done.
    std::sort(calls.begin(), calls.end());
    // Must come before the loop, since a mismatch ends the test here and keeps the index into
    // lengths within range.
    QCOMPARE(qsizetype(calls.size()), lengths.size());
    long long next = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls[i].first, next); // contiguous, starting at 0
        QCOMPARE(calls[i].second, lengths[qsizetype(i)]);
        next += calls[i].second;
    }
    QCOMPARE(next, count);
}

void tst_BrushRaster::inBandsPassesExceptionsThrough()
{
    try {
        // A million items lie above the threshold, so the job is split, and the band starting at 0
        // alone throws. The error must reach the caller with its type and kind intact.
        BrushRaster::inBands(1'000'000, [](long long first, long long) {
            if (first == 0)
                throw RasterError(RasterError::renderFailed);
        });
        QFAIL("the band's error was lost");
    } catch (const RasterError &e) {
        QCOMPARE(e.kind, RasterError::renderFailed);
    }
}

void tst_BrushRaster::poolCourtesyGivesSlotBackOnPoolThreads()
{
    // With a one-thread pool, a job that waits for a second job only lets it run when it gives its
    // own slot back; without the courtesy the second job would never start.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int previousMax = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    // Restores the limit on early exits too, such as a failed QVERIFY; otherwise later pool users
    // would be left with one thread.
    const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(previousMax); });
    // The test body runs on the main thread, which holds no pool slot that it could give back.
    QVERIFY(!PoolCourtesy::onGlobalPool());

    const bool nestedRan = QtConcurrent::run([] {
                               QSemaphore done;
                               // Stays alive until the lambda returns, so the slot remains free
                               // for the whole wait below.
                               const PoolCourtesy courtesy;
                               QThreadPool::globalInstance()->start([&done] { done.release(); });
                               // Returns false after ten seconds, so a stuck pool ends as a failed
                               // check instead of a hang.
                               return done.tryAcquire(1, 10'000); // only a failure ever waits this long
                           }).result();
    QVERIFY(nestedRan);
}

// Starts a QCoreApplication without a GUI, which is enough for painting on QImage; tests that need
// QPixmap would need another main macro.
QTEST_GUILESS_MAIN(tst_BrushRaster)
#include "tst_BrushRaster.moc"
