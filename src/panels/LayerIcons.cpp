/*
 * Draws the layer list's icons as strokes and fills in an 18-unit square. paint() maps that square
 * onto the caller's painter and sets pen and brush, draw() picks the shape for the icon, and
 * helpers that fill read the colour back from the pen. pixmap() and adjustmentThumbnail() both
 * draw through paint(), the first by way of the application's pixmap cache, the second afresh on
 * each call. Some helpers leave the pen, brush or transform changed and rely on paint() to restore
 * the painter after them.
 */
#include "panels/LayerIcons.h"

#include "app/ToolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

// The fill colour travels in the pen, which paint() sets before draw(), so fills match the strokes
// without a colour parameter in each helper.
QColor penColor(const QPainter &painter)
{
    return painter.pen().color();
}

// A filled shape: brush of the pen's colour, no outline.
void fill(QPainter &painter, const QPainterPath &path)
{
    painter.fillPath(path, penColor(painter));
}

// Without an outline the disc measures exactly `diameter`; drawEllipse() with the 1.5-unit pen
// would add 0.75 on every side.
void dot(QPainter &painter, QPointF centre, double diameter)
{
    QPainterPath path;
    path.addEllipse(centre, diameter / 2, diameter / 2);
    fill(painter, path);
}

// Two cubics meeting at (1.5, 9) and (16.5, 9) form the lids, around a ring of radius 2.6 about
// the centre (9, 9).
void eye(QPainter &painter, bool slashed)
{
    QPainterPath outline(QPointF(1.5, 9));
    outline.cubicTo(QPointF(5, 3), QPointF(13, 3), QPointF(16.5, 9));
    outline.cubicTo(QPointF(13, 15), QPointF(5, 15), QPointF(1.5, 9));
    painter.drawPath(outline);
    painter.drawEllipse(QRectF(6.4, 6.4, 5.2, 5.2));
    if (slashed)
        painter.drawLine(QPointF(3, 15), QPointF(15, 3));
}

// One right-angled stroke in two directions, with its tip at (9, 11) or (11, 9). A polyline stays
// open, where a polygon would close into a triangle.
void chevron(QPainter &painter, bool down)
{
    if (down) {
        const QPointF points[] = {{4.5, 6.5}, {9, 11}, {13.5, 6.5}};
        painter.drawPolyline(points, 3);
    } else {
        const QPointF points[] = {{6.5, 4.5}, {11, 9}, {6.5, 13.5}};
        painter.drawPolyline(points, 3);
    }
}

// The step from (7, 4.5) to (8.5, 6.5) forms the tab, and drawPolygon() adds the closing edge. The
// plus is centred at y 10.5, midway between the body's top at 6.5 and its bottom at 14.5.
void folder(QPainter &painter, bool plus)
{
    const QPointF points[] = {{2, 4.5}, {7, 4.5}, {8.5, 6.5}, {16, 6.5}, {16, 14.5}, {2, 14.5}};
    painter.drawPolygon(points, 6);
    if (plus) {
        painter.drawLine(QPointF(9, 8.5), QPointF(9, 12.5));
        painter.drawLine(QPointF(7, 10.5), QPointF(11, 10.5));
    }
}

void chain(QPainter &painter)
{
    // Moving the origin to the centre first makes the rotation turn about (9, 9), so both links
    // can be laid out along one axis. A negative angle turns counterclockwise, which makes the
    // chain rise to the right.
    painter.translate(9, 9);
    painter.rotate(-45);
    // The links span x from -6.5 to 1 and from -1 to 6.5, so they overlap by 2 units. The radius
    // of 2.2 is half their height, which rounds the ends into semicircles.
    painter.drawRoundedRect(QRectF(-6.5, -2.2, 7.5, 4.4), 2.2, 2.2);
    painter.drawRoundedRect(QRectF(-1, -2.2, 7.5, 4.4), 2.2, 2.2);
}

// The path starts at (9, 2), the 90-degree point of the circle, so arcTo() adds no joining line. A
// sweep of 180 runs counterclockwise and fills the left half, -180 fills the right half; closing
// the subpath adds the vertical diameter.
void halfDisc(QPainter &painter, double sweep)
{
    QPainterPath half(QPointF(9, 2));
    half.arcTo(QRectF(2, 2, 14, 14), 90, sweep);
    half.closeSubpath();
    fill(painter, half);
    painter.drawEllipse(QRectF(2, 2, 14, 14));
}

