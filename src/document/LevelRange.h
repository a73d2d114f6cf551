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

    friend bool operator==(const LevelRange &, const LevelRange &) = default;
};
