// Snapping: the lines a drag is pulled onto, and the four snapping operations of the canvas
// input (placement moves, resize handles, points and selection moves). Each operation records
// the lines it met in snapGuides for the overlay.
#include "session/EditorSession.h"

#include "document/TransformDrag.h"
#include "document/TransformSnap.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// One snap of a resize: the axis (true for x) and the line.
struct Snap
{
    // Tells which list target came from, and later along which axis the pointer is corrected.
    bool x = true;
    double target = 0;
};

// The edge of q nearer to the handle position h on an axis (the lower one on a tie).
double nearerEdge(const LayerTransform &q, QPointF h, bool x)
{
    const double low = x ? q.x : q.y;
    const double high = low + (x ? q.width : q.height);
    const double at = x ? h.x() : h.y();
    return std::abs(low - at) <= std::abs(high - at) ? low : high;
}

} // namespace

// Returns the closest target no farther than threshold, with the limit included. For 103 with
// targets 100 and 105 and a threshold of 5, it gives 105. On a tie the earlier target wins.
std::optional<double> EditorSession::nearestSnapTarget(double value, const std::vector<double> &targets,
                                                       double threshold)
{
    std::optional<double> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const double target : targets) {
        const double distance = std::abs(target - value);
        if (distance <= threshold && distance < bestDistance) {
            best = target;
            bestDistance = distance;
        }
    }
    return best;
}

// Gathers the lines for both axes from each enabled source. The lists are neither sorted nor free
// of repeats, which nearestSnapTarget does not mind. With snapping off they stay empty.
SnapGuides EditorSession::alignmentSnapTargets(const QSet<QUuid> &excluded, bool centres) const
{
    SnapGuides targets;
    if (!snapEnabled || !document)
        return targets;
    const double w = document->width;
    const double h = document->height;
    if (snapToDocumentBounds) {
        targets.x.push_back(0);
        targets.x.push_back(w);
        targets.y.push_back(0);
        targets.y.push_back(h);
        if (centres) {
            targets.x.push_back(w * 0.5);
            targets.y.push_back(h * 0.5);
        }
    }
    if (snapToLayers) {
        // Stays empty if renderLayers throws, so the loop below adds nothing while the other
        // sources still count.
        LayerList layers;
        try {
            layers = document->renderLayers();
        } catch (const std::logic_error &) {
            // A document that repeats a layer id draws nothing, so its layers offer no edges.
        }
        targets.x.reserve(targets.x.size() + 3 * layers.size());
        targets.y.reserve(targets.y.size() + 3 * layers.size());
        for (const ImageLayer &layer : layers) {
            if (!layer.image || excluded.contains(layer.id))
                continue;
            // Uses the transform on display, so a layer in the middle of a change offers the edges
            // the user sees.
            const QRectF b = TransformSnap::box(displayedTransform(layer));
            // Rounded so that snapping to a layer at a fractional position still lands on a whole
            // pixel.
            targets.x.push_back(std::round(b.left()));
            if (centres)
                targets.x.push_back(std::round((b.left() + b.right()) * 0.5));
            targets.x.push_back(std::round(b.right()));
            targets.y.push_back(std::round(b.top()));
            if (centres)
                targets.y.push_back(std::round((b.top() + b.bottom()) * 0.5));
            targets.y.push_back(std::round(b.bottom()));
        }
    }
    // A hidden grid does not pull, even with its snapping option on; the same goes for guides
    // below.
    if (snapToGrid && showsGrid) {
        const std::vector<double> xs = layoutGrid.lines(w);
        const std::vector<double> ys = layoutGrid.lines(h);
        targets.x.insert(targets.x.end(), xs.begin(), xs.end());
        targets.y.insert(targets.y.end(), ys.begin(), ys.end());
    }
    if (snapToGuides && showsGuides) {
        for (const CanvasGuide &guide : displayedGuides())
            (guide.axis == CanvasGuide::vertical ? targets.x : targets.y).push_back(guide.position);
    }
    return targets;
}

// For layer moves and resizes. The layers being dragged must be excluded, or they would snap to
// their own edges.
SnapGuides EditorSession::transformSnapTargets(const QSet<QUuid> &excluded) const
{
    return alignmentSnapTargets(excluded, true);
}

// Leaves out centre lines and excludes no layer. Point and selection snapping share these targets.
SnapGuides EditorSession::cropSnapTargets() const
{
    return alignmentSnapTargets({}, false);
}

// Shifts the whole placement and leaves its size alone. Each axis snaps on its own, and a call
// that meets no line clears the guides of the previous one.
LayerTransform EditorSession::snappedMove(const LayerTransform &placement, const QSet<QUuid> &excluded,
                                          double threshold)
{
    if (!snapEnabled) {
        snapGuides.clear();
        return placement;
    }
    const SnapGuides targets = transformSnapTargets(excluded);
    const TransformSnap::Offset r = TransformSnap::offset(TransformSnap::box(placement), targets.x, targets.y,
                                                          threshold);
    snapGuides.clear();
    if (r.xLine)
        snapGuides.x.push_back(*r.xLine);
    if (r.yLine)
        snapGuides.y.push_back(*r.yLine);
    LayerTransform moved = placement;
    moved.x += r.delta.x();
    moved.y += r.delta.y();
    return moved;
}

