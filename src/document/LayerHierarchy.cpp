#include "document/LayerHierarchy.h"

#include "document/ProjectError.h"

#include <QHash>

#include <map>

namespace {

bool isGroup(const ProjectLayerRecord &record)
{
    return record.isGroup.value_or(false);
}

using Children = std::map<std::optional<QUuid>, std::vector<const ProjectLayerRecord *>>;

void visit(const Children &children, const std::optional<QUuid> &parent, int depth,
           bool ancestorsVisible, bool topFirst, const QSet<QUuid> &collapsed,
           std::vector<LayerHierarchy::Entry> &result)
{
    if (depth >= LayerHierarchy::listedLevels)
        return;
    const auto found = children.find(parent);
    if (found == children.end())
        return;
    const auto list = [&](const ProjectLayerRecord *child) {
        const bool visible = ancestorsVisible && child->isVisible;
        result.push_back(LayerHierarchy::Entry{*child, depth, visible});
        if (isGroup(*child) && !collapsed.contains(child->id))
            visit(children, child->id, depth + 1, visible, topFirst, collapsed, result);
    };
    if (topFirst) {
        for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
            list(*it);
    } else {
        for (const ProjectLayerRecord *child : found->second)
            list(child);
    }
}

[[noreturn]] void invalid()
{
    throw ProjectError(ProjectError::invalidProject);
}

} // namespace

std::vector<LayerHierarchy::Entry> LayerHierarchy::entries(const std::vector<ProjectLayerRecord> &records,
                                                           bool topFirst,
                                                           const QSet<QUuid> &collapsedGroups)
{
    Children children;
    for (const ProjectLayerRecord &record : records)
        children[record.parentID].push_back(&record);
    std::vector<Entry> result;
    result.reserve(records.size());
    visit(children, std::nullopt, 0, true, topFirst, collapsedGroups, result);
    return result;
}

std::vector<ProjectLayerRecord> LayerHierarchy::visibleLayers(const std::vector<ProjectLayerRecord> &records)
{
    std::vector<ProjectLayerRecord> result;
    for (Entry &entry : entries(records, false, {})) {
        if (entry.isEffectivelyVisible && !isGroup(entry.record))
            result.push_back(std::move(entry.record));
    }
    return result;
}

void LayerHierarchy::validate(const std::vector<ProjectLayerRecord> &records)
{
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
        QSet<QUuid> visited{record.id};
        const ProjectLayerRecord *current = &record;
        while (current->parentID) {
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
