#pragma once

#include "document/LayerTransform.h"

#include <QImage>
#include <QString>
#include <QtTest>

#include <array>
#include <cstdlib>

// Small helpers shared by the tests.
namespace TestSupport {

// A premultiplied RGBA8888 image filled with one premultiplied colour (r, g, b, a bytes).
QImage solidImage(int width, int height, uchar r, uchar g, uchar b, uchar a);

// A grey image filled with one value.
QImage solidGrey(int width, int height, uchar value);

// Seeded random premultiplied RGBA8888 pixels, each colour byte at most its alpha; every alpha is
// `alpha` when that is 0 or more.
QImage noiseImage(int width, int height, quint32 seed, int alpha = -1);

// Seeded random grey pixels.
QImage noiseGrey(int width, int height, quint32 seed);

// Opaque pixels whose colour tells where they are: red x, green y (both modulo 256), blue 7.
QImage positionImage(int width, int height);

// The image written by Qt's writer for the format ("png", "jpeg", ...) at the quality (-1 for
// the writer's default); ends the test run when the writer fails.
QByteArray encoded(const QImage &image, const char *format, int quality = -1);

// The largest difference of any byte of two images of one size and format.
int largestDifference(const QImage &a, const QImage &b);

// The first differing pixel of two images of one format, as text for a failure message;
// an empty string when they hold the same pixels.
QString firstDifference(const QImage &a, const QImage &b);

// The first byte of two images of one size and format that differ by more than tolerance, as
// text for a failure message; an empty string when there is none.
QString firstDifferenceOver(const QImage &a, const QImage &b, int tolerance);

// One premultiplied RGBA8888 pixel: r, g, b, a.
using Pixel = std::array<int, 4>;

Pixel pixelAt(const QImage &image, int x, int y);
QString pixelText(const Pixel &pixel);
// Every channel within `tolerance` of the expected value.
bool isNearPixel(const Pixel &got, const Pixel &expected, int tolerance);

// A placement of the given box, turned by angle degrees; the other fields keep their defaults.
LayerTransform box(double x, double y, double width, double height, double angle = 0);

// A file changing under its reader: while this lives, every file mapped for reading (MappedFile)
// is cut to cutTo bytes right after it is mapped, or grown by a page when cutTo is negative.
struct MappedFileChange
{
    explicit MappedFileChange(qint64 cutTo);
    ~MappedFileChange();
    MappedFileChange(const MappedFileChange &) = delete;
    MappedFileChange &operator=(const MappedFileChange &) = delete;
};

} // namespace TestSupport

// Compares the pixel at (x, y) of a premultiplied RGBA8888 image with the expected value.
#define COMPARE_PIXEL(image, x, y, expected, tolerance)                                               \
    do {                                                                                              \
        const TestSupport::Pixel got_ = TestSupport::pixelAt(image, x, y);                            \
        QVERIFY2(TestSupport::isNearPixel(got_, expected, tolerance),                                 \
                 qPrintable(QStringLiteral("at (%1, %2): %3, expected %4")                             \
                                .arg(x)                                                               \
                                .arg(y)                                                               \
                                .arg(TestSupport::pixelText(got_), TestSupport::pixelText(expected)))); \
    } while (false)
