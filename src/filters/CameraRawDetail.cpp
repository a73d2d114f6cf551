/*
 * Tests which parts of the detail record have an effect and clamps its sliders.
 */
#include "filters/CameraRawDetail.h"

#include "filters/ImageAdjustmentPixels.h"

bool CameraRawDetailSettings::adjustsSharpening() const
{
    return sharpenAmount != 0;
}

bool CameraRawDetailSettings::adjustsNoise() const
{
    // Only the two strengths count; detail, contrast and smoothness alone change nothing.
    return !(noiseLuminance == 0) || !(noiseColor == 0);
}

bool CameraRawDetailSettings::adjusts() const
{
    return adjustsSharpening() || adjustsNoise();
}

CameraRawDetailSettings CameraRawDetailSettings::normalized() const
{
    using P = ImageAdjustmentPixels;
    // The values fill the fields by position, so they must follow the declaration order. Each
    // fallback repeats that field's default.
    return {P::clamp(sharpenAmount, 0, 150, 0),         P::clamp(sharpenRadius, 0, 100, 10),
            P::clamp(sharpenDetail, 0, 100, 25),        P::clamp(sharpenMasking, 0, 100, 0),
            P::clamp(noiseLuminance, 0, 100, 0),        P::clamp(noiseLuminanceDetail, 0, 100, 50),
            P::clamp(noiseLuminanceContrast, 0, 100, 0), P::clamp(noiseColor, 0, 100, 0),
            P::clamp(noiseColorDetail, 0, 100, 50),     P::clamp(noiseColorSmoothness, 0, 100, 50)};
}
