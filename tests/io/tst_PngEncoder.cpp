/*
 * Tests a PNG encoder that splits an image into bands, mainly by holding its files against those
 * Qt's own writer makes from the same pixels. Helpers in the unnamed namespace make seeded images,
 * take a file apart into chunks and decode it through Qt and libpng, so a test goes from image to
 * bytes to chunks or pixels and then compares. The row filters are tested directly, against a
 * plain inverse and between their scalar and AVX2 builds. Later tests cover cancelling, a failing
 * disk write, and encoding on one processor. Tests that change process or thread settings put them
 * back before checking results, since a failed check leaves the function at once.
 */
#include "raster/CancellationError.h"
#include "io/ExportError.h"
#include "io/ImageExporter.h"
#include "io/PngEncoder.h"
#include "raster/CpuFeatures.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtEndian>
#include <QtTest>

#include <png.h>
#include <zlib.h>

#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cmath>
#include <vector>

namespace {

// The kinds of test picture. Flat ignores the size-independent seed, and alphaLevels does too, as
// its pixels follow from x and y alone.
enum class Content { noise, photo, flat, transparentEdges, alphaLevels };

// Premultiplied RGBA pixels of the kind named, the same for the same seed.
QImage contentImage(Content content, int width, int height, quint32 seed)
{
    // Noise and flat come ready made from the shared helpers; the other three kinds fall through
    // to the pixel loop below.
    switch (content) {
    case Content::noise:
        return TestSupport::noiseImage(width, height, seed);
    case Content::flat:
        return TestSupport::solidImage(width, height, 90, 60, 30, 200);
    default:
        break;
    }
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            int r = 0, g = 0, b = 0, a = 255;
            if (content == Content::alphaLevels) {
                // Every alpha with colour bytes from 0 up to it: each premultiplied value once.
                a = (y * width + x) % 256;
                // Taking the remainder by a + 1 keeps a colour byte within its alpha, as
                // premultiplied pixels require. In an image 256 wide alpha equals x, so in column
                // 200 green runs through 0 to 200 as y grows.
                r = x % (a + 1);
                g = (x + y) % (a + 1);
                b = a;
            } else {
                // One draw from -4 to 4 is shared by the three channels, so the grain changes
                // brightness rather than hue and keeps neighbouring pixels from being exactly
                // equal.
                const int noise = int(random.bounded(9u)) - 4;
                r = std::clamp(int(127 + 100 * std::sin(x / 150.0)) + noise, 0, 255);
                g = std::clamp(int(127 + 100 * std::cos(y / 110.0)) + noise, 0, 255);
                // The clamp matters here: at the top left corner the ramp is 0 and a draw of -4
                // would otherwise wrap to 252 when stored as a byte.
                b = std::clamp((x + y) * 255 / std::max(1, width + height) + noise, 0, 255);
                if (content == Content::transparentEdges) {
                    // Distance to the nearest border, in pixels. Alpha climbs 40 a pixel: 0 on the
                    // border, 40 next to it, 240 at six pixels in, and 255 from seven on, where
                    // 280 is clamped.
                    const int edge = std::min({x, y, width - 1 - x, height - 1 - y});
                    a = std::clamp(edge * 40, 0, 255);
                }
                // Premultiplies, rounding down: 200 at alpha 40 becomes 8000 / 255 = 31. With
                // alpha 255 the value is unchanged, so photo pixels pass through as they are.
                r = r * a / 255;
                g = g * a / 255;
                b = b * a / 255;
            }
            row[4 * x + 0] = uchar(r);
            row[4 * x + 1] = uchar(g);
            row[4 * x + 2] = uchar(b);
            row[4 * x + 3] = uchar(a);
        }
    }
    return image;
}

// The reference file for the comparisons. A failed write gives an empty array, which callers must
// rule out before comparing anything with it.
QByteArray qtWriterPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return bytes;
}

// The image Qt decodes from the bytes, in the format its reader announces.
QImage qtDecoded(const QByteArray &bytes)
{
    // Stays null when the bytes cannot be decoded, so callers check isNull() before trusting a
    // comparison.
    QImage image;
    image.loadFromData(bytes, "png");
    return image;
}

