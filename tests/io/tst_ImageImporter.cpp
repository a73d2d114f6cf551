#include "raster/DocumentLimits.h"
#include "io/ExportError.h"
#include "io/FileStamp.h"
#include "io/ImageImporter.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <jpeglib.h>
#include <libheif/heif.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio> // before jpeglib.h
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(std::optional<QSizeF>)

// Decoding image files into layer rasters. Every fixture is made here: Qt's writers, libheif's
// encoders, and hand-made or damaged bytes.
class tst_ImageImporter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void decodesReaderFormats_data();
    void decodesReaderFormats();
    void thumbnails_data();
    void thumbnails();
    void appliesOrientation_data();
    void appliesOrientation();
    void convertsColourProfiles_data();
    void convertsColourProfiles();
    void keepsPNGTransparency_data();
    void keepsPNGTransparency();
    void acceptsLargestSideWithinBudget();
    void largeWebPDecidedByTheBudget();
    void namesTheSource_data();
    void namesTheSource();
    void logsImports();

    void decodesLosslessHEIC_data();
    void decodesLosslessHEIC();
    void decodesHEICColourDescriptions_data();
    void decodesHEICColourDescriptions();
    void appliesHEICOrientation();

    void refuses_data();
    void refuses();
    void refusalMessages();
    void namesWhyAFileIsUnreadable_data();
    void namesWhyAFileIsUnreadable();
    void mappedFileChangingWhileReadIsUnreadable_data();
    void mappedFileChangingWhileReadIsUnreadable();
    void rewrittenWhileReadIsNeverMixed_data();
    void rewrittenWhileReadIsNeverMixed();
    void rewrittenOnACoarseClockIsNeverMixed_data();
    void rewrittenOnACoarseClockIsNeverMixed();
    void heicCutWhileReadLeavesTheProgramUp();
    void corruptFilesNeverCrash_data();
    void corruptFilesNeverCrash();
    void decodesOnSeveralThreads();

    void jpegMatchesQtReader_data();
    void jpegMatchesQtReader();
    void damagedJPEGRefusedAsByQtReader_data();
    void damagedJPEGRefusedAsByQtReader();

    void recognisesSVG_data();
    void recognisesSVG();
    void fitsSVG_data();
    void fitsSVG();
    void rendersSVG();
    void refusesSVG_data();
    void refusesSVG();
    void svgReferencesDrawNothing_data();
    void svgReferencesDrawNothing();
    void svgEmbeddedImagesCountAgainstTheBudget();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString write(const QString &name, const QByteArray &bytes) const;
    QString write(const QString &name, const QImage &image, const char *format, int quality = -1) const;

    QTemporaryDir m_dir;
};

namespace {

constexpr qint64 kBudget = 200'000'000;

// --- hand-made bytes --------------------------------------------------------------------------

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

using TestSupport::encoded;

// A PNG whose header states another size, with a valid checksum; its pixel data is left as it was.
QByteArray pngStating(QByteArray png, quint32 width, quint32 height)
{
    // signature (8), length (4), "IHDR" (4), width, height, ... ; the CRC covers type and data.
    png.replace(16, 4, bigEndian32(width));
    png.replace(20, 4, bigEndian32(height));
    png.replace(29, 4, bigEndian32(crc32(png.mid(12, 17))));
    return png;
}

// A PNG chunk: length, type, data and the checksum over type and data.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian32(quint32(data.size())) + typed + bigEndian32(crc32(typed));
}

// zlib data (qCompress puts the uncompressed length in front of it).
QByteArray zlibData(const QByteArray &bytes)
{
    return qCompress(bytes).mid(4);
}

// The colour descriptions a PNG may carry beside its pixels.
enum class PNGColour { none, gammaAndPrimaries, profile };

// A one-row PNG written chunk by chunk, 8 bits a sample: colour type 3 (palette, with
// transparency entries), 4 (grey and alpha) or 6 (RGBA), holding the unpremultiplied pixels.
// A palette or grey image takes the pixels' colours as its entries or their red as its grey.
QByteArray handMadePNG(int colourType, const QList<QRgb> &pixels, PNGColour colour)
{
    QByteArray header = bigEndian32(quint32(pixels.size())) + bigEndian32(1u);
    header += char(8);
    header += char(colourType);
    header += QByteArray(3, '\0');
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
    if (colour == PNGColour::gammaAndPrimaries) {
        // What ImageMagick writes: gamma 1/2.2 and the sRGB primaries and white.
        png += pngChunk("gAMA", bigEndian32(45455u));
        QByteArray primaries;
        for (const quint32 value : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
            primaries += bigEndian32(value);
        png += pngChunk("cHRM", primaries);
    } else if (colour == PNGColour::profile) {
        const QByteArray profile = QColorSpace(QColorSpace::Primaries::SRgb, 2.2f).iccProfile();
        png += pngChunk("iCCP", QByteArray("gamma 2.2\0\0", 11) + zlibData(profile));
    }
    QByteArray row(1, '\0'); // filter: none
    if (colourType == 3) {
        QByteArray palette;
        QByteArray alphas;
        for (int i = 0; i < pixels.size(); ++i) {
            palette += char(qRed(pixels[i]));
            palette += char(qGreen(pixels[i]));
            palette += char(qBlue(pixels[i]));
            alphas += char(qAlpha(pixels[i]));
            row += char(i);
        }
        png += pngChunk("PLTE", palette) + pngChunk("tRNS", alphas);
    } else {
        for (const QRgb pixel : pixels) {
            row += char(qRed(pixel));
            if (colourType == 6) {
                row += char(qGreen(pixel));
                row += char(qBlue(pixel));
            }
            row += char(qAlpha(pixel));
        }
    }
    return png + pngChunk("IDAT", zlibData(row)) + pngChunk("IEND", {});
}

// A JPEG with an EXIF orientation tag in an APP1 segment after the JFIF header.
QByteArray jpegWithOrientation(const QByteArray &jpeg, int orientation)
{
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);                         // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);       // Orientation, SHORT, count 1
    tiff += char(0) + QByteArray(1, char(orientation)) + QByteArray(2, '\0');
    tiff += QByteArray(4, '\0');                              // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment += char((payload.size() + 2) >> 8);
    segment += char((payload.size() + 2) & 0xFF);
    segment += payload;
    const int app0Length = (quint8(jpeg[4]) << 8) | quint8(jpeg[5]);
    QByteArray out = jpeg;
    out.insert(4 + app0Length, segment);
    return out;
}

// The JPEG with its scan (start-of-scan segment and entropy-coded data) repeated to the count,
// as a progressive file of that many scans is laid out; only the marker structure is right.
QByteArray withScans(const QByteArray &jpeg, int count)
{
    const qsizetype start = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype end = jpeg.lastIndexOf(QByteArray("\xFF\xD9", 2));
    const QByteArray scan = jpeg.mid(start, end - start);
    return jpeg.left(start) + scan.repeated(count) + jpeg.mid(end);
}

// gzip framing (RFC 1952) around the deflate stream of qCompress.
QByteArray gzipped(const QByteArray &data)
{
    const QByteArray zlib = qCompress(data, 9);
    const QByteArray deflate = zlib.mid(4 + 2, zlib.size() - 4 - 2 - 4); // length prefix, zlib header, adler
    QByteArray out("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10);
    out += deflate;
    QByteArray trailer(8, '\0');
    qToLittleEndian(crc32(data), trailer.data());
    qToLittleEndian(quint32(data.size()), trailer.data() + 4);
    return out + trailer;
}

const QByteArray kGif("GIF89a\x01\0\x01\0\x80\0\0\xFF\xFF\xFF\0\0\0!\xF9\x04\x01\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;",
                      43);

// --- libheif fixtures -------------------------------------------------------------------------

struct HeifOptions
{
    heif_compression_format compression = heif_compression_HEVC;
    // Lossless with an identity matrix: the file holds the RGB values exactly. Otherwise the
    // encoder's default YCbCr conversion, and an nclx colour box of unspecified primaries and
    // transfer.
    bool exactRGB = true;
    QByteArray icc;                // embedded as the file's ICC profile
    heif_orientation orientation = heif_orientation_normal;
};

heif_error appendTo(heif_context *, const void *data, size_t size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// Encodes with libheif's own encoder.
QByteArray heifEncoded(const QImage &source, const HeifOptions &options = {})
{
    heif_init(nullptr);
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    heif_error error = heif_context_get_encoder_for_format(context, options.compression, &encoder);
    if (error.code != heif_error_Ok)
        qFatal("no libheif encoder: %s", error.message);
    heif_encoder_set_lossless(encoder, 1);
    heif_encoder_set_parameter_string(encoder, "chroma", "444");
    if (options.compression == heif_compression_HEVC)
        heif_encoder_set_parameter_string(encoder, "preset", "ultrafast"); // still lossless, much sooner
    else
        heif_encoder_set_parameter_integer(encoder, "speed", 9);

    // An opaque source makes a file without an alpha channel.
    const bool alpha = source.hasAlphaChannel();
    const QImage pixels = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    heif_image *image = nullptr;
    heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB,
                      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, pixels.width(), pixels.height(), 8);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(plane + y * stride, pixels.constScanLine(y), size_t(pixels.width()) * (alpha ? 4 : 3));
    if (!options.icc.isEmpty())
        heif_image_set_raw_color_profile(image, "prof", options.icc.constData(), size_t(options.icc.size()));

    heif_encoding_options *encoding = heif_encoding_options_alloc();
    heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc();
    if (options.exactRGB) {
        nclx->color_primaries = heif_color_primaries_unspecified;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(image, nclx);
        encoding->output_nclx_profile = nclx;
    } else {
        encoding->macOS_compatibility_workaround_no_nclx_profile = 0; // write the nclx colour box
    }
    encoding->image_orientation = options.orientation;

    heif_image_handle *handle = nullptr;
    error = heif_context_encode_image(context, image, encoder, encoding, &handle);
    if (error.code != heif_error_Ok)
        qFatal("cannot encode HEIF fixture: %s", error.message);
    QByteArray out;
    heif_writer writer{1, appendTo};
    heif_context_write(context, &writer, &out);

    heif_image_handle_release(handle);
    heif_nclx_color_profile_free(nclx);
    heif_encoding_options_free(encoding);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    heif_deinit();
    return out;
}

// A HEIF file whose nclx colour box states other primaries and transfer characteristics.
QByteArray withNclx(QByteArray heif, quint16 primaries, quint16 transfer)
{
    const qsizetype at = heif.indexOf("colrnclx");
    if (at < 0)
        qFatal("fixture has no nclx colour box");
    qToBigEndian(primaries, heif.data() + at + 8);
    qToBigEndian(transfer, heif.data() + at + 10);
    return heif;
}

// --- images -----------------------------------------------------------------------------------

// Four flat quadrants: red, green / blue, white. Flat areas survive JPEG nearly unchanged.
QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    const int halfW = width / 2, halfH = height / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, y < halfH ? (x < halfW ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                                           : (x < halfW ? qRgb(0, 0, 255) : qRgb(255, 255, 255)));
    return image;
}

