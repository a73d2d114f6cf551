/*
 * Builds images with known or repeatable pixels, encodes them, compares images and pixels with
 * text fit for a failure message, and changes files under a reader. Pixels are written and read
 * row by row through scan lines, since a row can be padded beyond its last pixel. The tolerant
 * comparison hands mismatched sizes or formats to the exact one. MappedFileChange works through a
 * hook set on the MappedFile class, not on one file.
 */
#include "support/TestSupport.h"

#include "io/MappedFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdlib>

namespace TestSupport {

QImage solidImage(int width, int height, uchar r, uchar g, uchar b, uchar a)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[4 * x + 0] = r;
            row[4 * x + 1] = g;
            row[4 * x + 2] = b;
            row[4 * x + 3] = a;
        }
    }
    return image;
}

QImage solidGrey(int width, int height, uchar value)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(value);
    return image;
}

QImage noiseImage(int width, int height, quint32 seed, int alpha)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Alpha is drawn before the colours because it bounds them: with alpha 100,
            // bounded(101) gives 0 to 100, which keeps the pixel valid as premultiplied. The order
            // of the draws decides which image a seed gives, so changing it changes the data of
            // the tests that use it.
            const int a = alpha >= 0 ? alpha : int(random.bounded(256));
            for (int c = 0; c < 3; ++c)
                row[x * 4 + c] = uchar(random.bounded(a + 1));
            row[x * 4 + 3] = uchar(a);
        }
    }
    return image;
}

QImage noiseGrey(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            row[x] = uchar(random.bounded(256));
    }
    return image;
}

QImage positionImage(int width, int height)
{
    QImage image = solidImage(width, height, 0, 0, 7, 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uchar *p = image.scanLine(y) + 4 * x;
            // The cast keeps the low byte: at x = 300 red is 44.
            p[0] = uchar(x);
            p[1] = uchar(y);
        }
    return image;
}

int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    // Counts the bytes that hold pixels, without the row's padding: a grey image 5 wide has 5
    // here, though its rows take 8. Size and format are not checked, so both must match.
    const int bytes = a.width() * a.depth() / 8;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y);
        const uchar *q = b.constScanLine(y);
        for (int i = 0; i < bytes; ++i)
            largest = std::max(largest, std::abs(int(p[i]) - int(q[i])));
    }
    return largest;
}

QString firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ: %1x%2 vs %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    if (a.format() != b.format())
        return QStringLiteral("formats differ: %1 vs %2").arg(int(a.format())).arg(int(b.format()));
    const int bytesPerPixel = a.depth() / 8;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *ra = a.constScanLine(y);
        const uchar *rb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            if (std::memcmp(ra + x * bytesPerPixel, rb + x * bytesPerPixel, size_t(bytesPerPixel)) != 0) {
                QStringList pa, pb;
                for (int c = 0; c < bytesPerPixel; ++c) {
                    pa << QString::number(ra[x * bytesPerPixel + c]);
                    pb << QString::number(rb[x * bytesPerPixel + c]);
                }
                return QStringLiteral("pixel (%1, %2): (%3) vs (%4)").arg(x).arg(y).arg(pa.join(QLatin1Char(','))).arg(pb.join(QLatin1Char(',')));
            }
        }
    }
    return {};
}

QByteArray encoded(const QImage &image, const char *format, int quality)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        qFatal("cannot write fixture: %s", qPrintable(writer.errorString()));
    return buffer.data();
}

QString firstDifferenceOver(const QImage &a, const QImage &b, int tolerance)
{
    if (a.size() != b.size() || a.format() != b.format())
        return firstDifference(a, b);
    const int bytesPerPixel = a.depth() / 8;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *ra = a.constScanLine(y);
        const uchar *rb = b.constScanLine(y);
        for (int i = 0; i < a.width() * bytesPerPixel; ++i) {
            // i counts bytes, not pixels: with 4 bytes per pixel, i = 14 is byte 2 of pixel 3. A
            // difference equal to the tolerance passes.
            if (std::abs(int(ra[i]) - int(rb[i])) > tolerance)
                return QStringLiteral("pixel (%1, %2) byte %3: %4 vs %5").arg(i / bytesPerPixel).arg(y).arg(i % bytesPerPixel).arg(ra[i]).arg(rb[i]);
        }
    }
    return {};
}

Pixel pixelAt(const QImage &image, int x, int y)
{
    // Steps 4 bytes per pixel; x and y must lie inside the image.
    const uchar *p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

QString pixelText(const Pixel &p)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]);
}

bool isNearPixel(const Pixel &got, const Pixel &expected, int tolerance)
{
    for (int c = 0; c < 4; ++c) {
        if (std::abs(got[c] - expected[c]) > tolerance)
            return false;
    }
    return true;
}

LayerTransform box(double x, double y, double width, double height, double angle)
{
    LayerTransform transform;
    transform.x = x;
    transform.y = y;
    transform.width = width;
    transform.height = height;
    transform.angle = angle;
    return transform;
}


MappedFileChange::MappedFileChange(qint64 cutTo)
{
    // The hook keeps its own copy of cutTo and finds the file again by its path.
    MappedFile::setMappedHook([cutTo](const QString &path) {
        QFile file(path);
        // Zero is a real cut, to an empty file; only a negative value appends 4096 bytes. Either
        // failure ends the run, as a test on an unchanged file would prove nothing.
        if (cutTo >= 0) {
            if (!file.resize(cutTo))
                qFatal("could not cut %s", qPrintable(path));
        } else if (!file.open(QIODevice::Append) || file.write(QByteArray(4096, 'x')) != 4096) {
            qFatal("could not grow %s", qPrintable(path));
        }
    });
}

MappedFileChange::~MappedFileChange()
{
    // Clears the hook instead of putting back an earlier one, so two of these must not overlap:
    // the first to end would switch off the other.
    MappedFile::setMappedHook({});
}

} // namespace TestSupport
