#pragma once

// One control point of a tone curve; in Curves both coordinates range 0..255.
struct CurvePoint
{
    double x = 0;
    double y = 0;

    friend bool operator==(const CurvePoint &, const CurvePoint &) = default;
};
