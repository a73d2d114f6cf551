/*
 * Splits rows into bands for ParallelBands; the QImage overload turns each band into a pointer to
 * its first row and goes through the row-count overload.
 */
#include "filters/pixels/KernelBands.h"

#include "raster/ParallelBands.h"

void kernelBands(uint64_t height, const std::function<void(uint64_t top, uint64_t rows)> &fn)
{
    if (height == 0)
        return;
    const qint64 bands = height < kernelBandMinRows ? 1 : qint64(kernelBandCount);
    ParallelBands::inBands(qint64(height), bands, [&](qint64 first, qint64 length) {
        fn(uint64_t(first), uint64_t(length));
    });
}

void kernelBands(QImage &image, const std::function<void(uint8_t *rows, uint64_t width, uint64_t height,
                                                         uint64_t bytesPerLine)> &fn)
{
    if (image.isNull())
        return;
    const uint64_t bytesPerLine = uint64_t(image.bytesPerLine());
    const uint64_t width = uint64_t(image.width());
    // bits() detaches a shared image, so it is called once here, before the bands run.
    uint8_t *bits = image.bits();
    kernelBands(uint64_t(image.height()), [&](uint64_t top, uint64_t rows) {
        fn(bits + top * bytesPerLine, width, rows, bytesPerLine);
    });
}
