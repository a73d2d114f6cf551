#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>

// The rules of a crop rectangle in document pixels: whole-pixel edges, at least 1 x 1, sides up
// to 30,000 and an origin within 1,000,000 of the document's. Pure; any thread.
class CropGeometry
{
public:
    CropGeometry() = delete;

    static constexpr double maxSide = 30000;
    static constexpr double maxOffset = 1000000;

    // The rectangle normalised, each edge rounded to the nearest whole pixel (halves away from
    // zero), at least 1 x 1.
    static QRectF snapped(const QRectF &rect);
    // Whether the normalised rectangle has sides of 1 to 30,000 and an origin within
    // 1,000,000 of (0, 0) on both axes; false for anything not a number.
    static bool valid(const QRectF &rect);
    // The rectangle dragged from anchor to point: held to ratio (width / height) when one is
    // given, the larger side leading; with fromCentre the anchor is its centre, else one of its
    // corners. Snapped.
    static QRectF create(QPointF anchor, QPointF point, std::optional<double> ratio, bool fromCentre);
};
