/*
 * Draws the button from scratch in paintEvent and sizes it from its current text, so its owner
 * must have the layout measured again when the text changes.
 */
#include "project/widgets/CyclePill.h"

#include <QPainter>

CyclePill::CyclePill(QWidget *parent)
    : QAbstractButton(parent)
{
}

QSize CyclePill::sizeHint() const
{
    // The text is centred, so the extra 12 by 4 leaves 6 pixels on either side and 2 above and
    // below.
    const QSize textSize = fontMetrics().size(Qt::TextSingleLine, text());
    return textSize + QSize(12, 4);
}

void CyclePill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The highlight follows the pointer only if entering and leaving cause a repaint;
    // NewCanvasSheet sets WA_Hover for that.
    if (underMouse()) {
        QColor hover = palette().color(QPalette::WindowText);
        hover.setAlphaF(0.1f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
