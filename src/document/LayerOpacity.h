#pragma once

#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

// The opacity a layer shows with once the opacities of its enclosing groups are multiplied in.
// Visibility plays no part: a hidden group still scales its layers' opacity. Pure and reentrant.
class LayerOpacity
{
public:
    // A group's own opacity and its own parent, or none for an id the caller does not know.
    using Lookup = std::function<std::optional<std::pair<double, std::optional<QUuid>>>(QUuid)>;

    // At most this many enclosing groups are multiplied in, so a corrupt (cyclic) chain ends.
    static constexpr int maxGroups = 64;

    // The opacity times the opacities of the enclosing groups, following parent links through
    // the lookup; the walk stops at a top-level group, at an id the lookup does not know, or
    // after maxGroups groups.
    static double effective(double opacity, std::optional<QUuid> parent, const Lookup &lookup);
};
