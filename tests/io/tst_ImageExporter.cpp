/*
 * Checks the exporter by reading its output back: PNG and JPEG through Qt's decoders and single
 * header bytes, PDF through a strict parser written for the expected layout. The tests follow a
 * raster through scaling, flattening and encoding to the write to disk, where a failure must keep
 * the old file and log one warning. Small helpers build rasters and empty projects, capture log
 * lines and work out JPEG quality from the quantisation table. Some tests change the process or
 * the system, such as the file-size limit or a mounted file system, and must undo that before they
 * end.
 */
#include "raster/CancellationError.h"
#include "io/ExportError.h"
#include "io/ImageExporter.h"
#include "document/ProjectError.h"
#include "document/ProjectSnapshot.h"
#include "support/TestSupport.h"

#include <QColorSpace>
#include <QImageReader>
#include <QSaveFile>
#include <QtTest>

#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>

namespace {

// Wraps an image as a raster; at the default of 72 pixels per inch, one pixel is one PDF point.
ExportRaster rasterOf(const QImage &image, double resolution = 72.0)
{
    ExportRaster raster;
    raster.image = image;
    raster.resolution = resolution;
    return raster;
}

// Records the lines logged while it lives.
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString category;
        QString message;
    };

    // Starts with an empty list and remembers the handler it replaces. The list is shared by all
    // captures, so only one may be alive at a time.
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    // Keeps only lines of the given type from the exporter's own category, so messages from Qt
    // cannot disturb the counts.
    QList<Line> lines(QtMsgType type) const
    {
        QList<Line> result;
        for (const Line &line : s_lines) {
            if (line.type == type && line.category == QLatin1String("vellanor.io"))
                result.append(line);
        }
        return result;
    }

private:
    // Qt takes a plain function pointer as handler, hence a static function and a static list.
    // Messages are not passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        s_lines.append({type, QString::fromUtf8(context.category), message});
    }

    static inline QList<Line> s_lines;
    QtMessageHandler m_previous = nullptr;
};

// The first value of the first quantisation table (the luminance DC step) of a JPEG file.
int firstLuminanceStep(const QByteArray &jpeg)
{
    // Finds the first quantisation table segment: two marker bytes, two length bytes, one byte for
    // precision and table number, then the values. That puts the table byte at offset 4 and the
    // first value at 5.
    const qsizetype marker = jpeg.indexOf(QByteArray("\xFF\xDB", 2));
    if (marker < 0 || marker + 5 >= jpeg.size())
        return -1;
    const uchar precisionAndTable = uchar(jpeg[marker + 4]);
    if (precisionAndTable != 0) // 8-bit precision, table 0
        return -1;
    return uchar(jpeg[marker + 5]);
}

// libjpeg's quality scaling of its standard luminance table entry 16 (baseline, clamped).
int expectedLuminanceStep(int quality)
{
    // Quality 0 counts as 1, which also keeps the division below from dividing by zero.
    quality = std::clamp(quality, 1, 100);
    // Quality 85 gives scale 30 and step (16 * 30 + 50) / 100 = 5; quality 12 gives scale 416 and
    // step 67.
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    return std::clamp((16 * scale + 50) / 100, 1, 255);
}

// One object of the file as parsePdf() cuts it out, with the dictionary and stream bytes exactly
// as written.
struct PdfObject
{
    QByteArray dictionary; // from "<<" to ">>" inclusive
    QByteArray data;       // a stream's bytes as stored, empty for plain objects
    bool isStream = false;
};

// A strict reader of the writer's file layout. Every structural check fails the test.
struct PdfFile
{
    QList<PdfObject> objects; // objects 1..6 at index 0..5
    // Becomes true only once all checks have passed; callers test it before they index objects,
    // since a failed parse returns an empty list.
    bool valid = false;
};

// Qt's own check macros return without a value, which a function with a result cannot do. This one
// records the failure and returns an empty result; the loop makes it a single statement.
#define PDF_REQUIRE(condition)                                                                     \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            QTest::qFail("PDF structure: " #condition, __FILE__, __LINE__);                        \
            return {};                                                                             \
        }                                                                                          \
    } while (false)

