#pragma once

#include "document/CurvePoint.h"

#include <array>
#include <vector>

// Which point list of the tone curve a control edits.
enum class CameraRawPointChannel : int {
    rgb = 0,
    red = 1,
    green = 2,
    blue = 3,
};

// The tone curve of the camera-raw develop: a parametric curve of four tonal regions split by
// three dividers (percent of the input range), point curves (both coordinates 0..1) for the RGB
// composite and each colour channel, and how far the curve also changes colour strength. Compared
// exactly, field by field. Stateless functions; safe on any thread.
struct CameraRawCurveSettings
{
    double curveShadows = 0;    // -100..100, the region below the first divider
    double curveDarks = 0;      // -100..100
    double curveLights = 0;     // -100..100
    double curveHighlights = 0; // -100..100, the region above the third divider
    std::array<double, 3> dividers{25, 50, 75};
    std::vector<CurvePoint> rgbPoints = linear();
    std::vector<CurvePoint> redPoints = linear();
    std::vector<CurvePoint> greenPoints = linear();
    std::vector<CurvePoint> bluePoints = linear();
    double refineSaturation = 0; // -100..100

    // (0, 0), (1, 1).
    static std::vector<CurvePoint> linear();
    // (0, 0), (0.25, 0.18), (0.75, 0.82), (1, 1).
    static std::vector<CurvePoint> mediumContrast();
    // (0, 0), (0.25, 0.1), (0.75, 0.9), (1, 1).
    static std::vector<CurvePoint> strongContrast();
    // Exactly the two points (0, 0) and (1, 1).
    static bool isLinear(const std::vector<CurvePoint> &points);

    // A region slider or refineSaturation not exactly 0 (NaN counts), or a list not linear. The
    // dividers alone never adjust.
    bool adjusts() const;
    // Dividers exactly 25, 50, 75 and refineSaturation exactly 0: only then are the region sliders
    // rendered through the reference tables; otherwise the tone table computes them.
    bool hasMeasuredDividers() const;

    // One bend of the parametric curve: below low, low × (x / low)^(2^(−lowAmount / 100 × 1.66));
    // above high, 1 − (1 − high) × ((1 − x) / (1 − high))^(2^(highAmount / 100 × 1.66)); else x.
    static double bend(double x, double low, double lowAmount, double high, double highAmount);
    // The parametric curve at x (0..1): x itself when every region slider is 0, else the point
    // curve through 33 bent samples.
    double parametric(double x) const;
    // The region slider covering input x (0..1).
    double &region(double x);
    // The point list of a channel; a channel outside 0..3 throws std::logic_error
    // "unknown point channel".
    const std::vector<CurvePoint> &points(CameraRawPointChannel channel) const;
    std::vector<CurvePoint> &points(CameraRawPointChannel channel);
    // A copy whose point of the channel nearest to x (the earlier on a tie) has its y raised by
    // dy, within 0..1. A channel outside 0..3 throws std::logic_error "unknown point channel".
    CameraRawCurveSettings nudged(CameraRawPointChannel channel, double x, double dy) const;

    // Sliders clamped to -100..100 (non-finite: 0), dividers kept apart by at least 2, every point
    // list repaired: at least two points from x 0 to x 1, interior x within 0.01..0.99 and more
    // than 0.01 apart, every y within 0..1.
    CameraRawCurveSettings normalized() const;

    // The point curve through the points at x (0..1): the Curves filter's monotone cubic through
    // the points scaled to 0..255, flat beyond the end points; x itself for fewer than two points.
    static double point(double x, const std::vector<CurvePoint> &points);
    // Entry n: the composite curve at n / 255, after the parametric curve unless the dividers are
    // the measured ones.
    std::array<float, 256> toneTable() const;
    // Entry n: point(n / 255, points).
    std::array<float, 256> channelTable(const std::vector<CurvePoint> &points) const;

    friend bool operator==(const CameraRawCurveSettings &, const CameraRawCurveSettings &) = default;
};
