#pragma once

#include "document/ProjectSnapshot.h"
#include "project/ImageSizeOptions.h"

#include <QImage>
#include <QPointF>

#include <functional>

class QPainter;

// Changes the image size of a stored document. The same pixel size changes only the resolution
// and shares every raster. A new pixel size resamples the document: the canvas and the guides
// scale, and every layer raster and linked mask is redrawn at the new scale with its placement
// applied, so each layer comes out upright and unflipped on whole pixels; effects and the blur
// lengths of adjustments scale with the image. Text and shape layers keep only their pixels.
//
// Stateless; reads only its arguments and the pixel budget, so it may run on any thread (the
// Image Size operation runs it in a background job).
class ImageResizer
{
public:
    ImageResizer() = delete;

    // The resized snapshot. Throws ProjectError overLimits for a side outside 1 to 30,000, a
    // resolution outside 1 to 9,600, more than 200,000,000 pixels, a placement or raster beyond
    // the limits or rasters over the pixel budget (checked before each allocation), and
    // damagedImage for a raster the snapshot lacks; a raster that cannot be allocated, and
    // memory exhaustion anywhere, become RasterError kind 1.
    static ProjectSnapshot resize(const ProjectSnapshot &snapshot, const ImageSizeOptions &options);

    // A zeroed raster of width × height in the format on which `draw` paints through a painter
    // that maps a document point p to (p.x·sx − origin.x, p.y·sy − origin.y). Throws RasterError
    // kind 1 when the raster cannot be had.
    static QImage drawn(QImage::Format format, qint64 width, qint64 height, QPointF origin, double sx, double sy,
                        const std::function<void(QPainter &)> &draw);
};
