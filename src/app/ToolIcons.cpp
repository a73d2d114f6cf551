/*
 * Draws one tool glyph at a time into an 18 x 18 unit box that paint maps to the requested place
 * and size. paint sets up the transform, pen and empty brush, then hands the painter to the helper
 * for the tool and mode; the helpers rely on that state and take their fill colour from the pen.
 * State they change and leave behind, such as the font, is undone by the final restore. The
 * gradient glyph also uses a dither pattern that is computed once and shared.
 */
#include "app/ToolIcons.h"

#include "canvas/EyedropperIcon.h"
#include "canvas/SelectionIcons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <stdexcept>

namespace {

// Cells are visited row by row, so each has received its neighbours' shares before it is tested.
// In row 0 the values grow from 0 through 0.067, 0.163, 0.271 and 0.385 to 0.502 at column 5, the
// first cell switched on; its error of about -0.498 then pulls column 6 down from 0.4 to 0.182.
ToolIcons::FadePattern ditheredFade()
{
    // Floyd-Steinberg over a left-to-right ramp; shares falling outside the grid are dropped.
    std::array<std::array<double, 16>, 16> value{};
    for (auto &row : value)
        for (int column = 0; column < 16; ++column)
            row[column] = column / 15.0;
    ToolIcons::FadePattern pattern{};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const double v = value[y][x];
            const bool on = v >= 0.5;
            pattern[y][x] = on;
            // Negative for a cell switched on, which makes its neighbours less likely to be on;
            // positive for one left off.
            const double error = on ? v - 1 : v;
            if (x + 1 < 16)
                value[y][x + 1] += error * 7 / 16;
            if (y + 1 < 16) {
                if (x > 0)
                    value[y + 1][x - 1] += error * 3 / 16;
                value[y + 1][x] += error * 5 / 16;
                if (x + 1 < 16)
                    value[y + 1][x + 1] += error * 1 / 16;
            }
        }
    }
    return pattern;
}

void move(QPainter &painter)
{
    painter.drawLine(QPointF(3, 3), QPointF(15, 15));
    const QPointF topLeft[] = {{3, 8.5}, {3, 3}, {8.5, 3}};
    painter.drawPolyline(topLeft, 3);
    const QPointF bottomRight[] = {{15, 9.5}, {15, 15}, {9.5, 15}};
    painter.drawPolyline(bottomRight, 3);
}

// The save and restore confine any painter state the shared icon code changes.
void selection(QPainter &painter, SelectionIcon icon)
{
    painter.save();
    SelectionIcons::paint(painter, icon);
    painter.restore();
}

// A diagonal stick with three plus-shaped sparks, centred at (13, 5), (5, 4.5) and (14, 12.5).
void wand(QPainter &painter)
{
    painter.drawLine(QPointF(2.5, 15.5), QPointF(10.5, 7.5));
    painter.drawLine(QPointF(10.6, 5), QPointF(15.4, 5));
    painter.drawLine(QPointF(13, 2.6), QPointF(13, 7.4));
    painter.drawLine(QPointF(3.5, 4.5), QPointF(6.5, 4.5));
    painter.drawLine(QPointF(5, 3), QPointF(5, 6));
    painter.drawLine(QPointF(12.5, 12.5), QPointF(15.5, 12.5));
    painter.drawLine(QPointF(14, 11), QPointF(14, 14));
}

// Two L shapes with corners at (5, 13) and (13, 5); they cross at (5, 5) and (13, 13) and so
// enclose an 8 unit square.
void crop(QPainter &painter)
{
    const QPointF first[] = {{5, 1.5}, {5, 13}, {16.5, 13}};
    painter.drawPolyline(first, 3);
    const QPointF second[] = {{1.5, 5}, {13, 5}, {13, 16.5}};
    painter.drawPolyline(second, 3);
}

// The body is drawn in coordinates rotated about (9.5, 8). The ground line comes after the
// restore, so it stays level.
void eraser(QPainter &painter)
{
    painter.save();
    painter.translate(9.5, 8);
    painter.rotate(-45);
    painter.drawRoundedRect(QRectF(-7, -3.5, 14, 7), 1.5, 1.5);
    painter.drawLine(QPointF(-2, -3.5), QPointF(-2, 3.5));
    painter.restore();
    painter.drawLine(QPointF(8, 16), QPointF(16, 16));
}