// A non-premultiplied test pattern with varied colour and alpha.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[4 * x + 0] = uchar(x * 7);
            row[4 * x + 1] = uchar(y * 13);
            row[4 * x + 2] = uchar((x * y) & 0xFF);
            row[4 * x + 3] = uchar(255 - ((x + y) * 3) % 256);
        }
    }
    return image;
}

// The same pixels premultiplied, by the formula c * a / 255 rounded to nearest.
QImage premultipliedByFormula(const QImage &straight)
{
    QImage out(straight.size(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < straight.height(); ++y) {
        const uchar *in = straight.constScanLine(y);
        uchar *row = out.scanLine(y);
        for (int x = 0; x < straight.width(); ++x) {
            const int a = in[4 * x + 3];
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = uchar((in[4 * x + c] * a + 127) / 255);
            row[4 * x + 3] = uchar(a);
        }
    }
    return out;
}

// The first pixel whose channels differ by more than one level (premultiplying by Qt's
// converters may round a half down), as text; empty when there is none.
QString differenceOverOne(const QImage &actual, const QImage &expected)
{
    return TestSupport::firstDifferenceOver(actual, expected, 1);
}

QColor pixelAt(const ImportedImage &image, int x, int y)
{
    const uchar *p = image.fullImage.constScanLine(y) + 4 * x;
    return QColor(p[0], p[1], p[2], p[3]);
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// A colour space that is sRGB with the red and green primaries exchanged: pure red in it is
// sRGB's pure green.
QColorSpace swappedRedGreen()
{
    return QColorSpace(QPointF(0.3127, 0.3290), QPointF(0.30, 0.60), QPointF(0.64, 0.33), QPointF(0.15, 0.06),
                       QColorSpace::TransferFunction::SRgb);
}

double srgbEncoded(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

double bt709Linear(double v)
{
    return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
}

} // namespace

QString tst_ImageImporter::write(const QString &name, const QByteArray &bytes) const
{
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(name));
    return file.fileName();
}

QString tst_ImageImporter::write(const QString &name, const QImage &image, const char *format, int quality) const
{
    return write(name, encoded(image, format, quality));
}

void tst_ImageImporter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=false")); // one line per import; see logsImports
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const char *format : {"jpeg", "png", "tiff", "webp", "gif", "bmp"})
        QVERIFY2(formats.contains(format), format);
}

// --- ordinary images --------------------------------------------------------------------------

void tst_ImageImporter::decodesReaderFormats_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("pixelFormat"); // of the image written
    QTest::addColumn<QSize>("size");
    QTest::newRow("png") << "png" << -1 << int(QImage::Format_RGBA8888) << QSize(37, 23);
    QTest::newRow("png, 16 bits") << "png" << -1 << int(QImage::Format_RGBA64) << QSize(37, 23);
    QTest::newRow("png, grey") << "png" << -1 << int(QImage::Format_Grayscale8) << QSize(37, 23);
    QTest::newRow("png, palette") << "png" << -1 << int(QImage::Format_Indexed8) << QSize(37, 23);
    QTest::newRow("png, opaque") << "png" << -1 << int(QImage::Format_RGB32) << QSize(37, 23);
    // Decoded into the final raster's tail and converted band by band over it: several bands.
    QTest::newRow("png, grey, many bands") << "png" << -1 << int(QImage::Format_Grayscale8) << QSize(701, 1200);
    QTest::newRow("png, palette, many bands") << "png" << -1 << int(QImage::Format_Indexed8) << QSize(701, 1200);
    QTest::newRow("png, one bit, many bands") << "png" << -1 << int(QImage::Format_Mono) << QSize(701, 1200);
    QTest::newRow("png, RGBA, many bands") << "png" << -1 << int(QImage::Format_RGBA8888) << QSize(701, 1200);
    QTest::newRow("tiff") << "tiff" << -1 << int(QImage::Format_RGBA8888) << QSize(37, 23);
    QTest::newRow("webp lossless") << "webp" << 100 << int(QImage::Format_RGBA8888) << QSize(37, 23);
}

void tst_ImageImporter::decodesReaderFormats()
{
    QFETCH(QString, format);
    QFETCH(int, quality);
    QFETCH(int, pixelFormat);
    QFETCH(QSize, size);
    const QImage written = pattern(size.width(), size.height()).convertToFormat(QImage::Format(pixelFormat));
    const QString file = write(QStringLiteral("pattern.") + format, written, qPrintable(format), quality);

    const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
    QCOMPARE(imported.fullImage.format(), QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(imported.fullImage.colorSpace(), QColorSpace(QColorSpace::SRgb));
    QCOMPARE(imported.size(), size);
    QCOMPARE(imported.name, QStringLiteral("pattern"));
    const QImage expected = premultipliedByFormula(written.convertToFormat(QImage::Format_RGBA8888));
    const QString difference = differenceOverOne(imported.fullImage, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_ImageImporter::thumbnails_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("thumbnail");
    QTest::addColumn<bool>("sharesRaster");
    QTest::newRow("4000 x 3000 JPEG") << "jpeg" << QSize(4000, 3000) << QSize(96, 72) << false;
    QTest::newRow("96 x 40 keeps its raster") << "png" << QSize(96, 40) << QSize(96, 40) << true;
    QTest::newRow("97 x 1 rounds up") << "png" << QSize(97, 1) << QSize(96, 1) << false;
    QTest::newRow("1 x 300") << "png" << QSize(1, 300) << QSize(1, 96) << false;
    QTest::newRow("1000 x 333") << "png" << QSize(1000, 333) << QSize(96, 32) << false;
}

void tst_ImageImporter::thumbnails()
{
    QFETCH(QString, format);
    QFETCH(QSize, size);
    QFETCH(QSize, thumbnail);
    QFETCH(bool, sharesRaster);
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    const QString file = write(QStringLiteral("thumb.") + format, image, qPrintable(format));

    const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
    QCOMPARE(imported.size(), size);
    QCOMPARE(imported.thumbnail.size(), thumbnail);
    QCOMPARE(imported.thumbnail.cacheKey() == imported.fullImage.cacheKey(), sharesRaster);
    QVERIFY(near(QColor::fromRgba(imported.thumbnail.pixel(0, 0)), QColor(40, 120, 200), 2));
}

void tst_ImageImporter::appliesOrientation_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("swapsSides");
    QTest::addColumn<QColor>("topLeft");
    QTest::addColumn<QColor>("topRight");
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), white(255, 255, 255);
    // The source has red, green on top and blue, white below.
    QTest::newRow("1 upright") << 1 << false << red << green;
    QTest::newRow("2 mirrored") << 2 << false << green << red;
    QTest::newRow("3 turned 180") << 3 << false << white << blue;
    QTest::newRow("4 flipped") << 4 << false << blue << white;
    QTest::newRow("5 transposed") << 5 << true << red << blue;
    QTest::newRow("6 turned 90 clockwise") << 6 << true << blue << red;
    QTest::newRow("7 transversed") << 7 << true << white << green;
    QTest::newRow("8 turned 90 anticlockwise") << 8 << true << green << white;
}

void tst_ImageImporter::appliesOrientation()
{
    QFETCH(int, orientation);
    QFETCH(bool, swapsSides);
    QFETCH(QColor, topLeft);
    QFETCH(QColor, topRight);
    const QByteArray jpeg = encoded(quadrants(300, 200), "jpeg", 95);
    const QString file = write(QStringLiteral("oriented%1.jpg").arg(orientation), jpegWithOrientation(jpeg, orientation));

    const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
    const QSize expected = swapsSides ? QSize(200, 300) : QSize(300, 200);
    QCOMPARE(imported.size(), expected);
    const int w = expected.width(), h = expected.height();
    QVERIFY2(near(pixelAt(imported, w / 4, h / 4), topLeft, 4), qPrintable(pixelAt(imported, w / 4, h / 4).name()));
    QVERIFY2(near(pixelAt(imported, 3 * w / 4, h / 4), topRight, 4), qPrintable(pixelAt(imported, 3 * w / 4, h / 4).name()));
    QCOMPARE(imported.thumbnail.size(), swapsSides ? QSize(64, 96) : QSize(96, 64));
}

void tst_ImageImporter::convertsColourProfiles_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<bool>("tagged");
    QTest::addColumn<int>("orientation"); // EXIF orientation of a JPEG, 0 for none
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<int>("tolerance");
    const int rgb32 = int(QImage::Format_RGB32);
    QTest::newRow("JPEG, red and green exchanged") << "jpeg" << rgb32 << true << 0 << QColor(0, 255, 0) << 3;
    QTest::newRow("JPEG, exchanged and turned") << "jpeg" << rgb32 << true << 6 << QColor(0, 255, 0) << 3;
    QTest::newRow("PNG, red and green exchanged") << "png" << rgb32 << true << 0 << QColor(0, 255, 0) << 1;
    QTest::newRow("PNG with alpha, exchanged") << "png" << int(QImage::Format_ARGB32) << true << 0 << QColor(0, 255, 0) << 1;
    QTest::newRow("16-bit PNG, exchanged") << "png" << int(QImage::Format_RGBX64) << true << 0 << QColor(0, 255, 0) << 1;
    QTest::newRow("PNG without a profile stays") << "png" << rgb32 << false << 0 << QColor(255, 0, 0) << 0;
}

