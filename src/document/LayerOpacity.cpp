/*
 * Scales an opacity by those of its enclosing groups. A single loop does the multiplying and sees
 * groups only through a lookup callback; the layer and record members wrap their own map by id in
 * such a callback and start the loop with their own opacity and parent link.
 */
#include "document/LayerOpacity.h"

#include "document/ImageLayer.h"
#include "document/ProjectLayerRecord.h"

#include <map>

double LayerOpacity::effective(double opacity, std::optional<QUuid> parent, const Lookup &lookup)
{
    double result = opacity;
    for (int counted = 0; parent && counted < maxGroups; ++counted) {
        const std::optional<std::pair<double, std::optional<QUuid>>> group = lookup(*parent);
        // A dangling parent link is no error: the product gathered so far stands.
        if (!group)
            break;
        // A layer at 0.5 in a group at 0.5 inside a group at 0.8 gives 0.5 x 0.5 x 0.8 = 0.2.
        result *= group->first;
        parent = group->second;
    }
    return result;
}

double ImageLayer::effectiveOpacity(const std::map<QUuid, ImageLayer> &layersById) const
{
    return LayerOpacity::effective(
        opacity, parentID,
        [&](const QUuid &id) -> std::optional<std::pair<double, std::optional<QUuid>>> {
            const auto found = layersById.find(id);
            if (found == layersById.end())
                return std::nullopt;
            return std::pair(found->second.opacity, found->second.parentID);
        });
}

double ImageLayer::effectiveOpacity(const std::map<QUuid, std::shared_ptr<const ImageLayer>> &layersById) const
{
    return LayerOpacity::effective(
        opacity, parentID,
        [&](const QUuid &id) -> std::optional<std::pair<double, std::optional<QUuid>>> {
            const auto found = layersById.find(id);
            // A null entry counts as an unknown id, so the pointer is not dereferenced below.
            if (found == layersById.end() || !found->second)
                return std::nullopt;
            return std::pair(found->second->opacity, found->second->parentID);
        });
}

double ProjectLayerRecord::effectiveOpacity(const std::map<QUuid, ProjectLayerRecord> &recordsById) const
{
    // A missing opacity counts as 1.0, which leaves the product unchanged.
    return LayerOpacity::effective(
        opacity.value_or(1.0), parentID,
        [&](const QUuid &id) -> std::optional<std::pair<double, std::optional<QUuid>>> {
            const auto found = recordsById.find(id);
            if (found == recordsById.end())
                return std::nullopt;
            return std::pair(found->second.opacity.value_or(1.0), found->second.parentID);
        });
}