// Returns a corrected pointer position, not a placement. The caller's placementAt turns pointer
// positions into placements, so its resize rules also apply to the snapped result.
QPointF EditorSession::snappedResizePoint(QPointF point, const TransformDrag &drag, bool keepRatio,
                                          const QSet<QUuid> &excluded, double threshold,
                                          const std::function<LayerTransform(QPointF)> &placementAt)
{
    // Rotated layers are left alone because their edges do not run along the axes that the lines
    // follow.
    if (!snapEnabled || drag.kind != TransformDrag::resize || drag.start.radians() != 0 || drag.handle < 0
        || drag.handle > 7 || !placementAt) {
        snapGuides.clear();
        return point;
    }
    const QPointF h = LayerTransform::handles[size_t(drag.handle)];
    const SnapGuides targets = transformSnapTargets(excluded);
    // Adds the pointer's travel to the handle's starting place, so pressing slightly beside the
    // handle does not shift it.
    const QPointF handleAt = drag.start.point(h) + (point - drag.press);
    const LayerTransform p = placementAt(point);

    std::vector<Snap> snaps;
    std::optional<double> xDistance;
    std::optional<double> yDistance;
    // A coordinate of 0.5 marks a handle in the middle of a side, which does not drag an edge on
    // this axis.
    if (h.x() != 0.5) {
        const double edge = nearerEdge(p, handleAt, true);
        if (const std::optional<double> target = nearestSnapTarget(edge, targets.x, threshold)) {
            snaps.push_back({true, *target});
            xDistance = std::abs(*target - edge);
        }
    }
    if (h.y() != 0.5) {
        const double edge = nearerEdge(p, handleAt, false);
        if (const std::optional<double> target = nearestSnapTarget(edge, targets.y, threshold)) {
            snaps.push_back({false, *target});
            yDistance = std::abs(*target - edge);
        }
    }
    // With a fixed ratio one edge cannot move without the other, so a single line is kept: the
    // nearer one, or the x line on a tie.
    if (keepRatio && snaps.size() == 2)
        snaps.erase(*yDistance < *xDistance ? snaps.begin() : snaps.begin() + 1);

    QPointF q = point;
    // The second snap is measured from the pointer the first has already corrected.
    for (const Snap &snap : snaps) {
        const double e0 = nearerEdge(placementAt(q), handleAt, snap.x);
        const QPointF step = snap.x ? QPointF(1, 0) : QPointF(0, 1);
        // Moves the pointer by one pixel to learn how far the edge follows. If the edge is 4 short
        // of the line and moves 0.5 per pixel, the pointer has to go 8 further.
        const double e1 = nearerEdge(placementAt(q + step), handleAt, snap.x);
        const double d = e1 - e0;
        // An edge that barely responds is skipped, since dividing by so small a step would throw
        // the pointer far away.
        if (std::abs(d) > 0.01)
            q += step * ((snap.target - e0) / d);
    }
    snapGuides.clear();
    for (const Snap &snap : snaps)
        (snap.x ? snapGuides.x : snapGuides.y).push_back(snap.target);
    return q;
}

// Snaps each axis separately, so a point can meet a vertical line and keep its own y.
QPointF EditorSession::snappedPoint(QPointF point, double threshold)
{
    if (!snapEnabled) {
        snapGuides.clear();
        return point;
    }
    const SnapGuides targets = cropSnapTargets();
    const std::optional<double> x = nearestSnapTarget(point.x(), targets.x, threshold);
    const std::optional<double> y = nearestSnapTarget(point.y(), targets.y, threshold);
    snapGuides.clear();
    if (x)
        snapGuides.x.push_back(*x);
    if (y)
        snapGuides.y.push_back(*y);
    return QPointF(x.value_or(point.x()), y.value_or(point.y()));
}

// Takes the total offset since the move began, not the last step. It needs selectionMoveOrigin,
// the selection as it was at the start.
QSizeF EditorSession::snappedSelectionOffset(QSizeF offset, double threshold, bool snapX, bool snapY)
{
    if (!snapEnabled || !selectionMoveOrigin) {
        snapGuides.clear();
        return offset;
    }
    // The outline moves by whole pixels; its bounds as the move began, so the snap never drifts.
    const QSizeF r(std::round(offset.width()), std::round(offset.height()));
    const QRectF box = selectionMoveOrigin->path.boundingRect().translated(r.width(), r.height());
    const SnapGuides targets = cropSnapTargets();
    // An axis that is switched off gets an empty list, so it has no line to meet but is still
    // rounded to whole pixels.
    const TransformSnap::Offset res = TransformSnap::offset(box, snapX ? targets.x : std::vector<double>(),
                                                            snapY ? targets.y : std::vector<double>(), threshold);
    snapGuides.clear();
    if (res.xLine)
        snapGuides.x.push_back(*res.xLine);
    if (res.yLine)
        snapGuides.y.push_back(*res.yLine);
    return QSizeF(r.width() + res.delta.x(), r.height() + res.delta.y());
}

// Until a crop rectangle is set, the whole canvas stands in for it. Outside the crop tool there is
// none.
std::optional<QRectF> EditorSession::visibleCropRect() const
{
    if (tool != NavigationTool::crop || !document)
        return std::nullopt;
    return cropRect.value_or(QRectF(0, 0, document->width, document->height));
}
