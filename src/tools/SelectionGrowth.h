#pragma once

#include <QPainterPath>
#include <QRectF>

#include <optional>

// Grows or shrinks a large outline through its pixels: the path's hard coverage, a round
// dilation (amount > 0) or erosion (amount < 0) by |amount| pixels through an exact Euclidean
// distance transform, and the result traced back along pixel edges. A grown outline is cut to
// the canvas rectangle. None when nothing is left. Pure; any thread. Throws RasterError when a
// raster would pass the surface cap or cannot be allocated, and MagicWandError from the tracer.
class SelectionGrowth
{
public:
    static std::optional<QPainterPath> resized(const QPainterPath &path, double amount, const QRectF &canvas);

    // The union of the two outlines (or base minus other, with subtract) through their hard
    // coverage, traced along pixel edges: for outlines too large to combine as paths. An empty
    // path when nothing is left. Throws as resized.
    static QPainterPath combined(const QPainterPath &base, const QPainterPath &other, bool subtract);

    // Squared Euclidean distance of every pixel of a width x height grid to the nearest pixel
    // where `from` is non-zero (a very large number when there is none), written to distances.
    static void squaredDistances(const unsigned char *from, int width, int height, float *distances);
};
