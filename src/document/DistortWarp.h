#pragma once

#include "document/LayerTransform.h"

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QTransform>

#include <array>
#include <optional>

// A raster warped onto a quadrilateral: placed at the whole-pixel bounds of the quadrilateral
// (angle 0, no flips, the warped placement's sampling). A raster reduced by a size limit has
// fewer pixels than the placement and is drawn stretched over it.
struct WarpedImage
{
    QImage image;
    LayerTransform placement;
};

// A warp cut to its non-transparent pixels. trim is the kept part in pixels of the untrimmed
// warp; a second raster warped over the same bounds (a linked mask) is cut with it to stay
// aligned.
struct TrimmedWarp
{
    QImage image;
    LayerTransform placement;
    QRect trim;
};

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

    // --- Pixels (DistortWarp+Pixels.cpp) ---

    static constexpr int maxSide = 30'000;
    static constexpr qint64 maxPixels = 200'000'000;

    // The image (stretched over placement, flips applied) warped onto corners into a new
    // zero-filled raster of the corners' whole-pixel bounds: premultiplied RGBA, or 8-bit grey
    // when grey is set. With maxSide the raster's longer side is at most that many pixels (the
    // placement stays in document pixels). Convex corners map projectively with smooth
    // sampling and antialiased edges; other usable corners are drawn as two triangles of the
    // diagonal from corner 0 to corner 2, each an affine copy without smoothing, the second
    // winning where they overlap. A grey 1 x 1 image (a solid mask) comes back itself.
    // Throws RasterError(unusableGeometry) for unusable corners, RasterError(tooLarge) for
    // bounds over 30,000 pixels a side or 200,000,000 pixels, RasterError(renderFailed) when the
    // raster cannot be made. Rows are painted in parallel bands.
    static WarpedImage warp(const QImage &image, const LayerTransform &placement,
                            const Corners &corners, bool grey, std::optional<double> maxSide);

    // warp at full size, cut to the pixels whose alpha is not 0; a warp without such pixels, or
    // whose pixels touch every edge, is kept whole.
    static TrimmedWarp warpTrimmed(const QImage &image, const LayerTransform &placement,
                                   const Corners &corners);

    // A grey mask warped as warp does; with a background level above 0 the area outside the
    // quadrilateral takes round(background x 255) instead of 0, with an antialiased edge.
    static WarpedImage warpMask(const QImage &mask, const LayerTransform &placement,
                                const Corners &corners, double background,
                                std::optional<double> maxSide);
};
