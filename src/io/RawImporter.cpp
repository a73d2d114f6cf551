#include "io/RawImporter.h"

#include <QLineF>

#include <cmath>

namespace {

// CIE 1931 (x, y) to CIE 1960 (u, v) and back.
QPointF uvOf(QPointF xy)
{
    const double d = -2 * xy.x() + 12 * xy.y() + 3;
    return {4 * xy.x() / d, 6 * xy.y() / d};
}

QPointF xyOf(QPointF uv)
{
    const double d = 2 * uv.x() - 8 * uv.y() + 4;
    return {3 * uv.x() / d, 2 * uv.y() / d};
}

// The unit normal of the locus at temperature in (u, v), pointing toward larger v.
QPointF normalAt(double temperature)
{
    const QPointF a = uvOf(RawImporter::planckian(temperature - 1));
    const QPointF b = uvOf(RawImporter::planckian(temperature + 1));
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    QPointF n(-d.y() / length, d.x() / length);
    if (n.y() < 0)
        n = -n;
    return n;
}

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

} // namespace

QPointF RawImporter::planckian(double temperature)
{
    const double t = std::min(temperature, 25000.0);
    double x;
    if (t < 1667) {
        x = 0.5646383046146513; // the 1667 K value of the first cubic
    } else if (t <= 4000) {
        x = -266123900.0 / (t * t * t) - 234358.9 / (t * t) + 877.6956 / t + 0.17991;
    } else {
        x = -3025846900.0 / (t * t * t) + 2107037.9 / (t * t) + 222.6347 / t + 0.24039;
    }
    const double x2 = x * x;
    const double x3 = x2 * x;
    double y;
    if (t <= 2222)
        y = -1.1063814 * x3 - 1.3481102 * x2 + 2.18555832 * x - 0.20219683;
    else if (t <= 4000)
        y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
    else
        y = 3.081758 * x3 - 5.8733867 * x2 + 3.75112997 * x - 0.37001483;
    return {x, y};
}

QPointF RawImporter::whitePoint(double temperature, double tint)
{
    return xyOf(uvOf(planckian(temperature)) + (tint / 3000) * normalAt(temperature));
}

std::pair<double, double> RawImporter::temperatureOf(QPointF xy)
{
    const QPointF p = uvOf(xy);
    const auto distance = [&](double mired) {
        const QPointF q = uvOf(planckian(1000000 / mired));
        return std::hypot(p.x() - q.x(), p.y() - q.y());
    };
    // Coarse: whole mireds 40 .. 600 (25,000 K .. 1667 K); ties keep the lower mired.
    double best = 40;
    double bestDistance = distance(best);
    for (int m = 41; m <= 600; ++m) {
        const double d = distance(m);
        if (d < bestDistance) {
            best = m;
            bestDistance = d;
        }
    }
    // Fine: golden-section search around the best whole mired.
    constexpr double ratio = 0.6180339887498949;
    double lo = best - 1;
    double hi = best + 1;
    for (int round = 0; round < 60; ++round) {
        const double g = (hi - lo) * ratio;
        const double m1 = hi - g;
        const double m2 = lo + g;
        if (distance(m1) < distance(m2))
            hi = m2;
        else
            lo = m1;
    }
    const double temperature = 1000000 / ((lo + hi) / 2);
    const double tint = 3000 * dot(normalAt(temperature), p - uvOf(planckian(temperature)));
    return {temperature, tint};
}
