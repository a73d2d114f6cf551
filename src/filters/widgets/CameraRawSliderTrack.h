#pragma once

#include <QColor>

#include <vector>

// How a painted slider's groove looks: a kind, a value (a hue in degrees for kinds 4, 5, 6 and 8)
// and two colours (kind 7). colors() gives the gradient stops, evenly spaced left to right:
//   0  plain: none, the slider paints its ordinary groove
//   1  temperature: blue to yellow
//   2  tint: green to mauve
//   3  saturation: a fixed neutral-to-red ramp
//   4  hueShift: the hue 50° below to 50° above, saturation 0.85, value 0.9
//   5  colorStrength: neutral grey to the hue at saturation 0.9, value 0.9
//   6  colorLightness: the hue dark (saturation 0.55, value 0.18) to light (saturation 0.35, value 0.95)
//   7  twoColors: first to second
//   8  hueWheel: a spectrum of 13 stops, hue - 180° to hue + 180° in 30° steps, saturation 0.85, value 0.9
// Any other kind throws std::logic_error "unknown slider track". The hue is the fractional part
// of value / 360.
struct CameraRawSliderTrack
{
    enum Kind : int {
        plain = 0,
        temperature = 1,
        tint = 2,
        saturation = 3,
        hueShift = 4,
        colorStrength = 5,
        colorLightness = 6,
        twoColors = 7,
        hueWheel = 8,
    };

    int kind = plain;
    double value = 0;
    QColor first;
    QColor second;

    std::vector<QColor> colors() const;

    friend bool operator==(const CameraRawSliderTrack &, const CameraRawSliderTrack &) = default;
};