// Works from the end of the file back to the cross-reference table, then cuts out the six objects
// by the table's offsets. Objects must follow each other without a gap, so stray bytes anywhere
// fail the parse.
PdfFile parsePdf(const QByteArray &file)
{
    PDF_REQUIRE(file.startsWith("%PDF-1.4\n1 0 obj\n"));
    PDF_REQUIRE(file.endsWith("\n%%EOF\n"));

    // Searches from the end, since compressed stream data could contain the same bytes by chance.
    const qsizetype startxref = file.lastIndexOf("\nstartxref\n");
    PDF_REQUIRE(startxref > 0);
    // Cuts out the number between the 11 bytes of the startxref line with its line breaks and the
    // 7 bytes of the end marker.
    const QByteArray xrefNumber = file.mid(startxref + 11, file.size() - 7 - (startxref + 11));
    bool ok = false;
    const qsizetype xrefOffset = xrefNumber.toLongLong(&ok);
    // Turning the number back into text rejects leading zeros, signs and spaces that the
    // conversion alone would accept.
    PDF_REQUIRE(ok && QByteArray::number(xrefOffset) == xrefNumber);

    // Seven entries: the free entry 0 that the format demands and the six objects.
    const QByteArray xrefHead = "xref\n0 7\n0000000000 65535 f \n";
    PDF_REQUIRE(file.mid(xrefOffset, xrefHead.size()) == xrefHead);
    qsizetype entry = xrefOffset + xrefHead.size();
    QList<qsizetype> offsets;
    // An entry is exactly 20 bytes: ten digits, a space, five digits, a space, the letter n, a
    // space and a line break.
    const QRegularExpression entryPattern(QStringLiteral("^(\\d{10}) 00000 n \n$"));
    for (int n = 1; n <= 6; ++n, entry += 20) {
        const QRegularExpressionMatch match = entryPattern.match(QString::fromLatin1(file.mid(entry, 20)));
        PDF_REQUIRE(match.hasMatch());
        offsets.append(match.captured(1).toLongLong());
    }
    PDF_REQUIRE(file.mid(entry) == "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + xrefNumber + "\n%%EOF\n");
    // The first object starts right after the header line, which is 9 bytes long.
    PDF_REQUIRE(offsets.first() == 9);

    PdfFile pdf;
    for (int n = 1; n <= 6; ++n) {
        const QByteArray head = QByteArray::number(n) + " 0 obj\n";
        qsizetype at = offsets[n - 1];
        PDF_REQUIRE(file.mid(at, head.size()) == head);
        at += head.size();
        PDF_REQUIRE(file.mid(at, 3) == "<< ");
        // The end of an object is the start of the next one, or the table for the last.
        const qsizetype nextStart = n < 6 ? offsets[n] : xrefOffset;
        PdfObject object;
        const qsizetype streamAt = file.indexOf(" >>\nstream\n", at);
        // The search may run on into a later object; a hit beyond this object's end means that
        // this one has no stream.
        if (streamAt >= 0 && streamAt < nextStart) {
            object.isStream = true;
            object.dictionary = file.mid(at, streamAt + 3 - at);
            const QRegularExpressionMatch length = QRegularExpression(QStringLiteral(" /Length (\\d+) >>$"))
                                                       .match(QString::fromLatin1(object.dictionary));
            PDF_REQUIRE(length.hasMatch());
            // Skips the 11 bytes from the dictionary's closing brackets to the line break after
            // the word stream.
            const qsizetype dataAt = streamAt + 11;
            // The length entry decides where the data ends, because compressed bytes may
            // themselves contain the end marker. The 18 bytes that follow must then be exactly the
            // closing lines.
            object.data = file.mid(dataAt, length.captured(1).toLongLong());
            PDF_REQUIRE(dataAt + object.data.size() + 18 == nextStart);
            PDF_REQUIRE(file.mid(dataAt + object.data.size(), 18) == "\nendstream\nendobj\n");
        } else {
            const qsizetype end = file.indexOf("\nendobj\n", at);
            // The closing line is 8 bytes long, and the next object has to begin straight after
            // it.
            PDF_REQUIRE(end + 8 == nextStart);
            object.dictionary = file.mid(at, end - at);
        }
        pdf.objects.append(object);
    }
    pdf.valid = true;
    return pdf;
}

// A FlateDecode stream inflated (qUncompress wants Qt's four-byte length prefix first).
QByteArray inflated(const QByteArray &zlibStream, qsizetype expectedSize)
{
    QByteArray prefixed(4, '\0');
    // The prefix is the expected size with the highest byte first: 18 becomes 00 00 00 12 in
    // hexadecimal.
    qToBigEndian(quint32(expectedSize), prefixed.data());
    return qUncompress(prefixed + zlibStream);
}

// A project with a size but no layers; it renders fully transparent and costs no image data, even
// for huge sizes.
ProjectSnapshot emptyProject(qint64 width, qint64 height)
{
    ProjectSnapshot snapshot;
    snapshot.manifest.width = width;
    snapshot.manifest.height = height;
    return snapshot;
}

} // namespace

class tst_ImageExporter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pngRoundTrip();
    void storedDensity();
    void jpegQuality_data();
    void jpegQuality();
    void jpegOverMatte();
    void jpegPreviewSize_data();
    void jpegPreviewSize();
    void jpegPreviewAtScale_data();
    void jpegPreviewAtScale();
    void jpegCancellation_data();
    void jpegCancellation();
    void jpegCancelledOnceComposed();
    void resizedKeepsOwnSize();
    void resizedRefusesSizes_data();
    void resizedRefusesSizes();
    void resizedScales();
    void flattenedOverColour();

    void pdfLayout_data();
    void pdfLayout();
    void pdfContentStream_data();
    void pdfContentStream();
    void pdfSamples();
    void emptyRasterErrors_data();
    void emptyRasterErrors();

    void writeReplacesFile();
    void writeIntoMissingFolder();
    void failedWriteKeepsOldFile();
    void fullDiskNamesItsReason_data();
    void fullDiskNamesItsReason();

    void previewSizeGate_data();
    void previewSizeGate();
    void previewSize_data();
    void previewSize();
    void previewRefusedByRender_data();
    void previewRefusedByRender();
};

void tst_ImageExporter::pngRoundTrip()
{
    // Opaque, half-covered and empty pixels; premultiplied values that unpremultiply exactly.
    QImage image(3, 2, QImage::Format_RGBA8888_Premultiplied);
    // Premultiplied means that no colour exceeds its alpha. Green 128 at alpha 128 is full green,
    // half covered, and comes back as 128 * 255 / 128 = 255.
    const uchar pixels[2][3][4] = {
        {{255, 0, 0, 255}, {0, 128, 0, 128}, {0, 0, 0, 0}},
        {{10, 20, 30, 255}, {51, 51, 51, 51}, {255, 255, 255, 255}},
    };
    for (int y = 0; y < 2; ++y)
        std::memcpy(image.scanLine(y), pixels[y], sizeof pixels[y]);

    const QByteArray png = ImageExporter::pngData(rasterOf(image));
    QVERIFY(png.startsWith("\x89PNG"));
    // The decoder chooses its own pixel format, so both images are brought to the same straight
    // format before they are compared.
    QImage decoded = QImage::fromData(png, "png").convertToFormat(QImage::Format_RGBA8888);
    const QImage expected = image.convertToFormat(QImage::Format_RGBA8888);
    QCOMPARE(TestSupport::firstDifference(decoded, expected), QString());
    QCOMPARE(decoded.pixelColor(1, 0), QColor(0, 255, 0, 128));
    QCOMPARE(decoded.pixelColor(2, 0).alpha(), 0);
}

