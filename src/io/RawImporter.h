#pragma once

#include "io/RawDevelopSettings.h"

#include <QPointF>

#include <utility>

// Camera raw files developed through LibRaw into 8-bit premultiplied RGBA rasters in sRGB.
//
// White balance is the program's own: a temperature and tint become a white point near the
// Planckian locus, which the camera's colour matrix turns into the multipliers handed to LibRaw;
// the as-shot multipliers go the opposite way into a temperature and tint.
class RawImporter
{
public:
    // White-balance model. Points are CIE 1931 (x, y); tint moves along the locus normal in
    // CIE 1960 (u, v), 1/3000 per unit, toward larger v (green) for a positive tint. Pure
    // functions, safe on any thread.

    // The Planckian locus by the cubic-spline approximation of Kim et al. (2002). Temperatures
    // above 25,000 K count as 25,000 K; below 1667 K x stays at its 1667 K value.
    static QPointF planckian(double temperature);
    // The white of a temperature moved off the locus by tint.
    static QPointF whitePoint(double temperature, double tint);
    // The temperature (kelvin) and tint whose white point is nearest to xy: the inverse of
    // whitePoint over 1667 .. 25,000 K.
    static std::pair<double, double> temperatureOf(QPointF xy);
};
