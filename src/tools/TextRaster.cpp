/*
 * Draws a text style into a new image. boxSize() takes the style's own box or measures the text in
 * a practically unbounded area; image() checks that size against the limits, then lays the text
 * out again inside the inset and paints it.
 */
#include "tools/TextRaster.h"

#include "document/ProjectError.h"
#include "raster/BrushRaster.h"
#include "raster/DocumentLimits.h"
#include "tools/TextLines.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace TextRaster {

QSizeF boxSize(const LayerTextStyle &style)
{
    if (style.boxSize)
        return *style.boxSize;
    const TextLines lines(style, QSizeF(unboundedSide, unboundedSide));
    const QSizeF used = lines.usedSize();
    // Text measuring 100 x 30 at font size 20 gives 100 + 24 + 2 = 126 by 54. The layout in
    // image() then gets 102 pixels, no less than the measured width.
    return QSizeF(std::ceil(used.width() + 2 * inset + 0.1 * style.fontSize), std::ceil(used.height() + 2 * inset));
}

QImage image(const LayerTextStyle &style, qint64 budget)
{
    if (!style.isValid())
        throw ProjectError(ProjectError::invalidProject);
    const QSizeF size = boxSize(style);
    const double width = std::ceil(size.width());
    const double height = std::ceil(size.height());
    // A side below one pixel (tight tracking can measure negative) is refused like an oversize
    // one, before anything is allocated.
    if (!(width >= 1 && height >= 1 && width <= DocumentLimits::maxSide && height <= DocumentLimits::maxSide
          && width * height <= double(DocumentLimits::maxSurfacePixels) && width * height <= double(budget)))
        throw ProjectError(ProjectError::overLimits);
    QImage image = BrushRaster::context(int(width), int(height), false);
    // A box narrower or lower than the two insets would leave a negative area, so each side is
    // kept at 1 or more.
    const TextLines lines(style, QSizeF(std::max(width - 2 * inset, 1.0), std::max(height - 2 * inset, 1.0)));
    QPainter painter(&image);
    painter.setPen(QColor::fromRgbF(float(style.baseColor.red), float(style.baseColor.green),
                                    float(style.baseColor.blue)));
    lines.draw(painter, QPointF(inset, inset), TextRange{}, {}, QColor());
    painter.end();
    return image;
}

} // namespace TextRaster
