// Photoshop shape layers: path records, solid fills, stroke switches and the origin data of
// rectangles and ellipses, read by byte search.
#include "io/PSDVector.h"

#include "io/ImageImportError.h"
#include "io/PSDDescriptor.h"
#include "io/PSDError.h"
#include "io/PSDNotes.h"
#include "raster/BrushRaster.h"
#include "raster/DocumentLimits.h"
#include "raster/ParallelBands.h"
#include "raster/RasterError.h"
#include "raster/RenderStop.h"
#include "tools/ShapeRaster.h"

#include <QConicalGradient>
#include <QLocale>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QPen>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr qsizetype pathRecordSize = 26;
constexpr qint16 initialFillRecord = 8; // its first two bytes: 1 when the path starts from all pixels shown
constexpr qint64 maxShapePixels = DocumentLimits::maxSurfacePixels;
constexpr double maxStrokeWidth = 30'000;
constexpr double maxPlacement = 1'000'000;
// How far a control point may lie from its anchor for a straight side, and a live shape's outline
// from its box, in pixels.
constexpr double straightTolerance = 0.5;
constexpr double outlineTolerance = 1.0;
constexpr double fixedPointSlack = 0.001;
// The block stored under a Latin-1 key.
std::optional<QByteArray> entry(const std::map<QString, QByteArray> &blocks, const char *key)
{
    const auto found = blocks.find(QString::fromLatin1(key));
    if (found == blocks.end())
        return std::nullopt;
    return found->second;
}

// Whether n bytes from at lie inside the bytes.
bool fits(const QByteArray &bytes, qsizetype at, qsizetype n)
{
    return at >= 0 && n >= 0 && at <= bytes.size() - n;
}

bool tagAt(const QByteArray &bytes, qsizetype at, const char (&tag)[5])
{
    return fits(bytes, at, 4) && std::memcmp(bytes.constData() + at, tag, 4) == 0;
}

double doubleAt(const QByteArray &bytes, qsizetype at)
{
    const quint64 bits = qFromBigEndian<quint64>(bytes.constData() + at);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Where the value stands that the key's first occurrence holds: right after the key, its type
// tag, then `size` bytes of value, all inside the descriptor.
std::optional<qsizetype> valueOf(const QByteArray &descriptor, const QByteArray &key, const char (&tag)[5],
                                 qsizetype size)
{
    const qsizetype at = descriptor.indexOf(key);
    if (at < 0)
        return std::nullopt;
    const qsizetype type = at + key.size();
    if (!tagAt(descriptor, type, tag) || !fits(descriptor, type + 4, size))
        return std::nullopt;
    return type + 4;
}

// The double ("doub") of the key.
std::optional<double> number(const QByteArray &descriptor, const QByteArray &key)
{
    const std::optional<qsizetype> at = valueOf(descriptor, key, "doub", 8);
    return at ? std::optional(doubleAt(descriptor, *at)) : std::nullopt;
}

// The 32-bit integer ("long") of the key.
std::optional<qint32> integer(const QByteArray &descriptor, const QByteArray &key)
{
    const std::optional<qsizetype> at = valueOf(descriptor, key, "long", 4);
    return at ? std::optional(qFromBigEndian<qint32>(descriptor.constData() + *at)) : std::nullopt;
}

// The integer size of an image width x height (truncated, at least 1), refused past the side
// limit or the pixels left.
QSize pixelSize(QSizeF size, qint64 budget)
{
    if (!(std::abs(size.width()) <= DocumentLimits::maxSide) || !(std::abs(size.height()) <= DocumentLimits::maxSide))
        throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::sideLimit);
    const qint64 width = std::max<qint64>(qint64(size.width()), 1);
    const qint64 height = std::max<qint64>(qint64(size.height()), 1);
    if (width * height > maxShapePixels)
        throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::layerLimit);
    if (width * height > std::max<qint64>(budget, 0))
        throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::documentBudget);
    return QSize(int(width), int(height));
}