void brush(QPainter &painter)
{
    painter.drawLine(QPointF(15.5, 2.5), QPointF(8.5, 9.5));
    QPainterPath tip(QPointF(8.8, 8));
    tip.lineTo(10.2, 9.4);
    tip.cubicTo(QPointF(8.6, 12.2), QPointF(6, 14.6), QPointF(2.6, 15.4));
    tip.cubicTo(QPointF(3.4, 12), QPointF(5.8, 9.4), QPointF(8.8, 8));
    // Filled with the pen's colour, because the painter's own brush is empty here.
    painter.fillPath(tip, painter.pen().color());
}

void spotHealing(QPainter &painter)
{
    painter.save();
    painter.translate(9, 9);
    painter.rotate(-45);
    // The radius 3.4 is half the height of 6.8, which makes the ends full half circles.
    painter.drawRoundedRect(QRectF(-8, -3.4, 16, 6.8), 3.4, 3.4);
    painter.drawRect(QRectF(-2.6, -3.4, 5.2, 6.8));
    painter.restore();
}

void cloneStamp(QPainter &painter)
{
    QPainterPath stamp;
    // The parts overlap: the handle starts at 5.04 inside the ellipse, which ends at 5.76. The
    // default odd-even rule would leave holes there.
    stamp.setFillRule(Qt::WindingFill);
    stamp.addEllipse(QRectF(5.94, 0.36, 6.12, 5.4));
    stamp.addRect(QRectF(7.74, 5.04, 2.52, 5.04));
    stamp.addRoundedRect(QRectF(2.16, 9.72, 13.68, 3.96), 1.44, 1.44);
    stamp.addRect(QRectF(1.08, 14.76, 15.84, 2.16));
    painter.fillPath(stamp, painter.pen().color());
}

void smear(QPainter &painter)
{
    QPainterPath drop(QPointF(9, 1.8));
    drop.cubicTo(QPointF(11.5, 5.5), QPointF(14.4, 8.4), QPointF(14.4, 11.2));
    drop.cubicTo(QPointF(14.4, 14.2), QPointF(12, 16.4), QPointF(9, 16.4));
    drop.cubicTo(QPointF(6, 16.4), QPointF(3.6, 14.2), QPointF(3.6, 11.2));
    drop.cubicTo(QPointF(3.6, 8.4), QPointF(6.5, 5.5), QPointF(9, 1.8));
    painter.drawPath(drop);
}

void gradient(QPainter &painter)
{
    QPainterPath frame;
    frame.addRoundedRect(QRectF(1, 1, 16, 16), 3.5, 3.5);
    painter.save();
    // Cuts the corner cells to the rounded frame; intersecting keeps a clip the caller has set.
    // The clip still holds when the frame is stroked, so just the inner half of the 1.4 unit
    // outline shows.
    painter.setClipPath(frame, Qt::IntersectClip);
    QPainterPath cells;
    const ToolIcons::FadePattern &pattern = ToolIcons::fadePattern();
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column)
            if (pattern[row][column])
                cells.addRect(QRectF(1 + column, 1 + row, 1, 1));
    painter.fillPath(cells, painter.pen().color());
    QPen outline = painter.pen();
    outline.setWidthF(1.4);
    painter.setPen(outline);
    painter.drawPath(frame);
    painter.restore();
}

// The square covers the part of the circle's outline that runs beneath it, from 7 to 11 on both
// axes.
void shape(QPainter &painter)
{
    painter.drawEllipse(QRectF(7, 7, 9.5, 9.5));
    painter.fillRect(QRectF(1.5, 1.5, 9.5, 9.5), painter.pen().color());
}

void type(QPainter &painter)
{
    QFont font;
    // A pixel size counts in glyph units here, so the text scales with the rest of the icon.
    font.setPixelSize(13);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 18, 18), Qt::AlignCenter, QStringLiteral("Aa"));
}

