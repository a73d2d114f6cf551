/*
 * Reflects a guide about an axis and converts guide axes to and from their names.
 */
#include "canvas/CanvasGuide.h"

#include <stdexcept>

CanvasGuide CanvasGuide::mirrored(bool horizontal, double mirrorAxis) const
{
    CanvasGuide guide = *this;
    // A horizontal flip changes x and so moves only vertical guides; the other flip moves only
    // horizontal ones.
    const bool across = horizontal ? axis == vertical : axis == CanvasGuide::horizontal;
    // Mirrored about 100, position 30 becomes 2 * 100 - 30 = 170.
    if (across)
        guide.position = 2.0 * mirrorAxis - position;
    return guide;
}

QString rawValue(CanvasGuide::Axis axis)
{
    switch (axis) {
    case CanvasGuide::horizontal:
        return QStringLiteral("horizontal");
    case CanvasGuide::vertical:
        return QStringLiteral("vertical");
    }
    throw std::out_of_range("unknown guide axis");
}

std::optional<CanvasGuide::Axis> guideAxis(const QString &name)
{
    if (name == QLatin1String("horizontal"))
        return CanvasGuide::horizontal;
    if (name == QLatin1String("vertical"))
        return CanvasGuide::vertical;
    return std::nullopt;
}
