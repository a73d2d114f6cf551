// The pending transform edit: opening, previewing, committing and cancelling it, the queries
// the canvas, the transform bar and the renderers draw from, nudging and the Alt-drag duplicate.
#include "session/EditorSession.h"

#include "document/LayerOrder.h"

#include "document/DistortWarp.h"
#include "document/ToolDefaults.h"
#include "tools/FloatingTransform.h"

#include <QHash>
#include <QSignalBlocker>

#include <algorithm>

namespace {

const QString transformLayerTitle = QStringLiteral("Transform Layer");
const QString transformLayersTitle = QStringLiteral("Transform Layers");
const QString duplicateLayerTitle = QStringLiteral("Duplicate Layer");
const QString duplicateLayersTitle = QStringLiteral("Duplicate Layers");

// Whether the layer or one of its nearest 63 ancestors is selected.
bool selectedWithin(const QUuid &id, const QHash<QUuid, std::optional<QUuid>> &parents,
                    const QSet<QUuid> &selected)
{
    // Starts with the layer itself. The limit also ends the walk if parent links form a loop, and
    // an id missing from the table yields no parent, which ends it too.
    std::optional<QUuid> current = id;
    for (int tested = 0; current && tested < LayerHierarchy::maxEnclosingGroups; ++tested) {
        if (selected.contains(*current))
            return true;
        current = parents.value(*current);
    }
    return false;
}

} // namespace

bool EditorSession::transformsAsGroup() const
{
    // Several selected layers, or a single selected group, are moved through one common box; a
    // single pixel layer uses its own placement.
    if (selectedLayerIDs.size() >= 2)
        return true;
    if (selectedLayerIDs.size() == 1) {
        const LayerHandle active = activeLayer();
        return active && active->isGroup;
    }
    return false;
}

namespace {

// Calls take(handle) for each member of the group transform in layer order until it returns
// false: visible pixel layers that are selected or lie inside a selected group.
template<typename Take>
void forEachGroupMember(const CanvasDocument &document, const QSet<QUuid> &selected, Take &&take)
{
    const QSet<QUuid> visible = document.effectiveVisibleIDs();
    // The parent links are needed only for layers selected through a group.
    QHash<QUuid, std::optional<QUuid>> parents;
    // Built on first use. The direct selection test comes first in the condition below, so a
    // visible pixel layer that is selected itself does not cause the table to be made.
    const auto parentLinks = [&]() -> const QHash<QUuid, std::optional<QUuid>> & {
        if (parents.isEmpty()) {
            parents.reserve(qsizetype(document.layers.size()));
            for (const ImageLayer &layer : document.layers)
                parents.insert(layer.id, layer.parentID);
        }
        return parents;
    };
    for (const LayerHandle &layer : document.layers.handles()) {
        if (layer->image && visible.contains(layer->id)
            && (selected.contains(layer->id) || selectedWithin(layer->id, parentLinks(), selected))) {
            // Stopping early lets canTransform ask for a single member without visiting the rest.
            if (!take(layer))
                return;
        }
    }
}

} // namespace

LayerList EditorSession::groupTransformMembers() const
{
    if (!document || !transformsAsGroup())
        return {};
    std::vector<LayerHandle> members;
    // Invisible members are left out, so they neither widen the box nor move with it.
    forEachGroupMember(*document, selectedLayerIDs, [&](const LayerHandle &layer) {
        members.push_back(layer);
        return true;
    });
    return LayerList::fromHandles(std::move(members));
}