void tst_ImageExporter::storedDensity()
{
    const ExportRaster raster = rasterOf(TestSupport::solidImage(4, 4, 200, 100, 50, 255), 300.0);

    const QByteArray png = ImageExporter::pngData(raster);
    const QImage pngImage = QImage::fromData(png, "png");
    // PNG stores density per metre: 300 / 0.0254 = 11811.02, rounded to 11811.
    QCOMPARE(pngImage.dotsPerMeterX(), 11811);
    QCOMPARE(pngImage.dotsPerMeterY(), 11811);
    QCOMPARE(pngImage.colorSpace(), QColorSpace(QColorSpace::SRgb));

    const EncodedJPEG jpeg = ImageExporter::jpeg(raster, JPEGOptions{0.9, PaletteColor{1, 1, 1}}, {});
    const QImage jpegImage = QImage::fromData(jpeg.bytes, "jpeg");
    QCOMPARE(jpegImage.dotsPerMeterX(), 11811);
    QCOMPARE(jpegImage.dotsPerMeterY(), 11811);
    QCOMPARE(jpegImage.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // JFIF header: units 1 (dots per inch), 300 x 300.
    QVERIFY(jpeg.bytes.mid(6, 5) == QByteArray("JFIF\0", 5));
    // The JFIF name starts at byte 6, after the start marker, the segment marker and its length.
    // Its five bytes and the two version bytes put the unit at 13 and the two densities at 14 and
    // 16.
    QCOMPARE(uchar(jpeg.bytes[13]), uchar(1));
    QCOMPARE(qFromBigEndian<quint16>(jpeg.bytes.constData() + 14), quint16(300));
    QCOMPARE(qFromBigEndian<quint16>(jpeg.bytes.constData() + 16), quint16(300));
}

void tst_ImageExporter::jpegQuality_data()
{
    QTest::addColumn<double>("quality");
    QTest::addColumn<int>("written");
    QTest::newRow("above 1 clamps") << 1.5 << 100;
    QTest::newRow("1 is 100") << 1.0 << 100;
    // The encoder treats 0 as 1, as expectedLuminanceStep() does, so the file shows the coarsest
    // step.
    QTest::newRow("below 0 clamps") << -0.2 << 0;
    // 0.125 is exact in binary, so 12.5 is a true half and shows which way it is rounded.
    QTest::newRow("12.5 rounds up") << 0.125 << 13;
    QTest::newRow("12 stays") << 0.12 << 12;
    QTest::newRow("0.85") << 0.85 << 85;
    QTest::newRow("NaN falls back to 0.85") << qQNaN() << 85;
}

// A JPEG does not record its quality, so it is inferred from the table: quality 13 gives step 61
// and quality 12 gives 67, far enough apart to tell the rounding.
void tst_ImageExporter::jpegQuality()
{
    QFETCH(double, quality);
    QFETCH(int, written);
    const ExportRaster raster = rasterOf(TestSupport::solidImage(16, 16, 90, 90, 90, 255));
    const EncodedJPEG jpeg = ImageExporter::jpeg(raster, JPEGOptions{quality, PaletteColor{1, 1, 1}}, {});
    QCOMPARE(firstLuminanceStep(jpeg.bytes), expectedLuminanceStep(written));
}

void tst_ImageExporter::jpegOverMatte()
{
    // A fully transparent raster, so the result is the matte alone: 0.2, 0.4 and 0.6 of 255 are
    // 51, 102 and 153. The tolerance of 2 allows for JPEG's losses.
    const ExportRaster raster = rasterOf(TestSupport::solidImage(16, 8, 0, 0, 0, 0));
    const EncodedJPEG jpeg = ImageExporter::jpeg(raster, JPEGOptions{0.95, PaletteColor{0.2, 0.4, 0.6}}, {});
    QCOMPARE(jpeg.image.size(), QSize(16, 8));
    QCOMPARE(QImage::fromData(jpeg.bytes, "jpeg").size(), QSize(16, 8));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QColor colour = jpeg.image.pixelColor(x, y);
            QVERIFY2(qAbs(colour.red() - 51) <= 2 && qAbs(colour.green() - 102) <= 2 && qAbs(colour.blue() - 153) <= 2,
                     qPrintable(colour.name()));
        }
    }
}

void tst_ImageExporter::jpegPreviewSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("preview");
    QTest::newRow("within 8192") << QSize(8192, 4) << QSize(8192, 4);
    QTest::newRow("wide, short side rounded down") << QSize(9000, 8) << QSize(8192, 7);
    QTest::newRow("tall") << QSize(12, 9000) << QSize(10, 8192);
    // 1 * 8192 / 20000 would round down to 0, which is no valid image size.
    QTest::newRow("short side raised to 1") << QSize(20000, 1) << QSize(8192, 1);
}

