#pragma once

// Sharpening and noise reduction of the camera-raw develop, in slider units. The value of a field
// that is not finite becomes its default, which is also its neutral value.
struct CameraRawDetailSettings
{
    double sharpenAmount = 0;          // 0..150
    double sharpenRadius = 10;         // 0..100
    double sharpenDetail = 25;         // 0..100
    double sharpenMasking = 0;         // 0..100
    double noiseLuminance = 0;         // 0..100
    double noiseLuminanceDetail = 50;  // 0..100
    double noiseLuminanceContrast = 0; // 0..100
    double noiseColor = 0;             // 0..100
    double noiseColorDetail = 50;      // 0..100
    double noiseColorSmoothness = 50;  // 0..100

    bool adjustsSharpening() const; // sharpenAmount is not 0
    bool adjustsNoise() const;      // noiseLuminance or noiseColor not exactly 0 (NaN counts)
    bool adjusts() const;           // sharpening or noise
    CameraRawDetailSettings normalized() const;

    friend bool operator==(const CameraRawDetailSettings &, const CameraRawDetailSettings &) = default;
};
