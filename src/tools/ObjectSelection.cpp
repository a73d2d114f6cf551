/*
 * Turns a click into an object outline through a chain of masks. The foreground matte is
 * thresholded on a small square grid, the connected region under the click is kept, and that
 * region is scaled up, refined against the picture, thresholded again, adjusted and outlined.
 * Smoothing works on the finished path: it splits it into polygons, drops points that barely bend
 * the line and rounds the rest. The stages pass their results on by value and share no state; an
 * empty result ends the chain with no selection, and failures travel as exceptions.
 */
#include "tools/ObjectSelection.h"

#include "raster/ParallelBands.h"
#include "raster/RasterError.h"
#include "tools/GuidedMatte.h"
#include "tools/MagicWand.h"
#include "tools/MatteImages.h"
#include "tools/SubjectRemoval.h"
#include "tools/SubjectRemovalError.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <new>

namespace {

// Cells per side of the square grid. The picture's aspect ratio is ignored, so x and y are scaled
// separately.
constexpr int gridSide = 320;

// One step of the edge adjustment: each cell becomes the minimum (shrink) or maximum (grow) of
// its 3 x 3 neighbourhood clipped to the grid, in a row pass and then a column pass. Cells beyond
// the grid count as neither set nor unset, so clipping is the same as leaving them out.
template <bool shrink>
uchar pick(uchar a, uchar b)
{
    return shrink ? std::min(a, b) : std::max(a, b);
}

// Minimum and maximum split into a row pass and a column pass, which gives the full 3 x 3 result
// with fewer comparisons. The three buffers must not overlap, and the row pass must be complete
// before the column pass starts, because a band there also reads the rows just above and below its
// own.
template <bool shrink>
void adjustStep(const uchar *in, uchar *across, uchar *out, int width, int height)
{
    parallelBands(height, qint64(width) * 2, [&](int top, int rows) {
        for (int y = top; y < top + rows; ++y) {
            const uchar *row = in + size_t(y) * size_t(width);
            uchar *to = across + size_t(y) * size_t(width);
            // A grid one column wide has no horizontal neighbours, so its cells are copied.
            to[0] = width > 1 ? pick<shrink>(row[0], row[1]) : row[0];
            for (int x = 1; x + 1 < width; ++x)
                to[x] = pick<shrink>(pick<shrink>(row[x - 1], row[x]), row[x + 1]);
            if (width > 1)
                to[width - 1] = pick<shrink>(row[width - 2], row[width - 1]);
        }
    });
    parallelBands(height, qint64(width) * 4, [&](int top, int rows) {
        for (int y = top; y < top + rows; ++y) {
            const uchar *middle = across + size_t(y) * size_t(width);
            // At the top and bottom rows the middle row stands in for the missing one, which
            // leaves the minimum or maximum unchanged.
            const uchar *above = y > 0 ? middle - width : middle;
            const uchar *below = y + 1 < height ? middle + width : middle;
            uchar *to = out + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x)
                to[x] = pick<shrink>(pick<shrink>(above[x], middle[x]), below[x]);
        }
    });
}

// Distance of p from the endless line through a and b: twice the triangle's area divided by its
// base. For p (2, 3), a (0, 0) and b (4, 0) that is |-12| / 4 = 3. When a and b coincide there is
// no line, so the distance to the point a is used; a closed ring's first span relies on this.
double distance(QPointF p, QPointF a, QPointF b)
{
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    if (length == 0)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    return std::abs((b.y() - a.y()) * p.x() - (b.x() - a.x()) * p.y() + b.x() * a.y() - b.y() * a.x()) / length;
}

// Douglas-Peucker from i to j with tolerance 1.6: the kept points, both ends included. The
// recursion of the definition runs on a stack of its own, so long outlines cannot overflow.
QList<QPointF> simplifyOpen(const QList<QPointF> &points, qsizetype i, qsizetype j)
{
    std::vector<bool> kept(size_t(points.size()), false);
    kept[size_t(i)] = kept[size_t(j)] = true;
    std::vector<std::pair<qsizetype, qsizetype>> spans{{i, j}};
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        if (last <= first + 1)
            continue;
        qsizetype farthest = first + 1;
        // Below any distance, so the first inner point is taken even when it lies exactly on the
        // line.
        double most = -1;
        for (qsizetype k = first + 1; k < last; ++k) {
            const double d = distance(points[k], points[first], points[last]);
            if (d > most) {
                most = d;
                farthest = k;
            }
        }
        // A span whose inner points all lie within the tolerance loses them; otherwise the
        // farthest one is kept and both halves are examined. The order of the halves does not
        // matter, since the result is collected by index afterwards.
        if (most > 1.6) {
            kept[size_t(farthest)] = true;
            spans.emplace_back(first, farthest);
            spans.emplace_back(farthest, last);
        }
    }
    QList<QPointF> result;
    for (qsizetype k = i; k <= j; ++k)
        if (kept[size_t(k)])
            result.append(points[k]);
    return result;
}

