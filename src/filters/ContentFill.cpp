/*
 * Copies the job's source, rasterises the selection clip into a coverage mask of the same size
 * through the job's transform, lets the fill kernel rewrite the copy in place, and turns the
 * kernel's status into a result or an exception.
 */
#include "filters/ContentFill.h"

#include "filters/ContentFillError.h"
#include "filters/pixels/ContentFill.h"
#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/RasterError.h"

QImage ContentFill::run(const FilterJob &job)
{
    if (!job.clip)
        throw ContentFillError(ContentFillError::Kind::notEnoughSource);
    const int width = job.source.width();
    const int height = job.source.height();
    QImage working = BrushRaster::copy(job.source);
    const QImage coverage = PixelAdjust::coverage(*job.clip, width, height, job.transform);
    ++fillCalls;
    const int status = content_fill(working.bits(), working.bytesPerLine(), coverage.constBits(),
                                    coverage.bytesPerLine(), width, height);
    if (status == 1)
        return working;
    if (status == 0)
        throw ContentFillError(ContentFillError::Kind::notEnoughSource);
    // A status other than 1 or 0 is reported as a failed render.
    throw RasterError(RasterError::renderFailed);
}