std::optional<LayerTransform> EditorSession::groupTransformBox() const
{
    const LayerList members = groupTransformMembers();
    if (members.empty())
        return std::nullopt;
    double left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (const ImageLayer &member : members) {
        // For an unturned box two opposite corners give the full extent; the other two entries
        // repeat the first to fill the array. A turned box needs its four real corners.
        const LayerTransform &t = member.transform;
        // An unturned box needs no trigonometry.
        const std::array<QPointF, 4> corners = t.angle == 0
            ? std::array<QPointF, 4>{QPointF(t.x, t.y), QPointF(t.x + t.width, t.y + t.height), QPointF(t.x, t.y),
                                     QPointF(t.x, t.y)}
            : DistortWarp::corners(t);
        for (const QPointF &corner : corners) {
            // The extent is seeded from the first corner and not from zero. Members lying between
            // x 100 and 300 would otherwise give a box that reaches back to 0.
            if (first) {
                left = right = corner.x();
                top = bottom = corner.y();
                first = false;
            }
            left = std::min(left, corner.x());
            right = std::max(right, corner.x());
            top = std::min(top, corner.y());
            bottom = std::max(bottom, corner.y());
        }
    }
    LayerTransform box;
    box.x = left;
    box.y = top;
    // At least 1 a side, so the box has no zero length for a later scale to be taken from.
    box.width = std::max(right - left, 1.0);
    box.height = std::max(bottom - top, 1.0);
    box.sampling = LayerSampling::highQuality;
    return box;
}

bool EditorSession::transformTargetsMask() const
{
    // An open edit keeps the target it began with, even if the mask is selected or deselected
    // meanwhile. With no edit open, an unlinked mask that is selected is the target.
    if (transformEdit)
        return transformEdit->targetsMask;
    if (!isMaskSelected)
        return false;
    const LayerHandle active = activeLayer();
    return active && active->mask && !active->mask->linked;
}

bool EditorSession::canTransform() const
{
    if (!canEditLayers() || !document)
        return false;
    if (transformsAsGroup()) {
        bool any = false;
        forEachGroupMember(*document, selectedLayerIDs, [&](const LayerHandle &) {
            any = true;
            // One member is enough, so the walk stops here.
            return false;
        });
        return any;
    }
    const LayerHandle active = activeLayer();
    return active && active->image && effectivelyVisible(*active);
}

// Needs a document. Gives the answer for one layer by following its parents, which avoids working
// out visibility for the whole list.
bool EditorSession::effectivelyVisible(const ImageLayer &layer) const
{
    const LayerList &layers = document->layers;
    // With repeated ids a lookup could land on the wrong layer, so the full computation is used.
    if (layerLookup.repeatsIds(layers))
        return document->effectiveVisibleIDs().contains(layer.id);
    // Up the folders to the top: each one visible, a folder, within the listed depth.
    const ImageLayer *at = &layer;
    for (int depth = 0; depth < LayerOrder::levels; ++depth) {
        if (!at->isVisible)
            return false;
        if (!at->parentID)
            return true;
        const int index = layerLookup.indexOf(layers, at->parentID);
        if (index < 0 || !layers[size_t(index)].isGroup)
            return false;
        at = &layers[size_t(index)];
    }
    // Running out of levels counts as hidden, which also ends a loop of parent links.
    return false;
}

void EditorSession::beginTransform(bool isExplicit, bool fromFields)
{
    // Done before the checks, so the crop is dropped even if no transform can begin.
    cancelCrop();
    const LayerHandle active = activeLayer();
    if (!canTransform() || !active)
        return;
    tool = NavigationTool::move;

    TransformEdit edit;
    edit.layerID = active->id;
    if (transformsAsGroup()) {
        const std::optional<LayerTransform> box = groupTransformBox();
        if (!box)
            return;
        TransformGroup group;
        // The starting box and the members' starting placements are recorded together. Pending
        // placements are worked out from them and not from the last preview, so rounding does not
        // build up during a drag.
        group.start = *box;
        for (const ImageLayer &member : groupTransformMembers())
            group.members.insert(member.id, member.transform);
        edit.box = *box;
        edit.group = std::move(group);
    } else {
        edit.targetsMask = transformTargetsMask();
        // A mask edit moves the mask's own placement and leaves the layer's alone.
        edit.box = edit.targetsMask ? active->maskTransform() : active->transform;
    }
    edit.isExplicit = isExplicit;
    edit.fromFields = fromFields;
    transformEdit = std::move(edit);
    Q_EMIT changed();
}

