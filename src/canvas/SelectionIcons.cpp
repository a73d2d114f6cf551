/*
 * Picks a glyph by mode and draws it from fixed coordinates in the design box. The lassos use the
 * caller's pen as it is, the marquees first make it dashed, and object selection sets its own
 * width and then a fill. Those changes stay on the painter, so two glyphs drawn in a row without a
 * restore affect each other.
 */
#include "canvas/SelectionIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// Dashes of 2.2 and 1.8 pen widths with flat ends.
void dashed(QPainter &painter)
{
    // Qt measures dashes in pen widths, so a pen of 1.5 gives dashes of 3.3 and gaps of 2.7. Round
    // or square caps would lengthen both ends of a dash by half a width and shrink the gaps.
    QPen pen = painter.pen();
    pen.setDashPattern({2.2, 1.8});
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
}

void freehandLasso(QPainter &painter)
{
    painter.drawEllipse(QRectF(2, 2.5, 14, 8.5));
    // The rope starts close to the loop's lower left rim, and each curve begins where the last one
    // ended.
    QPainterPath rope(QPointF(5.2, 10.2));
    rope.cubicTo(QPointF(3.2, 12.0), QPointF(4.6, 14.2), QPointF(6.6, 13.2));
    rope.cubicTo(QPointF(8.0, 12.4), QPointF(6.4, 10.8), QPointF(5.2, 12.2));
    rope.cubicTo(QPointF(4.4, 13.4), QPointF(5.0, 15.6), QPointF(7.4, 16.0));
    painter.drawPath(rope);
}

void polygonalLasso(QPainter &painter)
{
    const QPolygonF outline{{1.2, 7.0}, {4.0, 2.4}, {11.8, 1.8}, {16.8, 5.2}, {15.6, 10.4}, {7.0, 11.6}};
    painter.drawPolygon(outline, Qt::OddEvenFill);
    const QPolygonF knot{{8.9, 10.9}, {13.3, 10.5}, {11.6, 14.5}};
    painter.drawPolygon(knot, Qt::OddEvenFill);
    // The tail starts at the knot's lowest corner, so the two must move together.
    painter.drawLine(QPointF(11.6, 14.5), QPointF(12.9, 17.3));
}

void objectSelection(QPainter &painter)
{
    QPen pen = painter.pen();
    pen.setWidthF(1.6);
    painter.setPen(pen);
    const QPointF corners[4][3] = {
        {{2, 6}, {2, 2}, {6, 2}},
        {{12, 2}, {16, 2}, {16, 6}},
        {{16, 12}, {16, 16}, {12, 16}},
        {{6, 16}, {2, 16}, {2, 12}},
    };
    for (const auto &corner : corners)
        painter.drawPolyline(corner, 3);
    // The arrow is filled without an outline; its colour comes from the local pen, since the
    // painter's own pen is now off.
    painter.setPen(Qt::NoPen);
    painter.setBrush(pen.color());
    const QPolygonF pointer{{7, 5},       {7, 14},      {9.6, 11.7}, {11.3, 15.3},
                            {13.2, 14.4}, {11.5, 10.9}, {14.5, 10.9}};
    painter.drawPolygon(pointer, Qt::OddEvenFill);
}

} // namespace

void SelectionIcons::paint(QPainter &painter, SelectionIcon icon)
{
    switch (icon) {
    case SelectionIcon::freehandLasso:
        freehandLasso(painter);
        return;
    case SelectionIcon::polygonalLasso:
        polygonalLasso(painter);
        return;
    case SelectionIcon::rectangularMarquee:
        dashed(painter);
        painter.drawRoundedRect(QRectF(2.5, 3.5, 13, 11), 2, 2, Qt::AbsoluteSize);
        return;
    case SelectionIcon::ellipticalMarquee:
        dashed(painter);
        painter.drawEllipse(QRectF(2.5, 2.5, 13, 13));
        return;
    case SelectionIcon::objectSelection:
        objectSelection(painter);
        return;
    }
}