// The whole pixels around a rectangle.
QRectF enclosing(const QRectF &rect)
{
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

// Whether a layer may lie there: a project stores placements up to a million pixels away.
bool isPlaceable(QPointF topLeft)
{
    return std::abs(topLeft.x()) <= maxPlacement && std::abs(topLeft.y()) <= maxPlacement;
}

struct Knot
{
    QPointF before; // the control point before the anchor
    QPointF anchor;
    QPointF after; // the control point after it
};

// Walks the path records of a block: subpathStart(closed) for every start record, knot(k) for
// every knot record within the count its subpath announced. Points are in canvas pixels.
template <typename Start, typename KnotRead>
void walk(const QByteArray &block, QSizeF canvas, Start subpathStart, KnotRead knot)
{
    // Fractions of the canvas in fixed point miss whole pixels by up to half a step (under a
    // thousandth of a pixel on a canvas of 30,000): such values are whole pixels, so that a shape
    // on whole pixels does not grow by one when its area is rounded out.
    const auto pixels = [](double fixed, double side) {
        const double value = std::ldexp(fixed, -24) * side;
        const double whole = std::round(value);
        return std::abs(value - whole) < fixedPointSlack ? whole : value;
    };
    const auto point = [&](qsizetype at) {
        const double vertical = qFromBigEndian<qint32>(block.constData() + at);
        const double horizontal = qFromBigEndian<qint32>(block.constData() + at + 4);
        return QPointF(pixels(horizontal, canvas.width()), pixels(vertical, canvas.height()));
    };
    int knotsLeft = 0;
    for (qsizetype at = 8; fits(block, at, pathRecordSize); at += pathRecordSize) {
        const qint16 selector = qFromBigEndian<qint16>(block.constData() + at);
        switch (selector) {
        case 0:
        case 3:
            knotsLeft = qFromBigEndian<qint16>(block.constData() + at + 2);
            subpathStart(selector == 0);
            break;
        case 1:
        case 2:
        case 4:
        case 5:
            if (knotsLeft > 0) {
                --knotsLeft;
                knot(Knot{point(at + 2), point(at + 10), point(at + 18)});
            }
            break;
        default: // fill rule, clipboard and initial-fill records
            break;
        }
    }
}

// The outline block: "vmsk", else "vsms".
std::optional<QByteArray> outlineBlock(const std::map<QString, QByteArray> &blocks)
{
    if (std::optional<QByteArray> mask = entry(blocks, "vmsk"))
        return mask;
    return entry(blocks, "vsms");
}

// Fill and stroke switches of a shape: from "vstk" when it exists, else a fill exactly when the
// record has a "SoCo" block and no stroke.
struct Switches
{
    bool fill = false;
    bool stroke = false;
};

Switches switchesOf(const std::optional<QByteArray> &stroke, bool hasFill)
{
    if (!stroke)
        return Switches{hasFill, false};
    return Switches{PSDVector::boolean(*stroke, "fillEnabled").value_or(hasFill),
                    PSDVector::boolean(*stroke, "strokeEnabled").value_or(false)};
}

// A single closed or open subpath of four straight-sided knots at the corners of its bounding
// box: an axis-aligned rectangle.
bool isPlainRectangle(const QByteArray &block, QSizeF canvas, const QRectF &box)
{
    int subpaths = 0;
    std::vector<Knot> knots;
    walk(block, canvas, [&](bool) { ++subpaths; }, [&](const Knot &knot) { knots.push_back(knot); });
    if (subpaths != 1 || knots.size() != 4)
        return false;
    const std::array<QPointF, 4> corners{box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
    const auto near = [](QPointF a, QPointF b) {
        return std::abs(a.x() - b.x()) <= straightTolerance && std::abs(a.y() - b.y()) <= straightTolerance;
    };
    for (const Knot &knot : knots) {
        if (!near(knot.before, knot.anchor) || !near(knot.after, knot.anchor))
            return false;
        if (std::none_of(corners.begin(), corners.end(), [&](QPointF c) { return near(c, knot.anchor); }))
            return false;
    }
    return true;
}

// The box and kind of a rectangle or ellipse from its origin data; none for any other type, more
// than one shape, a box of under a pixel or a non-finite value.
struct OriginShape
{
    ShapeKind kind = ShapeKind::rectangle;
    QRectF box;
    double radius = 0;
};

std::optional<OriginShape> originShape(const QByteArray &origin)
{
    const std::optional<qint32> type = integer(origin, "keyOriginType");
    if (!type || (*type != 1 && *type != 2 && *type != 5))
        return std::nullopt;
    // Combined shapes store one origin each: only a single one describes the whole layer.
    if (origin.indexOf("keyOriginType", origin.indexOf("keyOriginType") + 1) >= 0)
        return std::nullopt;
    OriginShape shape;
    shape.kind = *type == 5 ? ShapeKind::ellipse : ShapeKind::rectangle;
    const qint64 boxAt = std::max<qint64>(origin.indexOf("keyOriginShapeBBox"), 0);
    const std::optional<double> left = PSDVector::unit(origin, "Left", boxAt);
    const std::optional<double> top = PSDVector::unit(origin, "Top ", boxAt);
    const std::optional<double> right = PSDVector::unit(origin, "Rght", boxAt);
    const std::optional<double> bottom = PSDVector::unit(origin, "Btom", boxAt);
    if (!left || !top || !right || !bottom)
        return std::nullopt;
    const double width = *right - *left;
    const double height = *bottom - *top;
    if (!std::isfinite(*left) || !std::isfinite(*top) || !std::isfinite(width) || !std::isfinite(height)
        || !(width >= 1) || !(height >= 1))
        return std::nullopt;
    shape.box = QRectF(*left, *top, width, height);
    const qsizetype radiiAt = origin.indexOf("keyOriginRRectRadii");
    if (shape.kind == ShapeKind::rectangle && radiiAt >= 0) {
        std::vector<double> radii;
        for (const char *corner : {"topLeft", "topRight", "bottomRight", "bottomLeft"}) {
            if (const std::optional<double> radius = PSDVector::unit(origin, corner, radiiAt))
                radii.push_back(*radius);
        }
        if (std::any_of(radii.begin(), radii.end(), [](double r) { return !std::isfinite(r); }))
            return std::nullopt;
        if (radii.size() == 4) {
            const auto [smallest, largest] = std::minmax_element(radii.begin(), radii.end());
            if (*largest - *smallest > 0.5)
                return std::nullopt; // unequal corners
            shape.radius = std::max(*largest, 0.0);
        }
    }
    return shape;
}

// Whether the outline agrees with the box: one subpath whose bounds lie within a pixel of it
// (a rotated or combined shape keeps origin data that no longer describes it).
bool outlineMatches(const QByteArray &block, QSizeF canvas, const QRectF &box)
{
    const std::optional<QPainterPath> outline = PSDVector::path(block, canvas);
    if (!outline)
        return false;
    int subpaths = 0;
    walk(block, canvas, [&](bool) { ++subpaths; }, [](const Knot &) {});
    const QRectF bounds = outline->boundingRect();
    return subpaths == 1 && std::abs(bounds.left() - box.left()) <= outlineTolerance
        && std::abs(bounds.top() - box.top()) <= outlineTolerance
        && std::abs(bounds.right() - box.right()) <= outlineTolerance
        && std::abs(bounds.bottom() - box.bottom()) <= outlineTolerance;
}

// A cleared transparent image of the size; none when it cannot be allocated.
std::optional<QImage> clearImage(QSize size)
{
    try {
        return BrushRaster::context(size.width(), size.height(), false);
    } catch (const RasterError &) {
        return std::nullopt;
    }
}

// Refuses the read when the work of drawing a shape exceeds what is left, else takes it off.
void chargeOutline(qint64 work, PSDWorkAllowance &allowance, const QPainterPath &path, QSize size, const QString &name)
{
    if (allowance.take(work))
        return;
    const QLocale locale;
    const QString layer = name.isEmpty() ? QStringLiteral("A shape layer") : QStringLiteral("The shape layer “%1”").arg(name);
    throw PSDError(PSDError::ShapeTooComplex,
                   QStringLiteral("%1 is too complex to draw: its outline of %2 points covers %3 × %4 pixels, "
                                  "and its edges cross the rows %5 times. %6")
                       .arg(layer, locale.toString(path.elementCount()), locale.toString(size.width()),
                            locale.toString(size.height()), locale.toString(PSDVector::rowCrossings(path, size.height())),
                            PSDWorkAllowance::limitSentence())
                       .toStdString());
}

QColor opaque(const PaletteColor &color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), 1.0f);
}

