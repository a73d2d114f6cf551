/*
 * Measures developed pictures and builds the preview shown beside their scope. A preview develops
 * the job without display aids first, because an aid would alter the very colours being measured.
 * That same develop is then reused as the shown picture wherever possible, so a second one runs
 * only for aids that the pipeline itself has to draw.
 */
#include "filters/CameraRawScope.h"

#include "filters/FilterJob.h"
#include "filters/ImageAdjustmentPixels.h"
#include "filters/LevelsHistogramDisplay.h"
#include "filters/PixelFilter.h"
#include "filters/pixels/CameraRawKernels.h"
#include "raster/BrushRaster.h"

#include <algorithm>

std::optional<CameraRawScope> CameraRawScope::make(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    // The kernel reads raw bytes, so other formats are converted first; a matching image is only
    // shared.
    const QImage pixels =
        image.format() == QImage::Format_RGBA8888_Premultiplied ? image : BrushRaster::copy(image);
    // One block of 3 × 256 bins: red from 0, green from 256, blue from 512.
    std::vector<double> histogram(768);
    CameraRawScope scope;
    camera_raw_scope(pixels.constBits(), uint64_t(pixels.width()), uint64_t(pixels.height()),
                     uint64_t(pixels.bytesPerLine()), 2, histogram.data(), scope.vectorscope.data(), vectorscopeSide);
    std::copy_n(histogram.begin(), 256, scope.red.begin());
    std::copy_n(histogram.begin() + 256, 256, scope.green.begin());
    std::copy_n(histogram.begin() + 512, 256, scope.blue.begin());
    return scope;
}

QImage CameraRawScope::overlay(const QImage &image, bool shadows, bool highlights)
{
    if (!shadows && !highlights)
        return image;
    return ImageAdjustmentPixels::run(image, [&](unsigned char *pixels, int width, int height, long long bytesPerLine) {
        adjust_camera_raw_clip_overlay(pixels, uint64_t(width), uint64_t(height), uint64_t(bytesPerLine),
                                       shadows ? 1 : 0, highlights ? 1 : 0);
    });
}

double CameraRawScope::peak() const
{
    return std::max({LevelsHistogramDisplay::scale(red), LevelsHistogramDisplay::scale(green),
                     LevelsHistogramDisplay::scale(blue)});
}

CameraRawPreview CameraRawScope::preview(const FilterJob &job)
{
    FilterJob clean = job;
    clean.cameraRawClipping.reset();
    clean.sharpenMask = false;
    clean.pointColor = -1;
    clean.shadowClipping = false;
    clean.highlightClipping = false;
    const QImage developed = PixelFilter::run(clean);

    CameraRawPreview result;
    // A null develop leaves the result's scope at its zero-filled default.
    if (const std::optional<CameraRawScope> scope = make(developed))
        result.scope = *scope;
    // These aids take precedence: the full job is developed again, clipping flags included, and
    // overlay() is not called.
    if (job.cameraRawClipping || job.sharpenMask || job.pointColor >= 0)
        result.image = PixelFilter::run(job);
    else if (job.shadowClipping || job.highlightClipping)
        result.image = overlay(developed, job.shadowClipping, job.highlightClipping);
    else
        result.image = developed;
    return result;
}