void tst_ImageExporter::jpegPreviewSize()
{
    QFETCH(QSize, size);
    QFETCH(QSize, preview);
    const ExportRaster raster = rasterOf(TestSupport::solidImage(size.width(), size.height(), 40, 80, 120, 255));
    const EncodedJPEG jpeg = ImageExporter::jpeg(raster, JPEGOptions{0.5, PaletteColor{1, 1, 1}}, {});
    QCOMPARE(jpeg.image.size(), preview);
    QBuffer buffer;
    buffer.setData(jpeg.bytes);
    // Reads the size from the encoded bytes: the limit applies to the preview only, while the file
    // keeps all its pixels.
    QCOMPARE(QImageReader(&buffer, "jpeg").size(), size);
}

void tst_ImageExporter::jpegPreviewAtScale_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("preview");
    QTest::newRow("whole") << QSize(800, 600) << 1.0 << QSize(800, 600);
    QTest::newRow("a quarter, two eighths") << QSize(800, 600) << 0.25 << QSize(200, 150);
    // 0.3 * 8 = 2.4, so three eighths are decoded: 800 * 3 / 8 = 300 and 600 * 3 / 8 = 225.
    QTest::newRow("0.3 needs three eighths") << QSize(800, 600) << 0.3 << QSize(300, 225);
    QTest::newRow("NaN decodes every pixel") << QSize(800, 600) << qQNaN() << QSize(800, 600);
    QTest::newRow("half of a wide one") << QSize(9000, 8) << 0.5 << QSize(4500, 4);
    // 0.9 needs all eight eighths, which gives a width of 20000; only then is the picture reduced
    // to 8192.
    QTest::newRow("fitted to 8192 after") << QSize(20000, 1) << 0.9 << QSize(8192, 1);
}

void tst_ImageExporter::jpegPreviewAtScale()
{
    // A preview shown smaller is decoded smaller, by libjpeg's eighths: at least the scale asked
    // for on each side, never over 8192; the export's own picture is that decode of its bytes.
    QFETCH(QSize, size);
    QFETCH(double, scale);
    QFETCH(QSize, preview);
    const ExportRaster raster = rasterOf(TestSupport::solidImage(size.width(), size.height(), 40, 80, 120, 255));
    const EncodedJPEG jpeg = ImageExporter::jpeg(raster, JPEGOptions{0.9, PaletteColor{1, 1, 1}}, {}, scale);
    QCOMPARE(jpeg.image.size(), preview);
    const QImage again = ImageExporter::jpegPreview(jpeg.bytes, scale);
    QCOMPARE(again, jpeg.image);
    const QColor middle = again.pixelColor(preview.width() / 2, preview.height() / 2);
    QVERIFY2(qAbs(middle.red() - 40) <= 2 && qAbs(middle.green() - 80) <= 2 && qAbs(middle.blue() - 120) <= 2,
             qPrintable(middle.name()));
    // Half a file must raise an error and not return a partly decoded picture.
    QVERIFY_THROWS_EXCEPTION(ExportError, ImageExporter::jpegPreview(jpeg.bytes.left(jpeg.bytes.size() / 2), scale));
}

// The first column is the check that answers yes, with 0 for none; the second is how often the
// export asks before it ends, three times when nothing stops it.
void tst_ImageExporter::jpegCancellation_data()
{
    QTest::addColumn<int>("trueAtCall");
    QTest::addColumn<int>("expectedCalls");
    QTest::newRow("before any work") << 1 << 1;
    QTest::newRow("after composing") << 2 << 2;
    QTest::newRow("after encoding") << 3 << 3;
    QTest::newRow("never") << 0 << 3;
}

void tst_ImageExporter::jpegCancellation()
{
    QFETCH(int, trueAtCall);
    QFETCH(int, expectedCalls);
    int calls = 0;
    // Answers yes at exactly one call. With 0 it never does, since the count is already 1 at the
    // first comparison.
    const auto cancelled = [&] { return ++calls == trueAtCall; };
    // An empty raster fails at its first allocation, so a first check that comes later would
    // surface as an ExportError instead.
    const ExportRaster raster = trueAtCall == 1 ? rasterOf(QImage()) : rasterOf(TestSupport::solidImage(8, 8, 1, 2, 3, 255));
    bool threw = false;
    try {
        ImageExporter::jpeg(raster, JPEGOptions{0.8, PaletteColor{1, 1, 1}}, cancelled);
    } catch (const CancellationError &) {
        threw = true;
    }
    QCOMPARE(threw, trueAtCall != 0);
    // The count shows that the export stops asking as soon as it is told to stop.
    QCOMPARE(calls, expectedCalls);
}

void tst_ImageExporter::jpegCancelledOnceComposed()
{
    // Rows are composed and encoded a chunk at a time, but the cancel check between the stages
    // comes once, after the last chunk: a cancel there ends the encode and the preview's decode
    // beside it, and a later encode of the same raster is whole.
    const ExportRaster raster = rasterOf(TestSupport::noiseImage(300, 5 * 64 + 3, 9));
    int calls = 0;
    QVERIFY_THROWS_EXCEPTION(CancellationError, ImageExporter::jpeg(raster, JPEGOptions{0.8, PaletteColor{1, 1, 1}}, [&] {
        return ++calls == 2;
    }));
    QCOMPARE(calls, 2);
    // The counter starts again, so the second encode is counted from its own first check.
    calls = 0;
    const EncodedJPEG whole = ImageExporter::jpeg(raster, JPEGOptions{0.8, PaletteColor{1, 1, 1}}, [&] {
        ++calls;
        return false;
    });
    QCOMPARE(calls, 3);
    QCOMPARE(whole.image.size(), raster.image.size());
    // Row 300 lies near the bottom of the 323 rows, so a picture with its last rows missing or
    // shifted would differ here.
    QCOMPARE(whole.image.pixel(7, 300), QImage::fromData(whole.bytes, "jpeg").pixel(7, 300));
}

