#pragma once

#include <QPointF>
#include <QRectF>

// The rectangle of a drag (marquee, shape tool, text box).
class DragBox
{
public:
    // From anchor to current, the current point rounded to whole pixels (halves away from zero;
    // the anchor is kept as given). square makes both sides the longer one, keeping the drag's
    // direction; fromCenter makes anchor the centre (the box then spans twice the drag).
    static QRectF rect(QPointF anchor, QPointF current, bool square, bool fromCenter);
};