void levels(QPainter &painter)
{
    const QPointF handles[] = {{4, 12}, {9, 6}, {14, 10.5}};
    for (const QPointF &h : handles) {
        // The track stops 2.8 units from the handle's centre. The round cap carries it on to 2.05,
        // where it meets the ring (1.25 to 2.75) but leaves the inside of the handle open.
        painter.drawLine(QPointF(h.x(), 2), QPointF(h.x(), h.y() - 2.8));
        painter.drawLine(QPointF(h.x(), h.y() + 2.8), QPointF(h.x(), 16));
        painter.drawEllipse(QRectF(h.x() - 2, h.y() - 2, 4, 4));
    }
}

void curves(QPainter &painter)
{
    QPainterPath curve(QPointF(5.5, 3.5));
    curve.cubicTo(QPointF(12, 3.5), QPointF(6, 14.5), QPointF(12.5, 14.5));
    painter.drawPath(curve);
    // Set only after the curve is stroked, since drawPath() would also fill the curve with this
    // brush. The end dots get both fill and outline, so each is 3.2 + 1.5 = 4.7 units across.
    painter.setBrush(penColor(painter));
    painter.drawEllipse(QRectF(1.9, 1.9, 3.2, 3.2));
    painter.drawEllipse(QRectF(12.9, 12.9, 3.2, 3.2));
}

void exposure(QPainter &painter)
{
    painter.drawEllipse(QRectF(2, 2, 14, 14));
    painter.drawLine(QPointF(6.5, 7.5), QPointF(11.5, 7.5));
    painter.drawLine(QPointF(9, 5), QPointF(9, 10));
    painter.drawLine(QPointF(6.5, 12.2), QPointF(11.5, 12.2));
}

void gradientMap(QPainter &painter)
{
    // The contour runs clockwise from the top and ends where it began, so it needs no
    // closeSubpath(). The third cubic cuts the notch at the lower right.
    QPainterPath palette(QPointF(9, 2.5));
    palette.cubicTo(QPointF(13.5, 2.5), QPointF(16, 5.5), QPointF(16, 8.5));
    palette.cubicTo(QPointF(16, 11), QPointF(13.5, 11.5), QPointF(12, 11.2));
    palette.cubicTo(QPointF(10.8, 11), QPointF(10.2, 12.2), QPointF(10.8, 13.4));
    palette.cubicTo(QPointF(11.5, 15), QPointF(10.5, 15.8), QPointF(9, 15.8));
    palette.cubicTo(QPointF(5, 15.8), QPointF(2, 12.8), QPointF(2, 9));
    palette.cubicTo(QPointF(2, 5.2), QPointF(5, 2.5), QPointF(9, 2.5));
    painter.drawPath(palette);
    // As in curves(), the brush comes after the outline, so the palette stays hollow and only the
    // wells are filled.
    painter.setBrush(penColor(painter));
    const QPointF wells[] = {{5.8, 6.8}, {9.3, 5.4}, {12.7, 7.3}, {5.4, 10.6}};
    for (const QPointF &c : wells)
        painter.drawEllipse(c, 1.1, 1.1);
}

void grain(QPainter &painter)
{
    // Dots 3.4 wide at a pitch of 5 leave gaps of 1.6 units.
    for (double y : {4.0, 9.0, 14.0})
        for (double x : {4.0, 9.0, 14.0})
            dot(painter, QPointF(x, y), 3.4);
}

// A four-pointed sparkle: quadratics from tip to tip, each control on the diagonal between the
// two tips at distance d from the centre along both axes.
void sparkle(QPainter &painter, QPointF c, double tip, double d)
{
    // With d at half of `tip`, the controls would lie on the straight lines between the tips and
    // give a diamond; a smaller d pulls the sides in towards the centre.
    QPainterPath path(QPointF(c.x(), c.y() - tip));
    path.quadTo(QPointF(c.x() + d, c.y() - d), QPointF(c.x() + tip, c.y()));
    path.quadTo(QPointF(c.x() + d, c.y() + d), QPointF(c.x(), c.y() + tip));
    path.quadTo(QPointF(c.x() - d, c.y() + d), QPointF(c.x() - tip, c.y()));
    path.quadTo(QPointF(c.x() - d, c.y() - d), QPointF(c.x(), c.y() - tip));
    fill(painter, path);
}

