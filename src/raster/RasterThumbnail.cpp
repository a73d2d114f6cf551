/*
 * Shrinks an image by picking one source pixel for each thumbnail pixel, with no averaging. The
 * size is settled first, and an image that already has the right size and format is handed back.
 * Premultiplied RGBA and 8-bit grey sources are copied through precomputed column and row tables,
 * while the other formats are drawn by a painter into the same result image.
 */
#include "raster/RasterThumbnail.h"

#include "raster/BrushRaster.h"
#include "raster/RasterError.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

QSize RasterThumbnail::sizeFor(QSize size)
{
    const qint64 width = size.width();
    const qint64 height = size.height();
    if (width <= 0 || height <= 0)
        return {};
    const qint64 longer = std::max(width, height);
    if (longer <= side)
        return size;
    // round(n × side / longer) in whole numbers: (2 n side + longer) / (2 longer).
    const auto scaled = [&](qint64 n) { return int(std::max<qint64>(1, (2 * n * side + longer) / (2 * longer))); };
    // 1000 × 500 gives 193000 / 2000 = 96 and 97000 / 2000 = 48. For 1000 × 3 the short side
    // divides to 0 and is held at 1, so the thumbnail is never empty.
    return QSize(scaled(width), scaled(height));
}

QImage RasterThumbnail::of(const QImage &image, bool grey)
{
    if (image.isNull())
        return {};
    const bool sourceGrey = image.format() == QImage::Format_Grayscale8;
    if (grey && !sourceGrey)
        throw std::logic_error("a grey thumbnail takes a grey image");
    const QSize size = sizeFor(image.size());
    const QImage::Format format = grey ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888_Premultiplied;
    if (size == image.size() && image.format() == format)
        return image;

    QImage result;
    try {
        result = BrushRaster::context(size.width(), size.height(), grey);
    } catch (const RasterError &) {
        return {};
    }
    if (!sourceGrey && image.format() != QImage::Format_RGBA8888_Premultiplied) {
        // Any other format goes through the painter, which also samples the nearest pixel.
        QPainter painter(&result);
        BrushRaster::draw(image, QRectF(0, 0, size.width(), size.height()), painter);
        return result;
    }
    // Source column and row under each thumbnail pixel's centre: floor((i + 1/2) × n / m).
    const auto centres = [](int m, int n) {
        std::vector<int> at(static_cast<size_t>(m), 0);
        // With n = 10 and m = 4 this gives 1, 3, 6 and 8. The last index stays below n because (2m
        // − 1) / 2m is below 1, so no read passes the source.
        for (int i = 0; i < m; ++i)
            at[size_t(i)] = int((2 * qint64(i) + 1) * n / (2 * qint64(m)));
        return at;
    };
    const std::vector<int> columns = centres(size.width(), image.width());
    const std::vector<int> rows = centres(size.height(), image.height());
    for (int y = 0; y < size.height(); ++y) {
        const uchar *in = image.constScanLine(rows[size_t(y)]);
        uchar *out = result.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const int from = columns[size_t(x)];
            if (!sourceGrey) {
                std::memcpy(out + 4 * x, in + 4 * from, 4);
            } else if (grey) {
                out[x] = in[from];
            } else {
                std::memset(out + 4 * x, in[from], 3);
                out[4 * x + 3] = 255;
            }
        }
    }
    return result;
}