// Gradient fills. Stop locations run from 0 to 4096 along the gradient; each stop also names the
// midpoint (percent of the way to the next stop) where the two colours mix half and half.
constexpr double stopScale = 4096;

struct Stop
{
    double at = 0;       // 0 … 1
    double midpoint = 0.5; // 0 … 1 of the way to the next stop
    double red = 0, green = 0, blue = 0, alpha = 1;
};

const PSDDescriptor::Descriptor *descriptorAt(const PSDDescriptor::Descriptor &d, const char *key)
{
    const auto found = d.find(QString::fromLatin1(key));
    return found == d.end() ? nullptr : std::get_if<PSDDescriptor::Descriptor>(&found->second);
}

const PSDDescriptor::List *listAt(const PSDDescriptor::Descriptor &d, const char *key)
{
    const auto found = d.find(QString::fromLatin1(key));
    return found == d.end() ? nullptr : std::get_if<PSDDescriptor::List>(&found->second);
}

std::optional<double> numberAt(const PSDDescriptor::Descriptor &d, const char *key)
{
    const auto found = d.find(QString::fromLatin1(key));
    if (found == d.end())
        return std::nullopt;
    const double *value = std::get_if<double>(&found->second);
    return value && std::isfinite(*value) ? std::optional(*value) : std::nullopt;
}

// An RGB colour descriptor's components in 0 … 1 (each stored on the 0 … 255 scale).
std::optional<std::array<double, 3>> rgbOf(const PSDDescriptor::Descriptor &color)
{
    const std::optional<double> red = numberAt(color, "Rd  ");
    const std::optional<double> green = numberAt(color, "Grn ");
    const std::optional<double> blue = numberAt(color, "Bl  ");
    if (!red || !green || !blue)
        return std::nullopt;
    const auto unit = [](double c) { return std::clamp(c / 255, 0.0, 1.0); };
    return std::array<double, 3>{unit(*red), unit(*green), unit(*blue)};
}