void EditorSession::previewTransform(const LayerTransform &box)
{
    if (!box.isValid() || !transformEdit)
        return;
    // Only the pending box changes; the document keeps its placements until the commit. An invalid
    // box is ignored, and the last good one stays.
    transformEdit->box = box;
    Q_EMIT changed();
}

std::optional<LayerTransform> EditorSession::pendingTransform(const ImageLayer &layer) const
{
    // Layers do not move while their mask is being transformed, so there is no pending placement
    // to report.
    if (!transformEdit || transformEdit->targetsMask)
        return std::nullopt;
    if (const std::optional<TransformGroup> &group = transformEdit->group) {
        const auto member = group->members.constFind(layer.id);
        if (member == group->members.constEnd())
            return std::nullopt;
        // Applies to the member's starting placement the change that leads from the starting box
        // to the present one.
        return member->following(group->start, transformEdit->box);
    }
    if (layer.id == transformEdit->layerID)
        return transformEdit->box;
    return std::nullopt;
}

LayerTransform EditorSession::displayedTransform(const ImageLayer &layer) const
{
    // A transform in progress comes before a filter preview, and both come before the placement
    // stored in the layer.
    if (const std::optional<LayerTransform> pending = pendingTransform(layer))
        return *pending;
    if (filterEdit && filterEdit->previewTransform && filterEdit->previewImage(layer.id))
        return *filterEdit->previewTransform; // a grown filter preview
    return layer.transform;
}

LayerTransform EditorSession::editedTransform(const ImageLayer &layer) const
{
    // The edit carries the active layer's id. In a group transform that layer therefore answers
    // with the whole box, where displayedTransform gives its own place within it.
    if (transformEdit && layer.id == transformEdit->layerID)
        return transformEdit->box;
    if (activeLayerID && layer.id == *activeLayerID) {
        if (!transformEdit && transformsAsGroup())
            return groupTransformBox().value_or(layer.transform);
        if (transformTargetsMask())
            return layer.maskTransform();
    }
    return layer.transform;
}

std::optional<QSizeF> EditorSession::transformPixelSize() const
{
    // A group has no raster of its own, so its size is that of the box when the edit began, or of
    // the present box if no edit is open.
    if (transformEdit && transformEdit->group)
        return QSizeF(transformEdit->group->start.width, transformEdit->group->start.height);
    if (!transformEdit && transformsAsGroup()) {
        const std::optional<LayerTransform> box = groupTransformBox();
        if (!box)
            return std::nullopt;
        return QSizeF(box->width, box->height);
    }
    // Comes after the group tests and before the raster: a mask transform reports no pixel size.
    if (transformTargetsMask())
        return std::nullopt;
    if (transformEdit && transformEdit->floating)
        return transformEdit->floating->size;
    const LayerHandle active = activeLayer();
    if (!active || !active->image)
        return std::nullopt;
    return QSizeF(active->image->size());
}

void EditorSession::endTransientEdits()
{
    snapGuides.clear();
    if (blendModePreview) {
        blendModePreview.reset();
        // Sent only if a preview was really dropped, which spares the views a redraw on an idle
        // commit.
        Q_EMIT changed();
    }
    finishOpacityEdit();
}

