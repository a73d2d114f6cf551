/*
 * Evaluates the tone curve and turns it into 256-entry tables. The four region sliders are sampled
 * into 33 points, and these, like the user's point lists, go through the same CurvesSettings
 * interpolation, scaled to 0..255 and back. toneTable() feeds the parametric result into the
 * composite points, while channelTable() starts from a plain ramp. normalized() puts dividers and
 * point lists in order; the evaluating functions do not repair their input themselves.
 */
#include "filters/CameraRawCurve.h"

#include "document/CurvesSettings.h"
#include "filters/ImageAdjustmentPixels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// At least two points, x from 0 to 1 strictly increasing with gaps above 0.01, interior x within
// 0.01..0.99, y within 0..1. The end points' own x values are discarded.
std::vector<CurvePoint> repair(std::vector<CurvePoint> points)
{
    if (points.empty())
        return CameraRawCurveSettings::linear();
    // Non-finite points must go before the sort, because NaN breaks the ordering the comparison
    // has to provide.
    std::erase_if(points, [](const CurvePoint &p) { return !std::isfinite(p.x) || !std::isfinite(p.y); });
    // A stable sort keeps points with equal x in their given order, so the earlier one is kept
    // below.
    std::stable_sort(points.begin(), points.end(), [](const CurvePoint &a, const CurvePoint &b) { return a.x < b.x; });
    if (points.size() < 2)
        return CameraRawCurveSettings::linear();
    std::vector<CurvePoint> out;
    out.reserve(points.size());
    // The first and last points are moved to x 0 and 1 and keep only their y: (0.2, 0.3) and (0.9,
    // 0.8) become (0, 0.3) and (1, 0.8).
    out.push_back({0, clamp01(points.front().y)});
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const double x = std::clamp(points[i].x, 0.01, 0.99);
        // The gap is measured from the last point kept, not the last one seen. Of interior x
        // values 0.3, 0.305 and 0.32, the second is dropped and the third stays. A point clamped
        // up to 0.01 is dropped too, being no more than 0.01 from the start.
        if (x > out.back().x + 0.01)
            out.push_back({x, clamp01(points[i].y)});
    }
    out.push_back({1, clamp01(points.back().y)});
    return out;
}

// The Curves filter's interpolation through the points scaled to 0..255.
CurvesSettings scaledCurve(const std::vector<CurvePoint> &points)
{
    CurvesSettings curve;
    // A single channel is filled, which is why callers evaluate with channel index 0.
    curve.channels.assign(1, {});
    curve.channels[0].reserve(points.size());
    for (const CurvePoint &p : points)
        curve.channels[0].push_back({p.x * 255, p.y * 255});
    return curve;
}

} // namespace

std::vector<CurvePoint> CameraRawCurveSettings::linear()
{
    return {{0, 0}, {1, 1}};
}

std::vector<CurvePoint> CameraRawCurveSettings::mediumContrast()
{
    return {{0, 0}, {0.25, 0.18}, {0.75, 0.82}, {1, 1}};
}

std::vector<CurvePoint> CameraRawCurveSettings::strongContrast()
{
    return {{0, 0}, {0.25, 0.1}, {0.75, 0.9}, {1, 1}};
}

bool CameraRawCurveSettings::isLinear(const std::vector<CurvePoint> &points)
{
    // The test is on the list, not the shape: (0, 0), (0.5, 0.5), (1, 1) is not linear here, nor
    // is an empty list, although point() passes x through for the latter.
    return points.size() == 2 && points[0].x == 0 && points[0].y == 0 && points[1].x == 1 && points[1].y == 1;
}

bool CameraRawCurveSettings::adjusts() const
{
    for (const double v : {curveShadows, curveDarks, curveLights, curveHighlights, refineSaturation})
        if (!(v == 0))
            return true;
    return !isLinear(rgbPoints) || !isLinear(redPoints) || !isLinear(greenPoints) || !isLinear(bluePoints);
}

bool CameraRawCurveSettings::hasMeasuredDividers() const
{
    return dividers[0] == 25 && dividers[1] == 50 && dividers[2] == 75 && refineSaturation == 0;
}

// Positive amounts brighten on both sides. With low 0.25 and lowAmount 100 the exponent is
// 2^-1.66, about 0.316, so x = 0.125 rises to about 0.2. Each side meets x at its own limit, so
// the curve has no jump there.
double CameraRawCurveSettings::bend(double x, double low, double lowAmount, double high, double highAmount)
{
    if (x < low)
        return low * std::pow(x / low, std::pow(2.0, -lowAmount / 100 * 1.66));
    if (x > high)
        return 1 - (1 - high) * std::pow((1 - x) / (1 - high), std::pow(2.0, highAmount / 100 * 1.66));
    return x;
}

namespace {

std::vector<CurvePoint> parametricSamples(const CameraRawCurveSettings &c)
{
    std::vector<CurvePoint> samples(33);
    for (int i = 0; i <= 32; ++i) {
        const double x = i / 32.0;
        // The inner bend applies shadows and highlights outside the first and third dividers. Its
        // result is bent again around the middle divider, given as both low and high, so darks and
        // lights reach the whole range on their side, the outer regions included.
        const double y = CameraRawCurveSettings::bend(
            CameraRawCurveSettings::bend(x, c.dividers[0] / 100, c.curveShadows, c.dividers[2] / 100, c.curveHighlights),
            c.dividers[1] / 100, c.curveDarks, c.dividers[1] / 100, c.curveLights);
        samples[size_t(i)] = {x, y};
    }
    return samples;
}

bool regionsFlat(const CameraRawCurveSettings &c)
{
    return c.curveShadows == 0 && c.curveDarks == 0 && c.curveLights == 0 && c.curveHighlights == 0;
}

} // namespace

