#pragma once

#include <array>

// Lens corrections and defringe of the camera-raw develop. No lens metadata is read: the profile
// sliders set the strength of one generic correction. Hues are degrees.
struct CameraRawOpticsSettings
{
    bool removeChromaticAberration = false;
    bool enableLensProfile = false;
    double profileDistortion = 100;             // 0..100
    double profileVignetting = 100;             // 0..100
    double distortion = 0;                      // -100..100
    double purpleAmount = 0;                    // 0..100
    std::array<double, 2> purpleHue{270, 310};  // low, high, each 0..360
    double greenAmount = 0;                     // 0..100
    std::array<double, 2> greenHue{60, 120};    // low, high, each 0..360
    double lensVignetting = 0;                  // -100..100
    double lensMidpoint = 50;                   // 0..100

    // A switch on, or distortion, purpleAmount, greenAmount or lensVignetting not exactly 0.
    bool adjusts() const;
    // Every double clamped (non-finite: its default); a hue range given high to low is swapped.
    CameraRawOpticsSettings normalized() const;
    // The radial distortion coefficient of the optics kernel: (profileDistortion / 100 × scale
    // with the profile on, else 0) + distortion / 100 × scale.
    double distortionK(double scale) const;

    friend bool operator==(const CameraRawOpticsSettings &, const CameraRawOpticsSettings &) = default;
};