void tst_ImageImporter::convertsColourProfiles()
{
    QFETCH(QString, format);
    QFETCH(int, pixelFormat);
    QFETCH(bool, tagged);
    QFETCH(int, orientation);
    QFETCH(QColor, expected);
    QFETCH(int, tolerance);
    QImage image(48, 32, QImage::Format(pixelFormat));
    image.fill(QColor(255, 0, 0));
    if (tagged)
        image.setColorSpace(swappedRedGreen());
    QByteArray bytes = encoded(image, qPrintable(format), 100);
    if (orientation)
        bytes = jpegWithOrientation(bytes, orientation);
    const QString file = write(QStringLiteral("profiled.") + format, bytes);

    const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
    QCOMPARE(imported.fullImage.colorSpace(), QColorSpace(QColorSpace::SRgb));
    QCOMPARE(imported.size(), orientation == 6 ? QSize(32, 48) : QSize(48, 32));
    const QSize size = imported.size();
    for (const QPoint at : {QPoint(0, 0), QPoint(size.width() / 2, size.height() / 2), QPoint(size.width() - 1, size.height() - 1)})
        QVERIFY2(near(pixelAt(imported, at.x(), at.y()), expected, tolerance), qPrintable(pixelAt(imported, at.x(), at.y()).name()));
}

void tst_ImageImporter::keepsPNGTransparency_data()
{
    QTest::addColumn<int>("colourType");
    QTest::addColumn<int>("colour");
    const QList<std::pair<int, const char *>> types = {{3, "palette"}, {4, "grey and alpha"}, {6, "RGBA"}};
    const QList<std::pair<PNGColour, const char *>> colours = {
        {PNGColour::none, "plain"}, {PNGColour::gammaAndPrimaries, "gAMA and cHRM"}, {PNGColour::profile, "iCCP"}};
    for (const auto &[type, typeName] : types) {
        for (const auto &[colour, colourName] : colours) {
            if (type == 4 && colour == PNGColour::profile)
                continue; // an RGB profile does not describe grey
            QTest::addRow("%s, %s", typeName, colourName) << type << int(colour);
        }
    }
}

void tst_ImageImporter::keepsPNGTransparency()
{
    QFETCH(int, colourType);
    QFETCH(int, colour);
    // Transparent, 80 %, opaque and half covered; the colours are ones a gamma of 2.2 and the
    // sRGB curve give alike within a step (0, 128, 255).
    QList<QRgb> pixels = {qRgba(255, 255, 255, 0), qRgba(255, 128, 0, 204), qRgba(0, 128, 255, 255), qRgba(128, 0, 128, 128)};
    if (colourType == 4) {
        for (QRgb &pixel : pixels)
            pixel = qRgba(qRed(pixel), qRed(pixel), qRed(pixel), qAlpha(pixel));
    }
    const QString file = write(QStringLiteral("transparent.png"), handMadePNG(colourType, pixels, PNGColour(colour)));

    const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
    QCOMPARE(imported.size(), QSize(int(pixels.size()), 1));
    QVERIFY(!imported.opaque);
    const QImage straight = imported.fullImage.convertToFormat(QImage::Format_RGBA8888);
    for (int x = 0; x < pixels.size(); ++x) {
        const QColor got = straight.pixelColor(x, 0);
        const QColor want = QColor::fromRgba(pixels[x]);
        QCOMPARE(got.alpha(), want.alpha());
        if (want.alpha() == 0)
            continue;
        // Unpremultiplying at alpha a is exact to 255 / a steps; the colour conversion adds one.
        const int tolerance = 1 + (255 + want.alpha() - 1) / want.alpha();
        const QColor opaqueGot(got.red(), got.green(), got.blue());
        const QColor opaqueWant(want.red(), want.green(), want.blue());
        QVERIFY2(near(opaqueGot, opaqueWant, tolerance),
                 qPrintable(QStringLiteral("pixel %1: %2, not %3").arg(x).arg(got.name(QColor::HexArgb), want.name(QColor::HexArgb))));
    }
}

void tst_ImageImporter::acceptsLargestSideWithinBudget()
{
    QImage image(30000, 1, QImage::Format_RGB32);
    image.fill(qRgb(1, 2, 3));
    const QString file = write(QStringLiteral("long.png"), image, "png");
    const ImportedImage imported = ImageImporter::decode(file, 30000, false);
    QCOMPARE(imported.size(), QSize(30000, 1));
    QCOMPARE(imported.thumbnail.size(), QSize(96, 1));
}

void tst_ImageImporter::largeWebPDecidedByTheBudget()
{
    // 6,000 x 6,000 is 137 MiB to Qt's WebP reader, which allocates its own raster, over Qt's
    // default reader limit of 128 MiB: that limit is lifted, and the pixel budget decides.
    QImage photo(6000, 6000, QImage::Format_RGB32);
    photo.fill(qRgb(40, 90, 160));
    const QString file = write(QStringLiteral("large.webp"), photo, "webp", 50);
    const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
    QCOMPARE(imported.size(), QSize(6000, 6000));
    QVERIFY(near(pixelAt(imported, 5999, 5999), QColor(40, 90, 160), 3));
    QCOMPARE(QImageReader::allocationLimit(), 0);
    try {
        ImageImporter::decode(file, 6000 * 6000 - 1, false);
        QFAIL("a WebP over the budget was decoded");
    } catch (const ImageImportError &error) {
        QCOMPARE(error.kind, ImageImportError::OverBudget);
    }

    // Without the memory for its pixels the reader fails as it would on damaged data: the
    // refusal names the memory. (A sanitizer's allocator ends the process instead.)
#if defined(__SANITIZE_ADDRESS__)
    return;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return;
#endif
#endif
    rlimit before {};
    QCOMPARE(::getrlimit(RLIMIT_AS, &before), 0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    QVERIFY(statm.open(QIODevice::ReadOnly));
    const qint64 mapped = statm.readAll().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE);
    rlimit tight = before;
    tight.rlim_cur = rlim_t(mapped + (qint64(32) << 20));
    QCOMPARE(::setrlimit(RLIMIT_AS, &tight), 0);
    std::optional<ImageImportError> refusal;
    try {
        ImageImporter::decode(file, kBudget, false);
    } catch (const ImageImportError &error) {
        refusal = error;
    }
    QCOMPARE(::setrlimit(RLIMIT_AS, &before), 0);
    QVERIFY(refusal);
    QCOMPARE(refusal->kind, ImageImportError::Unreadable);
    QCOMPARE(refusal->reason, ImageImportError::Reason::outOfMemory);
    QCOMPARE(QString::fromUtf8(refusal->what()),
             QStringLiteral("The image could not be read. It may be damaged or unavailable.\n"
                            "There is not enough free memory to read its pixels."));
}

void tst_ImageImporter::namesTheSource_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Holiday.png" << "Holiday";
    QTest::newRow("several dots") << "photo.final.v2.png" << "photo.final.v2";
    QTest::newRow("only a suffix") << ".png" << ".png";
}

void tst_ImageImporter::namesTheSource()
{
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::black);
    QTemporaryDir own; // ".png" must not collide with other fixtures
    const QString file = own.filePath(fileName);
    QVERIFY(image.save(file, "png"));
    QCOMPARE(ImageImporter::decode(file, kBudget, false).name, name);
}

void tst_ImageImporter::logsImports()
{
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString file = write(QStringLiteral("logged.png"), image, "png");
    QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=true"));
    const auto quiet = qScopeGuard([] { QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=false")); });
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("imported %1 5 x 4").arg(file)));
    ImageImporter::decode(file, kBudget, false);
    const QString svg = write(QStringLiteral("logged.svg"), QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7\" height=\"3\"/>"));
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("imported %1 7 x 3").arg(svg)));
    ImageImporter::decodeSVG(svg, std::nullopt, kBudget);
}

// --- HEIC ---------------------------------------------------------------------------------------

void tst_ImageImporter::decodesLosslessHEIC_data()
{
    QTest::addColumn<QImage>("straight");
    QTest::newRow("with alpha") << pattern(33, 17);
    // libheif pads the rows of an odd width; opaque pixels are copied, not premultiplied.
    QTest::newRow("opaque, padded rows") << pattern(33, 17).convertToFormat(QImage::Format_RGBX8888);
    QTest::newRow("opaque, 48 wide") << pattern(48, 40).convertToFormat(QImage::Format_RGBX8888);
}

