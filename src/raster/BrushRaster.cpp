#include "raster/BrushRaster.h"

#include "raster/RasterError.h"
#include "raster/RasterMemory.h"
#include "raster/ParallelBands.h"

#include <QPaintDevice>
#include <QThread>

#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

// Equal to its own rounding under qFuzzyCompare's rule (relative 1e-12), with an absolute
// tolerance of 1e-12 where the value or its rounding is 0 and a relative one cannot work.
bool isWholeNumber(double value)
{
    if (!std::isfinite(value))
        return false;
    const double rounded = std::round(value);
    if (value == 0.0 || rounded == 0.0)
        return std::abs(value - rounded) <= 1e-12;
    return std::abs(value - rounded) * 1e12 <= std::min(std::abs(value), std::abs(rounded));
}

// out = (w00 S(x, y) + w10 S(x-1, y) + w01 S(x, y-1) + w11 S(x-1, y-1) + 0x8000) >> 16 per byte,
// a term whose source pixel lies outside the image counting 0. Weights sum to 65,536.
void shift_row(const uchar *source, int width, int height, qsizetype sourceBytesPerLine, uchar *out, int y,
               const qint64 weights[4])
{
    const uchar *rowAt = y < height ? source + qsizetype(y) * sourceBytesPerLine : nullptr;
    const uchar *rowAbove = y >= 1 ? source + qsizetype(y - 1) * sourceBytesPerLine : nullptr;
    for (int x = 0; x <= width; ++x) {
        const bool hasX = x < width;
        const bool hasLeft = x >= 1;
        for (int c = 0; c < 4; ++c) {
            qint64 sum = 0x8000;
            if (rowAt && hasX)
                sum += weights[0] * rowAt[x * 4 + c];
            if (rowAt && hasLeft)
                sum += weights[1] * rowAt[(x - 1) * 4 + c];
            if (rowAbove && hasX)
                sum += weights[2] * rowAbove[x * 4 + c];
            if (rowAbove && hasLeft)
                sum += weights[3] * rowAbove[(x - 1) * 4 + c];
            out[x * 4 + c] = uchar(sum >> 16);
        }
    }
}

} // namespace

