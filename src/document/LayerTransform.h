#pragma once

#include "document/LayerSampling.h"

#include <QPointF>
#include <QSizeF>
#include <QTransform>

#include <array>

// The placement of a raster in the document: a box (x, y, width, height in document pixels)
// turned by `angle` degrees about its centre (positive is clockwise on screen, y points down),
// with the raster mirrored inside the box by the flips. The flips never move the box, so corners
// and handles are always taken in the unflipped frame.
//
// A plain value; every function is pure and may run on any thread. Nothing enforces validity on
// construction: callers test isValid() where it matters.
struct LayerTransform
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double angle = 0; // kept as given, not normalised
    bool flipX = false;
    bool flipY = false;
    LayerSampling sampling = LayerSampling::highQuality;

    // The 8 handles of the box as unit points: an even index 2k is corner k (top-left,
    // top-right, bottom-right, bottom-left), an odd index 2k + 1 the edge between corner k and
    // corner (k + 1) mod 4.
    static constexpr std::array<QPointF, 8> handles{QPointF(0, 0),   QPointF(0.5, 0),
                                                    QPointF(1, 0),   QPointF(1, 0.5),
                                                    QPointF(1, 1),   QPointF(0.5, 1),
                                                    QPointF(0, 1),   QPointF(0, 0.5)};

    static constexpr double minSide = 1;
    static constexpr double maxSide = 300'000;
    static constexpr double maxOffset = 1'000'000;

    // Exact member-wise equality; a NaN is never equal.
    friend bool operator==(const LayerTransform &, const LayerTransform &) = default;

    // As == but ignoring the sampling.
    bool samePlacement(const LayerTransform &other) const;

    // x, y, width, height and angle finite; width and height in 1 to 300,000; |x| and |y| at
    // most 1,000,000. The angle has no range limit.
    bool isValid() const;

    QPointF center() const;
    // fmod(angle, 360): keeps the sign of the angle, so it lies in (-360, 360).
    double degrees() const;
    double radians() const;

    // The document point of a point of the unit square, (0, 0) the top-left corner of the
    // unrotated box; the flips are ignored.
    QPointF point(QPointF unit) const;
    // Whether p lies in the turned box, edges included.
    bool contains(QPointF p) const;

    // The drawn width as a percentage of the raster's pixel width (width * 100 when the pixel
    // width is 1 or less); the height is not consulted.
    double scalePercent(QSizeF pixels) const;
    // The box sized to percent of the raster's pixel size about the same centre.
    LayerTransform scaled(double percent, QSizeF pixels) const;
    // Position, size and angle rounded to whole numbers (halves away from zero), sides at least 1.
    LayerTransform rounded() const;

    // Maps the unit square onto the placed raster, flips included.
    QTransform unitToDocument() const;
    // The placement whose unit square the given mapping describes, keeping this placement's
    // flipX, sampling and turn count (the new angle is the one nearest to this angle).
    LayerTransform placing(const QTransform &unitMapping) const;
    // This placement carried along when the box it is attached to changes from `from` to `to`.
    // A pure move of the box moves it by the same amount, without rounding through matrices.
    LayerTransform following(const LayerTransform &from, const LayerTransform &to) const;

    // Canvas turns and mirrors (CanvasRotation.cpp, LayerFlip.cpp); rasters are never touched.
    // The placement after the canvas of the given size turned a quarter: the centre follows the
    // turn ((px, py) to (H - py, px) clockwise, to (py, W - px) counterclockwise), the size stays
    // and the angle becomes fmod(angle ± 90, 360).
    LayerTransform quarterTurned(bool clockwise, QSizeF size) const;
    // The placement mirrored across x = axis (horizontal) or y = axis: the centre is reflected,
    // that direction's flip inverted and the angle negated.
    LayerTransform mirrored(bool horizontal, double axis) const;
};