// The file decoded by libpng's reader into 8-bit RGBA (straight alpha); null on any error,
// including a bad checksum of any chunk or of the zlib stream.
QImage libpngDecoded(const QByteArray &bytes)
{
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call. The size is known only after the header is read, so the output image is made between
    // the two calls.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.constData(), size_t(bytes.size())))
        return {};
    image.format = PNG_FORMAT_RGBA;
    QImage decoded(int(image.width), int(image.height), QImage::Format_RGBA8888);
    // The stride is counted in components, not bytes; with 8-bit samples the two are the same
    // number.
    if (!png_image_finish_read(&image, nullptr, decoded.bits(), png_int_32(decoded.bytesPerLine()), nullptr)) {
        png_image_free(&image);
        return {};
    }
    return decoded;
}

// One chunk without its length and checksum fields. The type is the four letters from the file, or
// "BAD!" when the checksum does not match.
struct Chunk
{
    QByteArray type;
    QByteArray data;
};

// The file's chunks in order; the checksums are checked on the way.
std::vector<Chunk> chunksOf(const QByteArray &file)
{
    std::vector<Chunk> chunks;
    // The signature is given with its length of 8. A file that does not start with it yields an
    // empty list.
    if (!file.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return chunks;
    qsizetype at = 8;
    // A chunk takes at least 12 bytes: 4 of length, 4 of type and 4 of checksum around its data. A
    // chunk that claims more than the file holds ends the walk, so a file cut short lacks its last
    // types.
    while (at + 12 <= file.size()) {
        const quint32 length = qFromBigEndian<quint32>(file.constData() + at);
        if (at + 12 + qsizetype(length) > file.size())
            break;
        Chunk chunk{file.mid(at + 4, 4), file.mid(at + 8, length)};
        const quint32 crc = qFromBigEndian<quint32>(file.constData() + at + 8 + length);
        // The checksum covers the type and the data but not the length field, hence the start at
        // offset 4 and the count of length + 4. A mismatch renames the chunk instead of stopping,
        // so the comparison of type lists shows where it happened.
        if (crc != quint32(crc32(0, reinterpret_cast<const Bytef *>(file.constData() + at + 4), length + 4)))
            chunk.type = "BAD!";
        chunks.push_back(chunk);
        at += 12 + length;
    }
    return chunks;
}

// The chunk types in order, runs of IDAT counted as one.
QByteArrayList chunkTypes(const std::vector<Chunk> &chunks)
{
    QByteArrayList types;
    for (const Chunk &chunk : chunks) {
        // Two encoders may cut the same compressed stream into different numbers of IDAT chunks.
        // An IDAT that comes after some other chunk is still listed again, so a broken run shows.
        if (chunk.type == "IDAT" && !types.isEmpty() && types.last() == "IDAT")
            continue;
        types.append(chunk.type);
    }
    return types;
}

// The data of the first chunk of that type. A missing chunk gives empty data, so two files that
// both lack it compare equal.
QByteArray chunkData(const std::vector<Chunk> &chunks, const QByteArray &type)
{
    for (const Chunk &chunk : chunks) {
        if (chunk.type == type)
            return chunk.data;
    }
    return {};
}

// The ICC profile an iCCP chunk holds: name, 0, compression method, zlib stream.
QByteArray iccProfileOf(const QByteArray &iccp)
{
    const qsizetype end = iccp.indexOf('\0');
    // Two bytes are skipped past the name: its terminating zero and the compression method.
    // Without a terminator, as when there is no iCCP chunk, the result is empty.
    if (end < 0 || end + 2 > iccp.size())
        return {};
    const QByteArray in = iccp.mid(end + 2);
    QByteArray out(1 << 20, '\0');
    // Goes in as the room available, 1 MiB, and comes back as the length inflated. A larger
    // profile does not fit and gives an empty result.
    uLongf size = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(in.constData()),
                   uLong(in.size()))
        != Z_OK)
        return {};
    out.truncate(qsizetype(size));
    return out;
}

