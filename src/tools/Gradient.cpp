/*
 * Names the gradient styles and measures the pending gradient's line, which must be long enough
 * before it counts as fillable.
 */
#include "tools/Gradient.h"

#include <cmath>
#include <stdexcept>

QString rawValue(GradientStyle style)
{
    switch (style) {
    case GradientStyle::foregroundToBackground:
        return QStringLiteral("Foreground to Background");
    case GradientStyle::foregroundToTransparent:
        return QStringLiteral("Foreground to Transparent");
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    throw std::logic_error("unknown gradient style");
}

double GradientEdit::length() const
{
    return std::hypot(end.x() - start.x(), end.y() - start.y());
}

bool GradientEdit::fillable() const
{
    return length() >= 0.5; // false for a NaN length too
}
