/*
 * Builds a stored layer's mask by joining the flags and placement in its record with the raster
 * filed under the same layer id.
 */
#include "document/ProjectSnapshot.h"

std::optional<LayerMask> ProjectSnapshot::mask(const ProjectLayerRecord &record) const
{
    if (!record.maskFile)
        return std::nullopt;
    const auto found = masks.find(record.id);
    if (found == masks.end())
        return std::nullopt;
    return LayerMask(found->second, record.maskEnabled.value_or(true), record.maskPlacement,
                     record.maskLinked.value_or(true));
}
