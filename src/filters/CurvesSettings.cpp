// Validity and evaluation of the Curves adjustment.
#include "document/CurvesSettings.h"

#include "document/ProjectError.h"
#include "filters/ImageAdjustmentPixels.h"

#include <algorithm>
#include <array>
#include <cmath>

// Each test is written so that NaN fails it. Ends fixed at 0 and 255 with strictly rising x keep
// every x in range and every segment wider than zero, which value divides by.
bool CurvesSettings::isValid() const
{
    if (channels.size() != 4)
        return false;
    for (const std::vector<CurvePoint> &points : channels) {
        if (points.size() < 2 || points.size() > 32)
            return false;
        if (!(points.front().x == 0) || !(points.back().x == 255))
            return false;
        for (size_t i = 0; i < points.size(); ++i) {
            if (!(points[i].y >= 0 && points[i].y <= 255))
                return false;
            if (i > 0 && !(points[i].x > points[i - 1].x))
                return false;
        }
    }
    return true;
}

// Cubic Hermite interpolation between the two points around x. It needs at least two points,
// because n - 2 is unsigned and would wrap; a channel past the end throws from at.
double CurvesSettings::value(double x, size_t channel) const
{
    const std::vector<CurvePoint> &points = channels.at(channel);
    const size_t n = points.size();
    // The segment: the last point at or left of x, at most the second to last.
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (points[i].x <= x)
            k = i;
    }
    k = std::min(k, n - 2);
    const auto secant = [&](size_t i) { return (points[i].y - points[i - 1].y) / (points[i].x - points[i - 1].x); };
    const auto tangent = [&](size_t j) {
        if (j == 0)
            return secant(1);
        if (j == n - 1)
            return secant(n - 1);
        const double left = secant(j);
        const double right = secant(j + 1);
        // A peak, valley or flat side gets a level tangent, which prevents overshoot and a
        // division by zero. Otherwise the harmonic mean leans to the gentler side: slopes 1 and 3
        // give 1.5.
        if (left * right <= 0)
            return 0.0;
        return 2 / (1 / left + 1 / right);
    };
    const double h = points[k + 1].x - points[k].x;
    double t = (x - points[k].x) / h;
    // An x beyond the ends takes the end point's y.
    t = std::isnan(t) ? 0 : std::clamp(t, 0.0, 1.0);
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double v = (2 * t3 - 3 * t2 + 1) * points[k].y + (t3 - 2 * t2 + t) * h * tangent(k)
        + (-2 * t3 + 3 * t2) * points[k + 1].y + (t3 - t2) * h * tangent(k + 1);
    return std::isnan(v) ? 0 : std::clamp(v, 0.0, 255.0);
}

QImage CurvesSettings::apply(const QImage &image) const
{
    if (!isValid())
        throw ProjectError(ProjectError::invalidProject);
    std::array<float, 768> tables{};
    // Channels 1 to 3 run first and channel 0 is applied to their result. Channel 2's entry for
    // input 10 lands at index 266.
    for (size_t channel = 1; channel <= 3; ++channel)
        for (size_t j = 0; j < 256; ++j)
            tables[256 * (channel - 1) + j] = float(value(value(double(j), channel), 0) / 255);
    return ImageAdjustmentPixels::runLevels(image, tables.data());
}
