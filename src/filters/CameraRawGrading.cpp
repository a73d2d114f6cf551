/*
 * Clamps the four colour-grading wheels with their shared blending and balance, and tells whether
 * they would change a picture. Both tests and clamps work on copies, so the settings that are
 * asked stay as they were.
 */
#include "filters/CameraRawGrading.h"

#include "filters/ImageAdjustmentPixels.h"

CameraRawGradeWheel CameraRawGradeWheel::normalized() const
{
    return {ImageAdjustmentPixels::clamp(hue, 0, 360, 0), ImageAdjustmentPixels::clamp(saturation, 0, 100, 0),
            ImageAdjustmentPixels::clamp(luminance, -100, 100, 0)};
}

std::array<CameraRawGradeWheel, 4> CameraRawGradingSettings::wheels() const
{
    return {shadows, midtones, highlights, global};
}

bool CameraRawGradingSettings::adjusts() const
{
    // NaN equals nothing, so a wheel holding one counts here until normalized() has turned it into
    // 0.
    for (const CameraRawGradeWheel &w : wheels())
        if (!(w.saturation == 0) || !(w.luminance == 0))
            return true;
    return false;
}

CameraRawGradingSettings CameraRawGradingSettings::normalized() const
{
    // Filled by position: the order must match the member declarations.
    return {shadows.normalized(),
            midtones.normalized(),
            highlights.normalized(),
            global.normalized(),
            ImageAdjustmentPixels::clamp(blending, 0, 100, 50),
            ImageAdjustmentPixels::clamp(balance, -100, 100, 0)};
}