// Stops of one list ("Clrs" or "Trns") in location order, each read by `read` (false refuses the
// whole gradient).
template <typename Read>
std::optional<std::vector<Stop>> stopsOf(const PSDDescriptor::List &list, Read read)
{
    std::vector<Stop> stops;
    for (const PSDDescriptor::Value &value : list) {
        const auto *item = std::get_if<PSDDescriptor::Descriptor>(&value);
        if (!item)
            return std::nullopt;
        Stop stop;
        stop.at = std::clamp(numberAt(*item, "Lctn").value_or(0) / stopScale, 0.0, 1.0);
        stop.midpoint = std::clamp(numberAt(*item, "Mdpn").value_or(50) / 100, 0.0, 1.0);
        if (!read(*item, stop))
            return std::nullopt;
        stops.push_back(stop);
    }
    if (stops.empty())
        return std::nullopt;
    std::stable_sort(stops.begin(), stops.end(), [](const Stop &a, const Stop &b) { return a.at < b.at; });
    return stops;
}

// The value of a stop list at t: linear between the two stops around it, bent so that their mix
// is half and half at the first one's midpoint; the end stops hold beyond them. `from` is where
// the search starts, the index of a stop at or before t: places asked in rising order walk the
// list once (valueAt leaves it at the stop t lies after).
template <typename Get>
double valueAt(const std::vector<Stop> &stops, double t, double smoothness, Get get, size_t &from)
{
    if (t <= stops.front().at)
        return get(stops.front());
    size_t i = std::max<size_t>(from, 1);
    while (i < stops.size() && t > stops[i].at)
        ++i;
    if (i == stops.size())
        return get(stops.back());
    from = i - 1;
    const Stop &a = stops[i - 1];
    const Stop &b = stops[i];
    const double span = b.at - a.at;
    if (span <= 0)
        return get(b);
    const double u = (t - a.at) / span;
    const double m = a.midpoint;
    double w = u <= m ? (m > 0 ? 0.5 * u / m : 0.5) : (m < 1 ? 0.5 + 0.5 * (u - m) / (1 - m) : 0.5);
    // Smoothness eases the mix in and out: at full smoothness half linear, half smoothstep.
    w += smoothness * 0.5 * (w * w * (3 - 2 * w) - w);
    return get(a) + (get(b) - get(a)) * w;
}

// The Qt gradient stops of a Photoshop gradient: one at every colour and opacity stop and at
// every midpoint (at most PSDVector::maxGradientPoints of them, spread evenly over the list
// beyond that), holding the colour and opacity lists' values there; a smooth gradient adds
// points between them up to that many. Looks at the read's stop flag as it goes.
std::optional<QGradientStops> gradientStops(const PSDDescriptor::Descriptor &gradient)
{
    if (PSDDescriptor::enumeration(gradient, QStringLiteral("GrdF")).value_or(QStringLiteral("CstS"))
        != QLatin1String("CstS"))
        return std::nullopt; // a noise gradient
    const PSDDescriptor::List *colorList = listAt(gradient, "Clrs");
    if (!colorList)
        return std::nullopt;
    const std::optional<std::vector<Stop>> colors =
        stopsOf(*colorList, [](const PSDDescriptor::Descriptor &item, Stop &stop) {
            const PSDDescriptor::Descriptor *color = descriptorAt(item, "Clr ");
            const std::optional<std::array<double, 3>> rgb = color ? rgbOf(*color) : std::nullopt;
            if (!rgb)
                return false;
            stop.red = (*rgb)[0];
            stop.green = (*rgb)[1];
            stop.blue = (*rgb)[2];
            return true;
        });
    if (!colors)
        return std::nullopt;
    std::vector<Stop> opacities{Stop{0, 0.5, 0, 0, 0, 1}};
    if (const PSDDescriptor::List *opacityList = listAt(gradient, "Trns")) {
        const std::optional<std::vector<Stop>> read =
            stopsOf(*opacityList, [](const PSDDescriptor::Descriptor &item, Stop &stop) {
                stop.alpha = std::clamp(numberAt(item, "Opct").value_or(100) / 100, 0.0, 1.0);
                return true;
            });
        if (!read)
            return std::nullopt;
        opacities = *read;
    }
    RenderStop::check();
    std::vector<double> places{0, 1};
    for (const std::vector<Stop> *list : std::array<const std::vector<Stop> *, 2>{&*colors, &opacities}) {
        for (size_t i = 0; i < list->size(); ++i) {
            const Stop &stop = (*list)[i];
            places.push_back(stop.at);
            if (i + 1 < list->size())
                places.push_back(stop.at + ((*list)[i + 1].at - stop.at) * stop.midpoint);
        }
    }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    constexpr size_t most = size_t(PSDVector::maxGradientPoints);
    if (places.size() > most) {
        std::vector<double> kept;
        kept.reserve(most);
        for (size_t k = 0; k < most; ++k)
            kept.push_back(places[k * (places.size() - 1) / (most - 1)]);
        places = std::move(kept);
    }
    // "Intr" is the smoothness, 0 … 4096; a smooth ramp is drawn through 32 points a span (fewer
    // when that would pass the most points), which Qt joins linearly.
    const double smoothness = std::clamp(numberAt(gradient, "Intr").value_or(0) / stopScale, 0.0, 1.0);
    if (smoothness > 0 && places.size() > 1) {
        const int steps = int(std::clamp<size_t>(most / (places.size() - 1), 1, 32));
        const std::vector<double> corners = places;
        for (size_t i = 1; i < corners.size(); ++i)
            for (int k = 1; k < steps; ++k)
                places.push_back(corners[i - 1] + (corners[i] - corners[i - 1]) * k / steps);
        std::sort(places.begin(), places.end());
    }
    QGradientStops stops;
    stops.reserve(qsizetype(places.size()));
    size_t colorFrom = 0;
    size_t opacityFrom = 0;
    for (double t : places) {
        size_t at = colorFrom;
        const auto channel = [&](double Stop::*field) {
            at = colorFrom;
            return float(valueAt(*colors, t, smoothness, [field](const Stop &s) { return s.*field; }, at));
        };
        const float red = channel(&Stop::red);
        const float green = channel(&Stop::green);
        const float blue = channel(&Stop::blue);
        colorFrom = at;
        const float alpha = float(valueAt(opacities, t, smoothness, [](const Stop &s) { return s.alpha; }, opacityFrom));
        stops.append({t, QColor::fromRgbF(red, green, blue, alpha)});
    }
    return stops;
}

