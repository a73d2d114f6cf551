#pragma once

// One channel's levels in byte units; the names are also the manifest keys. Valid ranges:
// black 0..254, gamma 0.1..9.99, white black+1..255, outputs 0..255 (outputWhite may lie below
// outputBlack, inverting the ramp). A stored range may hold any doubles; consumers normalise it.
// The defaults are the identity.
struct LevelRange
{
    double black = 0;
    double gamma = 1;
    double white = 255;
    double outputBlack = 0;
    double outputWhite = 255;

    // A copy clamped into the valid ranges: black 0..254 (not finite or not above 0: 0), white
    // black+1..255 (not finite: 255), gamma 0.1..9.99 (not finite: 1), outputs 0..255 (a
    // non-finite outputBlack 0, outputWhite 255).
    LevelRange normalized() const;
    // The transfer of one value x in 0..1 through the normalised range, in 0..1 units.
    double apply(double x) const;

    friend bool operator==(const LevelRange &, const LevelRange &) = default;
};
