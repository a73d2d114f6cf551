#pragma once

#include <QImage>
#include <QString>

// Small helpers shared by the tests.
namespace TestSupport {

// A premultiplied RGBA8888 image filled with one premultiplied colour (r, g, b, a bytes).
QImage solidImage(int width, int height, uchar r, uchar g, uchar b, uchar a);

// A grey image filled with one value.
QImage solidGrey(int width, int height, uchar value);

// The first differing pixel of two images of one format, as text for a failure message;
// an empty string when they hold the same pixels.
QString firstDifference(const QImage &a, const QImage &b);

} // namespace TestSupport
