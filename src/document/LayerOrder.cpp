/*
 * Turns the flat layer list into tree order. A request is first compared with the memo; on a miss
 * the relevant fields are copied into nodes, bucketed by parent and walked from the top level, and
 * the outcome replaces the memo.
 */
#include "document/LayerOrder.h"

#include "document/LayerList.h"

#include <map>
#include <mutex>

namespace {

// The one memo entry: the key of the last resolution and its result.
struct Known
{
    std::mutex mutex;
    std::vector<LayerOrder::Node> nodes;
    std::optional<LayerOrder::Result> result;
};

Known &known()
{
    static Known memo;
    return memo;
}

using ChildrenOf = std::map<std::optional<QUuid>, std::vector<const LayerOrder::Node *>>;

// Lists one parent's members in list order and descends into groups. The depth limit also ends the
// recursion when ids repeat: a group inside a group with the same id would otherwise find itself
// again without end.
void visit(const ChildrenOf &children, const std::optional<QUuid> &parent, int depth,
           bool inheritedVisible, LayerOrder::Result &result)
{
    if (depth >= LayerOrder::levels)
        return;
    const auto found = children.find(parent);
    if (found == children.end())
        return;
    for (const LayerOrder::Node *node : found->second) {
        result.orderedIDs.push_back(node->id);
        const bool visible = inheritedVisible && node->isVisible;
        if (visible) {
            result.visibleIDs.insert(node->id);
            if (!node->isGroup)
                result.renderIDs.push_back(node->id);
        }
        // Hidden groups are walked too, because their members still belong in orderedIDs; passing
        // visible down keeps those members out of the other two lists.
        if (node->isGroup)
            visit(children, node->id, depth + 1, visible, result);
    }
}

// Whether the layers have exactly the nodes of the memo, read in place: asking again about an
// unchanged stack builds nothing.
bool sameNodes(const LayerList &layers, const std::vector<LayerOrder::Node> &nodes)
{
    // Equal sizes also keep the node iterator below from running past the end.
    if (layers.size() != nodes.size())
        return false;
    auto node = nodes.begin();
    for (const ImageLayer &layer : layers) {
        if (node->id != layer.id || node->isGroup != layer.isGroup || node->isVisible != layer.isVisible
            || node->parentID != layer.parentID)
            return false;
        ++node;
    }
    return true;
}

} // namespace

LayerOrder::Result LayerOrder::resolve(const LayerList &layers)
{
    Known &memo = known();
    {
        const std::lock_guard lock(memo.mutex);
        if (memo.result && sameNodes(layers, memo.nodes))
            return *memo.result;
    }

    std::vector<Node> nodes;
    nodes.reserve(layers.size());
    for (const ImageLayer &layer : layers)
        nodes.push_back(Node{layer.id, layer.parentID, layer.isGroup, layer.isVisible});

    // The buckets point into nodes, so that vector must stay untouched until the walk is done;
    // only then is it moved into the memo.
    ChildrenOf children;
    for (const Node &node : nodes)
        children[node.parentID].push_back(&node);

    Result result;
    result.orderedIDs.reserve(nodes.size());
    result.renderIDs.reserve(nodes.size());
    result.visibleIDs.reserve(qsizetype(nodes.size()));
    visit(children, std::nullopt, 0, true, result);

    {
        // The last resolution wins, even over one stored by another thread meanwhile.
        const std::lock_guard lock(memo.mutex);
        memo.nodes = std::move(nodes);
        memo.result = result;
    }
    return result;
}