// The fingers stand at x 5.4, 8.1, 10.8 and 13.5; the palm's outline starts at the foot of the
// last one, so the two must be moved together.
void hand(QPainter &painter)
{
    const double tops[] = {4.6, 2.6, 2.0, 3.4};
    for (int i = 0; i < 4; ++i) {
        const double x = 5.4 + 2.7 * i;
        painter.drawLine(QPointF(x, tops[i]), QPointF(x, 9));
    }
    QPainterPath palm(QPointF(13.5, 9));
    palm.lineTo(13.5, 12);
    palm.cubicTo(QPointF(13.5, 15), QPointF(11.4, 16.4), QPointF(9.2, 16.4));
    palm.cubicTo(QPointF(7, 16.4), QPointF(5.6, 15.2), QPointF(4.4, 13.2));
    palm.lineTo(2.2, 9.6);
    palm.cubicTo(QPointF(1.6, 8.4), QPointF(3.2, 7.4), QPointF(4, 8.6));
    palm.lineTo(5.4, 10.6);
    painter.drawPath(palm);
}

void zoom(QPainter &painter)
{
    painter.drawEllipse(QRectF(2, 2, 10.5, 10.5));
    // The circle's edge on the diagonal is near (10.96, 10.96), so the handle starts just outside
    // it and the strokes join.
    painter.drawLine(QPointF(11.2, 11.2), QPointF(16, 16));
}

} // namespace

const ToolIcons::FadePattern &ToolIcons::fadePattern()
{
    // Initialised on the first call, which C++ makes thread-safe; the returned reference stays
    // valid afterwards.
    static const FadePattern pattern = ditheredFade();
    return pattern;
}

void ToolIcons::paint(QPainter &painter, NavigationTool tool, QPointF origin, double size,
                      const QColor &colour, ToolIconKind kind)
{
    // Thrown before the save, so the painter's state stack stays balanced.
    if (tool == NavigationTool::none)
        throw std::logic_error("no tool has no icon");

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);
    // Follows the translation so that origin stays in the caller's units. With size 36 the factor
    // is 2 and the pen becomes 3 units wide for the caller.
    painter.scale(size / 18, size / 18);
    painter.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this, a brush set by the caller would fill the outlined shapes.
    painter.setBrush(Qt::NoBrush);
    painter.setBackgroundMode(Qt::TransparentMode);

    // The kind matters for marquee, lasso, magic and brush alone. One that does not belong to the
    // tool is ignored: lasso with eraser draws the freehand lasso.
    switch (tool) {
    case NavigationTool::move:
        move(painter);
        break;
    case NavigationTool::marquee:
        selection(painter, kind == ToolIconKind::ellipticalMarquee ? SelectionIcon::ellipticalMarquee
                                                                   : SelectionIcon::rectangularMarquee);
        break;
    case NavigationTool::lasso:
        selection(painter, kind == ToolIconKind::polygonalLasso ? SelectionIcon::polygonalLasso
                                                                : SelectionIcon::freehandLasso);
        break;
    case NavigationTool::magic:
        if (kind == ToolIconKind::objectSelection)
            selection(painter, SelectionIcon::objectSelection);
        else
            wand(painter);
        break;
    case NavigationTool::crop:
        crop(painter);
        break;
    case NavigationTool::brush:
        if (kind == ToolIconKind::eraser)
            eraser(painter);
        else
            brush(painter);
        break;
    case NavigationTool::spotHealing:
        spotHealing(painter);
        break;
    case NavigationTool::cloneStamp:
        cloneStamp(painter);
        break;
    case NavigationTool::smear:
        smear(painter);
        break;
    case NavigationTool::gradient:
        gradient(painter);
        break;
    case NavigationTool::shape:
        shape(painter);
        break;
    case NavigationTool::type:
        type(painter);
        break;
    case NavigationTool::eyedropper:
        EyedropperIcon::paint(painter);
        break;
    case NavigationTool::hand:
        hand(painter);
        break;
    case NavigationTool::zoom:
        zoom(painter);
        break;
    case NavigationTool::none:
        break;
    }
    painter.restore();
}
