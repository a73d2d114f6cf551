/*
 * Compares two shape descriptions field by field, sending the optional end points through an exact
 * comparison.
 */
#include "tools/LayerShapeStyle.h"

namespace {
// QPointF's own == is fuzzy; a stored description compares exactly.
bool samePoint(const std::optional<QPointF> &a, const std::optional<QPointF> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both are set or both empty by now, so neither dereference can meet an empty optional.
    return !a || (a->x() == b->x() && a->y() == b->y());
}
} // namespace

bool operator==(const LayerShapeStyle &a, const LayerShapeStyle &b)
{
    return a.kind == b.kind && a.red == b.red && a.green == b.green && a.blue == b.blue
        && a.cornerRadius == b.cornerRadius && a.lineWidth == b.lineWidth
        && samePoint(a.start, b.start) && samePoint(a.end, b.end);
}