// Undoes one filtered row (type byte first) onto `above`; the inverse the PNG standard defines.
std::vector<uchar> unfiltered(const uchar *filtered, const std::vector<uchar> &above, int bpp)
{
    // The filtered row holds one byte more than the row above, which must already be unfiltered;
    // for the first row of an image that is a row of zeros.
    const int type = filtered[0];
    const qint64 bytes = qint64(above.size());
    std::vector<uchar> row(static_cast<size_t>(bytes));
    for (qint64 i = 0; i < bytes; ++i) {
        // The left neighbour is read from the row being rebuilt, so the bytes must be undone from
        // left to right. Within the first pixel there is no left or upper-left byte and both count
        // as 0.
        const int a = i >= bpp ? row[size_t(i - bpp)] : 0;
        const int b = above[size_t(i)];
        const int c = i >= bpp ? above[size_t(i - bpp)] : 0;
        int predictor = 0;
        switch (type) {
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
            // Paeth picks the neighbour nearest to a + b - c, ties going to left, then above, then
            // upper left. With a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2
            // and 6, and b is taken.
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            predictor = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
            break;
        }
        default: break;
        }
        // The sum wraps modulo 256, undoing the wrapped subtraction of the filter: 250 with a
        // predictor of 10 gives 4.
        row[size_t(i)] = uchar(filtered[i + 1] + predictor);
    }
    return row;
}

} // namespace

// Qt Test runs the private slots in the order declared, and calls a slot whose name ends in _data
// first to fill the table for the test of the same name.
class tst_PngEncoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsQtWriter_data();
    void sameAsQtWriter();
    void storedFormat_data();
    void storedFormat();
    void filtersInvert_data();
    void filtersInvert();
    void adaptiveChoosesLeastSum();
    void filterBuildsAgree_data();
    void filterBuildsAgree();
    void paethBuildsAgreeOnEveryTriple();
    void exportTagsDensityAndColour();
    void nullImageFails();
    void cancelledBeforeAnyBand();
    void cancelledExportLeavesNoFile();
    void exportFailsPartWay();
    void streamedExportMatchesData();
    void oneCoreEncodesSamePixels();
    void pngcheckAccepts_data();
    void pngcheckAccepts();
};

void tst_PngEncoder::sameAsQtWriter_data()
{
    QTest::addColumn<QImage>("image");
    // Whether the image is expected to take more than one band. The rows lie close on both sides
    // of the change: 333 x 777 grey is 258,741 bytes in one band, 256 x 256 at four bytes a pixel
    // is 262,144 in several.
    QTest::addColumn<bool>("severalBands");

    QTest::newRow("1x1 noise") << contentImage(Content::noise, 1, 1, 1) << false;
    QTest::newRow("7x3 noise") << contentImage(Content::noise, 7, 3, 2) << false;
    QTest::newRow("33x1 noise") << contentImage(Content::noise, 33, 1, 3) << false;
    QTest::newRow("1000x1 photo") << contentImage(Content::photo, 1000, 1, 4) << false;
    QTest::newRow("1x1000 noise") << contentImage(Content::noise, 1, 1000, 5) << false;
    QTest::newRow("256x256 alpha levels") << contentImage(Content::alphaLevels, 256, 256, 6) << true;
    QTest::newRow("301x207 transparent edges") << contentImage(Content::transparentEdges, 301, 207, 7) << false;
    QTest::newRow("640x480 flat") << contentImage(Content::flat, 640, 480, 8) << true;
    QTest::newRow("200x200 flat") << contentImage(Content::flat, 200, 200, 8) << false;
    // Several bands, each deflated on its own.
    QTest::newRow("1500x1000 photo") << contentImage(Content::photo, 1500, 1000, 9) << true;
    QTest::newRow("700x1300 noise") << contentImage(Content::noise, 700, 1300, 10) << true;
    QTest::newRow("1201x900 transparent edges") << contentImage(Content::transparentEdges, 1201, 900, 11) << true;
    QTest::newRow("6000x4000 photo") << contentImage(Content::photo, 6000, 4000, 12) << true;
    // Masks and other formats the encoder is handed.
    QTest::newRow("grey 333x777") << TestSupport::noiseGrey(333, 777, 13) << false;
    QTest::newRow("grey 601x1203") << TestSupport::noiseGrey(601, 1203, 13) << true;
    QTest::newRow("grey 1x1") << TestSupport::solidGrey(1, 1, 77) << false;
    QTest::newRow("ARGB32 premultiplied") << contentImage(Content::transparentEdges, 129, 65, 14)
                                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                          << false;
    QTest::newRow("RGBA8888 straight") << contentImage(Content::alphaLevels, 64, 64, 15)
                                              .convertToFormat(QImage::Format_RGBA8888)
                                       << false;
    QTest::newRow("RGB32 opaque") << contentImage(Content::photo, 97, 55, 16).convertToFormat(QImage::Format_RGB32)
                                  << false;
    QTest::newRow("RGB888 opaque") << contentImage(Content::photo, 98, 1100, 17).convertToFormat(QImage::Format_RGB888)
                                   << true;
    QImage tagged = contentImage(Content::noise, 40, 30, 18);
    // 11811 dots per metre is 300 per inch. The two directions differ so that exchanging them
    // would show.
    tagged.setDotsPerMeterX(11811);
    tagged.setDotsPerMeterY(5000);
    tagged.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // The title fits Latin-1 and the author does not. PNG's plain tEXt chunk holds Latin-1 only,
    // so the two texts cover both cases.
    tagged.setText(QStringLiteral("Title"), QStringLiteral("Bl\u00e5b\u00e6r"));
    tagged.setText(QStringLiteral("Author"), QStringLiteral("\u6e2c\u8a66"));
    QTest::newRow("density, sRGB and text") << tagged << false;
}

