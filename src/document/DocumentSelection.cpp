#include "document/DocumentSelection.h"

#include "raster/RasterError.h"
#include "raster/BrushRaster.h"
#include "raster/GaussianBlur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

bool isFeathered(double feather)
{
    return std::isfinite(feather) && feather > 0;
}

} // namespace

bool DocumentSelection::isEmpty() const
{
    if (path.isEmpty())
        return true;
    const QRectF bounds = path.boundingRect();
    return !(bounds.width() > 0) || !(bounds.height() > 0);
}

QImage DocumentSelection::coverage(int width, int height) const
{
    QImage image = BrushRaster::context(width, height, true);
    {
        QPainter painter(&image);
        // Feathering forces smooth edges: the blur would show the steps of a hard edge.
        painter.setRenderHint(QPainter::Antialiasing, antialiased || isFeathered(feather));
        painter.fillPath(path, Qt::white);
    }
    if (!isFeathered(feather))
        return image;
    // Past the largest sigma the blur would take, the kernel is flat across any raster anyway.
    const double sigma = std::min(feather * 0.5, gaussianLargestSigma);
    QImage blurred = BrushRaster::context(width, height, true);
    gaussian_blur(image.constBits(), image.bytesPerLine(), blurred.bits(), blurred.bytesPerLine(), width, height, 1,
                  sigma, true);
    return blurred;
}

QRectF DocumentSelection::coverageBounds() const
{
    const double margin = isFeathered(feather) ? std::ceil(2 * feather) : 0.0;
    return path.boundingRect().adjusted(-margin, -margin, margin, margin);
}

SelectionClip DocumentSelection::clip(QSizeF canvasSize) const
{
    const QRectF bounds = coverageBounds().adjusted(-1, -1, 1, 1);
    // Whole pixels outward, cut to the canvas in floating point so far-away outlines cannot
    // overflow an int.
    const double canvasWidth = std::trunc(canvasSize.width());
    const double canvasHeight = std::trunc(canvasSize.height());
    const double left = std::max(std::floor(bounds.left()), 0.0);
    const double top = std::max(std::floor(bounds.top()), 0.0);
    const double right = std::min(std::ceil(bounds.right()), canvasWidth);
    const double bottom = std::min(std::ceil(bounds.bottom()), canvasHeight);
    if (isEmpty() || !(right > left) || !(bottom > top))
        return SelectionClip{QRectF(0, 0, 0, 0), std::nullopt};

    const QRect area(int(left), int(top), int(right - left), int(bottom - top));
    DocumentSelection local = *this;
    local.path.translate(-area.x(), -area.y());
    return SelectionClip{QRectF(area), local.coverage(area.width(), area.height())};
}