void tst_ImageImporter::decodesLosslessHEIC()
{
    // libheif's lossless HEVC with an identity matrix keeps the RGB values exactly. Its colour
    // description travels in the bitstream, so the file has no colour box: it is taken as sRGB.
    QFETCH(QImage, straight);
    const QString file = write(QStringLiteral("lossless.heic"), heifEncoded(straight));

    const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
    QCOMPARE(imported.fullImage.format(), QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(imported.fullImage.colorSpace(), QColorSpace(QColorSpace::SRgb));
    QCOMPARE(imported.name, QStringLiteral("lossless"));
    const QString difference = differenceOverOne(imported.fullImage, premultipliedByFormula(straight));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_ImageImporter::decodesHEICColourDescriptions_data()
{
    QTest::addColumn<QByteArray>("heic");
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<int>("tolerance");

    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    HeifOptions withProfile;
    withProfile.icc = swappedRedGreen().iccProfile();
    QTest::newRow("ICC profile converted") << heifEncoded(red, withProfile) << QColor(0, 255, 0) << 2;

    QImage grey(16, 16, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    HeifOptions defaults;
    defaults.exactRGB = false;
    const QByteArray greyHeic = heifEncoded(grey, defaults);
    QTest::newRow("unspecified nclx is sRGB") << greyHeic << QColor(128, 128, 128) << 1;
    const int bt709 = int(std::lround(255 * srgbEncoded(bt709Linear(128 / 255.0))));
    QTest::newRow("BT.709 primaries and transfer") << withNclx(greyHeic, 1, 1) << QColor(bt709, bt709, bt709) << 2;
    const double gamma28 = srgbEncoded(std::pow(128 / 255.0, 2.8));
    QTest::newRow("gamma 2.8 transfer") << withNclx(greyHeic, 2, 5) << QColor::fromRgbF(gamma28, gamma28, gamma28) << 2;
    QTest::newRow("linear transfer") << withNclx(greyHeic, 2, 8)
                                     << QColor::fromRgbF(srgbEncoded(128 / 255.0), srgbEncoded(128 / 255.0), srgbEncoded(128 / 255.0))
                                     << 2;
}

void tst_ImageImporter::decodesHEICColourDescriptions()
{
    QFETCH(QByteArray, heic);
    QFETCH(QColor, expected);
    QFETCH(int, tolerance);
    const QString file = write(QStringLiteral("described.heic"), heic);
    const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
    QCOMPARE(imported.fullImage.colorSpace(), QColorSpace(QColorSpace::SRgb));
    QVERIFY2(near(pixelAt(imported, 8, 8), expected, tolerance),
             qPrintable(pixelAt(imported, 8, 8).name() + QStringLiteral(" expected ") + expected.name()));
}

void tst_ImageImporter::appliesHEICOrientation()
{
    HeifOptions turned;
    turned.orientation = heif_orientation_rotate_90_cw;
    const QString file = write(QStringLiteral("turned.heic"), heifEncoded(quadrants(40, 20), turned));
    const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
    QCOMPARE(imported.size(), QSize(20, 40));
    QVERIFY(near(pixelAt(imported, 5, 5), QColor(0, 0, 255), 0));  // was bottom left
    QVERIFY(near(pixelAt(imported, 15, 5), QColor(255, 0, 0), 0)); // was top left
}

// --- refusals -----------------------------------------------------------------------------------

void tst_ImageImporter::refuses_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("detail"); // a pattern for the log line's detail

    const int unreadable = int(ImageImportError::Kind::Unreadable);
    const int unsupported = int(ImageImportError::Kind::Unsupported);
    const int overBudget = int(ImageImportError::Kind::OverBudget);

    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(qRgb(10, 20, 30));
    const QByteArray png = encoded(small, "png");
    QImage photo(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            photo.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x * y) & 0xFF));
    const QByteArray jpeg = encoded(photo, "jpeg", 90);
    const QByteArray heic = heifEncoded(pattern(24, 16));
    HeifOptions avif;
    avif.compression = heif_compression_AV1;
    HeifOptions defaults;
    defaults.exactRGB = false;

    QTest::newRow("GIF") << write("a.gif", kGif) << kBudget << unsupported << "gif";
    QTest::newRow("BMP") << write("a.bmp", small, "bmp") << kBudget << unsupported << "bmp";
    QTest::newRow("AVIF") << write("a.avif", heifEncoded(pattern(24, 16), avif)) << kBudget << unsupported
                          << "ISO media that is not HEIC";
    QByteArray mif1 = heic;
    mif1.replace(8, 4, "mif1"); // a HEIF brand libheif does not report as HEIC
    QTest::newRow("HEIF of brand mif1") << write("mif1.heif", mif1) << kBudget << unsupported << "ISO media that is not HEIC";

    QTest::newRow("text") << write("notes.txt", "just some words\n") << kBudget << unreadable << "no image format is recognised";
    QTest::newRow("text named .png") << write("notes.png", "just some words\n") << kBudget << unreadable << ".+";
    QTest::newRow("empty file") << write("empty.jpg", QByteArray()) << kBudget << unreadable << "no image format is recognised";
    QTest::newRow("directory") << m_dir.path() << kBudget << unreadable << ".+";
    QTest::newRow("missing file") << path("missing.png") << kBudget << unreadable << ".+";
    QTest::newRow("header with no size") << write("zero width.png", pngStating(png, 0, 30)) << kBudget << unreadable
                                         << "it states no size";
    QTest::newRow("JPEG cut in its header") << write("cut header.jpg", jpeg.left(120)) << kBudget << unreadable
                                            << "it states no size";
    QTest::newRow("JPEG cut in its data") << write("cut data.jpg", jpeg.left(jpeg.size() / 2)) << kBudget << unreadable
                                          << "its data ends early";
    QTest::newRow("JPEG without its end") << write("no end.jpg", jpeg.chopped(2)) << kBudget << unreadable
                                          << "its data ends early";
    QTest::newRow("PNG cut in its data") << write("cut.png", png.left(png.size() - 20)) << kBudget << unreadable << ".+";
    QTest::newRow("HEIC cut short") << write("cut.heic", heic.left(heic.size() / 2)) << kBudget << unreadable << ".+";

    QTest::newRow("side over 30,000") << write("wide.png", pngStating(png, 30001, 10)) << kBudget << overBudget
                                      << "30001 x 10 pixels";
    QTest::newRow("area over the budget") << write("huge.png", pngStating(png, 20000, 20000)) << qint64(300'000'000)
                                          << overBudget << "20000 x 20000 pixels";
    QTest::newRow("one pixel over the budget") << write("over.png", png) << qint64(40 * 30 - 1) << overBudget
                                               << "40 x 30 pixels";
    QTest::newRow("HEIC over the budget") << write("over.heic", heic) << qint64(24 * 16 - 1) << overBudget
                                          << "24 x 16 pixels";
    const QString fifo = path(QStringLiteral("pipe.png"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QTest::newRow("FIFO") << fifo << kBudget << unreadable << "it is not a regular file";
    QImage bits(16, 16, QImage::Format_Mono);
    bits.fill(1);
    QTest::newRow("1-bit PNG stating 20000 x 20000") << write("bits.png", pngStating(encoded(bits, "png"), 20000, 20000))
                                                     << qint64(300'000'000) << overBudget << "20000 x 20000 pixels";
    QTest::newRow("JPEG of 150 scans") << write("scans.jpg", withScans(jpeg, 150)) << kBudget << unreadable
                                       << "more than 100 scans";
    QTest::newRow("HEIC transfer PQ") << write("pq.heic", withNclx(heifEncoded(small, defaults), 1, 16)) << kBudget
                                      << unreadable << "transfer characteristics 16 have no conversion to sRGB here";
}

void tst_ImageImporter::refuses()
{
    QFETCH(QString, file);
    QFETCH(qint64, budget);
    QFETCH(int, kind);
    QFETCH(QString, detail);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot import %1: %2$")
                                                              .arg(QRegularExpression::escape(file), detail)));
    try {
        ImageImporter::decode(file, budget, false);
        QFAIL("decoded");
    } catch (const ImageImportError &error) {
        QCOMPARE(int(error.kind), kind);
    }
}

void tst_ImageImporter::namesWhyAFileIsUnreadable_data()
{
    using Reason = ImageImportError::Reason;
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // null: no file is written
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("sentence");
    const QByteArray jpeg = encoded(pattern(64, 64), "jpeg", 90);
    QByteArray corrupt = jpeg;
    for (qsizetype i = jpeg.size() / 2; i < jpeg.size() / 2 + 16; ++i)
        corrupt[i] = char(0xFF); // markers where scan data belongs
    QByteArray noise(4096, '\0');
    std::mt19937 random(7);
    for (char &c : noise)
        c = char(random() & 0xFF);
    noise[0] = char(0x00); // not by chance a signature
    QTest::newRow("missing") << "absent.png" << QByteArray() << int(Reason::missing) << "The file does not exist.";
    // A folder named like an image: said as the log says it, not as a matter of permissions.
    QTest::newRow("folder named .jpg") << "folder.jpg/" << QByteArray() << int(Reason::notRegular)
                                       << "It is not a regular file: a folder, pipe or device cannot be imported.";
    QTest::newRow("truncated JPEG") << "cut.jpg" << jpeg.left(jpeg.size() / 2) << int(Reason::endsEarly)
                                    << "The file is damaged: its image data ends early.";
    QTest::newRow("corrupt JPEG") << "corrupt.jpg" << corrupt << int(Reason::corrupt)
                                  << "The file is damaged: its image data is corrupt.";
    QTest::newRow("random bytes") << "noise.png" << noise << int(Reason::notAnImage)
                                  << "The file is not an image that Vellanor can read.";
    QTest::newRow("text named .png") << "notes.png" << QByteArray("Shopping list:\n- eggs\n- flour\n") << int(Reason::text)
                                     << "The file holds text, not an image.";
    QTest::newRow("UTF-8 text named .png") << "notes-utf8.png" << QStringLiteral("Café – crème brûlée, 3 €\n").toUtf8()
                                           << int(Reason::text) << "The file holds text, not an image.";
    // Bytes beyond ASCII that are no UTF-8: a picture overwritten, not text.
    QTest::newRow("JPEG overwritten with 0xA5") << "overwritten.jpg" << QByteArray(jpeg.size(), char(0xA5))
                                                << int(Reason::notAnImage)
                                                << "The file is not an image that Vellanor can read.";
}

void tst_ImageImporter::namesWhyAFileIsUnreadable()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, reason);
    QFETCH(QString, sentence);
    if (name.endsWith(QLatin1Char('/')))
        QVERIFY(QDir(m_dir.path()).mkpath(name));
    const QString file = bytes.isNull() ? m_dir.filePath(name) : write(name, bytes);
    try {
        ImageImporter::decode(file, kBudget, false);
        QFAIL("decoded");
    } catch (const ImageImportError &error) {
        QCOMPARE(error.kind, ImageImportError::Unreadable);
        QCOMPARE(int(error.reason), reason);
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("The image could not be read. It may be damaged or unavailable.\n") + sentence);
    }
}

