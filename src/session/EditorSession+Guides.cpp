// Guides: undoable creation, moves and removal, the drag that precedes them, hitting in view
// pixels and snapping while dragged.
#include "session/EditorSession.h"

#include "document/DistortWarp.h"
#include "document/ToolDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Snapping reaches this many view pixels, whatever the zoom.
constexpr double kGuideSnapViewPixels = 10;

} // namespace

// Tells whether there is anything to clear, so clearGuides never opens an edit for an empty list.
bool EditorSession::canClearGuides() const
{
    return document && !document->guides.empty();
}

// Gate for starting any guide edit: it needs a document and refuses while guides are locked, work
// is running or a layer is being renamed.
bool EditorSession::canEditGuides() const
{
    return document && !locksGuides && !isProjectBusy && !isImporting && !renamingLayerID;
}

void EditorSession::clearGuides()
{
    // Like every guide edit, refused while guides are locked or the project is busy.
    if (!canClearGuides() || !canEditGuides())
        return;
    beginEdit(QStringLiteral("Clear Guides"));
    document->guides.clear();
    endEdit();
}

// Stores the guide exactly as given, without snapping, in one undoable entry; a guide dragged in
// goes through beginGuideCreation instead.
void EditorSession::addGuide(const CanvasGuide &guide)
{
    if (!canEditGuides())
        return;
    setShowsGuides(true);
    beginEdit(QStringLiteral("New Guide"));
    document->guides.push_back(guide);
    endEdit();
}

// The new guide lives in guideDrag alone until finishGuideDrag stores it, so a cancelled creation
// leaves neither document nor history changed.
void EditorSession::beginGuideCreation(CanvasGuide::Axis axis, double position)
{
    if (!canEditGuides())
        return;
    // A new guide is never invisible.
    showsGuides = true;
    ToolDefaults::set(true, QStringLiteral("guides"));
    CanvasGuide guide;
    guide.id = QUuid::createUuid();
    guide.axis = axis;
    // Nothing is excluded, because the new guide is not among the displayed ones yet.
    guide.position = snappedGuidePosition(position, axis, std::nullopt);
    guideDrag = GuideDrag{guide, true, std::nullopt};
    Q_EMIT changed();
}

void EditorSession::beginGuideMove(const CanvasGuide &guide)
{
    if (!canEditGuides())
        return;
    // The start position is kept so that finishGuideDrag can recognise a guide put back where it
    // was and skip the history entry.
    guideDrag = GuideDrag{guide, false, guide.position};
    Q_EMIT changed();
}

void EditorSession::moveGuideDrag(double position)
{
    if (!guideDrag)
        return;
    CanvasGuide &guide = guideDrag->guide;
    // The guide's own id is excluded because displayedGuides holds it at its last dragged
    // position. Otherwise, at view scale 1, a guide at 100 dragged to 105 would be pulled back to
    // 100 by itself.
    guide.position = snappedGuidePosition(position, guide.axis, guide.id);
    Q_EMIT changed();
}

// Dropping the drag is enough to undo it: the stored guide was never touched, so displayedGuides
// shows its old position again.
void EditorSession::cancelGuideDrag()
{
    guideDrag.reset();
    Q_EMIT changed();
}

// Turns the drag into at most one history entry. Removing a guide still being created, or
// releasing one at its start position, makes none.
void EditorSession::finishGuideDrag(bool remove)
{
    if (!guideDrag)
        return;
    // Copied before the reset, so that the reference taken below stays valid, and reset before
    // beginEdit, whose changed() would otherwise reach listeners with the drag still set.
    const GuideDrag drag = *guideDrag;
    guideDrag.reset();
    const CanvasGuide &dragged = drag.guide;
    const auto sameID = [&dragged](const CanvasGuide &guide) { return guide.id == dragged.id; };

    // A document closed while the drag ran leaves nothing to edit.
    if (!document || (remove && drag.creating)
        || (!remove && !drag.creating && drag.startPosition && *drag.startPosition == dragged.position)) {
        Q_EMIT changed();
        return;
    }
    if (remove) {
        beginEdit(QStringLiteral("Delete Guide"));
        std::erase_if(document->guides, sameID);
    } else if (drag.creating) {
        beginEdit(QStringLiteral("New Guide"));
        document->guides.push_back(dragged);
    } else {
        beginEdit(QStringLiteral("Move Guide"));
        for (CanvasGuide &guide : document->guides) {
            if (sameID(guide))
                guide.position = dragged.position;
        }
    }
    endEdit();
    Q_EMIT changed();
}

