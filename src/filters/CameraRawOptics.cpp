/*
 * Normalises the lens and defringe settings, decides whether they call for a pass, and merges the
 * profile and manual distortion into one coefficient. The profile strengths count only while the
 * profile is switched on.
 */
#include "filters/CameraRawOptics.h"

#include "filters/ImageAdjustmentPixels.h"

#include <utility>

bool CameraRawOpticsSettings::adjusts() const
{
    return removeChromaticAberration || enableLensProfile || !(distortion == 0) || !(purpleAmount == 0)
        || !(greenAmount == 0) || !(lensVignetting == 0);
}

CameraRawOpticsSettings CameraRawOpticsSettings::normalized() const
{
    using P = ImageAdjustmentPixels;
    CameraRawOpticsSettings n = *this;
    n.profileDistortion = P::clamp(profileDistortion, 0, 100, 100);
    n.profileVignetting = P::clamp(profileVignetting, 0, 100, 100);
    n.distortion = P::clamp(distortion, -100, 100, 0);
    n.purpleAmount = P::clamp(purpleAmount, 0, 100, 0);
    n.purpleHue = {P::clamp(purpleHue[0], 0, 360, 270), P::clamp(purpleHue[1], 0, 360, 310)};
    n.greenAmount = P::clamp(greenAmount, 0, 100, 0);
    n.greenHue = {P::clamp(greenHue[0], 0, 360, 60), P::clamp(greenHue[1], 0, 360, 120)};
    n.lensVignetting = P::clamp(lensVignetting, -100, 100, 0);
    n.lensMidpoint = P::clamp(lensMidpoint, 0, 100, 50);
    // Swapping comes after clamping, so the comparison never meets NaN and low ends up at or below
    // high: 310, 270 becomes 270, 310.
    for (auto *range : {&n.purpleHue, &n.greenHue})
        if ((*range)[0] > (*range)[1])
            std::swap((*range)[0], (*range)[1]);
    return n;
}

double CameraRawOpticsSettings::distortionK(double scale) const
{
    // With scale 0.35, the profile on at 100 and distortion -50, this gives 0.35 - 0.175 = 0.175.
    return (enableLensProfile ? profileDistortion / 100 * scale : 0.0) + distortion / 100 * scale;
}
