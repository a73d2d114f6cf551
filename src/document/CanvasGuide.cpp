/*
 * Works out where a guide lands when the canvas is flipped, shifted, scaled or turned, and
 * converts its axis to and from stored text. Each transform edits a copy, so the source guide
 * stays as it was and the result keeps its id. No position is clamped or rounded.
 */
#include "document/CanvasGuide.h"

CanvasGuide CanvasGuide::mirrored(bool horizontal, double mirrorAxis) const
{
    CanvasGuide guide = *this;
    // The bool parameter hides the enumerator of the same name, hence the qualified one at the
    // end.
    const bool across = horizontal ? axis == vertical : axis == CanvasGuide::horizontal;
    if (across)
        guide.position = 2.0 * mirrorAxis - position;
    return guide;
}

CanvasGuide CanvasGuide::offset(double dx, double dy) const
{
    CanvasGuide guide = *this;
    guide.position += axis == vertical ? dx : dy;
    return guide;
}

CanvasGuide CanvasGuide::scaled(double sx, double sy) const
{
    CanvasGuide guide = *this;
    guide.position *= axis == vertical ? sx : sy;
    return guide;
}

CanvasGuide CanvasGuide::quarterTurned(bool clockwise, QSizeF size) const
{
    CanvasGuide guide = *this;
    if (axis == vertical) {
        guide.axis = horizontal;
        // Sizes are those before the turn: x = 30 on a 100-wide canvas becomes y = 30 clockwise, y
        // = 70 counterclockwise.
        guide.position = clockwise ? position : size.width() - position;
    } else {
        guide.axis = vertical;
        guide.position = clockwise ? size.height() - position : position;
    }
    return guide;
}

QString rawValue(CanvasGuide::Axis axis)
{
    return axis == CanvasGuide::vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
}

std::optional<CanvasGuide::Axis> guideAxis(const QString &name)
{
    if (name == QLatin1String("horizontal"))
        return CanvasGuide::horizontal;
    if (name == QLatin1String("vertical"))
        return CanvasGuide::vertical;
    return std::nullopt;
}