void tst_PngEncoder::sameAsQtWriter()
{
    QFETCH(QImage, image);
    QFETCH(bool, severalBands);

    const QByteArray ours = PngEncoder::encode(image);
    const QByteArray theirs = qtWriterPng(image);
    QVERIFY(!theirs.isEmpty());
    // Guards the table itself: if the band size changes, rows meant to cross band edges could
    // quietly become single-band cases.
    QCOMPARE(PngEncoder(image).bandRows() < image.height(), severalBands);

    // Every chunk sound, the same chunks in the same order, the same metadata.
    const std::vector<Chunk> ourChunks = chunksOf(ours);
    const std::vector<Chunk> theirChunks = chunksOf(theirs);
    // The IDAT bytes are left out of the chunk comparisons, since two compressors may pack the
    // same pixels differently; the decoded pixels are compared instead.
    QCOMPARE(chunkTypes(ourChunks), chunkTypes(theirChunks));
    QCOMPARE(chunkData(ourChunks, "IHDR"), chunkData(theirChunks, "IHDR"));
    QCOMPARE(chunkData(ourChunks, "pHYs"), chunkData(theirChunks, "pHYs"));
    QCOMPARE(iccProfileOf(chunkData(ourChunks, "iCCP")), iccProfileOf(chunkData(theirChunks, "iCCP")));

    // Qt reads the same image: format, pixels, density, colour space and text.
    const QImage ourImage = qtDecoded(ours);
    const QImage theirImage = qtDecoded(theirs);
    QVERIFY(!ourImage.isNull());
    QCOMPARE(ourImage.format(), theirImage.format());
    QCOMPARE(TestSupport::firstDifference(ourImage, theirImage), QString());
    QCOMPARE(ourImage.dotsPerMeterX(), theirImage.dotsPerMeterX());
    QCOMPARE(ourImage.dotsPerMeterY(), theirImage.dotsPerMeterY());
    QCOMPARE(ourImage.colorSpace(), theirImage.colorSpace());
    for (const QString &key : image.textKeys())
        QCOMPARE(ourImage.text(key), image.text(key));

    // libpng (checksums checked) reads the same straight RGBA bytes.
    const QImage ourLibpng = libpngDecoded(ours);
    const QImage theirLibpng = libpngDecoded(theirs);
    QVERIFY(!ourLibpng.isNull());
    QCOMPARE(TestSupport::firstDifference(ourLibpng, theirLibpng), QString());

    // Banding costs little: matches lost at band edges are few at the band size. Within 5 % on
    // photographs and noise, 10 % on synthetic patterns.
    const bool photographic = QString::fromLatin1(QTest::currentDataTag()).contains(QStringLiteral("photo"))
        || QString::fromLatin1(QTest::currentDataTag()).contains(QStringLiteral("noise"));
    // The fixed 64 bytes matter for tiny files, where the percentage comes to almost nothing: 100
    // bytes allow 105 + 64 = 169.
    QVERIFY2(ours.size() <= theirs.size() * (photographic ? 105 : 110) / 100 + 64,
             qPrintable(QStringLiteral("%1 bytes against %2").arg(ours.size()).arg(theirs.size())));
}

