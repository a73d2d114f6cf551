/*
 * Paints a checkable button entirely by hand: paintEvent() never calls the base class, so the
 * style draws nothing, and the stored function gets the same painter after the highlight.
 */
#include "widgets/SampleButton.h"

#include <QPainter>

#include <utility>

SampleButton::SampleButton(std::function<void(QPainter &, const QColor &)> paint, QWidget *parent)
    : QToolButton(parent)
    , paint(std::move(paint))
{
    setCheckable(true);
    setFixedSize(24, 20);
}

void SampleButton::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
        QColor highlight = palette().color(QPalette::Current, QPalette::Highlight);
        highlight.setAlphaF(0.25f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        painter.drawRoundedRect(QRectF(0, 0, width(), height()), 4, 4);
    }
    // Calling an empty std::function would throw std::bad_function_call.
    if (paint)
        paint(painter, palette().color(QPalette::Current, QPalette::WindowText));
}