namespace {

// The info lines the program logs while this lives, the IO category's among them.
class InfoLines
{
public:
    InfoLines()
    {
        kept().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=true"));
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type == QtInfoMsg)
                kept().append(message);
        });
    }
    ~InfoLines()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=false"));
    }
    static QStringList &kept()
    {
        static QStringList lines;
        return lines;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// A JPEG or HEIC file that shrinks or grows after it was mapped, before it is decoded (the
// mapping hook runs between the two): the decoder reads zero pages where the file was cut, never
// SIGBUS (nor a failed read libheif takes for granted), and the import is refused as unreadable
// with the reason, without a line that says it was imported; the quick look of a JPEG gives
// nothing.
void tst_ImageImporter::mappedFileChangingWhileReadIsUnreadable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("cutTo"); // -1: grown by a page instead
    for (const char *name : {"shrinking.jpg", "shrinking.heic"}) {
        QTest::addRow("%s cut to a page", name) << QString::fromLatin1(name) << qint64(4096);
        QTest::addRow("%s cut to nothing", name) << QString::fromLatin1(name) << qint64(0);
        QTest::addRow("%s cut inside the header", name) << QString::fromLatin1(name) << qint64(100);
        QTest::addRow("%s grown", name) << QString::fromLatin1(name) << qint64(-1);
    }
}

void tst_ImageImporter::mappedFileChangingWhileReadIsUnreadable()
{
    QFETCH(QString, name);
    QFETCH(qint64, cutTo);
    const QImage noise = TestSupport::noiseImage(400, 400, 11, 255);
    const bool jpegFile = name.endsWith(QLatin1String(".jpg"));
    const QByteArray bytes = jpegFile ? encoded(noise, "jpeg", 95) : heifEncoded(noise);
    QVERIFY(bytes.size() > 16 * 4096);
    const QString file = write(name, bytes);
    QCOMPARE(ImageImporter::decode(file, kBudget, false).size(), QSize(400, 400)); // whole, it reads

    const TestSupport::MappedFileChange change(cutTo);
    std::optional<InfoLines> logged(std::in_place);
    try {
        ImageImporter::decode(file, kBudget, false);
        QFAIL("a file that changed while it was read was decoded");
    } catch (const ImageImportError &error) {
        QCOMPARE(error.kind, ImageImportError::Unreadable);
        QCOMPARE(error.reason, ImageImportError::Reason::changed);
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("The image could not be read. It may be damaged or unavailable.\n"
                                "The file shrank or changed while it was being read."));
    }
    logged.reset();
    QCOMPARE(InfoLines::kept().filter(QStringLiteral("imported")), QStringList());
    if (!jpegFile)
        return;
    write(name, bytes);
    QVERIFY(!ImageImporter::previewJPEG(file, QSize(100, 100), kBudget));
}

void tst_ImageImporter::refusalMessages()
{
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::black);
    const auto messageFor = [](const QString &file, qint64 budget) {
        try {
            ImageImporter::decode(file, budget, false);
        } catch (const ImageImportError &error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    };
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot import ")));
    QCOMPARE(messageFor(write("message.gif", kGif), kBudget),
             QStringLiteral("Choose a JPEG, PNG, HEIC, TIFF, WebP, or Photoshop (PSD) file."));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot import ")));
    QCOMPARE(messageFor(write("message.png", pngStating(encoded(small, "png"), 30001, 10)), kBudget),
             QStringLiteral("This import exceeds the current %1-megapixel document budget or 30,000-pixel side limit.")
                 .arg(DocumentLimits::documentBudgetMegapixels()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot import ")));
    QCOMPARE(messageFor(write("message.jpg", encoded(small, "jpeg").left(100)), kBudget),
             QStringLiteral("The image could not be read. It may be damaged or unavailable.\n"
                            "The file is damaged: its image data ends early."));
}

void tst_ImageImporter::corruptFilesNeverCrash_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QString>("suffix");
    const QImage image = pattern(48, 40);
    QTest::newRow("jpeg") << encoded(image, "jpeg", 90) << "jpg";
    QTest::newRow("png") << encoded(image, "png") << "png";
    QTest::newRow("tiff") << encoded(image, "tiff") << "tif";
    QTest::newRow("webp") << encoded(image, "webp", 80) << "webp";
    QTest::newRow("heic") << heifEncoded(image) << "heic";
}

void tst_ImageImporter::corruptFilesNeverCrash()
{
    // Damaged bytes in headers and data: each decode either succeeds within its limits or is
    // refused with an import error.
    QFETCH(QByteArray, original);
    QFETCH(QString, suffix);
    std::mt19937 random(12345);
    int refused = 0;
    for (int round = 0; round < 60; ++round) {
        QByteArray damaged = original;
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i) {
            // Most damage near the start, where the headers are.
            const qsizetype at = (random() % 2) ? qsizetype(random() % std::min<qsizetype>(damaged.size(), 200))
                                                : qsizetype(random() % damaged.size());
            damaged[at] = char(random());
        }
        if (round % 5 == 4)
            damaged.truncate(qsizetype(random() % damaged.size()));
        const QString file = write(QStringLiteral("damaged.") + suffix, damaged);
        try {
            const ImportedImage imported = ImageImporter::decode(file, 5'000'000, false);
            QVERIFY(imported.size().width() * qint64(imported.size().height()) <= 5'000'000);
            QCOMPARE(imported.fullImage.format(), QImage::Format_RGBA8888_Premultiplied);
        } catch (const ImageImportError &) {
            ++refused;
        }
    }
    QVERIFY(refused > 0);
}

void tst_ImageImporter::decodesOnSeveralThreads()
{
    const QImage straight = pattern(64, 48);
    const QStringList files{write("thread 1.heic", heifEncoded(straight)), write("thread 2.png", straight, "png"),
                            write("thread 3.heic", heifEncoded(straight)), write("thread 4.webp", straight, "webp", 100),
                            write("thread 5.heic", heifEncoded(straight)), write("thread 6.tiff", straight, "tiff")};
    QStringList many;
    for (int i = 0; i < 4; ++i)
        many += files;
    const QList<ImportedImage> imported = QtConcurrent::blockingMapped(
        many, [](const QString &file) { return ImageImporter::decode(file, kBudget, false); });
    const QImage expected = premultipliedByFormula(straight);
    for (const ImportedImage &image : imported)
        QVERIFY2(differenceOverOne(image.fullImage, expected).isEmpty(),
                 qPrintable(image.name + u' ' + differenceOverOne(image.fullImage, expected)));
}

// --- JPEG against Qt's reader -------------------------------------------------------------------

namespace {

// Smooth colour across the image, with every corner different, so that any misplaced row or
// column and any wrong orientation shows.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(255 * x / width, 255 * y / height, 255 * (x + 2 * y) / (width + 2 * height));
    }
    return image;
}

QByteArray progressiveJPEG(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(true);
    if (!writer.write(image))
        qFatal("cannot write fixture: %s", qPrintable(writer.errorString()));
    return buffer.data();
}

// A four-channel JPEG as Adobe programs write them (inverted: 255 is no ink), stored as CMYK or
// as YCCK. The image's red, green and blue become the inverted C, M and Y, and K darkens the
// right half, so Qt's reader gives (r, g, b) * k / 255.
QByteArray cmykJPEG(const QImage &image, J_COLOR_SPACE stored)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, stored);
    jpeg_set_quality(&info, 92, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uchar> row(size_t(image.width()) * 4);
    while (info.next_scanline < info.image_height) {
        const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(int(info.next_scanline)));
        for (int x = 0; x < image.width(); ++x) {
            row[4 * x + 0] = uchar(qRed(in[x]));
            row[4 * x + 1] = uchar(qGreen(in[x]));
            row[4 * x + 2] = uchar(qBlue(in[x]));
            row[4 * x + 3] = x < image.width() / 2 ? 255 : 160;
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(size));
    std::free(bytes);
    return out;
}

// What the importer made of a JPEG when it went through Qt's reader: the reader's image
// converted to sRGB and to premultiplied RGBA, mirrored, flipped and turned as the file asks;
// a null image where it refused the file (a reader failure, or data that ended before the
// end marker while the reader ran to the end of the file).
QImage importedByQtReader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    const QImageIOHandler::Transformations transformations = reader.transformation();
    QImage image;
    if (!reader.read(&image))
        return {};
    const qint64 end = file.size();
    if (file.pos() >= end && end >= 2 && file.seek(end - 2) && file.read(2) != QByteArrayLiteral("\xFF\xD9"))
        return {};
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace::SRgb);
    image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    image = image.mirrored(transformations.testFlag(QImageIOHandler::TransformationMirror),
                           transformations.testFlag(QImageIOHandler::TransformationFlip));
    if (transformations.testFlag(QImageIOHandler::TransformationRotate90))
        image = image.transformed(QTransform().rotate(90));
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

} // namespace

void tst_ImageImporter::jpegMatchesQtReader_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    // 1,201 x 901: several bands of the banded decode, odd sides, partial chroma blocks.
    const QImage colour = gradient(1201, 901);
    const QByteArray plain = encoded(colour, "jpeg", 90);
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("orientation %d", orientation) << jpegWithOrientation(plain, orientation);
    QTest::newRow("grey") << encoded(colour.convertToFormat(QImage::Format_Grayscale8), "jpeg", 90);
    QTest::newRow("grey, turned") << jpegWithOrientation(encoded(colour.convertToFormat(QImage::Format_Grayscale8), "jpeg", 90), 6);
    QTest::newRow("progressive") << progressiveJPEG(colour);
    QTest::newRow("progressive, transposed") << jpegWithOrientation(progressiveJPEG(colour), 5);
    QImage profiled = colour;
    profiled.setColorSpace(swappedRedGreen());
    QTest::newRow("profile") << encoded(profiled, "jpeg", 90);
    QTest::newRow("profile, turned 270") << jpegWithOrientation(encoded(profiled, "jpeg", 90), 8);
    QTest::newRow("profile, mirrored") << jpegWithOrientation(encoded(profiled, "jpeg", 90), 2);
    QImage srgb = colour;
    srgb.setColorSpace(QColorSpace::SRgb);
    QTest::newRow("sRGB profile") << encoded(srgb, "jpeg", 90);
    QImage displayP3 = colour;
    displayP3.setColorSpace(QColorSpace::DisplayP3);
    QTest::newRow("Display P3 profile, progressive") << progressiveJPEG(displayP3);
    QTest::newRow("CMYK") << cmykJPEG(colour, JCS_CMYK);
    QTest::newRow("YCCK, turned") << jpegWithOrientation(cmykJPEG(colour, JCS_YCCK), 6);
    QTest::newRow("bytes after the end marker") << plain + QByteArray(300, '\x55');
    QTest::newRow("small") << encoded(gradient(40, 30), "jpeg", 90);
}

