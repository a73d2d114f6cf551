#pragma once

#include "filters/LevelsJob.h"

#include <QImage>

// The Levels renderer: pure functions of their job, safe on any thread.
class LevelsFilter
{
public:
    LevelsFilter() = delete;

    // The adjusted raster. Identity settings return the job's image itself (no copy, no clip).
    // With a clip, unselected pixels keep their values exactly. Throws RasterError kind 1 when a
    // raster cannot be allocated; std::logic_error from the clip blend when the image is not
    // premultiplied RGBA.
    static QImage run(const LevelsJob &job);
    // Adjusts premultiplied RGBA pixels in place (rows reached through bytesPerLine, bands on the
    // global pool); identity settings write nothing. Throws std::bad_alloc for the table.
    static void adjust(uchar *pixels, int width, int height, qsizetype bytesPerLine,
                       const LevelsSettings &settings);
    // The input histograms of the job's image, weighted by the clip's coverage when there is one.
    static LevelsHistograms histogram(const LevelsJob &job);
};
