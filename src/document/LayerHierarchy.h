#pragma once

#include "document/ProjectLayerRecord.h"

#include <QSet>
#include <QUuid>

#include <optional>
#include <vector>

// The layer tree derived from stored layer records, whose parent links and group flags are the
// only description of the tree: its depth-first rows, its visible layers in painting order, and
// the check that the links form a valid tree. Pure functions of their arguments; any thread.
class LayerHierarchy
{
public:
    struct Entry
    {
        ProjectLayerRecord record;
        int depth = 0;                    // 0 at the top level
        bool isEffectivelyVisible = true; // the layer and every enclosing group are visible

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // One layer as the tree sees it: its id, its parent link and the two flags the rows need.
    struct Node
    {
        QUuid id;
        std::optional<QUuid> parentID;
        bool isGroup = false;
        bool isVisible = true;
    };

    // Where a listed node stands: its index among the nodes given, its depth and whether it and
    // every enclosing group are visible.
    struct Place
    {
        size_t index = 0;
        int depth = 0;
        bool isEffectivelyVisible = true;

        friend bool operator==(const Place &, const Place &) = default;
    };

    // Flattening lists depths 0 to 64; a valid hierarchy has no layer deeper than 64 and no
    // group deeper than 63.
    static constexpr int listedLevels = 65;
    static constexpr int maxEnclosingGroups = 64;

    // The records reachable from the top level, depth-first, each once: every group followed by
    // its content, siblings from the top of the stack down when topFirst is set (the layer list)
    // or bottom up otherwise (painting order). A group in collapsedGroups is listed without its
    // content. Records whose parent is missing, is not a group or lies on a cycle are left out,
    // as is anything deeper than 64. Never fails.
    static std::vector<Entry> entries(const std::vector<ProjectLayerRecord> &records, bool topFirst,
                                      const QSet<QUuid> &collapsedGroups);
    // The one walk behind entries(): the same rows, as places among the nodes. A repeated id is
    // listed wherever a node carries it; callers that need one row per id keep the first.
    static std::vector<Place> places(const std::vector<Node> &nodes, bool topFirst,
                                     const QSet<QUuid> &collapsedGroups);

    // The effectively visible records that are not groups, in painting order.
    static std::vector<ProjectLayerRecord> visibleLayers(const std::vector<ProjectLayerRecord> &records);

    // Returns when the records form a valid hierarchy: ids unique, no group with an image file,
    // every parent an existing group, no cycles, at most 64 enclosing groups for a layer and 63
    // for a group. Throws ProjectError(invalidProject) at the first rule broken.
    static void validate(const std::vector<ProjectLayerRecord> &records);
};
