/*
 * Checks the mask source links of a project's layers by indexing the records by id and then
 * walking the chain from each layer. Repeated ids, missing sources, cycles and overlong chains all
 * end in the same invalidProject error.
 */
#include "render/LiveMaskGraph.h"

#include "document/ProjectError.h"

#include <QHash>
#include <QSet>

void LiveMaskGraph::validate(const std::vector<ProjectLayerRecord> &records)
{
    const auto fail = [] { throw ProjectError(ProjectError::invalidProject); };
    QHash<QUuid, const ProjectLayerRecord *> byId;
    byId.reserve(qsizetype(records.size()));
    for (const ProjectLayerRecord &record : records) {
        if (byId.contains(record.id))
            fail();
        byId.insert(record.id, &record);
    }
    const auto isGroup = [](const ProjectLayerRecord &record) { return record.isGroup.value_or(false); };

    // Every chain is followed to its end, so a long chain costs its length once per layer on it:
    // at most 256 steps each.
    QSet<QUuid> visited;
    for (const ProjectLayerRecord &start : records) {
        visited.clear();
        QUuid current = start.id;
        for (;;) {
            // Tested before the insert, so a chain of exactly maxChainLength layers passes and one
            // more fails. With A masked by B and B by A, the third step finds A already visited.
            if (visited.size() > maxChainLength - 1 || visited.contains(current))
                fail();
            const ProjectLayerRecord *record = byId.value(current);
            if (!record)
                fail();
            visited.insert(current);
            if (!record->maskSourceID)
                break;
            const ProjectLayerRecord *source = byId.value(*record->maskSourceID);
            // A group may neither have a source nor be one; an adjustment layer is refused only as
            // a source.
            if (!source || isGroup(*record) || isGroup(*source) || source->adjustment)
                fail();
            current = *record->maskSourceID;
        }
    }
}
