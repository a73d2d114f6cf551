#pragma once

#include "document/LayerTransform.h"

#include <QRectF>

#include <optional>
#include <vector>

// Snapping of a moved transform box to guide lines. Pure; any thread.
class TransformSnap
{
public:
    struct Offset
    {
        QPointF delta;                // the shift to apply to the box; (0, 0) when nothing snapped
        std::optional<double> xLine;  // the vertical line matched
        std::optional<double> yLine;  // the horizontal line matched

        friend bool operator==(const Offset &, const Offset &) = default;
    };

    // The axis-aligned bounds of the placement's four corners.
    static QRectF box(const LayerTransform &placement);

    // The nearest snap of the box's left edge, centre or right edge to one of xs, and of its top
    // edge, centre or bottom edge to one of ys, each within threshold (inclusive). Among equal
    // distances the first found wins: edges in the order above, lines in list order.
    static Offset offset(const QRectF &box, const std::vector<double> &xs,
                         const std::vector<double> &ys, double threshold);
};
