#pragma once

#include "document/LayerTransform.h"
#include "filters/FilterJob.h"

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

// The one renderer of every filter kind, and the pixel helpers of the filters that other
// subsystems share: the content bounds of a colour raster and the raster cropped to them with its
// placement. Stateless and reentrant; large scans spread their rows over the global thread pool
// and wait.
class PixelFilter
{
public:
    PixelFilter() = delete;

    // The job's source filtered with the job's settings (normalised first), of the source's size;
    // radii and distances are multiplied by the job's scale. With a selection clip the result
    // is blended with the source through its coverage. Never changes the source. The routines'
    // failures pass through (ProjectError kind 0 for settings an adjustment rejects, RasterError
    // kind 1 for a raster that cannot be allocated).
    static QImage run(const FilterJob &job);
    // A Motion Blur's sigma per pixel of its distance (1 / √12, the spread of a streak that long).
    static constexpr double motionSigmaPerDistance = 0.2886751345948129;

    // The smallest rectangle holding every pixel whose alpha is above zero, found on the raster
    // itself when it is premultiplied RGBA8888 and otherwise on a copy drawn into such a raster;
    // none when no pixel has alpha above zero or the raster is null. A copy that cannot be made
    // throws RasterError kind 1.
    static std::optional<QRect> contentBounds(const QImage &image);

    // A bounds kernel over a band of 4-byte rows: writes the half-open box (left, top, right,
    // bottom) of what it looks for, all 0 when the band has none (brush_alpha_bounds is one).
    using BoundsKernel = std::function<void(const uint8_t *pixels, size_t width, size_t height,
                                            size_t bytesPerLine, size_t out[4])>;
    // The kernel run over bands of whole rows of a premultiplied RGBA8888 raster on the global
    // thread pool, the band boxes joined; none when no band found anything.
    static std::optional<QRect> boundsInBands(const QImage &pixels, const BoundsKernel &kernel);

    // The raster cropped to its content bounds, in its own format, and the placement that shows
    // the crop where the content was: angle, flips and sampling kept, the size scaled as the
    // placement scales the raster, the centre that of the bounds mapped to the document. With no
    // content, or content touching every edge, both come back unchanged. A crop that cannot be
    // copied throws RasterError kind 1.
    static std::pair<QImage, LayerTransform> trimmed(const QImage &image, const LayerTransform &placement);
};
