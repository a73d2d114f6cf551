/*
 * Keeps the ring's square and its two colours, and paints them as one grey band with two coloured
 * halves on top. The caller repaints the region each update returns, and draw then reads the
 * stored state.
 */
#include "canvas/SampleRingOverlay.h"

#include <QColor>
#include <QPainter>
#include <QPen>

namespace {

QColor colourOf(const PaletteColor &colour)
{
    return QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue), 1);
}

} // namespace

QRegion SampleRingOverlay::update(std::optional<QPointF> centre, const PaletteColor &prior,
                                  const PaletteColor &sampled)
{
    // The old square goes in before bounds changes, so a moved or hidden ring is erased where it
    // stood.
    QRegion region;
    if (bounds)
        region += bounds->toAlignedRect();
    if (centre)
        bounds = QRectF(centre->x() - side / 2, centre->y() - side / 2, side, side);
    else
        bounds.reset();
    priorColor = prior;
    sampledColor = sampled;
    if (bounds)
        region += bounds->toAlignedRect();
    return region;
}

void SampleRingOverlay::draw(QPainter &painter) const
{
    if (!bounds)
        return;
    const QRectF b = *bounds;
    // The inset leaves room for the pen: the line's radius is 43, so the 24-wide grey covers 31 to
    // 55 of the 58 available, and the 16-wide colour covers 35 to 51, leaving 4 of grey on both
    // sides.
    const QRectF ring = b.adjusted(15, 15, -15, -15);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0.45f, 0.45f, 0.45f), 24, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawEllipse(ring);
    painter.setClipRect(QRectF(b.x(), b.y(), b.width(), b.height() / 2), Qt::ReplaceClip);
    painter.setPen(QPen(colourOf(sampledColor), 16, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawEllipse(ring);
    painter.setClipRect(QRectF(b.x(), b.y() + b.height() / 2, b.width(), b.height() / 2), Qt::ReplaceClip);
    painter.setPen(QPen(colourOf(priorColor), 16, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawEllipse(ring);
    painter.restore();
}
