/*
 * Draws one fixed glyph in an upright frame and turns it into the 18 x 18 box through a transform
 * shared by the painting and the hot spot, so the drawn tip and the reported tip cannot drift
 * apart.
 */
#include "canvas/EyedropperIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>

namespace {

// The tip of the tube in the glyph's own, upright frame.
constexpr QPointF tubeTip(0, 8.4);

QTransform glyphTransform()
{
    // A later call acts on the point first: the glyph turns about its own origin, then moves to
    // the box centre at (9, 9).
    return QTransform().translate(9, 9).rotate(45);
}

} // namespace

void EyedropperIcon::paint(QPainter &painter)
{
    painter.save();
    painter.setTransform(glyphTransform(), true);
    painter.fillRect(QRectF(-2.4, -8.6, 4.8, 4.4), painter.pen().color());
    painter.drawLine(QPointF(-3.6, -3.6), QPointF(3.6, -3.6));
    QPainterPath tube(QPointF(-1.7, -3.6));
    tube.lineTo(-1.7, 5.2);
    tube.lineTo(tubeTip);
    tube.lineTo(1.7, 5.2);
    tube.lineTo(1.7, -3.6);
    painter.drawPath(tube);
    painter.restore();
}

QPointF EyedropperIcon::tip()
{
    return glyphTransform().map(tubeTip);
}

QIcon EyedropperIcon::icon(const QColor &colour, double devicePixelRatio)
{
    const int side = qRound(14 * devicePixelRatio);
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the icon takes the pixmap.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(14.0 / 18.0, 14.0 / 18.0);
        painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        paint(painter);
    }
    return QIcon(pixmap);
}
