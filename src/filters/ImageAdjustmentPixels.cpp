#include "filters/ImageAdjustmentPixels.h"

#include "raster/BrushRaster.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

double ImageAdjustmentPixels::clamp(double value, double low, double high, double fallback)
{
    if (!std::isfinite(value))
        return fallback;
    return std::min(std::max(value, low), high);
}

QImage ImageAdjustmentPixels::run(const QImage &image, const Kernel &kernel)
{
    QImage out = BrushRaster::context(image.width(), image.height(), false);
    {
        QPainter painter(&out);
        BrushRaster::draw(image, QRectF(0, 0, image.width(), image.height()), painter);
    }
    kernel(out.bits(), out.width(), out.height(), out.bytesPerLine());
    return out;
}
