/*
 * Draws a shape's fill into a new image, taking the geometry from path() or, for lines, from
 * strokedLine().
 */
#include "tools/ShapeRaster.h"

#include "raster/BrushRaster.h"
#include "tools/ShapeTool.h"

#include <QPainter>

#include <algorithm>

QImage ShapeRaster::image(ShapeKind kind, QSizeF size, const PaletteColor &color, double cornerRadius,
                          double lineWidth, std::optional<QPointF> start, std::optional<QPointF> end)
{
    const double w = size.width();
    const double h = size.height();
    QImage image = BrushRaster::context(int(w), int(h), false);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), 1.0f));
    if (kind == ShapeKind::line) {
        const double t = std::max(lineWidth, 1.0);
        // Half the stroke keeps the round caps inside the image. A side thinner than the stroke
        // uses half of itself: 100 x 2 with t = 4 gives (2, 1), so the line runs along the middle
        // from (2, 1) to (98, 1).
        const QPointF inset(std::min(w, t) / 2, std::min(h, t) / 2);
        const QPointF p0 = start ? QPointF(start->x() * w, start->y() * h) : inset;
        const QPointF p1 = end ? QPointF(end->x() * w, end->y() * h) : QPointF(w, h) - inset;
        painter.drawPath(strokedLine(p0, p1, t));
    } else {
        painter.drawPath(path(kind, QRectF(0, 0, w, h), cornerRadius));
    }
    return image;
}
