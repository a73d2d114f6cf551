#pragma once

#include <QSet>
#include <QUuid>

#include <optional>
#include <vector>

class LayerList;

// Resolves the flat layer vector of a document into the layer tree's order: which layers can be
// reached from the top level through group links, which are effectively visible, and which are
// drawn, bottom first.
//
// The last resolution is kept in one process-wide memo keyed by the four fields the result
// depends on (id, parent, group flag, own visibility), so edits of pixels, names, opacity,
// masks or placement keep it valid. The memo's mutex is held only to compare and copy; the
// walk runs unlocked, so any thread may resolve.
class LayerOrder
{
public:
    // The part of a layer the order depends on.
    struct Node
    {
        QUuid id;
        std::optional<QUuid> parentID;
        bool isGroup = false;
        bool isVisible = true;

        friend bool operator==(const Node &, const Node &) = default;
    };

    struct Result
    {
        // Every reachable layer, groups included, depth-first: a group immediately before its
        // members, siblings bottom first.
        std::vector<QUuid> orderedIDs;
        // The layers visible together with every enclosing group, groups included.
        QSet<QUuid> visibleIDs;
        // The effectively visible layers that are not groups, in orderedIDs order: the drawing
        // order, first drawn first.
        std::vector<QUuid> renderIDs;

        friend bool operator==(const Result &, const Result &) = default;
    };

    // Top-level layers are level 0; levels 0 to 64 are listed and anything deeper is left out.
    static constexpr int levels = 65;

    // Never fails on a malformed stack: a layer whose parent is missing or not a group, or that
    // lies on a cycle of parent links, is simply not reached. Ids are not checked for
    // uniqueness here.
    static Result resolve(const LayerList &layers);
};
