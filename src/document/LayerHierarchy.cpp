/*
 * Flattens parent-linked layer records into rows and checks that the links form a tree. entries()
 * reduces records to nodes, places() sorts their indices by parent, and visit() walks down from
 * the top level. The walk does not call validate(), so it copes with broken links by starting at
 * nodes without a parent and stopping at a fixed depth. validate() climbs the other way, from each
 * record up its parent links.
 */
#include "document/LayerHierarchy.h"

#include "document/ProjectError.h"

#include <QHash>


namespace {

bool isGroup(const ProjectLayerRecord &record)
{
    return record.isGroup.value_or(false);
}

// The nodes' indices by the group that holds them, each list bottom first; the top level apart.
struct Children
{
    std::vector<size_t> topLevel;
    // A list is looked up only when the walk reaches a group with that id, so children of a
    // missing or non-group parent stay unlisted.
    QHash<QUuid, std::vector<size_t>> inside;
};

void visit(const std::vector<LayerHierarchy::Node> &nodes, const Children &children,
           const std::vector<size_t> &siblings, int depth, bool ancestorsVisible, bool topFirst,
           const QSet<QUuid> &collapsed, std::vector<LayerHierarchy::Place> &result)
{
    // Depth counts from 0, so 64 is the last level listed. This also bounds the recursion.
    if (depth >= LayerHierarchy::listedLevels)
        return;
    const auto list = [&](size_t index) {
        const LayerHierarchy::Node &node = nodes[index];
        const bool visible = ancestorsVisible && node.isVisible;
        result.push_back(LayerHierarchy::Place{index, depth, visible});
        if (!node.isGroup || collapsed.contains(node.id))
            return;
        const auto content = children.inside.constFind(node.id);
        if (content != children.inside.cend())
            visit(nodes, children, *content, depth + 1, visible, topFirst, collapsed, result);
    };
    // Only the order of siblings turns round; a group comes before its content either way. With
    // group A holding B, and C above A, bottom first gives A, B, C and top first gives C, A, B.
    if (topFirst) {
        for (auto it = siblings.rbegin(); it != siblings.rend(); ++it)
            list(*it);
    } else {
        for (const size_t index : siblings)
            list(index);
    }
}

[[noreturn]] void invalid()
{
    throw ProjectError(ProjectError::invalidProject);
}

} // namespace

std::vector<LayerHierarchy::Place> LayerHierarchy::places(const std::vector<Node> &nodes, bool topFirst,
                                                          const QSet<QUuid> &collapsedGroups)
{
    Children children;
    children.inside.reserve(qsizetype(nodes.size() / 4 + 1));
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].parentID)
            children.inside[*nodes[i].parentID].push_back(i);
        else
            children.topLevel.push_back(i);
    }
    std::vector<Place> result;
    result.reserve(nodes.size());
    visit(nodes, children, children.topLevel, 0, true, topFirst, collapsedGroups, result);
    return result;
}

std::vector<LayerHierarchy::Entry> LayerHierarchy::entries(const std::vector<ProjectLayerRecord> &records,
                                                           bool topFirst,
                                                           const QSet<QUuid> &collapsedGroups)
{
    std::vector<Node> nodes;
    nodes.reserve(records.size());
    for (const ProjectLayerRecord &record : records)
        nodes.push_back(Node{record.id, record.parentID, isGroup(record), record.isVisible});
    std::vector<Entry> result;
    const std::vector<Place> listed = places(nodes, topFirst, collapsedGroups);
    result.reserve(listed.size());
    for (const Place &place : listed)
        result.push_back(Entry{records[place.index], place.depth, place.isEffectivelyVisible});
    return result;
}

std::vector<ProjectLayerRecord> LayerHierarchy::visibleLayers(const std::vector<ProjectLayerRecord> &records)
{
    std::vector<ProjectLayerRecord> result;
    // No group is passed as collapsed, so collapsing one cannot remove layers from the painting.
    // The entries belong to this loop alone, so their records can be moved out.
    for (Entry &entry : entries(records, false, {})) {
        if (entry.isEffectivelyVisible && !isGroup(entry.record))
            result.push_back(std::move(entry.record));
    }
    return result;
}

void LayerHierarchy::validate(const std::vector<ProjectLayerRecord> &records)
{
    // Filled completely before any link is followed, because a parent may come after its child in
    // the records.
    QHash<QUuid, const ProjectLayerRecord *> byId;
    byId.reserve(qsizetype(records.size()));
    for (const ProjectLayerRecord &record : records) {
        if (isGroup(record) && record.imageFile)
            invalid();
        if (byId.contains(record.id))
            invalid();
        byId.insert(record.id, &record);
    }

    for (const ProjectLayerRecord &record : records) {
        // Holds the record itself and the ancestors reached so far, so its size is the number of
        // enclosing groups plus one.
        QSet<QUuid> visited{record.id};
        const ProjectLayerRecord *current = &record;
        while (current->parentID) {
            // A size of 65 means 64 enclosing groups are already counted, and the parent still to
            // come would be the 65th.
            if (visited.size() > maxEnclosingGroups)
                invalid();
            const QUuid parent = *current->parentID;
            if (visited.contains(parent))
                invalid();
            const ProjectLayerRecord *parentRecord = byId.value(parent, nullptr);
            if (!parentRecord || !isGroup(*parentRecord))
                invalid();
            visited.insert(parent);
            current = parentRecord;
        }
        // A group's content sits one level deeper, so a group may have one enclosing group fewer.
        if (isGroup(record) && visited.size() > maxEnclosingGroups)
            invalid();
    }
}
