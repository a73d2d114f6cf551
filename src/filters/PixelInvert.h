#pragma once

#include "document/SelectionClip.h"

#include <QImage>
#include <QTransform>

#include <optional>

// Inverts a raster: the colours of a layer, keeping its transparency, or the values of a grey
// layer mask, everywhere or only inside a selection. Stateless and re-entrant; it runs on the
// calling thread (the Invert command's job, or the renderer for the Invert adjustment layer).
class PixelInvert
{
public:
    PixelInvert() = delete;

    struct Job
    {
        QImage source;                     // any format
        bool mask = false;                 // an 8-bit grey mask rather than a colour layer
        QTransform transform;              // the source's pixels to document coordinates (for the clip)
        std::optional<SelectionClip> clip; // none: the whole raster
    };

    // A new raster of the source's size, Grayscale8 for a mask job and premultiplied RGBA8888 for
    // a colour job: a mask value v becomes 255 − v; a colour pixel's red, green and blue become
    // alpha − value (modulo 256), alpha kept, so transparent stays transparent and inverting
    // twice restores the input. With a clip the inverted pixels show where the selection covers
    // them, mixed by its coverage. The source is not changed. A raster that cannot be converted
    // or allocated throws RasterError kind 1.
    static QImage run(const Job &job);
};