void tst_ImageExporter::resizedKeepsOwnSize()
{
    // Wider than the side limit: its own size is returned untouched, with no check.
    const QImage wide = TestSupport::solidImage(30001, 1, 1, 2, 3, 255);
    const ExportRaster result = ImageExporter::resized(rasterOf(wide, 150.0), 30001, 1);
    // Equal cache keys mean that both images share the same data, so nothing was scaled or copied.
    QCOMPARE(result.image.cacheKey(), wide.cacheKey());
    QCOMPARE(result.resolution, 150.0);
}

void tst_ImageExporter::resizedRefusesSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("zero width") << QSize(0, 100);
    QTest::newRow("negative height") << QSize(10, -1);
    // Fails by its side alone, as its area is small.
    QTest::newRow("side over 30,000") << QSize(30001, 10);
    // Both sides are within 30,000, but 30000 * 6667 = 200,010,000 pixels is just over the limit.
    QTest::newRow("over 200 megapixels") << QSize(30000, 6667);
}

// The limits apply to the size asked for; the source is only 4 by 4.
void tst_ImageExporter::resizedRefusesSizes()
{
    QFETCH(QSize, size);
    try {
        ImageExporter::resized(rasterOf(TestSupport::solidImage(4, 4, 0, 0, 0, 255)), size.width(), size.height());
        QFAIL("no error");
    } catch (const ExportError &error) {
        QCOMPARE(error.kind, ExportError::tooLarge);
    }
}

// Width and height are scaled independently, 8 by 4 to 3 by 5. The resolution is carried over, and
// a single colour must come through the resampling unchanged.
void tst_ImageExporter::resizedScales()
{
    const ExportRaster result = ImageExporter::resized(rasterOf(TestSupport::solidImage(8, 4, 40, 80, 120, 255), 300.0), 3, 5);
    QCOMPARE(result.image.size(), QSize(3, 5));
    QCOMPARE(result.resolution, 300.0);
    QCOMPARE(result.image.pixelColor(1, 2), QColor(40, 80, 120));
}

void tst_ImageExporter::flattenedOverColour()
{
    // Source-over: out = src + dst * (1 - alpha), on premultiplied values.
    QImage image(3, 1, QImage::Format_RGBA8888_Premultiplied);
    // The middle pixel is half-covered red: over blue it keeps red 128 and gets blue 255 * (1 -
    // 128 / 255) = 127.
    const uchar pixels[3][4] = {{0, 0, 0, 0}, {128, 0, 0, 128}, {10, 20, 30, 255}};
    std::memcpy(image.scanLine(0), pixels, sizeof pixels);
    const QImage flat = ImageExporter::flattened(rasterOf(image), QColor(0, 0, 255));
    QCOMPARE(flat.format(), QImage::Format_RGB888);
    QCOMPARE(flat.size(), QSize(3, 1));
    const uchar *row = flat.constScanLine(0);
    // Three bytes per pixel, as the flattened image has no alpha. One step of difference is
    // allowed for rounding.
    const int expected[3][3] = {{0, 0, 255}, {128, 0, 127}, {10, 20, 30}};
    for (int x = 0; x < 3; ++x) {
        for (int c = 0; c < 3; ++c)
            QVERIFY2(qAbs(row[3 * x + c] - expected[x][c]) <= 1, qPrintable(QStringLiteral("pixel %1 channel %2: %3").arg(x).arg(c).arg(row[3 * x + c])));
    }
}

// The page is measured in points, 72 to the inch: 3000 pixels at 300 are 3000 * 72 / 300 = 720. A
// resolution that is zero, negative or infinite counts as 72.
void tst_ImageExporter::pdfLayout_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<QByteArray>("pageSize");
    QTest::newRow("1 x 1 at 72") << QSize(1, 1) << 72.0 << QByteArray("1.0000 1.0000");
    QTest::newRow("3000 x 1500 at 300") << QSize(3000, 1500) << 300.0 << QByteArray("720.0000 360.0000");
    QTest::newRow("no resolution") << QSize(100, 50) << 0.0 << QByteArray("100.0000 50.0000");
    QTest::newRow("negative resolution") << QSize(100, 50) << -10.0 << QByteArray("100.0000 50.0000");
    QTest::newRow("infinite resolution") << QSize(100, 50) << qInf() << QByteArray("100.0000 50.0000");
    QTest::newRow("144 dpi") << QSize(3, 5) << 144.0 << QByteArray("1.5000 2.5000");
}