void tst_PngEncoder::storedFormat_data()
{
    QTest::addColumn<QImage>("image");
    // PNG's colour types: 0 is grey, 2 is RGB and 6 is RGB with alpha.
    QTest::addColumn<int>("colourType");
    QTest::newRow("mask") << TestSupport::solidGrey(5, 5, 128) << 0;
    QTest::newRow("opaque RGB") << QImage(5, 5, QImage::Format_RGB32) << 2;
    QTest::newRow("premultiplied layer") << TestSupport::solidImage(5, 5, 1, 2, 3, 255) << 6;
}

void tst_PngEncoder::storedFormat()
{
    QFETCH(QImage, image);
    QFETCH(int, colourType);
    // One row holds an image whose pixels were never set, so they are given a value before
    // encoding. The format stays, and it is what the expected colour type goes by.
    image.fill(0);
    const QByteArray header = chunkData(chunksOf(PngEncoder::encode(image)), "IHDR");
    QCOMPARE(header.size(), 13);
    // The header starts with width and height at four bytes each, which puts the bit depth at
    // offset 8 and the colour type at 9.
    QCOMPARE(int(uchar(header[8])), 8); // bits per channel
    QCOMPARE(int(uchar(header[9])), colourType);
}

void tst_PngEncoder::filtersInvert_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("bpp");
    // The single-pixel rows have no left neighbour at all. 33 and 132 bytes are not multiples of
    // 32, the width of an AVX2 register, so they leave a tail.
    QTest::newRow("1 grey") << 1 << 1;
    QTest::newRow("7 grey") << 7 << 1;
    QTest::newRow("33 rgb") << 33 << 3;
    QTest::newRow("4 rgba") << 4 << 4;
    QTest::newRow("132 rgba") << 132 << 4;
}

void tst_PngEncoder::filtersInvert()
{
    QFETCH(int, bytes);
    QFETCH(int, bpp);
    using Filter = quint64 (*)(const uchar *, const uchar *, qint64, int, uchar *);
    // The order is that of PNG's filter types 0 to 4, as the index is also written as the type
    // byte that unfiltered() reads.
    const Filter filters[] = {png_filter_none, png_filter_sub, png_filter_up, png_filter_average, png_filter_paeth};
    QRandomGenerator random(quint32(bytes * 10 + bpp));
    std::vector<uchar> above(static_cast<size_t>(bytes)), row(static_cast<size_t>(bytes));
    for (int trial = 0; trial < 50; ++trial) {
        for (int i = 0; i < bytes; ++i) {
            above[size_t(i)] = uchar(random.bounded(256u));
            // Odd trials keep the row 0 to 4 above the previous one, wrapping past 255, so that
            // the predictions come close; even trials are fully random.
            row[size_t(i)] = uchar(trial % 2 ? above[size_t(i)] + random.bounded(5u) : random.bounded(256u));
        }
        for (int type = 0; type < 5; ++type) {
            std::vector<uchar> out(static_cast<size_t>(bytes) + 1);
            out[0] = uchar(type);
            const quint64 sum = filters[type](row.data(), above.data(), bytes, bpp, out.data() + 1);
            quint64 expectedSum = 0;
            // Each filtered byte counts by its size as a signed number: 3 counts 3, 128 counts 128
            // and 255, which stands for -1, counts 1. The loop starts at 1 to leave out the type
            // byte.
            for (int i = 1; i <= bytes; ++i)
                expectedSum += out[size_t(i)] < 128 ? out[size_t(i)] : 256 - out[size_t(i)];
            QCOMPARE(sum, expectedSum);
            QCOMPARE(unfiltered(out.data(), above, bpp), row);
        }
    }
}

void tst_PngEncoder::adaptiveChoosesLeastSum()
{
    // A row equal to the row above: Up gives all zeros. A ramp over a zero row: Sub gives 1s
    // (sum 3) where Up and Paeth give the ramp. Equal sums go to the lower type (None).
    const uchar ramp[4] = {1, 2, 3, 4};
    const uchar zeros[4] = {0, 0, 0, 0};
    uchar out[5];
    // Up and Paeth both leave zeros here, so the tie goes to Up, type 2. The output is the type
    // byte followed by the four filtered bytes.
    QCOMPARE(png_filter_adaptive(ramp, ramp, 4, 1, out), 2);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 5), QByteArray("\x02\0\0\0\0", 5));
    // Over zeros Sub and Paeth both leave 1, 1, 1, 1, a sum of 4, against 8 for Average and 10 for
    // None and Up. The lower type of the tie, 1, is expected.
    QCOMPARE(png_filter_adaptive(ramp, zeros, 4, 1, out), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 5), QByteArray("\x01\x01\x01\x01\x01", 5));
    QCOMPARE(png_filter_adaptive(zeros, zeros, 4, 1, out), 0);
}