void tst_ImageImporter::jpegMatchesQtReader()
{
    QFETCH(QByteArray, jpeg);
    const QString file = write("compared.jpg", jpeg);
    const QImage expected = importedByQtReader(file);
    QVERIFY(!expected.isNull());

    // Decoded with the pool's help (band by band), and alone (rows straight into place).
    QThreadPool &pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    const auto restore = qScopeGuard([&] { pool.setMaxThreadCount(threads); });
    pool.setMaxThreadCount(1);
    const ImportedImage alone = ImageImporter::decode(file, kBudget, false);
    pool.setMaxThreadCount(std::max(threads, 2));
    const ImportedImage imported = ImageImporter::decode(file, kBudget, false);
    // Colours converted from a profile by the colour engine are within a level of Qt's
    // conversion; everything else is exact.
    const QColorSpace space = QImage(file).colorSpace();
    const bool profiled = space.isValid() && space != QColorSpace(QColorSpace::SRgb);
    for (const ImportedImage *decoded : {&alone, &imported}) {
        QCOMPARE(decoded->fullImage.format(), QImage::Format_RGBA8888_Premultiplied);
        QCOMPARE(decoded->fullImage.colorSpace(), QColorSpace(QColorSpace::SRgb));
        // States that it is opaque, so that nobody reads it to find out; every alpha bears it out.
        QVERIFY(decoded->opaque);
        int clearer = 0;
        for (int y = 0; y < decoded->fullImage.height(); ++y) {
            const uchar *row = decoded->fullImage.constScanLine(y);
            for (int x = 0; x < decoded->fullImage.width(); ++x)
                clearer += row[4 * x + 3] != 255;
        }
        QCOMPARE(clearer, 0);
        const QString difference = profiled ? differenceOverOne(decoded->fullImage, expected)
                                            : TestSupport::firstDifference(decoded->fullImage, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // The thumbnail comes from a sample of the pixels, not from all of them: the size of the
    // thumbnail rule (each side rounded to nearest), and near a smooth scaling's colours.
    const int longest = std::max(expected.width(), expected.height());
    const QSize thumbnailSize((expected.width() * 192 + longest) / (2 * longest), (expected.height() * 192 + longest) / (2 * longest));
    const QImage reference = longest <= 96 ? expected : expected.scaled(thumbnailSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QCOMPARE(imported.thumbnail.size(), reference.size());
    for (int y = 0; y < reference.height(); y += 7) {
        for (int x = 0; x < reference.width(); x += 7) {
            const TestSupport::Pixel want = TestSupport::pixelAt(reference, x, y);
            const TestSupport::Pixel got = TestSupport::pixelAt(imported.thumbnail, x, y);
            QVERIFY2(TestSupport::isNearPixel(got, want, 12),
                     qPrintable(QStringLiteral("thumbnail (%1, %2): %3 vs %4").arg(x).arg(y).arg(TestSupport::pixelText(got), TestSupport::pixelText(want))));
        }
    }
}

void tst_ImageImporter::damagedJPEGRefusedAsByQtReader_data()
{
    QTest::addColumn<QByteArray>("original");
    const QImage image = gradient(64, 48);
    QTest::newRow("baseline") << encoded(image, "jpeg", 90);
    QTest::newRow("progressive") << progressiveJPEG(image);
    QTest::newRow("turned, with a profile") << jpegWithOrientation(encoded([&] {
        QImage profiled = image;
        profiled.setColorSpace(swappedRedGreen());
        return profiled;
    }(), "jpeg", 90), 6);
}

void tst_ImageImporter::damagedJPEGRefusedAsByQtReader()
{
    // Damaged headers, damaged data, cut files: refused exactly when Qt's reader refused them (or
    // ran out of data), and otherwise decoded to the same pixels, damage and all.
    QFETCH(QByteArray, original);
    QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=false\nvellanor.io.warning=false\nqt.gui.imageio.jpeg=false\nqt.gui.icc=false"));
    const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules(QStringLiteral("vellanor.io.info=false")); });
    const QColorSpace originalSpace = QImage::fromData(original).colorSpace();
    const bool profiled = originalSpace.isValid() && originalSpace != QColorSpace(QColorSpace::SRgb);
    std::mt19937 random(4242);
    int refused = 0;
    int decoded = 0;
    for (int round = 0; round < 120; ++round) {
        QByteArray damaged = original;
        const int changes = 1 + int(random() % 6);
        for (int i = 0; i < changes; ++i) {
            const qsizetype at = (random() % 2) ? qsizetype(random() % std::min<qsizetype>(damaged.size(), 400))
                                                : qsizetype(random() % damaged.size());
            damaged[at] = char(random());
        }
        if (round % 4 == 3)
            damaged.truncate(2 + qsizetype(random() % (damaged.size() - 2)));
        const QString file = write(QStringLiteral("damaged %1.jpg").arg(round), damaged);
        const QImage expected = importedByQtReader(file);
        QImage actual;
        try {
            actual = ImageImporter::decode(file, 5'000'000, false).fullImage;
        } catch (const ImageImportError &error) {
            // Over the budget only when the header says so, as the importer always refused.
            const QSize stated = QImageReader(file).size();
            const bool over = stated.width() > 30'000 || stated.height() > 30'000
                || qint64(stated.width()) * stated.height() > 5'000'000;
            QCOMPARE(error.kind, over ? ImageImportError::Kind::OverBudget : ImageImportError::Kind::Unreadable);
        }
        if (expected.isNull() || expected.width() > 30'000 || expected.height() > 30'000
            || expected.width() * qint64(expected.height()) > 5'000'000) {
            QVERIFY2(actual.isNull(), qPrintable(QStringLiteral("round %1 decoded, Qt's reader refused it").arg(round)));
            ++refused;
            continue;
        }
        QVERIFY2(!actual.isNull(), qPrintable(QStringLiteral("round %1 refused, Qt's reader decoded it").arg(round)));
        ++decoded;
        // A damaged profile that still parses describes colours no one meant, which Qt's
        // conversion and the colour engine's (or its refusal of the profile) render apart.
        if (QImage(file).colorSpace() != originalSpace) {
            QCOMPARE(actual.size(), expected.size());
            continue;
        }
        const QString difference = profiled ? differenceOverOne(actual, expected) : TestSupport::firstDifference(actual, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("round %1: ").arg(round) + difference));
    }
    QVERIFY(refused > 0);
    QVERIFY(decoded > 0);
}

// --- SVG ----------------------------------------------------------------------------------------

namespace {

// A red square drawing stretched over the stated size. Without a view box the stated size is the
// drawing's only size.
QByteArray svgOfSize(const QString &width, const QString &height, bool viewBox = true)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\"%3"
                          " preserveAspectRatio=\"none\"><rect x=\"0\" y=\"0\" width=\"100\" height=\"100\""
                          " fill=\"#ff0000\"/></svg>")
        .arg(width, height, viewBox ? QStringLiteral(" viewBox=\"0 0 100 100\"") : QString())
        .toUtf8();
}

} // namespace

void tst_ImageImporter::recognisesSVG_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("svg");
    QTest::newRow("svg") << "/tmp/a.svg" << true;
    QTest::newRow("upper-case SVGZ") << "/tmp/b.SVGZ" << true;
    QTest::newRow("mixed case") << "/tmp/c.Svg" << true;
    QTest::newRow("png") << "/tmp/d.png" << false;
    QTest::newRow("no suffix") << "/tmp/svg" << false;
    QTest::newRow("gzip") << "/tmp/e.svg.gz" << false;
}

void tst_ImageImporter::recognisesSVG()
{
    QFETCH(QString, file);
    QFETCH(bool, svg);
    QCOMPARE(ImageImporter::isSVG(file), svg);
}

void tst_ImageImporter::fitsSVG_data()
{
    QTest::addColumn<QSize>("stated");
    QTest::addColumn<std::optional<QSizeF>>("fit");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("own size") << QSize(100, 50) << std::optional<QSizeF>() << QSize(100, 50);
    QTest::newRow("grows to fit") << QSize(100, 50) << std::optional<QSizeF>(QSizeF(1000, 1000)) << QSize(1000, 500);
    QTest::newRow("shrinks to fit") << QSize(400, 100) << std::optional<QSizeF>(QSizeF(200, 300)) << QSize(200, 50);
    QTest::newRow("0.2 rounds down, raised to 1") << QSize(100, 2) << std::optional<QSizeF>(QSizeF(10, 10)) << QSize(10, 1);
    QTest::newRow("0.5 rounds up") << QSize(100, 1) << std::optional<QSizeF>(QSizeF(50, 50)) << QSize(50, 1);
    QTest::newRow("1.5 rounds up") << QSize(100, 3) << std::optional<QSizeF>(QSizeF(50, 50)) << QSize(50, 2);
}

void tst_ImageImporter::fitsSVG()
{
    QFETCH(QSize, stated);
    QFETCH(std::optional<QSizeF>, fit);
    QFETCH(QSize, expected);
    const QString file = write("drawing.svg", svgOfSize(QString::number(stated.width()), QString::number(stated.height())));
    const ImportedImage imported = ImageImporter::decodeSVG(file, fit, kBudget);
    QCOMPARE(imported.size(), expected);
    QCOMPARE(imported.name, QStringLiteral("drawing"));
}

void tst_ImageImporter::rendersSVG()
{
    const QString file = write("compressed.svgz", gzipped(svgOfSize("200", "100")));
    const ImportedImage imported = ImageImporter::decodeSVG(file, std::nullopt, kBudget);
    QCOMPARE(imported.size(), QSize(200, 100));
    QCOMPARE(imported.fullImage.format(), QImage::Format_RGBA8888_Premultiplied);
    QCOMPARE(imported.fullImage.colorSpace(), QColorSpace(QColorSpace::SRgb));
    QCOMPARE(pixelAt(imported, 0, 0), QColor(255, 0, 0, 255));
    QCOMPARE(pixelAt(imported, 199, 99), QColor(255, 0, 0, 255));
    QCOMPARE(imported.thumbnail.size(), QSize(96, 48));
    QCOMPARE(imported.name, QStringLiteral("compressed"));
}

