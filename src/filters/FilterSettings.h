#pragma once

#include "document/AdjustmentColor.h"
#include "document/BlackWhiteSettings.h"
#include "document/ColorBalanceSettings.h"
#include "document/CurvesSettings.h"
#include "document/ExposureSettings.h"
#include "document/GradientMapSettings.h"
#include "document/GrainSettings.h"
#include "filters/BackgroundQuality.h"
#include "filters/CameraRawSettings.h"
#include "filters/Dither.h"
#include "filters/Scanlines.h"

// The settings of every filter kind in one plain record. Any field may hold any value;
// normalized() holds them to the ranges the renderer and an open filter edit work with. The
// defaults are those the filters open with; each fallback of normalized() is the field's default.
// Compared field by field in declaration order: doubles by value (a NaN is unequal to itself,
// 0 equals -0), sub-records member by member.
struct FilterSettings
{
    double blurRadius = 1;       // Gaussian Blur, pixels: 0.1..250
    double motionAngle = 0;      // Motion Blur, degrees: -90..90
    double motionDistance = 10;  // Motion Blur, pixels: 1..2000
    double noiseAmount = 10;     // Add Noise, percent: 0.1..400
    bool noiseGaussian = false;  // Add Noise: Gaussian rather than uniform
    bool noiseMonochromatic = false;
    double vignetteAmount = 35;  // Vignette, percent: 0..100
    AdjustmentColor vignetteColor{0, 0, 0};
    double vignetteMidpoint = 50;    // percent: 0..100
    double vignetteRoundness = 100;  // -100..100
    double vignetteFeather = 60;     // percent: 0..100
    double vignetteHighlights = 25;  // percent: 0..100
    double bloomAmount = 40;     // Bloom / Glow, percent: 0..100
    double bloomRadius = 24;     // pixels: 1..150
    double tonalAmount = 50;     // Tonal Contrast, percent: 0..100
    double tonalRadius = 16;     // pixels: 1..100
    double tonalShadows = 40;    // -100..100
    double tonalMidtones = 60;   // -100..100
    double tonalHighlights = 30; // -100..100
    double lensDistortion = 0;   // Lens Correction: -100..100
    CurvesSettings curves;
    ExposureSettings exposureSettings;
    GradientMapSettings gradientMapSettings;
    GrainSettings grainSettings;
    BlackWhiteSettings blackWhiteSettings;
    ColorBalanceSettings colorBalanceSettings;
    DitherSettings ditherSettings;
    ScanlinesSettings scanlinesSettings;
    CameraRawSettings cameraRaw; // Camera Raw Filter: the develop settings
    BackgroundQuality backgroundQuality = BackgroundQuality::basic; // Remove Background
    double backgroundRefine = 12;     // pixels: 0..40
    double backgroundContrast = 25;   // 0..100
    double backgroundShiftEdge = 0;   // pixels: -10..10

    // A copy with every clamped field held to its range (a value that is not finite becomes the
    // default), the vignette colour clamped and the exposure, gradient map, grain, dither and
    // scanlines records and the camera-raw settings normalised. The noise flags, the curves, Black & White, Color Balance and
    // the background quality are copied unchanged: invalid ones fail when applied.
    FilterSettings normalized() const;

    friend bool operator==(const FilterSettings &, const FilterSettings &) = default;
};
