/*
 * Turns the points of a stroke into short straight segments along a smooth curve, and finds the
 * grid pixels and tiles those segments can reach. append filters each point, keeps the last four
 * and hands renderContinuous two lists: pieces whose shape is settled and the newest piece, still
 * pending. A piece is settled only when the point after it is known, so flush has to follow the
 * last point to finish the curve. Segments are in document coordinates until gridReach maps their
 * area to the grid, on which reach and continuousKeys build.
 */
#include "tools/BrushStroke.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double maxCoordinate = 10'000'000;
constexpr double curveTolerance = 0.2; // pixels from the chord
constexpr int maxCurveDepth = 9;       // at most 2^10 = 1,024 segments

bool fuzzyEqual(double a, double b)
{
    // Against zero a relative tolerance would call even the tiniest number different, so an
    // absolute one is used.
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
}

bool samePoint(QPointF a, QPointF b)
{
    return fuzzyEqual(a.x(), b.x()) && fuzzyEqual(a.y(), b.y());
}

BrushSegment segment(QPointF a, QPointF b)
{
    // A float holds whole numbers exactly up to 16,777,216, above the limit append sets on
    // coordinates, but fractions get coarser as values grow.
    return BrushSegment{float(a.x()), float(a.y()), float(b.x()), float(b.y())};
}

// a + (b - a) * (k - ta) / (tb - ta): one linear step of the Barry-Goldman pyramid.
QPointF lerp(QPointF a, QPointF b, double ta, double tb, double k)
{
    // With ta = 0, tb = 4 and k = 1 the result is three quarters of a and one quarter of b. A k
    // outside ta to tb extrapolates. ta and tb must differ, which the smallest knot step in Spline
    // ensures.
    return (a * (tb - k) + b * (k - ta)) / (tb - ta);
}

double chordDistance(QPointF p, QPointF a, QPointF b)
{
    const QPointF chord = b - a;
    const double lengthSquared = QPointF::dotProduct(chord, chord);
    // A chord without length has no direction, so the distance to its single point is used and the
    // division is avoided.
    if (lengthSquared <= 0)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    // The clamp keeps the foot between a and b, so a point beyond an end is measured to that end
    // and not to the endless line.
    const double t = std::clamp(QPointF::dotProduct(p - a, chord) / lengthSquared, 0.0, 1.0);
    const QPointF foot = a + chord * t;
    return std::hypot(p.x() - foot.x(), p.y() - foot.y());
}

// The centripetal Catmull-Rom curve through previous, start, end, next.
struct Spline
{
    QPointF p0, p1, p2, p3;
    double t0, t1, t2, t3;

    Spline(QPointF previous, QPointF start, QPointF end, QPointF next) : p0(previous), p1(start), p2(end), p3(next)
    {
        // The knot step is the square root of the distance, so points 9 apart are 3 apart in t.
        // The minimum matters when points coincide, as at the start or end of a stroke where a
        // point is passed twice; a step of zero would divide by zero in lerp.
        auto knot = [](QPointF a, QPointF b) { return std::max(std::sqrt(std::hypot(b.x() - a.x(), b.y() - a.y())), 0.0001); };
        t0 = 0;
        t1 = knot(p0, p1);
        t2 = t1 + knot(p1, p2);
        t3 = t2 + knot(p2, p3);
    }

    QPointF at(double u) const
    {
        // The ends return the given points exactly, so neighbouring pieces meet without a rounding
        // gap.
        if (u <= 0)
            return p1;
        if (u >= 1)
            return p2;
        const double k = t1 + u * (t2 - t1);
        const QPointF a1 = lerp(p0, p1, t0, t1, k);
        const QPointF a2 = lerp(p1, p2, t1, t2, k);
        const QPointF a3 = lerp(p2, p3, t2, t3, k);
        const QPointF b1 = lerp(a1, a2, t0, t2, k);
        const QPointF b2 = lerp(a2, a3, t1, t3, k);
        return lerp(b1, b2, t1, t2, k);
    }

    void flatten(QPointF a, QPointF b, double u0, double u1, int depth, std::vector<BrushSegment> &out) const
    {
        const double um = (u0 + u1) / 2;
        const QPointF middle = at(um);
        // The curve is tested at a quarter, half and three quarters. The middle alone could miss
        // an S shape that crosses its chord there.
        const double deviation = std::max({chordDistance(middle, a, b), chordDistance(at((u0 + um) / 2), a, b),
                                           chordDistance(at((u1 + um) / 2), a, b)});
        // Depth starts at 0 and splits happen up to depth 9, so recursion ends even if the
        // tolerance is not met. The left half goes first, which keeps the segments in drawing
        // order.
        if (deviation > curveTolerance && depth <= maxCurveDepth) {
            flatten(a, middle, u0, um, depth + 1, out);
            flatten(middle, b, um, u1, depth + 1, out);
            return;
        }
        out.push_back(segment(a, b));
    }
};

} // namespace

