// The square where the rulers meet.
#include "canvas/widgets/CanvasRulerCorner.h"

#include <QPainter>
#include <QPen>

CanvasRulerCorner::CanvasRulerCorner(QWidget *parent)
    : QWidget(parent)
{
    // The side equals the fixed thickness of the rulers in CanvasRulerView; change them together.
    setFixedSize(18, 18);
}

void CanvasRulerCorner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.2, 0.2, 0.2, 1));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.28), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The end points are fixed numbers chosen within the 18-pixel square, so they do not follow a
    // new size.
    painter.drawLine(QPointF(5, 14), QPointF(14, 5));
}
