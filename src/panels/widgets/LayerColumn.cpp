/*
 * Fills the rectangle other code puts in a public field: a translucent fill with a frame for a
 * drop into a row, a solid bar otherwise, nothing while it is unset.
 */
#include "panels/widgets/LayerColumn.h"

#include <QPainter>

LayerColumn::LayerColumn(QWidget *parent)
    : QWidget(parent)
{
}

void LayerColumn::paintEvent(QPaintEvent *)
{
    if (!indicator)
        return;
    QPainter painter(this);
    const QColor color = palette().color(QPalette::Current, QPalette::Highlight);
    if (indicatesInto) {
        QColor fill = color;
        fill.setAlphaF(0.3f);
        painter.fillRect(*indicator, fill);
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 so that the 2-pixel pen stays inside the indicator.
        painter.drawRect(QRectF(*indicator).adjusted(1, 1, -1, -1));
    } else {
        painter.fillRect(*indicator, color);
    }
}
