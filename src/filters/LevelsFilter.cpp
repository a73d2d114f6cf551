/*
 * Renders a Levels job and counts its input histograms. Rendering copies the image, runs a table
 * of precomputed results over the copy in parallel bands, then blends with the untouched image
 * through the clip. Counting draws the image into a fresh raster and adds up its rows one after
 * another.
 */
#include "filters/LevelsFilter.h"

#include "filters/LevelsByteTable.h"
#include "filters/pixels/LevelsPixels.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/ParallelBands.h"

#include <QPainter>

#include <array>
#include <memory>
#include <vector>

QImage LevelsFilter::run(const LevelsJob &job)
{
    if (job.settings.isIdentity())
        return job.image;
    QImage adjusted = BrushRaster::copy(job.image);
    adjust(adjusted.bits(), adjusted.width(), adjusted.height(), adjusted.bytesPerLine(), job.settings);
    if (!job.clip)
        return adjusted;
    return PixelAdjust::blend(adjusted, job.image, *job.clip, job.transform, false);
}

void LevelsFilter::adjust(uchar *pixels, int width, int height, qsizetype bytesPerLine, const LevelsSettings &settings)
{
    if (settings.isIdentity() || width <= 0 || height <= 0)
        return;
    // One run of 256 results per colour, in red, green, blue order. The c + 1 skips the composite
    // entry of allLevelsChannels; blue (c = 2) at input 10 lands at index 522.
    std::array<float, 3 * 256> tables{};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i)
            tables[size_t(c * 256 + i)] = float(settings.apply(i / 255.0, allLevelsChannels[size_t(c + 1)]));
    }
    const std::shared_ptr<const LevelsByteTable> table = LevelsByteTable::of(tables.data());
    parallelBands(height, qint64(width) * 4, [&](int top, int rows) {
        for (int y = top; y < top + rows; ++y)
            table->apply(pixels + qsizetype(y) * bytesPerLine, uint64_t(width));
    });
}

LevelsHistograms LevelsFilter::histogram(const LevelsJob &job)
{
    const int width = job.image.width();
    const int height = job.image.height();
    QImage pixels = BrushRaster::context(width, height, false);
    {
        QPainter painter(&pixels);
        BrushRaster::draw(job.image, QRectF(0, 0, width, height), painter);
    }
    QImage coverage;
    if (job.clip)
        coverage = PixelAdjust::coverage(*job.clip, width, height, job.transform);
    LevelsHistograms histograms{};
    double *bins = histograms[0].data(); // four consecutive arrays of 256
    // Rows are counted in sequence because they all add into the same unguarded bins.
    for (int y = 0; y < height; ++y)
        levels_histogram(pixels.constScanLine(y), job.clip ? coverage.constScanLine(y) : nullptr, uint64_t(width),
                         bins);
    return histograms;
}