// Compares the dictionaries as exact text, so the order of their entries and the spacing are part
// of what is checked.
void tst_ImageExporter::pdfLayout()
{
    QFETCH(QSize, size);
    QFETCH(double, resolution);
    QFETCH(QByteArray, pageSize);
    const QImage image = TestSupport::solidImage(size.width(), size.height(), 100, 50, 25, 255);
    const QByteArray file = ImageExporter::pdfData(rasterOf(image, resolution), std::nullopt);
    const PdfFile pdf = parsePdf(file);
    QVERIFY(pdf.valid);

    // Object n of the file is at index n - 1: catalogue, page tree, page, page content, colour
    // samples and alpha samples.
    QCOMPARE(pdf.objects[0].dictionary, QByteArray("<< /Type /Catalog /Pages 2 0 R >>"));
    QCOMPARE(pdf.objects[1].dictionary, QByteArray("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"));
    QCOMPARE(pdf.objects[2].dictionary,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + pageSize
                 + "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>");

    QVERIFY(pdf.objects[3].isStream);
    // The two spaces come from a dictionary with no entries of its own before the length.
    QCOMPARE(pdf.objects[3].dictionary, "<<  /Length " + QByteArray::number(pdf.objects[3].data.size()) + " >>");

    const QByteArray imageEntries = "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(size.width())
        + " /Height " + QByteArray::number(size.height()) + " /BitsPerComponent 8";
    const qsizetype pixels = qsizetype(size.width()) * size.height();

    const PdfObject &colour = pdf.objects[4];
    QCOMPARE(colour.dictionary, imageEntries + " /ColorSpace /DeviceRGB /SMask 6 0 R /Filter /FlateDecode /Length "
                                    + QByteArray::number(colour.data.size()) + " >>");
    // Inflating the large page's samples would only repeat what the small rows show.
    const bool small = pixels <= 10000;
    if (small) {
        // The three bytes are 100, 50 and 25 in hexadecimal, the colour of the image, repeated for
        // each pixel.
        QByteArray rgb;
        for (qsizetype i = 0; i < pixels; ++i)
            rgb += "\x64\x32\x19";
        QCOMPARE(inflated(colour.data, pixels * 3), rgb);
    }

    const PdfObject &alpha = pdf.objects[5];
    QCOMPARE(alpha.dictionary, imageEntries + " /ColorSpace /DeviceGray /Filter /FlateDecode /Length "
                                   + QByteArray::number(alpha.data.size()) + " >>");
    if (small)
        QCOMPARE(inflated(alpha.data, pixels), QByteArray(pixels, '\xff'));
}

// PDF draws an image into a unit square, so the cm line stretches it to the page. With a matte, a
// rectangle of that colour is filled first and shows through wherever the image is transparent.
void tst_ImageExporter::pdfContentStream_data()
{
    QTest::addColumn<std::optional<QColor>>("matte");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("no matte") << std::optional<QColor>() << QByteArray("q\n100.0000 0 0 50.0000 0 0 cm /Im0 Do\nQ");
    QTest::newRow("white") << std::optional<QColor>(Qt::white)
                           << QByteArray("q\n1.0000 1.0000 1.0000 rg 0 0 100.0000 50.0000 re f\n"
                                         "100.0000 0 0 50.0000 0 0 cm /Im0 Do\nQ");
    QTest::newRow("red") << std::optional<QColor>(QColor(255, 0, 0))
                         << QByteArray("q\n1.0000 0.0000 0.0000 rg 0 0 100.0000 50.0000 re f\n"
                                       "100.0000 0 0 50.0000 0 0 cm /Im0 Do\nQ");
}

void tst_ImageExporter::pdfContentStream()
{
    QFETCH(std::optional<QColor>, matte);
    QFETCH(QByteArray, content);
    // 100 by 50 pixels at the default 72 give the 100 by 50 points seen in the expected text.
    const QByteArray file = ImageExporter::pdfData(rasterOf(TestSupport::solidImage(100, 50, 0, 0, 0, 0)), matte);
    const PdfFile pdf = parsePdf(file);
    QVERIFY(pdf.valid);
    QCOMPARE(pdf.objects[3].data, content);
}

// The colour and alpha samples are stored as two streams, so premultiplied pixels must be
// converted back and split.
void tst_ImageExporter::pdfSamples()
{
    // Straight samples: transparent black, half-covered red, opaque grey; rows without padding.
    QImage image(3, 2, QImage::Format_RGBA8888_Premultiplied);
    // Red 128 at alpha 128 becomes straight FF with alpha 80 in hexadecimal; green 64 at alpha 64
    // becomes FF with alpha 40.
    const uchar pixels[2][3][4] = {
        {{0, 0, 0, 0}, {128, 0, 0, 128}, {7, 7, 7, 255}},
        {{0, 64, 0, 64}, {1, 2, 3, 255}, {0, 0, 0, 0}},
    };
    for (int y = 0; y < 2; ++y)
        std::memcpy(image.scanLine(y), pixels[y], sizeof pixels[y]);
    // A white matte is passed on purpose: it belongs in the page content and must not change the
    // samples.
    const PdfFile pdf = parsePdf(ImageExporter::pdfData(rasterOf(image), QColor(Qt::white)));
    QVERIFY(pdf.valid);
    // 18 bytes are 2 rows of 3 pixels with 3 channels; rows padded to four bytes would give 24.
    QCOMPARE(inflated(pdf.objects[4].data, 18),
             QByteArray("\x00\x00\x00\xff\x00\x00\x07\x07\x07"
                        "\x00\xff\x00\x01\x02\x03\x00\x00\x00", 18));
    QCOMPARE(inflated(pdf.objects[5].data, 6), QByteArray("\x00\x80\xff\x40\xff\x00", 6));
}

// The PNG path reports a failed encode and the other three a failed render, so callers can tell
// the stages apart.
void tst_ImageExporter::emptyRasterErrors_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("kind");
    QTest::newRow("pdfData") << 0 << int(ExportError::renderFailed);
    QTest::newRow("jpeg") << 1 << int(ExportError::renderFailed);
    QTest::newRow("flattened") << 2 << int(ExportError::renderFailed);
    QTest::newRow("pngData") << 3 << int(ExportError::encodeFailed);
}

