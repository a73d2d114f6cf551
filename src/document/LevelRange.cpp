/*
 * Maps a value through input points, gamma and output points, clamping the stored numbers on each
 * call.
 */
#include "document/LevelRange.h"

#include <algorithm>
#include <cmath>

LevelRange LevelRange::normalized() const
{
    LevelRange n;
    n.black = std::isfinite(black) && black > 0 ? std::min(black, 254.0) : 0;
    // Uses the black already clamped, so white stays at least 1 above it and apply never divides
    // by zero: black 300 becomes 254 and white 255.
    n.white = std::isfinite(white) ? std::min(std::max(white, n.black + 1), 255.0) : 255;
    n.gamma = !std::isfinite(gamma) ? 1 : gamma > 0.1 ? std::min(gamma, 9.99) : 0.1;
    n.outputBlack = std::isfinite(outputBlack) && outputBlack > 0 ? std::min(outputBlack, 255.0) : 0;
    n.outputWhite = !std::isfinite(outputWhite) ? 255 : outputWhite > 0 ? std::min(outputWhite, 255.0) : 0;
    return n;
}

double LevelRange::apply(double x) const
{
    const LevelRange n = normalized();
    double t = (x * 255 - n.black) / (n.white - n.black);
    t = t > 0 ? std::min(t, 1.0) : 0; // a NaN gives 0 too
    const double p = std::pow(t, 1 / n.gamma);
    return ((n.outputWhite - n.outputBlack) * p + n.outputBlack) / 255;
}
