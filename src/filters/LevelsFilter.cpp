#include "filters/LevelsFilter.h"

#include "filters/pixels/LevelsPixels.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"

#include <QPainter>

#include <array>
#include <vector>

QImage LevelsFilter::run(const LevelsJob &job)
{
    if (job.settings.isIdentity())
        return job.image;
    std::array<float, 3 * 256> tables{};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i)
            tables[size_t(c * 256 + i)] = float(job.settings.apply(i / 255.0, allLevelsChannels[size_t(c + 1)]));
    }
    std::vector<uint8_t> table(levelsTableSize);
    levels_table_build(tables.data(), table.data());
    QImage adjusted = BrushRaster::copy(job.image);
    uchar *bits = adjusted.bits();
    BrushRaster::inBands(qint64(adjusted.width()) * adjusted.height(), [&](long long first, long long count) {
        levels_apply_table(bits + 4 * first, uint64_t(count), table.data());
    });
    if (!job.clip)
        return adjusted;
    return PixelAdjust::blend(adjusted, job.image, *job.clip, job.transform, false);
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
    for (int y = 0; y < height; ++y)
        levels_histogram(pixels.constScanLine(y), job.clip ? coverage.constScanLine(y) : nullptr, uint64_t(width),
                         bins);
    return histograms;
}