void effects(QPainter &painter)
{
    // d is 0.18 of the tip length each time, for example 6.5 × 0.18 = 1.17, so the sparkles differ
    // in size but not in shape.
    sparkle(painter, QPointF(7.5, 10.5), 6.5, 1.17);
    sparkle(painter, QPointF(14, 4.5), 3, 0.54);
    sparkle(painter, QPointF(14.5, 14), 2, 0.36);
}

void blackAndWhite(QPainter &painter)
{
    QPainterPath frame;
    frame.addRoundedRect(QRectF(2, 4, 14, 10), 2, 2);
    painter.drawPath(frame);
    // save() and restore() limit the clip to the hatching, and IntersectClip keeps a clip set by
    // the caller in force.
    painter.save();
    painter.setClipPath(frame, Qt::IntersectClip);
    // The 45-degree lines start left of the frame and end right of it so that the hatching reaches
    // its corners; the clip cuts off the excess.
    for (double d = -6; d <= 15; d += 3)
        painter.drawLine(QPointF(d, 14), QPointF(d + 10, 4));
    painter.restore();
    QPainterPath disc;
    disc.addEllipse(QRectF(5.8, 5.8, 6.4, 6.4));
    fill(painter, disc);
}

// Shafts share the start (7, 11), so the three arrows of colorBalance() spread from one point.
void arrow(QPainter &painter, QPointF to, QPointF head1, QPointF head2)
{
    painter.drawLine(QPointF(7, 11), to);
    painter.drawLine(to, head1);
    painter.drawLine(to, head2);
}

void colorBalance(QPainter &painter)
{
    arrow(painter, QPointF(7, 2.5), QPointF(5.2, 4.5), QPointF(8.8, 4.5));
    arrow(painter, QPointF(16, 11), QPointF(14, 9.2), QPointF(14, 12.8));
    arrow(painter, QPointF(2.5, 15.5), QPointF(2.6, 12.9), QPointF(5.1, 15.4));
}

void targetedAdjustment(QPainter &painter)
{
    // The hairs run from 1.5 units outside this circle to 3 units inside it, which leaves the
    // middle 6 units open.
    painter.drawEllipse(QRectF(3, 3, 12, 12));
    painter.drawLine(QPointF(9, 1.5), QPointF(9, 6));
    painter.drawLine(QPointF(9, 12), QPointF(9, 16.5));
    painter.drawLine(QPointF(1.5, 9), QPointF(6, 9));
    painter.drawLine(QPointF(12, 9), QPointF(16.5, 9));
}

void gaussianBlur(QPainter &painter)
{
    QPainterPath drop(QPointF(9, 1.5));
    drop.cubicTo(QPointF(11, 5), QPointF(14.5, 8.5), QPointF(14.5, 11.3));
    drop.cubicTo(QPointF(14.5, 14.4), QPointF(12, 16.5), QPointF(9, 16.5));
    drop.cubicTo(QPointF(6, 16.5), QPointF(3.5, 14.4), QPointF(3.5, 11.3));
    drop.cubicTo(QPointF(3.5, 8.5), QPointF(7, 5), QPointF(9, 1.5));
    fill(painter, drop);
}

void motionBlur(QPainter &painter)
{
    QPainterPath upper(QPointF(1.5, 6));
    upper.lineTo(12, 6);
    // The first control lies at the height of the line before it, so the curl leaves the line
    // without a corner; the lower stroke does the same.
    upper.cubicTo(QPointF(14.5, 6), QPointF(15, 2.5), QPointF(12.5, 2.5));
    painter.drawPath(upper);
    painter.drawLine(QPointF(1.5, 9.5), QPointF(15, 9.5));
    QPainterPath lower(QPointF(1.5, 13));
    lower.lineTo(10, 13);
    lower.cubicTo(QPointF(12.5, 13), QPointF(13, 16.5), QPointF(10.5, 16.5));
    painter.drawPath(lower);
}

void addNoise(QPainter &painter)
{
    for (int i = 0; i < 12; ++i) {
        // Steps of 30 degrees about the centre. As y points downwards, i = 3 lands at the bottom,
        // (9, 15.8). The dots reach 6.8 + 1.1 = 7.9 units out, inside the half side of 9.
        const double a = i * std::numbers::pi / 6;
        dot(painter, QPointF(9 + 6.8 * std::cos(a), 9 + 6.8 * std::sin(a)), 2.2);
    }
}