QImage BrushRaster::context(int width, int height, bool grey)
{
    QImage image = RasterMemory::allocate(width, height,
                                          grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        throw RasterError(RasterError::renderFailed);
    return image;
}

QImage BrushRaster::copy(const QImage &image)
{
    QImage result = context(image.width(), image.height(), false);
    if (image.format() == QImage::Format_RGBA8888_Premultiplied) {
        const size_t rowBytes = size_t(image.width()) * 4;
        const uchar *from = image.constBits();
        uchar *to = result.bits();
        const qsizetype fromLine = image.bytesPerLine();
        const qsizetype toLine = result.bytesPerLine();
        parallelBands(image.height(), 2 * qint64(rowBytes), [&](int top, int count) {
            for (int y = top; y < top + count; ++y)
                std::memcpy(to + y * toLine, from + y * fromLine, rowBytes);
        });
    } else {
        QPainter painter(&result);
        draw(image, QRectF(0, 0, image.width(), image.height()), painter);
    }
    return result;
}

void BrushRaster::draw(const QImage &image, const QRectF &target, QPainter &painter, const QRectF &source)
{
    const QRectF whole = (source.width() == 0 && source.height() == 0) ? QRectF(image.rect()) : source;
    // QPainter would read a non-positive source side as "to the image's edge"; here it is empty.
    if (whole.width() <= 0 || whole.height() <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target, image, whole, Qt::AutoColor);
    painter.restore();
}

QImage BrushRaster::alphaView(const QImage &grey)
{
    if (grey.format() != QImage::Format_Grayscale8)
        throw std::logic_error("a layer mask must be 8-bit gray");
    // The const-bits constructor shares the bytes read-only: no copy, and no detach of grey.
    return QImage(grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine(), QImage::Format_Alpha8);
}

QRectF BrushRaster::visibleRect(const QPainter &painter)
{
    const QPaintDevice *device = painter.device();
    if (!device)
        return {};
    QTransform transform = painter.combinedTransform();
    if (device->devType() == QInternal::Widget) {
        const double ratio = device->devicePixelRatio(); // the scaled metric / 65,536
        if (ratio > 0)
            transform *= QTransform::fromScale(1.0 / ratio, 1.0 / ratio);
    }
    const QRectF deviceRect(0, 0, device->width(), device->height());
    QRectF visible = transform.inverted().mapRect(deviceRect);
    if (painter.hasClipping())
        visible = visible.intersected(painter.clipBoundingRect());
    return visible;
}

void BrushRaster::fill(const QColor &color, const QImage &coverage, const QRectF &rect, double opacity, QImage &target,
                       QPainter::CompositionMode mode, const QImage &clip)
{
    if (coverage.format() != QImage::Format_Grayscale8 || qRound(rect.width()) != coverage.width()
        || qRound(rect.height()) != coverage.height() || !isWholeNumber(rect.x()) || !isWholeNumber(rect.y()))
        throw std::logic_error("coverage must be gray and 1:1 with its rect");
    if (!clip.isNull() && (clip.format() != QImage::Format_Grayscale8 || clip.size() != coverage.size()))
        throw std::logic_error("a clip must be gray and sized as the coverage");
    if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_DestinationOut)
        throw std::logic_error("a brush fills source-over, or erases pixels");
    const bool grey = target.format() == QImage::Format_Grayscale8;
    if (grey && mode == QPainter::CompositionMode_DestinationOut)
        throw std::logic_error("a brush fills source-over, or erases pixels");
    if (!grey && target.format() != QImage::Format_RGBA8888_Premultiplied)
        throw std::logic_error("a brush context is premultiplied RGBA or gray");

    // The origin is a whole number within 1e-12; rounding it (not truncating) keeps 9.9999999999999
    // on column 10 where the rectangle says it lies.
    const int originX = int(std::lround(rect.x()));
    const int originY = int(std::lround(rect.y()));
    // Only the part of the coverage over the target is written: a rectangle reaching past the
    // target must not write outside its rows.
    const int firstColumn = std::max(0, -originX);
    const int firstRow = std::max(0, -originY);
    const int lastColumn = std::min(coverage.width(), target.width() - originX);
    const int lastRow = std::min(coverage.height(), target.height() - originY);
    if (firstColumn >= lastColumn || firstRow >= lastRow)
        return;

    const float red = float(color.redF()) * 255.0f;
    const float green = float(color.greenF()) * 255.0f;
    const float blue = float(color.blueF()) * 255.0f;
    // Opacity outside 0..1 would carry the byte arithmetic out of range.
    const double strength = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
    const bool erase = mode == QPainter::CompositionMode_DestinationOut;
    const qsizetype coverageStride = coverage.bytesPerLine();
    const qsizetype clipStride = clip.isNull() ? 0 : clip.bytesPerLine();
    const uchar *coverageBits = coverage.constBits();
    const uchar *clipBits = clip.isNull() ? nullptr : clip.constBits();
    const qsizetype targetStride = target.bytesPerLine();
    uchar *targetBits = target.bits();

    for (int i = firstRow; i < lastRow; ++i) {
        const uchar *coverageRow = coverageBits + i * coverageStride;
        const uchar *clipRow = clipBits ? clipBits + i * clipStride : nullptr;
        uchar *targetRow = targetBits + qsizetype(originY + i) * targetStride;
        for (int j = firstColumn; j < lastColumn; ++j) {
            double a = coverageRow[j] / 255.0 * strength;
            if (clipRow)
                a = clipRow[j] / 255.0 * a;
            if (a <= 0)
                continue;
            const double keep = 1.0 - a;
            if (grey) {
                uchar &value = targetRow[originX + j];
                value = uchar(value * keep + red * a + 0.5);
                continue;
            }
            uchar *pixel = targetRow + qsizetype(originX + j) * 4;
            if (erase) {
                for (int c = 0; c < 4; ++c)
                    pixel[c] = uchar(pixel[c] * keep + 0.5);
            } else {
                // Premultiplied source-over of an opaque colour with alpha a.
                pixel[0] = uchar(pixel[0] * keep + red * a + 0.5);
                pixel[1] = uchar(pixel[1] * keep + green * a + 0.5);
                pixel[2] = uchar(pixel[2] * keep + blue * a + 0.5);
                pixel[3] = uchar(255.0 * a + pixel[3] * keep + 0.5);
            }
        }
    }
}

QImage BrushRaster::shiftedByFraction(const QImage &image, double dx, double dy)
{
    // The kernel reads 4 bytes per pixel; anything else is brought to premultiplied RGBA first.
    const QImage source = image.depth() == 32 ? image : copy(image);
    QImage result = context(source.width() + 1, source.height() + 1, false);

    const double fx = std::isfinite(dx) ? std::clamp(dx, 0.0, 1.0) : 0.0;
    const double fy = std::isfinite(dy) ? std::clamp(dy, 0.0, 1.0) : 0.0;
    // 16.16 weights summing to exactly 65,536. Rounding can leave w11 at -1 when dx * dy is tiny,
    // so the sums are signed; they still land in 0..255.
    const qint64 w00 = std::lround((1 - fx) * (1 - fy) * 65536.0);
    const qint64 w10 = std::lround(fx * (1 - fy) * 65536.0);
    const qint64 w01 = std::lround((1 - fx) * fy * 65536.0);
    const qint64 weights[4] = {w00, w10, w01, 65536 - w00 - w10 - w01};

    const uchar *sourceBits = source.constBits();
    const qsizetype sourceStride = source.bytesPerLine();
    uchar *resultBits = result.bits();
    const qsizetype resultStride = result.bytesPerLine();
    const int width = source.width();
    const int height = source.height();

    parallelBands(height + 1, resultStride, [&](int top, int rows) {
        for (int y = top; y < top + rows; ++y)
            shift_row(sourceBits, width, height, sourceStride, resultBits + qsizetype(y) * resultStride, y, weights);
    });
    return result;
}

void BrushRaster::inBands(long long count, const std::function<void(long long, long long)> &fn)
{
    inBands(count, QThread::idealThreadCount(), fn);
}

void BrushRaster::inBands(long long count, int idealThreads, const std::function<void(long long, long long)> &fn)
{
    ParallelBands::inBands(count, ParallelBands::bandCount(count, bytesPerItem, idealThreads), fn);
}