// The operation number selects the call. Reaching the line after the switch means that nothing was
// thrown, which is itself a failure.
void tst_ImageExporter::emptyRasterErrors()
{
    QFETCH(int, operation);
    QFETCH(int, kind);
    const ExportRaster empty = rasterOf(QImage());
    try {
        switch (operation) {
        case 0: ImageExporter::pdfData(empty, std::nullopt); break;
        case 1: ImageExporter::jpeg(empty, JPEGOptions{}, {}); break;
        case 2: ImageExporter::flattened(empty, Qt::white); break;
        case 3: ImageExporter::pngData(empty); break;
        }
        QFAIL("no error");
    } catch (const ExportError &error) {
        QCOMPARE(int(error.kind), kind);
    }
}

// Replacing an existing file must give the new bytes alone, one log line and no temporary file
// beside it.
void tst_ImageExporter::writeReplacesFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.png"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    // Begins after the fixture is written and just before the call, so the single line counted
    // comes from the write.
    LogCapture log;
    ImageExporter::write(QByteArray("new bytes"), path);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("new bytes"));
    const QList<LogCapture::Line> info = log.lines(QtInfoMsg);
    QCOMPARE(info.size(), 1);
    QCOMPARE(info.first().message, QStringLiteral("wrote 9 bytes to \"%1\"").arg(path));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.png")});
}

void tst_ImageExporter::writeIntoMissingFolder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/out.png"));
    // The probe fails in the same way as the exporter should, which yields the expected text
    // without tying the test to a system's wording or language.
    QSaveFile probe(path);
    QVERIFY(!probe.open(QIODevice::WriteOnly));
    const QString fileError = probe.errorString();
    QVERIFY(!fileError.isEmpty());

    LogCapture log;
    try {
        ImageExporter::write(QByteArray("bytes"), path);
        QFAIL("no error");
    } catch (const ExportError &) {
        QFAIL("an export error instead of the file's error");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), fileError);
    }
    const QList<LogCapture::Line> warnings = log.lines(QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().message, QStringLiteral("could not write \"%1\" : \"%2\"").arg(path, fileError));
    QVERIFY(log.lines(QtInfoMsg).isEmpty());
    // The missing folder is reported and not created on the way.
    QVERIFY(!QFileInfo::exists(path));
}

void tst_ImageExporter::failedWriteKeepsOldFile()
{
    // A file-size limit makes the write fail part way, as a full disk would.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.jpg"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises a signal that by default ends the process; with it ignored, the
    // write just returns an error.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Lowers only the soft limit, which an ordinary process may raise again up to the hard one.
    limited.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);

    bool threw = false;
    {
        LogCapture log;
        try {
            // One megabyte against a limit of 4096 bytes, so some of the data may be written
            // before the failure.
            ImageExporter::write(QByteArray(1 << 20, 'x'), path);
        } catch (const std::runtime_error &) {
            threw = true;
        }
        // Limit and signal handler are restored before the next check, because a failing check
        // returns at once and would leave them in force for later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        QCOMPARE(log.lines(QtWarningMsg).size(), 1);
    }
    QVERIFY(threw);
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The old text shows that the new data never went into the file under its final name.
    QCOMPARE(kept.readAll(), QByteArray("old contents"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.jpg")});
}

void tst_ImageExporter::fullDiskNamesItsReason_data()
{
    QTest::addColumn<bool>("streamed");
    QTest::newRow("write") << false;
    QTest::newRow("export PNG") << true;
}

// Tries the two ways to disk, a finished block of bytes and a PNG export, and expects the same
// error and log line from both.
void tst_ImageExporter::fullDiskNamesItsReason()
{
    // A file system that fills up part-way through the file: the error is the system's
    // "No space left on device", and nothing is left on it.
    QFETCH(bool, streamed);
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    // Puts a file system of 256 KB over the temporary directory. Mounting needs privileges, so
    // without them the test is skipped and not failed.
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0)
        QSKIP("a small file system cannot be mounted here (needs root)");
    // Declared after the directory and so run before its removal, on every way out of the test.
    // MNT_DETACH lets the unmount succeed even if something there is still in use.
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    QImage noise(512, 512, QImage::Format_RGBA8888_Premultiplied);
    // A fixed start value gives the same noise in each run. Noise hardly compresses, so the PNG of
    // 512 by 512 pixels stays well above 256 KB.
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        uchar *row = noise.scanLine(y);
        for (int x = 0; x < noise.width() * 4; ++x) {
            state = state * 1664525u + 1013904223u;
            // Takes the top byte, since the low bits of such a generator repeat after short
            // periods.
            row[x] = uchar(state >> 24);
        }
        // Full alpha keeps the pixels valid as premultiplied values, where no colour may exceed
        // its alpha.
        for (int x = 0; x < noise.width(); ++x)
            row[4 * x + 3] = 255;
    }
    const QString path = dir.filePath(QStringLiteral("out.png"));
    LogCapture log;
    // Stays empty if nothing is thrown, and the comparison with the system's text then fails.
    QString message;
    try {
        if (streamed)
            ImageExporter::exportPNG(ExportRaster{noise, 72}, path, {});
        else
            ImageExporter::write(QByteArray(1 << 20, 'x'), path);
    } catch (const std::runtime_error &error) {
        message = QString::fromUtf8(error.what());
    }
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    QCOMPARE(message, full);
    const QList<LogCapture::Line> warnings = log.lines(QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().message, QStringLiteral("could not write \"%1\" : \"%2\"").arg(path, full));
    // Hidden entries are listed too, so a half-written temporary file would be found whatever its
    // name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// A refusal text means that the size gate itself must stop the project; an empty one means that
