/*
 * Draws the eyedropper and, outside the sample mode, a disc with the sign left unpainted, so that
 * the background shows through.
 */
#include "widgets/SampleEyedropper.h"

#include "canvas/EyedropperIcon.h"

#include <QPainter>
#include <QPainterPath>

void sampleEyedropper(QPainter &painter, HueSampleMode mode, const QColor &colour)
{
    painter.save();
    painter.translate(5, 3);
    painter.save();
    // The pen shrinks too, from 1.5 to about 1.17; the inner restore keeps this scale off the
    // badge.
    painter.scale(14.0 / 18, 14.0 / 18);
    painter.setPen(QPen(QBrush(colour), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    EyedropperIcon::paint(painter);
    painter.restore();
    if (mode != HueSampleMode::sample) {
        QPainterPath badge;
        badge.addEllipse(QRectF(9, 7, 8, 8));
        QPainterPath sign;
        // The bars of the plus overlap; the default odd-even rule would leave a hole where they
        // cross.
        sign.setFillRule(Qt::WindingFill);
        sign.addRect(QRectF(10.75, 10.4, 4.5, 1.2));
        if (mode == HueSampleMode::add)
            sign.addRect(QRectF(12.4, 8.75, 1.2, 4.5));
        painter.fillPath(badge.subtracted(sign), QBrush(colour));
    }
    painter.restore();
}