void tst_PngEncoder::filterBuildsAgree_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("bpp");
    for (const int bpp : {1, 3, 4}) {
        // Lengths around the 32 bytes of an AVX2 register: 35 and 36 are one register beyond the
        // first pixel at 3 and 4 bytes per pixel. A length of 1 is shorter than such a pixel, so
        // no byte has a left neighbour.
        for (const int bytes : {1, 4, 35, 36, 37, 68, 1001})
            QTest::addRow("%d bytes, %d per pixel", bytes, bpp) << bytes << bpp;
    }
}

// The AVX2 build of the sums and of each filter against the scalar one, and the scalar sums
// against the filters' own: random bytes, rows close to the row above, and bytes near 0, 128 and
// 255 (where the signed magnitude and the saturating Paeth steps turn).
void tst_PngEncoder::filterBuildsAgree()
{
    QFETCH(int, bytes);
    QFETCH(int, bpp);
    // Running AVX2 instructions on a processor without them would end the process, so the check
    // must come before the first call.
    if (!cpuHasAvx2())
        QSKIP("This processor has no AVX2: the AVX2 build cannot be compared here");
    using Filter = quint64 (*)(const uchar *, const uchar *, qint64, int, uchar *);
    const Filter filters[] = {png_filter_none, png_filter_sub, png_filter_up, png_filter_average, png_filter_paeth};
    static constexpr uchar edges[] = {0, 1, 2, 126, 127, 128, 129, 130, 253, 254, 255};
    QRandomGenerator random(quint32(bytes * 7 + bpp));
    std::vector<uchar> above(static_cast<size_t>(bytes)), row(static_cast<size_t>(bytes));
    for (int trial = 0; trial < 60; ++trial) {
        for (int i = 0; i < bytes; ++i) {
            const auto pick = [&] {
                // The trials take turns by their remainder by 3: 0 gives random rows, 1 a row near
                // the one above, and 2 bytes drawn from the turning points.
                return trial % 3 == 2 ? edges[random.bounded(quint32(std::size(edges)))] : uchar(random.bounded(256u));
            };
            above[size_t(i)] = pick();
            // The offset runs from -3 to 3 and the cast wraps it: a byte of 1 above with a draw of
            // 0 gives 254. The byte above must be picked first, as this one may be built on it.
            row[size_t(i)] = trial % 3 == 1 ? uchar(above[size_t(i)] + random.bounded(7u) - 3) : pick();
        }
        quint64 scalarSums[5], vectorSums[5];
        png_filter_sums_scalar(row.data(), above.data(), bytes, bpp, scalarSums);
        png_filter_sums_avx2(row.data(), above.data(), bytes, bpp, vectorSums);
        for (int type = 0; type < 5; ++type) {
            std::vector<uchar> defined(static_cast<size_t>(bytes)), scalar(defined), vector(defined);
            // This comparison also fills `defined` as a side effect of calling the filter, so it
            // must stay ahead of the two comparisons with `defined` below.
            QCOMPARE(scalarSums[type], filters[type](row.data(), above.data(), bytes, bpp, defined.data()));
            QCOMPARE(vectorSums[type], scalarSums[type]);
            png_filter_apply_scalar(type, row.data(), above.data(), bytes, bpp, scalar.data());
            png_filter_apply_avx2(type, row.data(), above.data(), bytes, bpp, vector.data());
            QCOMPARE(scalar, defined);
            QCOMPARE(vector, defined);
        }
    }
}