double CameraRawCurveSettings::parametric(double x) const
{
    if (regionsFlat(*this))
        return x;
    // The samples and the curve are rebuilt on every call; toneTable() builds them once for its
    // 256 entries.
    return point(x, parametricSamples(*this));
}

double &CameraRawCurveSettings::region(double x)
{
    // An x exactly on a divider belongs to the region above it: with the default dividers 0.25
    // gives curveDarks. The returned reference points into this record.
    if (x < dividers[0] / 100)
        return curveShadows;
    if (x < dividers[1] / 100)
        return curveDarks;
    if (x < dividers[2] / 100)
        return curveLights;
    return curveHighlights;
}

const std::vector<CurvePoint> &CameraRawCurveSettings::points(CameraRawPointChannel channel) const
{
    switch (channel) {
    case CameraRawPointChannel::rgb:
        return rgbPoints;
    case CameraRawPointChannel::red:
        return redPoints;
    case CameraRawPointChannel::green:
        return greenPoints;
    case CameraRawPointChannel::blue:
        return bluePoints;
    }
    throw std::logic_error("unknown point channel");
}

std::vector<CurvePoint> &CameraRawCurveSettings::points(CameraRawPointChannel channel)
{
    // Casting const away is allowed because this overload runs on a non-const object. Both
    // overloads thus share one switch and its exception.
    return const_cast<std::vector<CurvePoint> &>(std::as_const(*this).points(channel));
}

CameraRawCurveSettings CameraRawCurveSettings::nudged(CameraRawPointChannel channel, double x, double dy) const
{
    CameraRawCurveSettings copy = *this;
    std::vector<CurvePoint> &list = copy.points(channel);
    if (list.empty())
        return copy;
    size_t best = 0;
    for (size_t i = 1; i < list.size(); ++i)
        if (std::abs(list[i].x - x) < std::abs(list[best].x - x))
            best = i;
    // Only y moves, so the order of the points by x is untouched.
    list[best].y = clamp01(list[best].y + dy);
    return copy;
}

CameraRawCurveSettings CameraRawCurveSettings::normalized() const
{
    CameraRawCurveSettings n = *this;
    for (double *v : {&n.curveShadows, &n.curveDarks, &n.curveLights, &n.curveHighlights, &n.refineSaturation})
        *v = ImageAdjustmentPixels::clamp(*v, -100, 100, 0);
    n.dividers[0] = ImageAdjustmentPixels::clamp(dividers[0], 5, 90, 25);
    // Each lower limit builds on the divider just cleaned, so the order matters: 90, 10, 20
    // becomes 90, 92, 94. The upper limits 90, 95 and 98 leave room for the gap of 2.
    n.dividers[1] = ImageAdjustmentPixels::clamp(dividers[1], n.dividers[0] + 2, 95, 50);
    n.dividers[2] = ImageAdjustmentPixels::clamp(dividers[2], n.dividers[1] + 2, 98, 75);
    n.rgbPoints = repair(rgbPoints);
    n.redPoints = repair(redPoints);
    n.greenPoints = repair(greenPoints);
    n.bluePoints = repair(bluePoints);
    return n;
}

double CameraRawCurveSettings::point(double x, const std::vector<CurvePoint> &points)
{
    if (points.size() < 2)
        return x;
    return scaledCurve(points).value(x * 255, 0) / 255;
}

namespace {

std::array<float, 256> tableOf(const std::vector<CurvePoint> &points, const std::array<double, 256> &inputs)
{
    std::array<float, 256> table{};
    // Too few points to interpolate: the inputs pass through, so a parametric curve already
    // applied to them is kept.
    if (points.size() < 2) {
        for (size_t n = 0; n < 256; ++n)
            table[n] = float(inputs[n]);
        return table;
    }
    const CurvesSettings curve = scaledCurve(points);
    for (size_t n = 0; n < 256; ++n)
        table[n] = float(curve.value(inputs[n] * 255, 0) / 255);
    return table;
}

std::array<double, 256> ramp()
{
    std::array<double, 256> r{};
    for (size_t n = 0; n < 256; ++n)
        r[n] = double(n) / 255;
    return r;
}

} // namespace

std::array<float, 256> CameraRawCurveSettings::toneTable() const
{
    std::array<double, 256> inputs = ramp();
    // With the measured dividers the region sliders are left out of this table, so whoever uses it
    // has to render them separately. Moving a divider from 75 to 76 brings them in.
    if (!hasMeasuredDividers() && !regionsFlat(*this)) {
        const CurvesSettings parametricCurve = scaledCurve(parametricSamples(*this));
        for (double &x : inputs)
            x = parametricCurve.value(x * 255, 0) / 255;
    }
    return tableOf(rgbPoints, inputs);
}

std::array<float, 256> CameraRawCurveSettings::channelTable(const std::vector<CurvePoint> &points) const
{
    // The ramp is unbent, so neither the region sliders nor the composite curve enter a channel's
    // table.
    return tableOf(points, ramp());
}
