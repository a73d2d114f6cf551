#pragma once

// Hand-made shape blocks of Photoshop layer records: typed descriptor values as they stand in the
// raw bytes (a key, its type and value), solid colours, origin data of rectangles and ellipses,
// and path records. Every value can be set to a wrong one.

#include "support/PsdBuilder.h"
#include "support/PsdDescriptors.h"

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

// Gradient fill settings ("GdFl") as Photoshop writes them: style, angle, scale, reversal, and
// the gradient's colour stops (location 0 … 4096, midpoint percent, grey level) and opacity stops
// (location, percent).
struct GradientFill
{
    QByteArray style = "Lnr ";
    double angle = 0;
    double scale = 100;
    bool reverse = false;
    QByteArray form = "CstS";
    double smoothness = 0; // 0 … 4096
    std::vector<std::array<double, 3>> colours{{0, 50, 0}, {4096, 50, 255}};
    std::vector<std::array<double, 2>> opacities{{0, 100}, {4096, 100}};
};

inline QByteArray gradientFill(const GradientFill &fill)
{
    namespace D = PsdDescriptors;
    const auto list = [](const QByteArray &key, const std::vector<QByteArray> &bodies) {
        D::Writer w;
        w.u32(quint32(bodies.size()));
        for (const QByteArray &item : bodies)
            w.raw("Objc").raw(item);
        return D::Item{key, "VlLs", w.bytes};
    };
    const auto unitFloat = [](const QByteArray &key, const QByteArray &unit, double value) {
        return D::Item{key, "UntF", unit + D::f64(value)};
    };
    std::vector<QByteArray> colours;
    for (const auto &[at, midpoint, grey] : fill.colours)
        colours.push_back(D::body({D::object("Clr ", {D::number("Rd  ", grey), D::number("Grn ", grey), D::number("Bl  ", grey)}),
                                D::integer("Lctn", qint32(at)), D::integer("Mdpn", qint32(midpoint))}));
    std::vector<QByteArray> opacities;
    for (const auto &[at, percent] : fill.opacities)
        opacities.push_back(D::body({unitFloat("Opct", "#Prc", percent), D::integer("Lctn", qint32(at)), D::integer("Mdpn", 50)}));
    return D::descriptor({unitFloat("Angl", "#Ang", fill.angle), D::enumerated("Type", "GrdT", fill.style),
                       D::object("Grad", {D::enumerated("GrdF", "GrdF", fill.form), D::number("Intr", fill.smoothness),
                                       list("Clrs", colours), list("Trns", opacities)}),
                       unitFloat("Scl ", "#Prc", fill.scale),
                       D::Item{"Rvrs", "bool", D::Writer().u8(fill.reverse ? 1 : 0).bytes}});
}

} // namespace PsdShapeBlocks