// Relative comparison, about twelve digits: 1000 and 1000 + 1e-10 are the same, as the allowance
// there is 1e-9. Next to zero a relative allowance would vanish, so an absolute one is used.
bool same(double a, double b)
{
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) <= 1e-12 * std::min(std::abs(a), std::abs(b));
}

// The polygons of the path: each move-to starts one, line-tos and curve ends add points.
QList<QList<QPointF>> polygons(const QPainterPath &path)
{
    QList<QList<QPointF>> found;
    QList<QPointF> current;
    // Ends the current polygon. A last point repeating the first, as closeSubpath leaves it, is
    // removed so that the ring has no zero-length edge; fewer than three points enclose nothing
    // and are dropped.
    const auto close = [&] {
        if (current.size() > 1 && same(current.first().x(), current.last().x())
            && same(current.first().y(), current.last().y()))
            current.removeLast();
        if (current.size() >= 3)
            found.append(current);
        current.clear();
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            close();
            current.append(QPointF(e.x, e.y));
            break;
        case QPainterPath::LineToElement:
            current.append(QPointF(e.x, e.y));
            break;
        case QPainterPath::CurveToElement:
            break; // a control point
        case QPainterPath::CurveToDataElement:
            // A curve is stored as one control point followed by two data elements. Just the last
            // of them is the curve's end, so a data element followed by another is skipped.
            if (i + 1 >= path.elementCount() || path.elementAt(i + 1).type != QPainterPath::CurveToDataElement)
                current.append(QPointF(e.x, e.y));
            break;
        }
    }
    // No further move-to follows the last polygon, so it is closed here.
    close();
    return found;
}

// The whole chain from click to outline. Memory exhaustion leaves it as std::bad_alloc, which
// select translates.
std::optional<QPainterPath> traced(const QImage &image, QPointF point, int edge, bool smooth)
{
    const int w = image.width();
    const int h = image.height();
    const double x = point.x();
    const double y = point.y();
    // Checked before the costly matte is made. In a picture 100 wide, x = 99.9 passes and x = 100
    // does not.
    if (!std::isfinite(x) || !std::isfinite(y) || image.isNull() || std::floor(x) < 0 || std::floor(x) > w - 1
        || std::floor(y) < 0 || std::floor(y) > h - 1)
        return std::nullopt;
    QImage matte;
    try {
        matte = SubjectRemoval::foreground(image);
    } catch (const SubjectRemovalError &error) {
        // A picture without a subject is an ordinary empty answer; other kinds of failure go on to
        // the caller.
        if (error.kind() == SubjectRemovalError::Kind::noSubject)
            return std::nullopt;
        throw;
    }
    const QImage small = MatteImages::grey(MatteImages::resampled(matte, QSize(gridSide, gridSide)));
    std::vector<uchar> grid(size_t(gridSide) * gridSide);
    for (int j = 0; j < gridSide; ++j) {
        const uchar *row = small.constScanLine(j);
        for (int i = 0; i < gridSide; ++i)
            grid[size_t(j) * gridSide + size_t(i)] = row[i] >= 128 ? 1 : 0;
    }
    // Scales the click to the grid: x = 250 in a picture 1000 wide gives cell 80. The clamp keeps
    // a product rounded up to 320 on the last cell.
    const int gx = std::clamp(int(x / w * gridSide), 0, gridSide - 1);
    const int gy = std::clamp(int(y / h * gridSide), 0, gridSide - 1);
    const std::optional<std::vector<uchar>> cells = ObjectSelection::region(grid, gridSide, gridSide, gx, gy);
    if (!cells)
        return std::nullopt;
    // region marks cells with 1, which would be almost black as a grey level, so they are painted
    // as 255 before the smooth scaling.
    QImage painted = MatteImages::checked(QImage(gridSide, gridSide, QImage::Format_Grayscale8));
    for (int j = 0; j < gridSide; ++j) {
        uchar *row = painted.scanLine(j);
        for (int i = 0; i < gridSide; ++i)
            row[i] = (*cells)[size_t(j) * gridSide + size_t(i)] ? 255 : 0;
    }
    const QImage full = MatteImages::resampled(painted, QSize(w, h));
    const QImage refined = GuidedMatte::refine(full, image, 5, std::numeric_limits<double>::max());
    std::vector<uchar> mask(size_t(w) * size_t(h));
    for (int j = 0; j < h; ++j) {
        const uchar *row = refined.constScanLine(j);
        for (int i = 0; i < w; ++i)
            mask[size_t(j) * size_t(w) + size_t(i)] = row[i] >= 128 ? 255 : 0;
    }
    // Runs at full size, so one step of edge is one picture pixel and not one grid cell.
    mask = ObjectSelection::adjusted(mask, w, h, edge);
    const std::optional<QPainterPath> outline = MagicWand::outline(mask, w, h);
    if (!outline)
        return std::nullopt;
    return smooth ? ObjectSelection::smoothed(*outline) : *outline;
}

} // namespace

