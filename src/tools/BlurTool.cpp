/*
 * Builds the function that renders a blurred rectangle on demand. The returned lambda captures the
 * image by value, so it stays valid after the caller's image goes away, and shares no mutable
 * state between calls.
 */
#include "tools/BlurTool.h"

#include "filters/pixels/PixelAdjust.h"
#include "raster/BrushRaster.h"
#include "raster/RasterError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::function<QImage(const QRect &)> softened(const QImage &image, double radius, bool grey)
{
    return [image, radius, grey](const QRect &requested) {
        // Beyond three standard deviations a Gaussian is almost zero, so radius 5 reads 15 extra
        // pixels per side.
        const int margin = int(std::ceil(3 * radius));
        const QRect extended = requested.adjusted(-margin, -margin, margin, margin);
        QImage pixels;
        if (grey) {
            pixels = BrushRaster::context(extended.width(), extended.height(), true);
            const int lastColumn = image.width() - 1;
            const int lastRow = image.height() - 1;
            for (int y = 0; y < extended.height(); ++y) {
                // Clamping both coordinates repeats the edge pixels outwards.
                const uchar *from = image.constScanLine(std::clamp(extended.y() + y, 0, lastRow));
                uchar *to = pixels.scanLine(y);
                for (int x = 0; x < extended.width(); ++x)
                    to[x] = from[std::clamp(extended.x() + x, 0, lastColumn)];
            }
        } else {
            // QImage::copy fills the part outside the image with transparent pixels.
            pixels = image.copy(extended);
            if (pixels.isNull())
                throw RasterError(RasterError::renderFailed);
        }
        const QImage blurred = radius > 0 ? PixelAdjust::gaussianBlur(pixels, radius, false) : pixels;
        // Cuts the margin off again.
        QImage result = blurred.copy(margin, margin, requested.width(), requested.height());
        if (result.isNull())
            throw RasterError(RasterError::renderFailed);
        return result;
    };
}