void tst_ImageImporter::refusesSVG_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<std::optional<QSizeF>>("fit");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason"); // as logged
    const int unreadable = int(ImageImportError::Kind::Unreadable);
    const int overBudget = int(ImageImportError::Kind::OverBudget);
    QTest::newRow("width 0") << svgOfSize("0", "50", false) << std::optional<QSizeF>() << kBudget << unreadable
                             << "it states an empty size";
    QTest::newRow("width 0 with a view box") << svgOfSize("0", "50") << std::optional<QSizeF>() << kBudget << unreadable
                                             << "it states an empty size";
    QTest::newRow("height 0px") << svgOfSize("100", "0px") << std::optional<QSizeF>(QSizeF(500, 500)) << kBudget
                                << unreadable << "it states an empty size";
    QTest::newRow("not SVG") << QByteArray("<svg") << std::optional<QSizeF>() << kBudget << unreadable
                             << "its markup cannot be read";
    QTest::newRow("not a drawing") << QByteArray("<html xmlns=\"http://www.w3.org/1999/xhtml\"/>") << std::optional<QSizeF>()
                                   << kBudget << unreadable << "it cannot be parsed";
    QTest::newRow("side over 30,000 after fitting") << svgOfSize("100", "50") << std::optional<QSizeF>(QSizeF(40000, 40000))
                                                    << kBudget << overBudget << "40000 x 20000 pixels";
    QTest::newRow("over the budget") << svgOfSize("100", "50") << std::optional<QSizeF>() << qint64(4999) << overBudget
                                     << "100 x 50 pixels";
}

void tst_ImageImporter::refusesSVG()
{
    QFETCH(QByteArray, svg);
    QFETCH(std::optional<QSizeF>, fit);
    QFETCH(qint64, budget);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    const QString file = write("refused.svg", svg);
    // Each refusal logs its reason beside the file.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("cannot import %1: %2").arg(file, reason)));
    try {
        ImageImporter::decodeSVG(file, fit, budget);
        QFAIL("decoded");
    } catch (const ImageImportError &error) {
        QCOMPARE(int(error.kind), kind);
    }
}

QTEST_MAIN(tst_ImageImporter)
#include "tst_ImageImporter.moc"

namespace {

// A drawing of 20 x 20 with one <image> over all of it, and whatever goes before the root.
QByteArray drawingWithImage(const QString &address, const QString &prologue = {})
{
    return (prologue
            + QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
                             " width=\"20\" height=\"20\"><image x=\"0\" y=\"0\" width=\"20\" height=\"20\""
                             " xlink:href=\"%1\"/></svg>")
                  .arg(address))
        .toUtf8();
}

QString dataAddress(const QByteArray &bytes, const QString &type)
{
    return QStringLiteral("data:%1;base64,").arg(type) + QString::fromLatin1(bytes.toBase64());
}

// The names of the files in the folder that were opened since the watch began.
class OpenWatch
{
public:
    explicit OpenWatch(const QString &folder)
        : m_descriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(m_descriptor, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenWatch() { ::close(m_descriptor); }

    QStringList opened() const
    {
        QStringList names;
        alignas(inotify_event) char buffer[16384];
        for (ssize_t length; (length = ::read(m_descriptor, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->len > 0)
                    names.append(QFile::decodeName(event->name));
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int m_descriptor;
};

} // namespace

void tst_ImageImporter::svgReferencesDrawNothing_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<bool>("draws");

    // The private picture sits in the folder above the drawing's; the drawing lies in "drawings".
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    const QString secret = write(QStringLiteral("secret.png"), red, "png");
    const QString other = write(QStringLiteral("other.svg"), svgOfSize("20", "20"));
    const QString pipe = path(QStringLiteral("secret-pipe.png"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    write(QStringLiteral("style.css"), "rect { fill: #00ff00 }");
    QDir(m_dir.path()).mkpath(QStringLiteral("drawings"));

    QTest::newRow("absolute path") << drawingWithImage(secret) << false;
    QTest::newRow("file address") << drawingWithImage(QUrl::fromLocalFile(secret).toString()) << false;
    QTest::newRow("parent folder") << drawingWithImage(QStringLiteral("../secret.png")) << false;
    QTest::newRow("another drawing") << drawingWithImage(other) << false;
    QTest::newRow("FIFO") << drawingWithImage(pipe) << false;
    QTest::newRow("space before data") << drawingWithImage(QLatin1Char(' ') + dataAddress(encoded(red, "png"), "image/png")) << false;
    QTest::newRow("web address") << drawingWithImage(QStringLiteral("https://example.com/a.png")) << false;
    QTest::newRow("embedded drawing") << drawingWithImage(dataAddress(svgOfSize("20", "20"), "image/svg+xml")) << false;
    QTest::newRow("style sheet named by an instruction")
        << QByteArray("<?xml-stylesheet type=\"text/css\" href=\"") + QFile::encodeName(path("style.css"))
               + "\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"><rect width=\"20\" height=\"20\"/></svg>"
        << true; // drawn black, as without the sheet
    QTest::newRow("embedded picture") << drawingWithImage(dataAddress(encoded(red, "png"), "image/png")) << true;
}

void tst_ImageImporter::svgReferencesDrawNothing()
{
    QFETCH(QByteArray, svg);
    QFETCH(bool, draws);
    const QString file = write(QStringLiteral("drawings/drawing.svg"), svg);
    const OpenWatch watch(m_dir.path());
    const ImportedImage imported = ImageImporter::decodeSVG(file, std::nullopt, kBudget);
    QCOMPARE(watch.opened(), QStringList());
    QCOMPARE(imported.size(), QSize(20, 20));
    const QColor centre = pixelAt(imported, 10, 10);
    if (draws)
        QVERIFY2(centre == QColor(255, 0, 0) || centre == QColor(0, 0, 0), qPrintable(centre.name(QColor::HexArgb)));
    else
        QCOMPARE(centre.alpha(), 0);
}

void tst_ImageImporter::svgEmbeddedImagesCountAgainstTheBudget()
{
    // Three embedded pictures that state 20,000 x 20,000 pixels each, a drawing fitted to 10 x 10
    // under a budget of 100 pixels: refused from the stated sizes, before any is decoded.
    QImage tiny(4, 4, QImage::Format_RGB32);
    tiny.fill(qRgb(1, 2, 3));
    const QString huge = dataAddress(pngStating(encoded(tiny, "png"), 20000, 20000), "image/png");
    QString images;
    for (int i = 0; i < 3; ++i)
        images += QStringLiteral("<image width=\"20\" height=\"20\" xlink:href=\"%1\"/>").arg(huge);
    const QByteArray svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
                                          " width=\"20\" height=\"20\">%1</svg>")
                               .arg(images)
                               .toUtf8();
    const QString file = write(QStringLiteral("bomb.svg"), svg);
    for (const qint64 budget : {qint64(100), kBudget}) {
        try {
            ImageImporter::decodeSVG(file, QSizeF(10, 10), budget);
            QFAIL("decoded");
        } catch (const ImageImportError &error) {
            QCOMPARE(error.kind, ImageImportError::OverBudget);
        }
    }
    // Within the budget the same pictures are drawn.
    const QString small = dataAddress(encoded(tiny, "png"), "image/png");
    const QString fine = write(QStringLiteral("fine.svg"), drawingWithImage(small));
    QCOMPARE(pixelAt(ImageImporter::decodeSVG(fine, std::nullopt, 400), 10, 10), QColor(1, 2, 3));
}

namespace {

// What a decode running on another thread came to.
struct DecodeOutcome
{
    QImage image;                         // when it was imported
    std::optional<ImageImportError> error; // when it was refused
};

// Decodes the file on a thread of its own while change(file) runs on this thread as soon as the
// decode has opened the file (or at once, should no open be seen within ten seconds).
DecodeOutcome decodeWhile(const QString &file, const std::function<void(const QString &)> &change)
{
    const OpenWatch watch(QFileInfo(file).absolutePath());
    DecodeOutcome outcome;
    std::thread decoding([&] {
        try {
            outcome.image = ImageImporter::decode(file, kBudget, false).fullImage;
        } catch (const ImageImportError &error) {
            outcome.error = error;
        }
    });
    QDeadlineTimer deadline(10000);
    while (!watch.opened().contains(QFileInfo(file).fileName()) && !deadline.hasExpired())
        std::this_thread::yield();
    change(file);
    decoding.join();
    return outcome;
}

// Writes bytes over the start of the file in place, in pieces of 64 KiB (as a program saving
// over it does), and cuts it to their length.
void writeInPlace(const QString &file, const QByteArray &bytes)
{
    const int descriptor = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CLOEXEC);
    QVERIFY(descriptor >= 0);
    for (qsizetype at = 0; at < bytes.size(); at += 65536) {
        const size_t piece = size_t(std::min<qsizetype>(65536, bytes.size() - at));
        QCOMPARE(::write(descriptor, bytes.constData() + at, piece), ssize_t(piece));
    }
    QCOMPARE(::ftruncate(descriptor, bytes.size()), 0);
    ::close(descriptor);
}

} // namespace

// A file rewritten in place with another picture of the same size while it is decoded: the
// import is refused as unreadable because the file changed, or holds one of the two pictures
// whole; never the top of one over the rest of the other.
void tst_ImageImporter::rewrittenWhileReadIsNeverMixed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QImage first = TestSupport::noiseImage(1200, 900, 31, 255);
    const QImage second = TestSupport::noiseImage(1200, 900, 32, 255);
    QTest::newRow("uncompressed TIFF") << "rewritten.tiff" << encoded(first, "tiff") << encoded(second, "tiff");
    QTest::newRow("WebP") << "rewritten.webp" << encoded(first, "webp", 100) << encoded(second, "webp", 100);
    QTest::newRow("HEIC") << "rewritten.heic" << heifEncoded(first) << heifEncoded(second);
    QTest::newRow("PNG") << "rewritten.png" << encoded(first, "png") << encoded(second, "png");
}

void tst_ImageImporter::rewrittenWhileReadIsNeverMixed()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QImage wholeAfter = ImageImporter::decode(write(QStringLiteral("after-") + name, after), kBudget, false).fullImage;
    const QString file = write(name, before);
    const QImage wholeBefore = ImageImporter::decode(file, kBudget, false).fullImage;
    int refused = 0;
    for (int run = 0; run < 5; ++run) {
        write(name, before);
        // The file's times are of another tick of the clock than those the rewrite gives it.
        QThread::msleep(20);
        const DecodeOutcome outcome = decodeWhile(file, [&](const QString &path) { writeInPlace(path, after); });
        if (outcome.error) {
            QCOMPARE(outcome.error->kind, ImageImportError::Unreadable);
            QCOMPARE(outcome.error->reason, ImageImportError::Reason::changed);
            ++refused;
        } else {
            QVERIFY2(outcome.image == wholeBefore || outcome.image == wholeAfter, "a mix of two pictures was imported");
        }
    }
    qInfo("%d of 5 decodes refused the file rewritten while it was read", refused);
    QVERIFY(refused > 0);
}