std::optional<QPainterPath> ObjectSelection::select(const QImage &image, QPointF point, int edge, bool smooth)
{
    try {
        return traced(image, point, edge, smooth);
    } catch (const std::bad_alloc &) {
        throw RasterError(RasterError::renderFailed);
    }
}

// Breadth-first fill from the seed, diagonals included. A cell is marked when it is queued, not
// when it is taken out, so no cell enters the queue twice.
std::optional<std::vector<uchar>> ObjectSelection::region(const std::vector<uchar> &grid, int width, int height,
                                                          int x, int y)
{
    if (width < 1 || height < 1 || grid.size() != size_t(width) * size_t(height) || x < 0 || y < 0 || x >= width
        || y >= height || grid[size_t(y) * size_t(width) + size_t(x)] == 0)
        return std::nullopt;
    std::vector<uchar> marked(grid.size(), 0);
    std::deque<std::pair<int, int>> queue;
    marked[size_t(y) * size_t(width) + size_t(x)] = 1;
    queue.emplace_back(x, y);
    while (!queue.empty()) {
        const auto [cx, cy] = queue.front();
        queue.pop_front();
        for (int j = std::max(0, cy - 1); j <= std::min(height - 1, cy + 1); ++j) {
            for (int i = std::max(0, cx - 1); i <= std::min(width - 1, cx + 1); ++i) {
                const size_t at = size_t(j) * size_t(width) + size_t(i);
                if (grid[at] != 0 && !marked[at]) {
                    marked[at] = 1;
                    queue.emplace_back(i, j);
                }
            }
        }
    }
    return marked;
}

std::vector<uchar> ObjectSelection::adjusted(const std::vector<uchar> &grid, int width, int height, int amount)
{
    // The grid comes back as it was here, its set values not turned into 255.
    if (amount == 0 || width < 1 || height < 1 || grid.size() != size_t(width) * size_t(height))
        return grid;
    // An amount of -14 therefore grows by 10 steps.
    const int steps = std::min(std::abs(amount), 10);
    std::vector<uchar> current(grid.size());
    std::transform(grid.begin(), grid.end(), current.begin(), [](uchar v) { return uchar(v ? 255 : 0); });
    // Scratch left uninitialised: every byte is written before it is read.
    const std::unique_ptr<uchar[]> across(new uchar[grid.size()]);
    const std::unique_ptr<uchar[]> next(new uchar[grid.size()]);
    for (int step = 0; step < steps; ++step) {
        if (amount > 0)
            adjustStep<true>(current.data(), across.get(), next.get(), width, height);
        else
            adjustStep<false>(current.data(), across.get(), next.get(), width, height);
        // The next step reads current, so the result is copied back instead of being written in
        // place.
        std::copy(next.get(), next.get() + grid.size(), current.begin());
    }
    return current;
}

// Simplifies each polygon and then cuts its corners. The order matters: cutting first would
// multiply the pixel stairs that simplifying is there to remove.
QPainterPath ObjectSelection::smoothed(const QPainterPath &path)
{
    QPainterPath result;
    result.setFillRule(path.fillRule());
    for (QList<QPointF> polygon : polygons(path)) {
        if (polygon.size() > 3) {
            // The ring is rotated to start at its leftmost point, the one with the smallest y on a
            // tie. The simplifier always keeps its end points, so they should be an extreme of the
            // shape and not wherever the tracing happened to begin.
            qsizetype start = 0;
            for (qsizetype i = 1; i < polygon.size(); ++i) {
                const QPointF p = polygon[i];
                const QPointF s = polygon[start];
                if (p.x() < s.x() || (p.x() == s.x() && p.y() < s.y()))
                    start = i;
            }
            QList<QPointF> rotated = polygon.mid(start) + polygon.mid(0, start);
            // Repeating the first point turns the ring into an open run that includes the closing
            // edge; the repeat is removed again after simplifying.
            rotated.append(rotated.first());
            QList<QPointF> simple = simplifyOpen(rotated, 0, rotated.size() - 1);
            simple.removeLast();
            // A small or thin polygon can collapse below three points, in which case its
            // unsimplified form is used.
            if (simple.size() >= 3)
                polygon = simple;
        }
        // Each round replaces every corner by points a quarter and three quarters along each edge:
        // (0, 0) to (8, 0) gives (2, 0) and (6, 0). The count doubles each time, so 4 points end
        // as 32.
        for (int round = 0; round < 3; ++round) {
            QList<QPointF> cut;
            cut.reserve(polygon.size() * 2);
            for (qsizetype i = 0; i < polygon.size(); ++i) {
                const QPointF p = polygon[i];
                const QPointF q = polygon[(i + 1) % polygon.size()];
                cut.append(0.75 * p + 0.25 * q);
                cut.append(0.25 * p + 0.75 * q);
            }
            polygon = cut;
        }
        // polygons yields no ring under three points and no step above goes below that, so first()
        // exists.
        result.moveTo(polygon.first());
        for (qsizetype i = 1; i < polygon.size(); ++i)
            result.lineTo(polygon[i]);
        result.closeSubpath();
    }
    return result;
}