// Every triple of left, above and upper-left bytes through both builds of the Paeth filter: 32
// bytes a row, each with its own triple (32 bytes a pixel, so that the three are independent).
void tst_PngEncoder::paethBuildsAgreeOnEveryTriple()
{
    if (!cpuHasAvx2())
        QSKIP("This processor has no AVX2: the AVX2 build cannot be compared here");
    constexpr int bpp = 32;
    uchar row[2 * bpp], above[2 * bpp], scalar[2 * bpp], vector[2 * bpp];
    int triple = 0;
    // 2^24 triples at 32 a round make 524,288 rounds with no remainder, so the inner loop ends
    // exactly on the last triple.
    while (triple < (1 << 24)) {
        for (int i = 0; i < bpp; ++i, ++triple) {
            // Each neighbour takes one byte of the counter: triple 0x010203 means left 3, above 2
            // and upper left 1.
            row[i] = uchar(triple);              // left
            above[bpp + i] = uchar(triple >> 8); // above
            above[i] = uchar(triple >> 16);      // upper left
            // The byte being filtered can have any value: the predictor is subtracted from it
            // modulo 256, so two different predictors give different results whatever it is.
            row[bpp + i] = uchar(triple * 37 + 11);
        }
        png_filter_apply_scalar(4, row, above, 2 * bpp, bpp, scalar);
        png_filter_apply_avx2(4, row, above, 2 * bpp, bpp, vector);
        // Only the second pixel is compared, since the first has no left or upper-left neighbours.
        // The counter has already moved on, so a failing triple is one of the 32 before the number
        // reported.
        if (std::memcmp(scalar + bpp, vector + bpp, bpp) != 0)
            QFAIL(qPrintable(QStringLiteral("Paeth builds differ near triple %1").arg(triple)));
    }
}

void tst_PngEncoder::exportTagsDensityAndColour()
{
    ExportRaster raster;
    raster.image = contentImage(Content::transparentEdges, 50, 40, 21);
    // Dots per inch. PNG stores dots per metre, so 300 / 0.0254 = 11811.02 is expected as 11811 in
    // both directions.
    raster.resolution = 300;
    const std::vector<Chunk> chunks = chunksOf(ImageExporter::pngData(raster));
    QCOMPARE(chunkTypes(chunks), (QByteArrayList{"IHDR", "iCCP", "pHYs", "IDAT", "IEND"}));
    const QByteArray density = chunkData(chunks, "pHYs");
    QCOMPARE(qFromBigEndian<quint32>(density.constData()), quint32(11811));
    QCOMPARE(qFromBigEndian<quint32>(density.constData() + 4), quint32(11811));
    // The ninth byte of pHYs is the unit, where 1 means the metre.
    QCOMPARE(int(density[8]), 1);
    QCOMPARE(iccProfileOf(chunkData(chunks, "iCCP")), QColorSpace(QColorSpace::SRgb).iccProfile());
    // The caller's raster keeps its own metadata.
    QCOMPARE(raster.image.colorSpace().isValid(), false);
}

void tst_PngEncoder::nullImageFails()
{
    try {
        PngEncoder::encode(QImage());
        // Reached only if encode() returns normally. An exception of another type is not caught
        // here and fails the test as well.
        QFAIL("no error");
    } catch (const ExportError &error) {
        QCOMPARE(error.kind, ExportError::encodeFailed);
    }
}

void tst_PngEncoder::cancelledBeforeAnyBand()
{
    const QImage image = contentImage(Content::noise, 800, 900, 22);
    // Atomic, so that the callback may be called from several threads at once.
    std::atomic<int> asked{0};
    QVERIFY_THROWS_EXCEPTION(CancellationError, PngEncoder::encode(image, [&] {
        ++asked;
        return true;
    }));
    QVERIFY(asked >= 1);

    // Cancelled part way: after the first bands.
    std::atomic<int> bands{0};
    // Answers false twice and true from the third call on, so the encoder has been told to go on
    // before it is told to stop.
    QVERIFY_THROWS_EXCEPTION(CancellationError, PngEncoder::encode(image, [&] { return ++bands > 2; }));
}

