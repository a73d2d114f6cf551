/*
 * Compares JpegEncoder::encode byte for byte with a file that Qt's own writer makes from the same
 * image, quality, matte and density. Further tests take the encoder apart: jpeg_compose_over is
 * checked against values worked out by hand, and encode is run with callbacks to count chunks,
 * collect the streamed bytes and stop midway. The last test expects an ExportError for a null
 * image.
 */
#include "io/ExportError.h"
#include "io/JpegEncoder.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>
#include <QtTest>

#include <stdexcept>

namespace {

// What the exporter wrote before: Qt composes the image over the matte into 24-bit RGB and its
// writer encodes that, tagged sRGB with the density.
QByteArray qtWriterJpeg(const QImage &image, int quality, QRgb matte, int dotsPerMeter)
{
    QImage composed(image.size(), QImage::Format_RGB888);
    composed.fill(QColor(matte));
    QPainter painter(&composed);
    painter.drawImage(0, 0, image);
    // Painting must end before the image is altered and encoded below.
    painter.end();
    composed.setDotsPerMeterX(dotsPerMeter);
    composed.setDotsPerMeterY(dotsPerMeter);
    // This only tags the image and converts no pixels, but the tag affects the bytes written, so
    // the comparison depends on it.
    composed.setColorSpace(QColorSpace(QColorSpace::SRgb));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(composed);
    return bytes;
}

// Premultiplied pixels with every alpha and soft colour.
QImage alphaRamp(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Taking each colour modulo a + 1 keeps it no larger than alpha, as premultiplied
            // pixels require, and gives 0 where alpha is 0. At x = 37, y = 1: a = 262 % 256 = 6,
            // red = 185 % 7 = 3, green = 3, blue = 3.
            const int a = (x * 7 + y * 3) % 256;
            row[4 * x + 0] = uchar((x * 5) % (a + 1));
            row[4 * x + 1] = uchar((y * 3) % (a + 1));
            row[4 * x + 2] = uchar(a / 2);
            row[4 * x + 3] = uchar(a);
        }
    }
    return image;
}

} // namespace

class tst_JpegEncoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsQtWriter_data();
    void sameAsQtWriter();
    void composeOver_data();
    void composeOver();
    void chunksAndPieces();
    void nullImageFails();
};

void tst_JpegEncoder::sameAsQtWriter_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QRgb>("matte");

    QTest::newRow("1x1 opaque") << TestSupport::solidImage(1, 1, 10, 200, 30, 255) << 90 << qRgb(255, 255, 255);
    // Neither 97 nor 61 is a multiple of 8, so the partial blocks at the right and bottom edges
    // must be padded just as Qt's writer does.
    QTest::newRow("alpha ramp over white") << alphaRamp(97, 61) << 85 << qRgb(255, 255, 255);
    QTest::newRow("alpha ramp over a colour") << alphaRamp(64, 200) << 95 << qRgb(51, 102, 153);
    // Several chunks of rows, the last one short.
    QTest::newRow("noise, several chunks") << TestSupport::noiseImage(300, 3 * JpegEncoder::chunkRows + 5, 4) << 75
                                           << qRgb(0, 0, 0);
    // On a little-endian machine this format stores blue first, so a mix-up in channel order would
    // show here.
    QTest::newRow("ARGB32 premultiplied")
        << alphaRamp(40, 30).convertToFormat(QImage::Format_ARGB32_Premultiplied) << 60 << qRgb(200, 10, 90);
    QTest::newRow("RGB32") << TestSupport::noiseImage(33, 17, 5).convertToFormat(QImage::Format_RGB32) << 100
                           << qRgb(255, 255, 255);
    // Formats read through Qt's conversion.
    QTest::newRow("RGB888") << TestSupport::noiseImage(50, 70, 6).convertToFormat(QImage::Format_RGB888) << 80
                            << qRgb(255, 255, 255);
    QTest::newRow("straight RGBA") << alphaRamp(31, 29).convertToFormat(QImage::Format_RGBA8888) << 90
                                   << qRgb(128, 128, 128);
    // A quality of -1 asks for the writer's default, and the encoder has to settle on the same
    // one.
    QTest::newRow("default quality") << alphaRamp(16, 16) << -1 << qRgb(255, 255, 255);
}

void tst_JpegEncoder::sameAsQtWriter()
{
    QFETCH(QImage, image);
    QFETCH(int, quality);
    QFETCH(QRgb, matte);
    // 11811 dots per metre is 300 dots per inch: 11811 * 0.0254 = 299.9994.
    const QByteArray ours = JpegEncoder::encode(image, quality, matte, 11811);
    const QByteArray theirs = qtWriterJpeg(image, quality, matte, 11811);
    // Without this check, two empty results would count as equal.
    QVERIFY(!theirs.isEmpty());
    // Comparing the sizes first gives a readable failure with both numbers; the bytes are then
    // compared without being printed.
    QCOMPARE(ours.size(), theirs.size());
    QVERIFY(ours == theirs);
}

