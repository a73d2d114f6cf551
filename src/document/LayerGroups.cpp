/*
 * Converts the live layers to stored records and reports a ProjectError from their validation as
 * false; any other exception passes through.
 */
#include "document/LayerGroups.h"

#include "document/LayerHierarchy.h"
#include "document/ProjectError.h"

bool isValidHierarchy(const LayerList &layers)
{
    std::vector<ProjectLayerRecord> records;
    records.reserve(layers.size());
    for (const ImageLayer &layer : layers)
        records.push_back(layer.hierarchyRecord());
    try {
        LayerHierarchy::validate(records);
    } catch (const ProjectError &) {
        return false;
    }
    return true;
}