void tst_PngEncoder::cancelledExportLeavesNoFile()
{
    QTemporaryDir dir;
    ExportRaster raster;
    raster.image = contentImage(Content::noise, 700, 1300, 23);
    const QString fresh = dir.filePath(QStringLiteral("fresh.png"));
    std::atomic<int> bands{0};
    QVERIFY_THROWS_EXCEPTION(CancellationError,
                             ImageExporter::exportPNG(raster, fresh, [&] { return ++bands > 3; }));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also be
    // found.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

    const QString kept = dir.filePath(QStringLiteral("kept.png"));
    {
        // The inner scope closes the file, which writes out its buffer before the export starts.
        QFile old(kept);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    // Cancelled at the first question, over an existing file: the old contents must survive and
    // nothing may be left beside them.
    QVERIFY_THROWS_EXCEPTION(CancellationError, ImageExporter::exportPNG(raster, kept, [] { return true; }));
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("old contents"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.png")});
}

void tst_PngEncoder::exportFailsPartWay()
{
    // A file-size limit makes the write fail part way, as a full disk would.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.png"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    ExportRaster raster;
    raster.image = contentImage(Content::noise, 700, 1300, 24);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return an error that the exporter can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered; with the hard limit untouched the process may raise it
    // again. The noise image has 3,640,000 pixel bytes and hardly compresses, so its file goes far
    // beyond 4096.
    limited.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool threw = false;
    // Expects the warning as well as silencing it: the test fails if no matching message arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not write")));
    try {
        ImageExporter::exportPNG(raster, path, {});
    } catch (const ExportError &) {
    } catch (const std::runtime_error &error) {
        // Set only for a standard runtime error with a message. An ExportError is taken by the
        // handler before it and leaves `threw` false, which fails the test.
        threw = !QString::fromUtf8(error.what()).isEmpty();
    }
    // The limit holds for the whole process, so it is lifted before the checks; one failing
    // earlier would leave later tests unable to write larger files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY(threw);
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old contents"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.png")});
}

void tst_PngEncoder::streamedExportMatchesData()
{
    QTemporaryDir dir;
    ExportRaster raster;
    raster.image = contentImage(Content::photo, 900, 1700, 25);
    raster.resolution = 150;
    const QString path = dir.filePath(QStringLiteral("out.png"));
    ImageExporter::exportPNG(raster, path, {});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Equal byte for byte, not just in pixels, so the encoded stream must come out the same on two
    // runs and by either route.
    QCOMPARE(file.readAll(), ImageExporter::pngData(raster));
}

// With the thread held to one processor the bands run one after another on it, several windows
// of them reusing their chunks' room: the file is as sound and reads back the same.
void tst_PngEncoder::oneCoreEncodesSamePixels()
{
    const QImage image = contentImage(Content::transparentEdges, 2000, 2000, 31);
    cpu_set_t saved;
    QCOMPARE(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor the thread is already allowed to use, as processor 0 may be
    // outside its set.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
    // Read while the thread is still held to one processor, like the encoding below; the value is
    // checked only after the old set is restored.
    const int threads = QThread::idealThreadCount();
    const int bandRows = PngEncoder(image).bandRows();
    const QByteArray ours = PngEncoder::encode(image);
    sched_setaffinity(0, sizeof saved, &saved);
    QCOMPARE(threads, 1);
    // Whole bands, rounded down: more than 4 means that a band has at most 400 of the 2000 rows.
    QVERIFY(image.height() / bandRows > 4); // more bands than one window holds

    const QImage decoded = libpngDecoded(ours);
    QVERIFY(!decoded.isNull());
    // Both files go through the same reader, so the straight colours each encoder made from the
    // premultiplied pixels must agree exactly.
    QCOMPARE(TestSupport::firstDifference(decoded, libpngDecoded(qtWriterPng(image))), QString());
}

void tst_PngEncoder::pngcheckAccepts_data()
{
    QTest::addColumn<QImage>("image");
    QTest::newRow("photo, several bands") << contentImage(Content::photo, 1500, 1000, 26);
    QTest::newRow("flat, several bands") << contentImage(Content::flat, 640, 480, 27);
    QTest::newRow("grey, several bands") << TestSupport::noiseGrey(601, 1203, 28);
    QTest::newRow("one band") << contentImage(Content::transparentEdges, 30, 20, 29);
}

void tst_PngEncoder::pngcheckAccepts()
{
    // pngcheck inflates the whole stream and checks every chunk: an independent reader.
    const QString pngcheck = QStandardPaths::findExecutable(QStringLiteral("pngcheck"));
    if (pngcheck.isEmpty())
        QSKIP("pngcheck is not installed");
    QFETCH(QImage, image);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("checked.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(PngEncoder::encode(image));
    // Closing writes out what is still buffered, so that the other process sees the whole file.
    file.close();
    QProcess check;
    check.start(pngcheck, {QStringLiteral("-q"), path});
    // Also false if the program could not be started; the limit is 60 seconds.
    QVERIFY(check.waitForFinished(60000));
    QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_PngEncoder)
#include "tst_PngEncoder.moc"