void tst_JpegEncoder::composeOver_data()
{
    QTest::addColumn<QRgb>("pixel"); // premultiplied, as r, g, b, a
    QTest::addColumn<QRgb>("matte");
    // In the last row the sum is 250 + 255 * 245 / 255 = 495, which must end as 255 and not wrap
    // round to 239.
    QTest::addColumn<QRgb>("expected");
    // out = src + matte * (255 - a) / 255, rounded.
    QTest::newRow("opaque is copied") << qRgba(10, 20, 30, 255) << qRgb(255, 255, 255) << qRgb(10, 20, 30);
    QTest::newRow("clear is the matte") << qRgba(0, 0, 0, 0) << qRgb(51, 102, 153) << qRgb(51, 102, 153);
    // 255 * 127 / 255 = 127; 100 * 127 / 255 = 49.8 -> 50.
    QTest::newRow("half") << qRgba(64, 0, 128, 128) << qRgb(255, 100, 0) << qRgb(64 + 127, 50, 128);
    // A value past its alpha (not premultiplied) is held at 255.
    QTest::newRow("held at 255") << qRgba(250, 0, 0, 10) << qRgb(255, 0, 0) << qRgb(255, 0, 0);
}

void tst_JpegEncoder::composeOver()
{
    QFETCH(QRgb, pixel);
    QFETCH(QRgb, matte);
    QFETCH(QRgb, expected);
    // The pixel is given twice so that the step from one pixel to the next is checked as well as
    // the arithmetic.
    const uchar source[8] = {uchar(qRed(pixel)), uchar(qGreen(pixel)), uchar(qBlue(pixel)), uchar(qAlpha(pixel)),
                             uchar(qRed(pixel)), uchar(qGreen(pixel)), uchar(qBlue(pixel)), uchar(qAlpha(pixel))};
    const uchar matteBytes[3] = {uchar(qRed(matte)), uchar(qGreen(matte)), uchar(qBlue(matte))};
    // The output starts as zeros, so finding 255 in each fourth byte proves that the function
    // writes it.
    uchar out[8] = {};
    jpeg_compose_over(source, out, 2, matteBytes);
    for (int x = 0; x < 2; ++x) {
        QCOMPARE(qRgb(out[4 * x], out[4 * x + 1], out[4 * x + 2]), expected);
        QCOMPARE(int(out[4 * x + 3]), 255);
    }
}

void tst_JpegEncoder::chunksAndPieces()
{
    // The sink gets the file's bytes in order; afterChunk runs once a chunk, and its throw stops.
    const QImage image = TestSupport::noiseImage(900, 2 * JpegEncoder::chunkRows + 1, 7);
    QByteArray streamed;
    int chunks = 0;
    const QByteArray file = JpegEncoder::encode(
        image, 100, qRgb(255, 255, 255), 0, [&] { ++chunks; },
        [&](const char *data, qint64 size) { streamed.append(data, qsizetype(size)); });
    // 2 * chunkRows + 1 rows make two full chunks and a third of a single row, which must be
    // counted too.
    QCOMPARE(chunks, 3);
    // Giving a sink does not empty the return value: the whole file is both streamed and returned.
    QVERIFY(streamed == file);
    QCOMPARE(QImage::fromData(file, "jpeg").size(), image.size());
    // Density 0: the image's own, 3780 dots per metre, stored as 96 dots per inch.
    QCOMPARE(image.dotsPerMeterX(), 3780);
    // In a JFIF file the horizontal density is a big-endian 16-bit number at byte 14, after the
    // start marker (2), the APP0 marker and length (4), the identifier (5), the version (2) and
    // the unit (1).
    QCOMPARE(qFromBigEndian<quint16>(file.constData() + 14), quint16(96));

    // The image has three chunks and the callback throws on the second. A count still at 2
    // afterwards shows that no further chunk was run.
    chunks = 0;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, JpegEncoder::encode(image, 90, qRgb(0, 0, 0), 0, [&] {
        if (++chunks == 2)
            throw std::logic_error("stop");
    }));
    QCOMPARE(chunks, 2);
}

void tst_JpegEncoder::nullImageFails()
{
    try {
        // QFAIL records the failure and returns without throwing, so the handler below sees only
        // what encode throws.
        JpegEncoder::encode(QImage(), 90, qRgb(255, 255, 255), 0);
        QFAIL("no error");
    } catch (const ExportError &error) {
        QCOMPARE(error.kind, ExportError::encodeFailed);
    }
}

QTEST_GUILESS_MAIN(tst_JpegEncoder)
#include "tst_JpegEncoder.moc"
