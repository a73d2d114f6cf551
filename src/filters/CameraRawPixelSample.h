#pragma once

// The colour of one developed pixel as the camera-raw tools read it: Rec. 709 luminance of the
// straight colour, its hue, its HSV saturation and its HSL lightness.
struct CameraRawPixelSample
{
    double luminance = 0;  // 0.2126 r + 0.7152 g + 0.0722 b, 0..1
    double hue = 0;        // degrees, 0 up to 360; 0 for a colourless pixel
    double saturation = 0; // (max - min) / max; 0 when max is 0
    double lightness = 0;  // (max + min) / 2

    friend bool operator==(const CameraRawPixelSample &, const CameraRawPixelSample &) = default;
};