namespace {

// When a file on a file system with a coarse clock is rewritten, counted from the decode's open.
enum class CoarseMoment {
    leftAlone,        // never; written a moment before the open
    leftAloneLongAgo, // never; written more than the clock's step before the open
    withinStep,       // as soon as it is opened, within the clock's step of the write before
    asStepPasses,     // as the clock passes that step, while the open waits for it to
    whileRead,        // once the open's wait has ended, while the file is read
};

// The time of the clock file systems stamp files with.
qint64 wallNanoseconds()
{
    return QDateTime::currentMSecsSinceEpoch() * 1'000'000;
}

void sleepUntilWall(qint64 nanoseconds)
{
    QThread::usleep(quint64(std::max<qint64>(0, nanoseconds - wallNanoseconds()) / 1000));
}

} // namespace

Q_DECLARE_METATYPE(CoarseMoment)

// The same on a file system whose clock keeps whole seconds (or two), where a rewrite within the
// step of the last write keeps the file's stamp: a TIFF rewritten in place after the decode
// opened it, whenever that is, is refused, never imported as the top of one picture over the rest
// of the other nor as the version that came after the open. Left alone, it imports; when its
// stamp is older than the clock's step, without waiting for the clock at all. The decode is held
// once the file is open until the rewrite is done, so a rewrite meant for the read always lands
// during it. Where VELLANOR_TEST_COARSE_FOLDER names a writable folder on a real such file system
// (scripts/coarse-clock-check mounts one and runs this), a 192 MB TIFF is read there; otherwise
// the stamps of the test's own folder are told in hundredths of a second, as a file system that
// keeps hundredths tells them: the same waits and checks, a hundred times sooner.
void tst_ImageImporter::rewrittenOnACoarseClockIsNeverMixed_data()
{
    QTest::addColumn<CoarseMoment>("moment");
    QTest::newRow("as soon as it is opened, within the clock's step") << CoarseMoment::withinStep;
    QTest::newRow("as the clock's step passes") << CoarseMoment::asStepPasses;
    QTest::newRow("once the clock's step has passed") << CoarseMoment::whileRead;
    QTest::newRow("left alone") << CoarseMoment::leftAlone;
    QTest::newRow("left alone since long ago") << CoarseMoment::leftAloneLongAgo;
}

void tst_ImageImporter::rewrittenOnACoarseClockIsNeverMixed()
{
    QFETCH(CoarseMoment, moment);
    constexpr qint64 second = 1'000'000'000;
    const QTemporaryDir ownFolder;
    QString folder = qEnvironmentVariable("VELLANOR_TEST_COARSE_FOLDER");
    const bool simulated = folder.isEmpty();
    if (simulated) {
        QVERIFY(ownFolder.isValid());
        folder = ownFolder.path();
    }
    // The step of the clock the stamps are told in.
    const qint64 clockStep = simulated ? second / 100 : second;
    const auto fineTimes = qScopeGuard([] { FileStamp::setStepForTests(0); });
    const QSize size = simulated ? QSize(800, 600) : QSize(8000, 6000);
    const auto tiff = [size](Qt::GlobalColor colour) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        return encoded(image, "tiff");
    };
    const QByteArray before = tiff(Qt::black);
    const QByteArray after = tiff(Qt::white);
    QCOMPARE(after.size(), before.size());
    QVERIFY(simulated || before.size() > 190'000'000);
    const QString file = folder + QStringLiteral("/rewritten.tiff");
    const auto put = [&file](const QByteArray &bytes) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(bytes), bytes.size());
    };
    put(before);
    const QImage black = ImageImporter::decode(file, kBudget, false).fullImage;
    if (simulated)
        FileStamp::setStepForTests(clockStep);
    const std::optional<FileStamp> stamp = FileStamp::at(file);
    QVERIFY(stamp);
    QVERIFY2(stamp->coarseStepNanoseconds() >= clockStep, "the folder's file system keeps finer times");
    const auto whole = [&black](const QImage &image) {
        if (image.size() != black.size())
            return false;
        QImage white = black;
        white.fill(Qt::white);
        return image == black || image == white;
    };
    std::atomic<int> waits{0};
    StableRead::setWaitHookForTests([&waits] { ++waits; });
    // The read waits, once the file is open, for the rewrite of its run (ten seconds at most).
    std::atomic<bool> changeDone{false};
    std::atomic<bool> held{false};
    StableRead::setOpenedHookForTests([&changeDone, &held] {
        held = true;
        const QDeadlineTimer limit(10000);
        while (!changeDone && !limit.hasExpired())
            QThread::msleep(1);
    });
    const auto noHook = qScopeGuard([] {
        StableRead::setWaitHookForTests({});
        StableRead::setOpenedHookForTests({});
    });

    const bool rewritten = moment != CoarseMoment::leftAlone && moment != CoarseMoment::leftAloneLongAgo;
    const int runs = rewritten ? 10 : 2;
    int refused = 0;
    int unseenByStamp = 0; // rewrites that ended within the step of the write before
    for (int run = 0; run < runs; ++run) {
        if (moment == CoarseMoment::withinStep) // written early in a step, leaving most of it to the rewrite
            sleepUntilWall(wallNanoseconds() - wallNanoseconds() % clockStep + clockStep + clockStep / 100);
        put(before);
        const std::optional<FileStamp> written = FileStamp::at(file);
        QVERIFY(written);
        // An even second may be FAT's step of two as far as the stamp tells: the wait takes it so.
        const qint64 step = written->coarseStepNanoseconds();
        const qint64 stepEnd = std::max(written->modifiedNanoseconds, written->changedNanoseconds) + step;
        if (moment == CoarseMoment::leftAloneLongAgo)
            sleepUntilWall(stepEnd + 200'000'000);
        waits = 0;
        changeDone = false;
        held = false;
        const DecodeOutcome outcome = decodeWhile(file, [&](const QString &path) {
            const auto done = qScopeGuard([&changeDone] { changeDone = true; });
            // Not before the decode has told the file's stamp: a rewrite that ends between the
            // open and that moment leaves one whole version to read, the one after it.
            const QDeadlineTimer limit(10000);
            while (waits == 0 && !held && !limit.hasExpired())
                std::this_thread::yield();
            if (moment == CoarseMoment::asStepPasses)
                sleepUntilWall(stepEnd + 5'000'000);
            else if (moment == CoarseMoment::whileRead) // past the open's wait as well: the decode reads
                sleepUntilWall(stepEnd + 100'000'000);
            if (rewritten)
                writeInPlace(path, after);
        });
        unseenByStamp += FileStamp::at(file) == written; // the stamp alone cannot tell these
        if (outcome.error) {
            QCOMPARE(outcome.error->reason, ImageImportError::Reason::changed);
            ++refused;
        } else {
            QVERIFY2(whole(outcome.image), "a mix of two pictures was imported");
        }
        if (!rewritten) {
            QVERIFY(outcome.image == black);
            QCOMPARE(waits.load(), moment == CoarseMoment::leftAlone ? 1 : 0);
        }
    }
    if (rewritten)
        qInfo("%d of %d decodes refused the file rewritten after it was opened (%d rewrites kept its stamp)", refused,
              runs, unseenByStamp);
    else
        qInfo("%d of %d decodes refused the file left alone", refused, runs);
    QCOMPARE(refused, rewritten ? runs : 0);
    QFile::remove(file);
}

// A HEIC file cut to half its length at a moment from 0 to 0.1 s after the decode opened it: the
// program stays up (libheif is never told a read failed that it took for granted) and the
// import is refused as unreadable because the file changed, or holds the whole picture when the
// decode was done before the cut.
void tst_ImageImporter::heicCutWhileReadLeavesTheProgramUp()
{
    const QByteArray heic = heifEncoded(TestSupport::noiseImage(1600, 1200, 41, 255));
    const QString file = write(QStringLiteral("cut.heic"), heic);
    const QImage whole = ImageImporter::decode(file, kBudget, false).fullImage;
    std::mt19937 random(5);
    int refused = 0;
    for (int run = 0; run < 20; ++run) {
        write(QStringLiteral("cut.heic"), heic);
        const int delay = int(random() % 101);
        const DecodeOutcome outcome = decodeWhile(file, [&](const QString &path) {
            QThread::msleep(delay);
            QVERIFY(QFile::resize(path, heic.size() / 2));
        });
        if (outcome.error) {
            QCOMPARE(outcome.error->kind, ImageImportError::Unreadable);
            QCOMPARE(outcome.error->reason, ImageImportError::Reason::changed);
            ++refused;
        } else {
            QVERIFY(outcome.image == whole);
        }
    }
    qInfo("%d of 20 decodes refused the file cut while it was read", refused);
}
