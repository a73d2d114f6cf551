#pragma once

// One straight piece of a stroke's centre line, in document coordinates, single precision.
// A segment whose start equals its end is a dot.
struct BrushSegment
{
    float startX = 0;
    float startY = 0;
    float endX = 0;
    float endY = 0;

    friend bool operator==(const BrushSegment &, const BrushSegment &) = default;
};
