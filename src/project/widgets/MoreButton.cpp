/*
 * Replaces the tool button's whole painting with three dots, so an icon or text set on it would
 * not be drawn.
 */
#include "project/widgets/MoreButton.h"

#include <QPainter>

MoreButton::MoreButton(QWidget *parent)
    : QToolButton(parent)
{
}

void MoreButton::paintEvent(QPaintEvent *)
{
    constexpr qreal diameter = 2.5;
    constexpr qreal pitch = 5;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::WindowText));
    const qreal left = width() - 2.5;
    // 12.5 is the height of the column, two pitches plus one diameter; a button 28 high gets 7.75
    // above it.
    const qreal top = (height() - 12.5) / 2;
    for (int dot = 0; dot < 3; ++dot)
        painter.drawEllipse(QRectF(left, top + dot * pitch, diameter, diameter));
}