void EditorSession::commitTransform()
{
    // Runs even if no transform is open, so guides, blend previews and opacity edits are ended by
    // this call either way.
    endTransientEdits();
    if (!transformEdit)
        return;

    if (transformEdit->floating) {
        // Pixels that did not move go back as they were, leaving no history entry.
        const TransformEdit edit = *transformEdit;
        // The edit is copied out and the member cleared first, so the code called next finds no
        // transform open.
        transformEdit.reset();
        if (edit.box == edit.floating->placement && !edit.corners)
            cancelFloatingTransform(*edit.floating);
        else
            mergeFloatingTransform(edit, *edit.floating);
        return;
    }
    if (transformEdit->targetsMask) {
        commitMaskTransform();
        return;
    }
    if (transformEdit->corners) {
        const TransformEdit edit = *transformEdit;
        transformEdit.reset();
        commitDistort(edit, *edit.corners);
        // Follows the distortion's own commit: if an Alt-drag copy is being moved, this closes the
        // edit opened around both.
        endDuplicateTransform();
        return;
    }

    beginEdit(transformEdit->group ? transformLayersTitle : transformLayerTitle);
    if (document) {
        // One layer moving alone is found by its id; a group's members are looked for.
        std::vector<size_t> moving;
        // With unique ids a single layer is found directly. Otherwise the whole list is tried, and
        // pendingTransform returns nothing for layers outside the edit.
        if (!transformEdit->group && !layerLookup.repeatsIds(document->layers)) {
            if (const int at = layerLookup.indexOf(document->layers, transformEdit->layerID); at >= 0)
                moving.push_back(size_t(at));
        } else {
            for (size_t index = 0; index < document->layers.size(); ++index)
                moving.push_back(index);
        }
        for (const size_t index : moving) {
            const std::optional<LayerTransform> placement = pendingTransform(document->layers[index]);
            // A member whose resulting placement is invalid stays where it was, while the others
            // still move.
            if (!placement || !placement->isValid())
                continue;
            ImageLayer &layer = document->layers.edit(index);
            // A linked mask with its own placement moves along; an unlinked one stays put (and
            // keeps sharing its mask record).
            if (const SharedOptional<LayerMask> &mask = layer.mask) {
                // Needs the layer's old placement as well as the new one, so it must come before
                // layer.transform is overwritten.
                std::optional<LayerTransform> moved = mask->placementMovingLayer(layer.transform, *placement);
                if (moved != mask->placement)
                    layer.mask->placement = std::move(moved);
            }
            layer.transform = *placement;
            redrawShape(int(index));
        }
    }
    // Cleared only after the loop, because pendingTransform reads it for the layers visited.
    transformEdit.reset();
    endEdit();
    endDuplicateTransform();
}

void EditorSession::cancelTransform()
{
    snapGuides.clear();
    if (!transformEdit)
        return;
    // Copied because the floating pixels are still needed after the member has been cleared.
    const TransformEdit edit = *transformEdit;
    transformEdit.reset();

    // Cancelling an Alt-drag removes the copies as well, along with what lies inside copied
    // groups, and brings back the selection from before. The edit is closed last, once the copies
    // are gone.
    if (transformDuplicate) {
        const SessionJobs::TransformDuplicate duplicate = *transformDuplicate;
        QSet<QUuid> removed;
        for (const QUuid &copy : duplicate.copyIDs) {
            removed.insert(copy);
            removed.unite(descendantIDs(copy));
        }
        if (document) {
            document->layers.removeIf(
                [&](const ImageLayer &layer) { return removed.contains(layer.id); });
        }
        // Removed groups must not leave their ids behind in the list of collapsed ones.
        collapsedGroupIDs.subtract(removed);
        selectLayers(duplicate.previousSelection, duplicate.previousActiveID);
        endDuplicateTransform();
    }
    if (edit.floating)
        cancelFloatingTransform(*edit.floating);
    Q_EMIT changed();
}

