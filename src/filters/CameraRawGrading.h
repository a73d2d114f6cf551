#pragma once

#include <array>

// One colour-grading wheel: a tint hue (degrees), its strength and a luminance shift.
struct CameraRawGradeWheel
{
    double hue = 0;        // 0..360
    double saturation = 0; // 0..100
    double luminance = 0;  // -100..100

    // Each field clamped (non-finite: 0).
    CameraRawGradeWheel normalized() const;

    friend bool operator==(const CameraRawGradeWheel &, const CameraRawGradeWheel &) = default;
};

// Colour grading of shadows, midtones, highlights and the whole picture; blending (0..100) widens
// the tonal regions, balance (-100..100) moves them.
struct CameraRawGradingSettings
{
    CameraRawGradeWheel shadows;
    CameraRawGradeWheel midtones;
    CameraRawGradeWheel highlights;
    CameraRawGradeWheel global;
    double blending = 50;
    double balance = 0;

    // shadows, midtones, highlights, global.
    std::array<CameraRawGradeWheel, 4> wheels() const;
    // A wheel's saturation or luminance not exactly 0 (NaN counts); hue, blending and balance alone
    // never adjust.
    bool adjusts() const;
    // Each wheel normalised, blending within 0..100 (non-finite: 50), balance within -100..100
    // (non-finite: 0).
    CameraRawGradingSettings normalized() const;

    friend bool operator==(const CameraRawGradingSettings &, const CameraRawGradingSettings &) = default;
};
