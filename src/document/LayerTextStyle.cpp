#include "document/LayerTextStyle.h"

#include <algorithm>
#include <cmath>

namespace {

bool fuzzySide(double p, double q)
{
    if (p == 0 || q == 0)
        return std::abs(p - q) <= 1e-12;
    return std::abs(p - q) * 1e12 <= std::min(std::abs(p), std::abs(q));
}

bool sameBox(const std::optional<QSizeF> &a, const std::optional<QSizeF> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (fuzzySide(a->width(), b->width()) && fuzzySide(a->height(), b->height()));
}

} // namespace

bool operator==(const LayerTextStyle &a, const LayerTextStyle &b)
{
    return a.content == b.content && a.fontName == b.fontName && a.fontSize == b.fontSize
        && a.baseColor == b.baseColor && a.alignment == b.alignment && a.tracking == b.tracking
        && a.leading == b.leading && sameBox(a.boxSize, b.boxSize) && a.colorRuns == b.colorRuns
        && a.fontRuns == b.fontRuns;
}