void EditorSession::nudgeLayer(double dx, double dy)
{
    // Needs an open transform. A distortion keeps its corners apart from the box, so both are
    // shifted by the same amount or they would drift apart.
    const auto move = [&] {
        LayerTransform moved = transformEdit->box;
        moved.x += dx;
        moved.y += dy;
        previewTransform(moved);
        if (transformEdit->corners) {
            std::array<QPointF, 4> corners = *transformEdit->corners;
            for (QPointF &corner : corners)
                corner += QPointF(dx, dy);
            previewCorners(corners);
        }
    };
    // An open transform is only moved and stays open for its own commit or cancel.
    if (transformEdit) {
        move();
        return;
    }
    // A nudge of its own opens the transform, moves it and commits it in one go: the views hear
    // of the end only, so none of them looks at every layer for the steps between.
    {
        // Silences the signals of the whole session until the inner block ends. The single
        // changed() after the block stands for the whole nudge.
        QSignalBlocker quiet(this);
        try {
            beginTransform(false, false);
            // beginTransform may refuse, for example when the active layer is hidden, and then
            // there is nothing to move or commit.
            if (transformEdit) {
                move();
                commitTransform();
            }
        } catch (...) {
            // Unblocked before emitting, or the signal would be swallowed. The views then catch up
            // with whatever was done before the exception goes on.
            quiet.unblock();
            Q_EMIT changed();
            throw;
        }
    }
    Q_EMIT changed();
}

void EditorSession::beginDuplicateTransform()
{
    // The floating pixels of a selection are not duplicated: their transform goes on.
    if (transformDuplicate || !activeLayer() || (transformEdit && transformEdit->floating))
        return;
    // Read before the commit so the earlier active layer can be restored later; the check above
    // ensures that there is one.
    const QUuid rememberedActive = *activeLayerID;
    // Lands a pending transform first, so the copies are made from the placements the user sees.
    commitTransform();
    if (!canTransform())
        return;

    const QSet<QUuid> selection = selectedLayerIDs;
    QSet<QUuid> inside; // layers copied with a selected group anyway
    for (const QUuid &id : selection)
        inside.unite(descendantIDs(id));
    std::vector<QUuid> toCopy;
    // With a group and one of its children both selected, only the group is listed, as the child
    // is copied along with it. The ids come out in layer order.
    for (const ImageLayer &layer : document->layers) {
        if (selection.contains(layer.id) && !inside.contains(layer.id))
            toCopy.push_back(layer.id);
    }
    if (toCopy.empty())
        return;

    // This edit stays open until endDuplicateTransform, so copying and dragging are undone in one
    // step.
    beginEdit(toCopy.size() > 1 ? duplicateLayersTitle : duplicateLayerTitle);
    duplicateLayers(toCopy, duplicateLayerTitle);

    // Relies on duplicateLayers selecting what it made: a layer selected now but not before is
    // taken as a copy.
    std::vector<QUuid> copies;
    for (const ImageLayer &layer : document->layers) {
        if (selectedLayerIDs.contains(layer.id) && !selection.contains(layer.id))
            copies.push_back(layer.id);
    }
    // Nothing was copied, so the edit opened above is closed here and the former selection
    // returns.
    if (copies.empty()) {
        endEdit();
        selectLayers(selection, rememberedActive);
        return;
    }
    // Keeps what cancelTransform needs to undo the copy: the new ids, the former selection and the
    // former active layer.
    transformDuplicate = SessionJobs::TransformDuplicate{copies, selection, rememberedActive};
    const QSet<QUuid> copiesSelected = selectedLayerIDs; // selectLayers rewrites the member
    selectLayers(copiesSelected, activeLayerID);
    beginTransform(false, false);
}

void EditorSession::endDuplicateTransform()
{
    if (!transformDuplicate)
        return;
    transformDuplicate.reset();
    // Pairs with the beginEdit in beginDuplicateTransform. The test above keeps an ordinary
    // transform from closing an edit it did not open.
    endEdit();
}

void EditorSession::setLocksTransformRatio(bool locks)
{
    // Kept in the session alone, while the two settings below are also written to ToolDefaults.
    locksTransformRatio = locks;
    Q_EMIT changed();
}

void EditorSession::setTransformAutoSelect(bool autoSelect)
{
    transformAutoSelect = autoSelect;
    ToolDefaults::set(autoSelect, QStringLiteral("autoSelect"));
    Q_EMIT changed();
}

void EditorSession::setShowsTransformControls(bool shows)
{
    showsTransformControls = shows;
    ToolDefaults::set(shows, QStringLiteral("transformControls"));
    Q_EMIT changed();
}