void magnifier(QPainter &painter, bool plus)
{
    painter.drawEllipse(QRectF(2, 2, 11, 11));
    // The handle starts on the rim of the lens: along the diagonal that is 7.5 + 5.5 / √2, about
    // 11.39.
    painter.drawLine(QPointF(11.4, 11.4), QPointF(16, 16));
    painter.drawLine(QPointF(5, 7.5), QPointF(10, 7.5));
    if (plus)
        painter.drawLine(QPointF(7.5, 5), QPointF(7.5, 10));
}

void cross(QPainter &painter)
{
    // A changed copy keeps the colour of the current pen; the wider pen then stays set until
    // paint() restores the painter.
    QPen pen = painter.pen();
    pen.setWidthF(2.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::BevelJoin);
    painter.setPen(pen);
    painter.drawLine(QPointF(4, 4), QPointF(14, 14));
    painter.drawLine(QPointF(14, 4), QPointF(4, 14));
}

// Expects the pen, empty brush and 18-unit scale set up by paint(). `color` is passed as well for
// the mask's fillRect() and for ToolIcons, which take a colour as an argument.
void draw(QPainter &painter, LayerIcon icon, const QColor &color)
{
    switch (icon) {
    case LayerIcon::visible:
        eye(painter, false);
        break;
    case LayerIcon::hidden:
        eye(painter, true);
        break;
    case LayerIcon::collapsed:
        chevron(painter, false);
        break;
    case LayerIcon::expanded:
        chevron(painter, true);
        break;
    case LayerIcon::folder:
        folder(painter, false);
        break;
    case LayerIcon::link:
        chain(painter);
        break;
    case LayerIcon::newLayer:
        painter.drawRoundedRect(QRectF(2.5, 2.5, 13, 13), 2, 2);
        painter.drawLine(QPointF(9, 6), QPointF(9, 12));
        painter.drawLine(QPointF(6, 9), QPointF(12, 9));
        break;
    case LayerIcon::newFolder:
        folder(painter, true);
        break;
    case LayerIcon::mask:
        painter.drawRoundedRect(QRectF(2.5, 3.5, 13, 11), 2, 2);
        // Lies 3 units inside the frame on each side, and fillRect() adds no outline to it.
        painter.fillRect(QRectF(5.5, 6.5, 7, 5), color);
        break;
    case LayerIcon::trash: {
        painter.drawLine(QPointF(3, 5), QPointF(15, 5));
        painter.drawLine(QPointF(7, 3), QPointF(11, 3));
        const QPointF can[] = {{4.5, 5}, {5.5, 15.5}, {12.5, 15.5}, {13.5, 5}};
        painter.drawPolyline(can, 4);
        painter.drawLine(QPointF(7.5, 8), QPointF(7.8, 13));
        painter.drawLine(QPointF(10.5, 8), QPointF(10.2, 13));
        break;
    }
    case LayerIcon::layers:
        // Sheets 6 high at a pitch of 4 overlap by 2 units; without a brush, the overlapping edges
        // all stay visible.
        for (double y : {4.0, 8.0, 12.0}) {
            const QPointF sheet[] = {{9, y - 3}, {16, y}, {9, y + 3}, {2, y}};
            painter.drawPolygon(sheet, 4);
        }
        break;
    case LayerIcon::text:
        // The glyph takes 0.6 of the square and is centred: 3.6 + 10.8 + 3.6 = 18.
        ToolIcons::paint(painter, NavigationTool::type, QPointF(3.6, 3.6), 10.8, color);
        break;
    case LayerIcon::adjustment:
        halfDisc(painter, 180);
        break;
    case LayerIcon::levels:
        levels(painter);
        break;
    case LayerIcon::curves:
        curves(painter);
        break;
    case LayerIcon::exposure:
        exposure(painter);
        break;
    case LayerIcon::gradientMap:
        gradientMap(painter);
        break;
    case LayerIcon::grain:
        grain(painter);
        break;
    case LayerIcon::effects:
        effects(painter);
        break;
    case LayerIcon::invert:
        halfDisc(painter, -180);
        break;
    case LayerIcon::blackAndWhite:
        blackAndWhite(painter);
        break;
    case LayerIcon::colorBalance:
        colorBalance(painter);
        break;
    case LayerIcon::targetedAdjustment:
        targetedAdjustment(painter);
        break;
    case LayerIcon::drawGuides:
        painter.drawLine(QPointF(3, 15), QPointF(15, 3));
        break;
    case LayerIcon::gaussianBlur:
        gaussianBlur(painter);
        break;
    case LayerIcon::motionBlur:
        motionBlur(painter);
        break;
    case LayerIcon::addNoise:
        addNoise(painter);
        break;
    case LayerIcon::zoomIn:
        magnifier(painter, true);
        break;
    case LayerIcon::zoomOut:
        magnifier(painter, false);
        break;
    case LayerIcon::close:
        cross(painter);
        break;
    }
}

} // namespace

