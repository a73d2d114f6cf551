#include "document/LayerShapeStyle.h"

namespace {
// Line ends use Qt's fuzzy point equality: per coordinate, |a - b| <= 1e-12 when either is 0,
// else |a - b| * 1e12 <= min(|a|, |b|). Every other member compares exactly.
bool samePoint(const std::optional<QPointF> &a, const std::optional<QPointF> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || *a == *b;
}
} // namespace

bool operator==(const LayerShapeStyle &a, const LayerShapeStyle &b)
{
    return a.kind == b.kind && a.red == b.red && a.green == b.green && a.blue == b.blue
        && a.cornerRadius == b.cornerRadius && a.lineWidth == b.lineWidth
        && samePoint(a.start, b.start) && samePoint(a.end, b.end);
}
