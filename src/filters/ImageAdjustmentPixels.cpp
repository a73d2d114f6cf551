/*
 * Copies a raster and lets a kernel change the copy in place, so callers get a new image back. The
 * calls nest: runLevels picks a levels kernel for runInBands, which turns it into a whole-raster
 * kernel for run.
 */
#include "filters/ImageAdjustmentPixels.h"

#include "filters/LevelsByteTable.h"
#include "filters/pixels/KernelBands.h"
#include "filters/pixels/LevelsPixels.h"
#include "raster/BrushRaster.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

double ImageAdjustmentPixels::clamp(double value, double low, double high, double fallback)
{
    // Infinity gives the fallback and not the nearer limit: within 0 to 1 with fallback 0.5,
    // infinity gives 0.5 but 7 gives 1.
    if (!std::isfinite(value))
        return fallback;
    return std::min(std::max(value, low), high);
}

QImage ImageAdjustmentPixels::run(const QImage &image, const Kernel &kernel)
{
    QImage out = BrushRaster::copy(image);
    kernel(out.bits(), out.width(), out.height(), out.bytesPerLine());
    return out;
}

QImage ImageAdjustmentPixels::runInBands(const QImage &image, const BandKernel &kernel)
{
    return run(image, [&](unsigned char *pixels, int width, int height, long long bytesPerLine) {
        const uint64_t line = uint64_t(bytesPerLine);
        kernelBands(uint64_t(height), [&](uint64_t top, uint64_t rows) {
            kernel(pixels + top * line, uint64_t(width), rows, line, top);
        });
    });
}

QImage ImageAdjustmentPixels::runLevels(const QImage &image, const float *tables)
{
    // Premultiplied RGBA rows carry no padding, so a band is one run of pixels. The byte table
    // takes about 100,000 curve lookups to build, so images of few pixels skip it.
    if (qint64(image.width()) * image.height() < 1 << 17)
        return runInBands(image, [tables](unsigned char *rows, uint64_t width, uint64_t height, uint64_t, uint64_t) {
            levels_apply(rows, width * height, tables);
        });
    // Images of 131,072 pixels (512 by 256) or more get here. The local pointer keeps the table
    // alive for the bands, which hold only a reference, even if the cache drops it.
    const std::shared_ptr<const LevelsByteTable> table = LevelsByteTable::of(tables);
    return runInBands(image, [&table](unsigned char *rows, uint64_t width, uint64_t height, uint64_t, uint64_t) {
        table->apply(rows, width * height);
    });
}