// The guides as seen during a drag: a copy of the document's list with the dragged guide laid over
// its stored version. Hitting and snapping both use it, so they agree with each other.
std::vector<CanvasGuide> EditorSession::displayedGuides() const
{
    std::vector<CanvasGuide> guides;
    if (document)
        guides = document->guides;
    if (!guideDrag)
        return guides;
    const CanvasGuide &dragged = guideDrag->guide;
    const auto found = std::find_if(guides.begin(), guides.end(),
                                    [&dragged](const CanvasGuide &guide) { return guide.id == dragged.id; });
    // A moved guide that is no longer in the document is not brought back; a guide without a
    // stored version is added only while it is being created.
    if (found != guides.end())
        *found = dragged;
    else if (guideDrag->creating)
        guides.push_back(dragged);
    return guides;
}

// Finds the nearest guide within the tolerance, measured in view pixels across the guide's
// direction. The tolerance is inclusive, and of two equally near guides the earlier in the list
// wins.
std::optional<CanvasGuide> EditorSession::hitGuide(QPointF viewPoint, double tolerance) const
{
    if (!showsGuides || locksGuides || !document)
        return std::nullopt;
    const QSizeF size(document->width, document->height);
    std::optional<CanvasGuide> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const CanvasGuide &guide : displayedGuides()) {
        // The position fills both coordinates because just the one across the guide is read
        // afterwards.
        const QPointF at = viewport.viewPoint(QPointF(guide.position, guide.position), size);
        const double distance = guide.axis == CanvasGuide::vertical ? std::abs(viewPoint.x() - at.x())
                                                                    : std::abs(viewPoint.y() - at.y());
        if (distance <= tolerance && distance < bestDistance) {
            best = guide;
            bestDistance = distance;
        }
    }
    return best;
}

double EditorSession::snappedGuidePosition(double position, CanvasGuide::Axis axis,
                                           std::optional<QUuid> exclude) const
{
    if (!snapEnabled || !document)
        return position;
    const double scale = viewport.viewScale();
    // Turns the view-pixel reach into document units: at scale 2 it is 5, at scale 0.5 it is 20.
    // Below 0.0001 the reach stays at 100000, which also avoids dividing by zero.
    const double threshold = scale < 0.0001 ? 100000 : kGuideSnapViewPixels / scale;
    const bool vertical = axis == CanvasGuide::vertical;
    const double extent = vertical ? document->width : document->height;

    // Candidates are offered in a fixed order; a later one wins only when strictly nearer.
    std::vector<double> candidates;
    const auto offer = [&candidates](double candidate) { candidates.push_back(candidate); };

    // Grid lines and guides attract only while they are visible as well as enabled; document
    // bounds and layers need just their own switch.
    if (snapToGrid && showsGrid) {
        for (const double line : layoutGrid.lines(extent))
            offer(line);
    }
    if (snapToGuides && showsGuides) {
        for (const CanvasGuide &guide : displayedGuides()) {
            if (guide.axis == axis && (!exclude || guide.id != *exclude))
                offer(guide.position);
        }
    }
    if (snapToDocumentBounds) {
        offer(0);
        offer(extent * 0.5);
        offer(extent);
    }
    if (snapToLayers) {
        LayerList layers;
        try {
            layers = document->renderLayers();
        } catch (const std::logic_error &) {
            // A document that repeats a layer id draws nothing, so its layers offer no edges.
        }
        for (const ImageLayer &layer : layers) {
            if (!layer.image)
                continue;
            const DistortWarp::Corners corners = DistortWarp::corners(displayedTransform(layer));
            double low = std::numeric_limits<double>::infinity();
            double high = -low;
            for (const QPointF &corner : corners) {
                const double value = vertical ? corner.x() : corner.y();
                low = std::min(low, value);
                high = std::max(high, value);
            }
            // Edges and centre are rounded to whole document units, the centre from the unrounded
            // edges: a layer spanning 10.4 to 51 offers 10, 31 and 51.
            offer(std::round(low));
            offer(std::round((low + high) * 0.5));
            offer(std::round(high));
        }
    }
    // With no candidate chosen, the position comes back as it was given, unrounded.
    return nearestSnapTarget(position, candidates, threshold).value_or(position);
}
