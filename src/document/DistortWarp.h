#pragma once

#include "document/LayerTransform.h"

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QTransform>

#include <array>
#include <optional>

// The four-corner projective (perspective) warp: the corners of a box, the tests that a
// quadrilateral can be used, the map of the unit square onto it, and the carrying of other
// placements and paths through it. Corners are in document coordinates, in the order top-left,
// top-right, bottom-right, bottom-left of the unflipped box; unit-square point (u, v) belongs to
// corner 0 at (0, 0), 1 at (1, 0), 2 at (1, 1) and 3 at (0, 1).
// Stateless; any thread.
class DistortWarp
{
public:
    using Corners = std::array<QPointF, 4>;

    static constexpr double maxCoordinate = 1'000'000;
    // Below this doubled triangle area (and turn) a quadrilateral counts as flat.
    static constexpr double flatness = 0.01;

    // The box's corners, flips not applied.
    static Corners corners(const LayerTransform &box);

    // Every coordinate finite and within 1,000,000, and neither triangle of the diagonal from
    // corner 0 to corner 2 flat. Bow-ties and concave quadrilaterals can be usable.
    static bool isUsable(const Corners &corners);
    // Usable, and the four turns all clearly of one sign (either winding).
    static bool isConvex(const Corners &corners);

    // The map of the unit square onto the quadrilateral (Heckbert's closed square-to-quad
    // form), m33 = 1; affine when the quadrilateral is a parallelogram or degenerate.
    static QTransform homography(const Corners &corners);

    // The quadrilateral that placement lands on when the unit square of box is sent onto
    // corners; carried(box, box, corners) gives corners back up to rounding.
    static Corners carried(const LayerTransform &placement, const LayerTransform &box,
                           const Corners &corners);

    // The path mapped through the distort of a raster of size pixels placed at placement
    // (pixelToDocument maps its pixels to the document) onto corners. Cubic segments map their
    // control points, an approximation. None when the corners are not convex or the size is
    // empty.
    static std::optional<QPainterPath> mapPath(const QPainterPath &path,
                                               const QTransform &pixelToDocument, QSizeF size,
                                               const LayerTransform &placement,
                                               const Corners &corners);
};