void BrushStroke::append(QPointF point)
{
    // NaN, infinite or far-off points are dropped without touching the history, so the curve
    // simply joins the points on either side.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()) || std::abs(point.x()) > maxCoordinate
        || std::abs(point.y()) > maxCoordinate)
        return;
    // A repeat of the last point would add a piece without length and push a useful point out of
    // the history.
    if (!recentPoints.empty() && samePoint(recentPoints.back(), point))
        return;
    recentPoints.push_back(point);
    if (recentPoints.size() > 4)
        recentPoints.erase(recentPoints.begin());

    const std::vector<QPointF> &p = recentPoints;
    // With three points p[n - 3] is p[0], so the first curve uses its start as the previous point
    // too. With four, p[0] is the true point before it.
    const size_t n = p.size();
    if (n == 1) {
        // A lone point becomes a segment without length, so a single click still leaves a mark.
        renderContinuous({segment(point, point)}, {});
    } else if (n == 2) {
        // The only piece has no next point yet, so nothing is settled and it is sent as pending.
        renderContinuous({}, {segment(p[0], p[1])});
    } else {
        // The curve lags one point: the newest piece stays straight and pending until the next
        // point (or flush) fixes its shape.
        renderContinuous(continuousCurve(p[n - 3], p[n - 2], p[0], p[n - 1]), {segment(p[n - 2], p[n - 1])});
    }
}

void BrushStroke::flush()
{
    // A single point was already drawn as settled by append, so nothing is left to finish.
    const size_t n = recentPoints.size();
    if (n < 2)
        return;
    const std::vector<QPointF> &p = recentPoints;
    // No point follows the last one, so the end stands in for next; with only two points the start
    // also stands in for previous, and the piece comes out straight.
    renderContinuous(continuousCurve(p[n - 2], p[n - 1], p[n >= 3 ? n - 3 : 0], p[n - 1]), {});
    // Keeping the last point makes a second flush do nothing and lets a later append continue from
    // there. p refers to recentPoints, but the value is copied into the list before the vector
    // changes.
    recentPoints = {p[n - 1]};
}

std::vector<BrushSegment> BrushStroke::continuousCurve(QPointF start, QPointF end, QPointF previous,
                                                       QPointF next) const
{
    std::vector<BrushSegment> segments;
    Spline(previous, start, end, next).flatten(start, end, 0, 1, 0, segments);
    return segments;
}

QRect BrushStroke::gridReach(const BrushSegment &s) const
{
    // Half the brush size plus 2 units of slack on each side: a size of 20 reaches 12 from the
    // segment.
    const double grow = settings.size / 2 + 2;
    const QRectF box(QPointF(std::min(s.startX, s.endX) - grow, std::min(s.startY, s.endY) - grow),
                     QPointF(std::max(s.startX, s.endX) + grow, std::max(s.startY, s.endY) + grow));
    const QRectF onCanvas = box.intersected(canvasRect);
    if (onCanvas.isEmpty())
        return {};
    // mapRect returns the upright box around the mapped area, so under a rotation the reach is
    // larger than the brush mark but never smaller.
    const QRectF inGrid = tileGrid.toDocument.inverted().mapRect(onCanvas);
    const double left = std::max(std::floor(inGrid.left()), 0.0);
    const double top = std::max(std::floor(inGrid.top()), 0.0);
    const double right = std::min(std::ceil(inGrid.right()), double(tileGrid.width));
    const double bottom = std::min(std::ceil(inGrid.bottom()), double(tileGrid.height));
    // Written as a negated test so that NaN edges, for which comparisons are false, also give an
    // empty result.
    if (!(right > left && bottom > top))
        return {};
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

QRect BrushStroke::reach(const std::vector<BrushSegment> &segments) const
{
    // Starts as a null rectangle, which united ignores, as it does the empty results of segments
    // off the canvas.
    QRect area;
    for (const BrushSegment &s : segments)
        area = area.united(gridReach(s));
    return area;
}

std::set<long long> BrushStroke::continuousKeys(const std::vector<BrushSegment> &segments) const
{
    std::set<long long> keys;
    const long long perRow = columns();
    for (const BrushSegment &s : segments) {
        const QRect r = gridReach(s);
        if (r.isEmpty())
            continue;
        // The last pixel inside, not the edge after it. With a side of 256, x = 250 and width 10
        // end at pixel 259, so columns 0 and 1 are reached.
        const long long right = (r.x() + r.width() - 1) / tileSide;
        const long long bottom = (r.y() + r.height() - 1) / tileSide;
        // Keys count tiles row by row, the same numbering that moveLifted uses. The set drops the
        // repeats from neighbouring segments that share a tile.
        for (long long row = r.y() / tileSide; row <= bottom; ++row)
            for (long long column = r.x() / tileSide; column <= right; ++column)
                keys.insert(row * perRow + column);
    }
    return keys;
}
