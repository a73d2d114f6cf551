/*
 * Produces a copy of the settings with numeric fields held to their ranges, leaving the original
 * record untouched. Plain numbers share one clamp, and nested records with rules of their own
 * normalise themselves.
 */
#include "filters/FilterSettings.h"

#include "filters/ImageAdjustmentPixels.h"

FilterSettings FilterSettings::normalized() const
{
    const auto clamp = ImageAdjustmentPixels::clamp;
    // Starting from a full copy carries over the fields not assigned below; a newly added field
    // likewise passes through unchecked until it gets a line here.
    FilterSettings out = *this;
    // The arguments are value, low, high and fallback: a radius of 300 becomes 250, and NaN
    // becomes 1. The fallback repeats the field's default in the header, so the two must change
    // together.
    out.blurRadius = clamp(blurRadius, 0.1, 250, 1);
    out.motionAngle = clamp(motionAngle, -90, 90, 0);
    out.motionDistance = clamp(motionDistance, 1, 2000, 10);
    out.noiseAmount = clamp(noiseAmount, 0.1, 400, 10);
    out.vignetteAmount = clamp(vignetteAmount, 0, 100, 35);
    out.vignetteColor = vignetteColor.clamped();
    out.vignetteMidpoint = clamp(vignetteMidpoint, 0, 100, 50);
    out.vignetteRoundness = clamp(vignetteRoundness, -100, 100, 100);
    out.vignetteFeather = clamp(vignetteFeather, 0, 100, 60);
    out.vignetteHighlights = clamp(vignetteHighlights, 0, 100, 25);
    out.bloomAmount = clamp(bloomAmount, 0, 100, 40);
    out.bloomRadius = clamp(bloomRadius, 1, 150, 24);
    out.tonalAmount = clamp(tonalAmount, 0, 100, 50);
    out.tonalRadius = clamp(tonalRadius, 1, 100, 16);
    out.tonalShadows = clamp(tonalShadows, -100, 100, 40);
    out.tonalMidtones = clamp(tonalMidtones, -100, 100, 60);
    out.tonalHighlights = clamp(tonalHighlights, -100, 100, 30);
    out.lensDistortion = clamp(lensDistortion, -100, 100, 0);
    out.exposureSettings = exposureSettings.normalized();
    out.gradientMapSettings = gradientMapSettings.normalized();
    out.grainSettings = grainSettings.normalized();
    out.ditherSettings = ditherSettings.normalized();
    out.scanlinesSettings = scanlinesSettings.normalized();
    out.cameraRaw = cameraRaw.normalized();
    out.backgroundRefine = clamp(backgroundRefine, 0, 40, 12);
    out.backgroundContrast = clamp(backgroundContrast, 0, 100, 25);
    out.backgroundShiftEdge = clamp(backgroundShiftEdge, -10, 10, 0);
    return out;
}
