#pragma once

// Hand-made shape blocks of Photoshop layer records: typed descriptor values as they stand in the
// raw bytes (a key, its type and value), solid colours, origin data of rectangles and ellipses,
// and path records. Every value can be set to a wrong one.

#include "support/PsdBuilder.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace PsdShapeBlocks {

inline QByteArray bigDouble(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return PsdBuilder::Writer().u64(bits).bytes;
}

// A key stored before its type: the 4-byte length (0 for a four-character key) and the key.
inline QByteArray key(const QByteArray &name)
{
    return PsdBuilder::Writer().u32(name.size() == 4 ? 0 : quint32(name.size())).raw(name).bytes;
}

inline QByteArray doub(const QByteArray &name, double value)
{
    return key(name) + "doub" + bigDouble(value);
}

inline QByteArray untF(const QByteArray &name, double value)
{
    return key(name) + "UntF#Pxl" + bigDouble(value);
}

inline QByteArray boolean(const QByteArray &name, bool value)
{
    return key(name) + "bool" + QByteArray(1, value ? 1 : 0);
}

inline QByteArray integer(const QByteArray &name, qint32 value)
{
    return key(name) + "long" + PsdBuilder::Writer().i32(value).bytes;
}

// A colour descriptor ("Clr " of RGB doubles on the file's 0-255 scale).
inline QByteArray color(double red, double green, double blue)
{
    return PsdBuilder::Writer().u32(16).bytes + key("Clr ") + "Objc" + key("RGBC") + doub("Rd  ", red)
         + doub("Grn ", green) + doub("Bl  ", blue);
}

// A "vstk" descriptor: the switches that are given, the stroke colour and width.
inline QByteArray stroke(std::optional<bool> fill, std::optional<bool> strokeOn, std::optional<double> width,
                         std::optional<std::array<double, 3>> strokeColor)
{
    QByteArray out = PsdBuilder::Writer().u32(16).bytes + key("strokeStyle");
    if (strokeOn)
        out += boolean("strokeEnabled", *strokeOn);
    if (fill)
        out += boolean("fillEnabled", *fill);
    if (width)
        out += untF("strokeStyleLineWidth", *width);
    if (strokeColor)
        out += key("strokeStyleContent") + color((*strokeColor)[0], (*strokeColor)[1], (*strokeColor)[2]);
    return out;
}

// A "vogk" descriptor of one shape: its type, box and, when given, its four corner radii
// (top left, top right, bottom right, bottom left).
inline QByteArray origin(qint32 type, double left, double top, double right, double bottom,
                         std::optional<std::array<double, 4>> radii = std::nullopt)
{
    QByteArray out = PsdBuilder::Writer().u32(1).u32(16).bytes + key("keyDescriptorList") + "VlLs"
                   + integer("keyOriginType", type);
    if (radii) {
        out += key("keyOriginRRectRadii") + "Objc" + key("radii") + untF("topRight", (*radii)[1])
             + untF("topLeft", (*radii)[0]) + untF("bottomLeft", (*radii)[3]) + untF("bottomRight", (*radii)[2]);
    }
    out += key("keyOriginShapeBBox") + "Objc" + key("classFloatRect") + untF("Top ", top) + untF("Left", left)
         + untF("Btom", bottom) + untF("Rght", right);
    return out;
}

// One knot in canvas pixels: the control point before it, the anchor, the control point after.
struct Knot
{
    QPointF before;
    QPointF anchor;
    QPointF after;
};

inline Knot corner(double x, double y)
{
    return Knot{{x, y}, {x, y}, {x, y}};
}

// A path block ("vmsk"/"vsms") on a canvas: the version and flags, then per subpath its start
// record (selector 0 closed, 3 open, with the knot count) and its knot records, every point as
// fractions of the canvas in fixed point with 24 fractional bits, vertical first.
inline QByteArray pathBlock(const std::vector<std::vector<Knot>> &subpaths, QSizeF canvas, bool closed = true)
{
    PsdBuilder::Writer w;
    w.u32(3).u32(0);
    const auto point = [&](QPointF p) {
        w.i32(qint32(std::lround(p.y() / canvas.height() * 16777216.0)));
        w.i32(qint32(std::lround(p.x() / canvas.width() * 16777216.0)));
    };
    for (const std::vector<Knot> &knots : subpaths) {
        w.u16(closed ? 0 : 3).u16(quint32(knots.size())).raw(QByteArray(22, '\0'));
        for (const Knot &knot : knots) {
            w.u16(closed ? 1 : 4);
            point(knot.before);
            point(knot.anchor);
            point(knot.after);
        }
    }
    return w.bytes;
}

// A rectangle's closed path of four straight-sided knots.
inline QByteArray rectanglePath(const QRectF &rect, QSizeF canvas)
{
    return pathBlock({{corner(rect.left(), rect.top()), corner(rect.right(), rect.top()),
                       corner(rect.right(), rect.bottom()), corner(rect.left(), rect.bottom())}},
                     canvas);
}

} // namespace PsdShapeBlocks