// The gradient of a "GdFl" block over a box, as the gradient tool draws: linear along the angle
// (0° pointing right, counter-clockwise) through the box's centre, as long as the box measured
// along that direction times the scale; reflected the same from the centre out; radial from the
// centre with half that length as radius; angle as a conical sweep from the angle. None for a
// diamond gradient, an unknown style or unreadable settings.
std::optional<QBrush> gradientBrush(const QByteArray &block, const QRectF &box)
{
    PSDDescriptor::Reader reader{&block, 0, 0};
    const std::optional<PSDDescriptor::Descriptor> settings = reader.descriptor(true);
    if (!settings)
        return std::nullopt;
    const PSDDescriptor::Descriptor *gradient = descriptorAt(*settings, "Grad");
    std::optional<QGradientStops> stops = gradient ? gradientStops(*gradient) : std::nullopt;
    if (!stops)
        return std::nullopt;
    if (PSDVector::boolean(block, "Rvrs").value_or(false)) {
        QGradientStops reversed;
        for (auto it = stops->crbegin(); it != stops->crend(); ++it)
            reversed.append({1 - it->first, it->second});
        stops = reversed;
    }
    const double angle = numberAt(*settings, "Angl").value_or(90);
    const double scale = numberAt(*settings, "Scl ").value_or(100) / 100;
    // Photoshop samples a gradient at the pixels' corners, Qt at their centres: half a pixel on.
    QPointF centre = box.center() + QPointF(0.5, 0.5);
    if (const PSDDescriptor::Descriptor *offset = descriptorAt(*settings, "Ofst"))
        centre += QPointF(numberAt(*offset, "Hrzn").value_or(0) / 100 * box.width(),
                          numberAt(*offset, "Vrtc").value_or(0) / 100 * box.height());
    const double radians = angle * std::numbers::pi / 180;
    const QPointF direction(std::cos(radians), -std::sin(radians));
    const double half = std::max(scale, 0.0)
        * (std::abs(box.width() * direction.x()) + std::abs(box.height() * direction.y())) / 2;
    const QString style = PSDDescriptor::enumeration(*settings, QStringLiteral("Type")).value_or(QStringLiteral("Lnr "));
    QGradient drawn;
    if (style == QLatin1String("Lnr ")) {
        drawn = QLinearGradient(centre - direction * half, centre + direction * half);
    } else if (style == QLatin1String("Rflc")) {
        drawn = QLinearGradient(centre, centre + direction * half);
        drawn.setSpread(QGradient::ReflectSpread);
    } else if (style == QLatin1String("Rdl ")) {
        drawn = QRadialGradient(centre, half);
    } else if (style == QLatin1String("Angl")) {
        drawn = QConicalGradient(centre, angle);
    } else {
        return std::nullopt;
    }
    if (half <= 0 && style != QLatin1String("Angl"))
        return std::nullopt;
    drawn.setStops(*stops);
    return QBrush(drawn);
}

} // namespace

