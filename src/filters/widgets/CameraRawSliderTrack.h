#pragma once

#include <QColor>

#include <vector>

// How a painted slider's groove looks: a kind, a value (a hue in degrees for kinds 5, 6 and 8)
// and two colours (kind 7). colors() gives the gradient stops, evenly spaced left to right:
//   0  none: the slider paints its ordinary groove
//   3  a fixed neutral-to-red ramp
//   5  neutral grey to the hue at saturation 0.9, value 0.9
//   6  the hue dark (saturation 0.55, value 0.18) to light (saturation 0.35, value 0.95)
//   7  first to second
//   8  a spectrum of 13 stops, hue - 180° to hue + 180° in 30° steps, saturation 0.85, value 0.9
// Any other kind gives none. The hue is the fractional part of value / 360.
struct CameraRawSliderTrack
{
    int kind = 0;
    double value = 0;
    QColor first;
    QColor second;

    std::vector<QColor> colors() const;

    friend bool operator==(const CameraRawSliderTrack &, const CameraRawSliderTrack &) = default;
};
