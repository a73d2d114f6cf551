#pragma once

#include <QColor>
#include <QIcon>
#include <QPointF>

class QPainter;

// The eyedropper glyph, drawn in an 18 x 18 design box with the painter's pen, standing
// diagonally with its tip towards the lower left.
class EyedropperIcon
{
public:
    // Draws the glyph with the painter's pen and brush; saves and restores the painter.
    static void paint(QPainter &painter);
    // The tip of the tube in the 18 x 18 box, about (3.06, 14.94): the cursor's hot spot.
    static QPointF tip();
    // A 14-logical-pixel eyedropper in the colour, qRound(14 x ratio) device pixels square.
    static QIcon icon(const QColor &colour, double devicePixelRatio);
};