std::optional<QPainterPath> PSDVector::path(const QByteArray &block, QSizeF canvas)
{
    if (block.size() < 8 || !(canvas.width() > 0) || !(canvas.height() > 0))
        return std::nullopt;
    QPainterPath path;
    bool closed = true;
    bool atStart = true;
    Knot first;
    QPointF previousAfter;
    // A closed subpath ends with the curve from its last knot back to its first, then closes.
    const auto close = [&] {
        if (atStart || !closed)
            return;
        path.cubicTo(previousAfter, first.before, first.anchor);
        path.closeSubpath();
    };
    walk(
        block, canvas,
        [&](bool closedSubpath) {
            close();
            closed = closedSubpath;
            atStart = true;
        },
        [&](const Knot &knot) {
            if (atStart) {
                path.moveTo(knot.anchor);
                first = knot;
            } else {
                path.cubicTo(previousAfter, knot.before, knot.anchor);
            }
            atStart = false;
            previousAfter = knot.after;
        });
    close();
    if (path.elementCount() == 0)
        return std::nullopt;
    return path;
}

std::optional<PaletteColor> PSDVector::rgb(const QByteArray &descriptor)
{
    const std::optional<double> red = number(descriptor, "Rd  ");
    const std::optional<double> green = number(descriptor, "Grn ");
    const std::optional<double> blue = number(descriptor, "Bl  ");
    if (!red || !green || !blue)
        return std::nullopt;
    const auto component = [](double c) {
        if (!(c > 0))
            return 0.0;
        if (c <= 1)
            return c;
        return c < 255 ? c / 255 : 1.0;
    };
    return PaletteColor{component(*red), component(*green), component(*blue)};
}

std::optional<bool> PSDVector::boolean(const QByteArray &descriptor, const QByteArray &key)
{
    const std::optional<qsizetype> at = valueOf(descriptor, key, "bool", 1);
    return at ? std::optional(descriptor.at(*at) != 0) : std::nullopt;
}

std::optional<double> PSDVector::unit(const QByteArray &descriptor, const QByteArray &key, qint64 from)
{
    if (from < 0 || from >= descriptor.size())
        return std::nullopt;
    const qsizetype at = descriptor.indexOf(key, from);
    if (at < 0)
        return std::nullopt;
    const qsizetype type = descriptor.indexOf("UntF", at);
    // The 4-byte unit code between the tag and the value is not looked at.
    if (type < 0 || !fits(descriptor, type + 8, 8))
        return std::nullopt;
    return doubleAt(descriptor, type + 8);
}

qint64 PSDVector::rowCrossings(const QPainterPath &path, int height)
{
    // Curves flattened as the rasterizer flattens them; an edge crosses the rows it spans within
    // the image, and the row it starts on.
    const qint64 rows = std::max(height, 0);
    qint64 crossings = 0;
    for (const QPolygonF &polygon : path.toSubpathPolygons()) {
        const qsizetype count = polygon.size();
        for (qsizetype i = 0; i < count; ++i) {
            const double span = std::abs(polygon[(i + 1) % count].y() - polygon[i].y());
            crossings += std::isfinite(span) ? std::min(qint64(std::ceil(span)), rows) + 1 : rows + 1;
        }
    }
    return crossings;
}

qint64 PSDVector::outlineWork(const QPainterPath &path, QSize size)
{
    const qint64 width = std::max(size.width(), 0);
    const qint64 height = std::max(size.height(), 0);
    return rowCrossings(path, size.height()) * std::max(width, height);
}

std::optional<PSDVector::Raster> PSDVector::raster(const std::map<QString, QByteArray> &blocks, QSizeF canvas,
                                                   qint64 budget)
{
    PSDWorkAllowance work;
    return raster(blocks, canvas, budget, work, QString());
}