// the gate lets it through and the render refuses it.
void tst_ImageExporter::previewSizeGate_data()
{
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<QString>("refusal");
    // 10000 * 5001 = 50,010,000, one row over the limit.
    QTest::newRow("over 50 megapixels") << qint64(10000) << qint64(5001) << "no Quick Look preview for 10000 x 5001";
    // Exactly 50,000,000 pixels passes the gate (and is then refused by the side limit).
    QTest::newRow("exactly 50 megapixels") << qint64(50000) << qint64(1000) << QString();
    // The product is 2 to the power 80, which wraps to 0 in 64 bits; multiplied without care it
    // would pass as a small image.
    QTest::newRow("product overflows") << (qint64(1) << 40) << (qint64(1) << 40)
                                       << "no Quick Look preview for 1099511627776 x 1099511627776";
}

// Both outcomes return nothing, so the log tells them apart: the gate writes an info line, the
// render a warning.
void tst_ImageExporter::previewSizeGate()
{
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(QString, refusal);
    LogCapture log;
    QVERIFY(!ImageExporter::quickLookImages(emptyProject(width, height)));
    const QList<LogCapture::Line> info = log.lines(QtInfoMsg);
    if (refusal.isEmpty()) {
        QVERIFY(info.isEmpty());
        QCOMPARE(log.lines(QtWarningMsg).size(), 1); // the render's refusal
    } else {
        QCOMPARE(info.size(), 1);
        QCOMPARE(info.first().message, refusal);
        QVERIFY(log.lines(QtWarningMsg).isEmpty());
    }
}

// The longer side shrinks to 1024 and the other in proportion, 3000 * 1024 / 4000 = 768. Smaller
// documents are not enlarged.
void tst_ImageExporter::previewSize_data()
{
    QTest::addColumn<QSize>("document");
    QTest::addColumn<QSize>("preview");
    QTest::newRow("landscape") << QSize(4000, 3000) << QSize(1024, 768);
    QTest::newRow("portrait") << QSize(3000, 4000) << QSize(768, 1024);
    QTest::newRow("small keeps its size") << QSize(500, 200) << QSize(500, 200);
    // 2 * 1024 / 30000 is far below 1, so the height is raised to a single pixel.
    QTest::newRow("strip, height raised to 1") << QSize(30000, 2) << QSize(1024, 1);
    // The limit is inclusive: 10000 * 5000 is exactly 50,000,000 and still gets a preview.
    QTest::newRow("exactly 50 megapixels") << QSize(10000, 5000) << QSize(1024, 512);
}

void tst_ImageExporter::previewSize()
{
    QFETCH(QSize, document);
    QFETCH(QSize, preview);
    LogCapture log;
    const std::optional<QuickLookImages> images = ImageExporter::quickLookImages(emptyProject(document.width(), document.height()));
    QVERIFY(images);
    QVERIFY(log.lines(QtWarningMsg).isEmpty());
    const QImage decoded = QImage::fromData(images->preview, "jpeg");
    QCOMPARE(decoded.size(), preview);
    QVERIFY(!decoded.hasAlphaChannel());
    // Quality 80 gives scale 40 and so a first step of (16 * 40 + 50) / 100 = 6.
    QCOMPARE(firstLuminanceStep(images->preview), expectedLuminanceStep(80));
    // 72 dots per inch in the JFIF header.
    QCOMPARE(uchar(images->preview[13]), uchar(1));
    QCOMPARE(qFromBigEndian<quint16>(images->preview.constData() + 14), quint16(72));
    // A transparent document previews as white.
    const QColor corner = decoded.pixelColor(0, 0);
    const QColor centre = decoded.pixelColor(preview.width() / 2, preview.height() / 2);
    // White may come back slightly darker from JPEG, hence 253 and not 255.
    QVERIFY(corner.red() >= 253 && corner.green() >= 253 && corner.blue() >= 253);
    QVERIFY(centre.red() >= 253 && centre.green() >= 253 && centre.blue() >= 253);
}

void tst_ImageExporter::previewRefusedByRender_data()
{
    QTest::addColumn<ProjectSnapshot>("snapshot");
    QTest::addColumn<QString>("message");

    // Only 100,000 pixels, so it passes the size gate and is stopped by the limit on a side.
    QTest::newRow("side over the limit") << emptyProject(100000, 1)
                                         << QString::fromUtf8(ExportError(ExportError::tooLarge).what());

    // The layer names an image file, but no image is put into the snapshot, so the render finds
    // nothing to draw.
    ProjectSnapshot missingImage = emptyProject(10, 10);
    ProjectLayerRecord layer;
    layer.id = QUuid::createUuid();
    layer.imageFile = QStringLiteral("layer.png");
    missingImage.manifest.layers.push_back(layer);
    QTest::newRow("layer image missing") << missingImage
                                         << QString::fromUtf8(ProjectError(ProjectError::damagedImage).what());
}

// An error thrown while rendering must not reach the caller: it becomes an empty result and one
// warning that carries the error's own text.
void tst_ImageExporter::previewRefusedByRender()
{
    QFETCH(ProjectSnapshot, snapshot);
    QFETCH(QString, message);
    LogCapture log;
    QVERIFY(!ImageExporter::quickLookImages(snapshot));
    const QList<LogCapture::Line> warnings = log.lines(QtWarningMsg);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.first().message, QStringLiteral("no Quick Look preview: ") + message);
}

QTEST_GUILESS_MAIN(tst_ImageExporter)
#include "tst_ImageExporter.moc"