void LayerIcons::paint(QPainter &painter, LayerIcon icon, QPointF origin, double size, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Translating before scaling keeps `origin` in the caller's units. A size of 36 then scales by
    // 2, and the 1.5 pen comes out 3 units wide.
    painter.translate(origin);
    painter.scale(size / 18, size / 18);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A brush left by the caller would fill the outlines that have to stay hollow.
    painter.setBrush(Qt::NoBrush);
    painter.setBackgroundMode(Qt::TransparentMode);
    draw(painter, icon, color); // values outside the enumeration match no case
    painter.restore();
}

QPixmap LayerIcons::pixmap(LayerIcon icon, double size, const QColor &color, double devicePixelRatio)
{
    const int side = int(size * devicePixelRatio);
    if (side <= 0 || !std::isfinite(size * devicePixelRatio))
        return QPixmap();
    // The key must name everything that affects the pixels, or one icon would be served for
    // another. Seventeen significant digits tell any two different doubles apart, and the spec
    // separates colours whose channels are equal.
    const QString key = QStringLiteral("vellanor-layer-icon:%1:%2:%3:%4:%5")
                            .arg(int(icon))
                            .arg(size, 0, 'g', 17)
                            .arg(color.rgba64())
                            .arg(int(color.spec()))
                            .arg(devicePixelRatio, 0, 'g', 17);
    QPixmap result;
    if (QPixmapCache::find(key, &result))
        return result;
    result = QPixmap(side, side);
    result.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap starts with undefined contents, and the icon covers only part of it.
    result.fill(Qt::transparent);
    {
        // The scope ends the painter before the pixmap goes to the cache and to the caller.
        QPainter painter(&result);
        paint(painter, icon, QPointF(0, 0), size, color);
    }
    // The result is returned whether or not the cache accepts it; at worst the next call draws it
    // again.
    QPixmapCache::insert(key, result);
    return result;
}

// hueSaturation takes the general adjustment symbol, the half disc filled on the left; invert is
// its mirror image. A new kind needs a case here, or it ends at the throw.
LayerIcon LayerIcons::symbol(AdjustmentKind kind)
{
    switch (kind) {
    case AdjustmentKind::hueSaturation:
        return LayerIcon::adjustment;
    case AdjustmentKind::levels:
        return LayerIcon::levels;
    case AdjustmentKind::curves:
        return LayerIcon::curves;
    case AdjustmentKind::exposure:
        return LayerIcon::exposure;
    case AdjustmentKind::gradientMap:
        return LayerIcon::gradientMap;
    case AdjustmentKind::grain:
        return LayerIcon::grain;
    case AdjustmentKind::addNoise:
        return LayerIcon::addNoise;
    case AdjustmentKind::gaussianBlur:
        return LayerIcon::gaussianBlur;
    case AdjustmentKind::motionBlur:
        return LayerIcon::motionBlur;
    case AdjustmentKind::invert:
        return LayerIcon::invert;
    case AdjustmentKind::blackWhite:
        return LayerIcon::blackAndWhite;
    case AdjustmentKind::colorBalance:
        return LayerIcon::colorBalance;
    }
    throw std::logic_error("unknown adjustment kind");
}

QPixmap LayerIcons::adjustmentThumbnail(AdjustmentKind kind, const QColor &color, double devicePixelRatio)
{
    const LayerIcon icon = symbol(kind); // throws before anything is allocated
    const int side = int(36 * devicePixelRatio);
    if (side <= 0 || !std::isfinite(devicePixelRatio))
        return QPixmap();
    QPixmap result(side, side);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    if (kind == AdjustmentKind::curves) {
        // Turns about the centre (18, 18) of the 36-unit square. The curve, drawn from upper left
        // to lower right, then rises from lower left to upper right.
        painter.translate(18, 18);
        painter.rotate(90);
        painter.translate(-18, -18);
    }
    // 0.6 × 36 = 21.6, and the margin is (36 - 21.6) / 2 = 7.2.
    paint(painter, icon, QPointF(7.2, 7.2), 21.6, color);
    return result;
}