std::optional<PSDVector::Raster> PSDVector::raster(const std::map<QString, QByteArray> &blocks, QSizeF canvas,
                                                   qint64 budget, PSDWorkAllowance &work, const QString &name)
{
    const std::optional<QByteArray> outline = outlineBlock(blocks);
    if (!outline)
        return std::nullopt;
    std::optional<QPainterPath> shape = path(*outline, canvas);
    if (!shape)
        return std::nullopt;
    const std::optional<QByteArray> solid = entry(blocks, "SoCo");
    const std::optional<QByteArray> gradient = entry(blocks, "GdFl");
    // A solid fill, else a gradient aligned with the outline's bounds.
    std::optional<QBrush> fillColor;
    if (const std::optional<PaletteColor> color = solid ? rgb(*solid) : std::nullopt)
        fillColor = QBrush(opaque(*color));
    else if (gradient)
        fillColor = gradientBrush(*gradient, shape->boundingRect());
    const std::optional<QByteArray> strokeBlock = entry(blocks, "vstk");
    const Switches switches = switchesOf(strokeBlock, fillColor.has_value());
    const std::optional<PaletteColor> strokeColor = strokeBlock ? rgb(*strokeBlock) : std::nullopt;
    const double width = strokeBlock ? unit(*strokeBlock, "strokeStyleLineWidth", 0).value_or(1) : 1;
    const bool fill = fillColor && switches.fill;
    bool stroke = false;
    if (fill) {
        if (!std::isfinite(width))
            return std::nullopt;
        stroke = switches.stroke;
    } else {
        if (!switches.stroke || !strokeColor || !std::isfinite(width))
            return std::nullopt;
        stroke = true;
    }
    if (stroke && !(width >= 0 && width <= maxStrokeWidth))
        throw ImageImportError(ImageImportError::OverBudget, ImageImportError::Reason::sideLimit);

    QRectF drawn = shape->boundingRect();
    if (stroke) {
        const double grow = std::ceil(width * 0.5 + 1);
        drawn.adjust(-grow, -grow, grow, grow);
    }
    const QRectF area = enclosing(drawn);
    if (!isPlaceable(area.topLeft()))
        return std::nullopt;
    const QSize size = pixelSize(area.size(), budget);
    const bool stroked = stroke && strokeColor;
    const qint64 drawing = outlineWork(*shape, size);
    // A stroke's outline has edges on both sides of every segment and its joins: about twice the
    // fill's time.
    chargeOutline((fill ? drawing : 0) + (stroked ? 2 * drawing : 0), work, *shape, size, name);
    const double left = area.left();
    const double top = area.top();
    std::optional<QImage> cleared = clearImage(size);
    if (!cleared)
        return std::nullopt;
    QImage image = std::move(*cleared);
    shape->setFillRule(Qt::WindingFill);
    QPen pen;
    if (stroked) {
        pen = QPen(opaque(*strokeColor), width, Qt::SolidLine, Qt::FlatCap, Qt::SvgMiterJoin);
        pen.setMiterLimit(10);
    }
    const auto paint = [&](QPainter &painter) {
        // A path of its own for each band: a shared one builds its caches on first use, from
        // whichever thread gets there.
        QPainterPath own;
        own.addPath(*shape);
        own.setFillRule(Qt::WindingFill);
        if (fill)
            painter.fillPath(own, *fillColor);
        if (stroked)
            painter.strokePath(own, pen);
    };
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QTransform toDevice = QTransform::fromTranslate(-left, -top);
    // Every row band walks every edge that crosses it: a row costs the more, the more points the
    // outline has, so an outline of many points is cut into bands (each looking at the read's stop
    // flag first) however small its image.
    const int weight = int(std::clamp<qint64>(qint64(shape->elementCount()) * (stroked ? 3 : 1), 1, 1'000'000));
    if (!paintInBands(painter, image.rect(), toDevice, paint, weight)) {
        RenderStop::check();
        painter.setTransform(toDevice);
        paint(painter);
    }
    painter.end();
    return Raster{image, QRectF(left, top, size.width(), size.height())};
}

std::optional<PSDVector::Live> PSDVector::live(const std::map<QString, QByteArray> &blocks, QSizeF canvas,
                                               qint64 budget)
{
    const std::optional<QByteArray> solid = entry(blocks, "SoCo");
    if (!solid)
        return std::nullopt;
    const Switches switches = switchesOf(entry(blocks, "vstk"), true);
    const std::optional<PaletteColor> color = rgb(*solid);
    if (!switches.fill || !color)
        return std::nullopt;

    const std::optional<QByteArray> outline = outlineBlock(blocks);
    std::optional<OriginShape> shape;
    if (const std::optional<QByteArray> origin = entry(blocks, "vogk")) {
        shape = originShape(*origin);
        if (shape && outline && !outlineMatches(*outline, canvas, shape->box))
            shape.reset();
    }
    if (!shape && outline) {
        if (const std::optional<QPainterPath> drawn = path(*outline, canvas)) {
            const QRectF box = drawn->boundingRect();
            if (box.width() >= 1 && box.height() >= 1 && isPlainRectangle(*outline, canvas, box))
                shape = OriginShape{ShapeKind::rectangle, box, 0};
        }
    }
    if (!shape)
        return std::nullopt;

    const QRectF area = enclosing(shape->box);
    if (!isPlaceable(area.topLeft()))
        return std::nullopt;
    const QSize size = pixelSize(area.size(), budget);
    Live result;
    result.style.kind = shape->kind;
    result.style.red = color->red;
    result.style.green = color->green;
    result.style.blue = color->blue;
    result.style.cornerRadius = shape->radius;
    result.bounds = QRectF(area.topLeft(), QSizeF(size));
    try {
        result.image = ShapeRaster::image(shape->kind, QSizeF(size), *color, shape->radius, 0, std::nullopt, std::nullopt);
    } catch (const RasterError &) {
        return std::nullopt;
    }
    if (switches.stroke)
        result.shapeNotes.push_back(PSDNotes::strokeOmitted());
    return result;
}

std::optional<QImage> PSDVector::coverage(const QByteArray &block, QSizeF canvas, const QRect &area,
                                          PSDWorkAllowance &work)
{
    for (qsizetype at = 8; fits(block, at, pathRecordSize); at += pathRecordSize) {
        if (qFromBigEndian<qint16>(block.constData() + at) == initialFillRecord
            && qFromBigEndian<qint16>(block.constData() + at + 2) != 0)
            return std::nullopt;
    }
    std::optional<QPainterPath> outline = path(block, canvas);
    if (!outline || area.isEmpty() || !work.take(outlineWork(*outline, area.size())))
        return std::nullopt;
    QImage drawn;
    try {
        drawn = BrushRaster::context(area.width(), area.height(), true);
    } catch (const RasterError &) {
        return std::nullopt;
    }
    // Painted as coverage (alpha), then read as the grey mask it is.
    QImage alpha(drawn.bits(), drawn.width(), drawn.height(), drawn.bytesPerLine(), QImage::Format_Alpha8);
    alpha.fill(0);
    outline->setFillRule(Qt::WindingFill);
    QPainter painter(&alpha);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-area.x(), -area.y());
    painter.fillPath(*outline, Qt::black);
    painter.end();
    return drawn;
}

bool PSDVector::revealsAll(const QByteArray &block)
{
    bool knots = false;
    walk(block, QSizeF(1, 1), [](bool) {}, [&knots](const Knot &) { knots = true; });
    if (knots)
        return false;
    for (qsizetype at = 8; fits(block, at, pathRecordSize); at += pathRecordSize) {
        if (qFromBigEndian<qint16>(block.constData() + at) == initialFillRecord)
            return qFromBigEndian<qint16>(block.constData() + at + 2) != 0;
    }
    return false;
}

bool PSDVector::isFillWithoutOutline(const std::map<QString, QByteArray> &blocks)
{
    if (!entry(blocks, "SoCo") && !entry(blocks, "GdFl") && !entry(blocks, "PtFl"))
        return false;
    const std::optional<QByteArray> outline = outlineBlock(blocks);
    return !outline || revealsAll(*outline);
}

std::optional<QBrush> PSDVector::fillBrush(const std::map<QString, QByteArray> &blocks, QSizeF canvas)
{
    if (!isFillWithoutOutline(blocks) || !(canvas.width() >= 1) || !(canvas.height() >= 1))
        return std::nullopt;
    if (const std::optional<QByteArray> gradient = entry(blocks, "GdFl"))
        return gradientBrush(*gradient, QRectF(QPointF(0, 0), canvas));
    if (const std::optional<QByteArray> solid = entry(blocks, "SoCo")) {
        if (const std::optional<PaletteColor> color = rgb(*solid))
            return QBrush(opaque(*color));
    }
    return std::nullopt;
}

std::optional<QGradientStops> PSDVector::gradientStops(const QByteArray &block)
{
    PSDDescriptor::Reader reader{&block, 0, 0};
    const std::optional<PSDDescriptor::Descriptor> settings = reader.descriptor(true);
    const PSDDescriptor::Descriptor *gradient = settings ? descriptorAt(*settings, "Grad") : nullptr;
    return gradient ? ::gradientStops(*gradient) : std::nullopt;
}

qint64 PSDVector::gradientWork(const std::map<QString, QByteArray> &blocks)
{
    const auto gradient = blocks.find(QStringLiteral("GdFl"));
    return gradient == blocks.end() ? 0 : qint64(gradient->second.size()) * gradientWorkPerByte;
}

qint64 PSDVector::fillPixels(const std::map<QString, QByteArray> &blocks, QSizeF canvas)
{
    if (!fillBrush(blocks, canvas))
        return 0;
    return std::max<qint64>(qint64(canvas.width()), 1) * std::max<qint64>(qint64(canvas.height()), 1);
}

std::optional<PSDVector::Raster> PSDVector::fill(const std::map<QString, QByteArray> &blocks, QSizeF canvas,
                                                 qint64 budget)
{
    const std::optional<QBrush> brush = fillBrush(blocks, canvas);
    if (!brush)
        return std::nullopt;
    pixelSize(canvas, budget);
    return fill(*brush, canvas);
}

std::optional<PSDVector::Raster> PSDVector::fill(const QBrush &paint, QSizeF canvas)
{
    const QSize size = pixelSize(canvas, std::max<qint64>(qint64(canvas.width()), 1)
                                             * std::max<qint64>(qint64(canvas.height()), 1));
    std::optional<QImage> cleared = clearImage(size);
    if (!cleared)
        return std::nullopt;
    QImage image = std::move(*cleared);
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(0, 0), size), paint);
    painter.end();
    return Raster{image, QRectF(QPointF(0, 0), QSizeF(size))};
}
