/*
 * Keeps the develop sliders in range and tells which of them change the picture. normalized()
 * clamps the record's own numbers and lets each sub-record clamp itself. For the three slider
 * groups, applying() zeroes the same fields that the adjusts tests read, so a switched-off group
 * no longer keeps isIdentity() from being true. Those tests and the grain size read the fields as
 * stored, while applyCalibration() normalises its sub-record first.
 */
#include "filters/CameraRawSettings.h"

#include "filters/ImageAdjustmentPixels.h"
#include "filters/pixels/CameraRawKernels.h"

CameraRawSettings CameraRawSettings::normalized() const
{
    using P = ImageAdjustmentPixels;
    CameraRawSettings n = *this;
    // Sliders listed here share the range -100 to 100 and the default 0; one with another range or
    // default needs its own line below.
    for (double *v : {&n.temperature, &n.tint, &n.contrast, &n.highlights, &n.shadows, &n.whites, &n.blacks,
                      &n.vibrance, &n.saturation, &n.texture, &n.clarity, &n.dehaze, &n.glowRange, &n.glowSpread,
                      &n.glowWarmth, &n.vignetteAmount, &n.vignetteRoundness})
        *v = P::clamp(*v, -100, 100, 0);
    n.exposure = P::clamp(exposure, -5, 5, 0);
    n.glow = P::clamp(glow, 0, 100, 0);
    // The last argument replaces a NaN or infinity, so it repeats the field's default from the
    // struct: 50 here, 25 for grainSize.
    n.vignetteMidpoint = P::clamp(vignetteMidpoint, 0, 100, 50);
    n.vignetteFeather = P::clamp(vignetteFeather, 0, 100, 50);
    n.vignetteHighlights = P::clamp(vignetteHighlights, 0, 100, 0);
    n.grainAmount = P::clamp(grainAmount, 0, 100, 0);
    n.grainSize = P::clamp(grainSize, 0, 100, 25);
    n.grainRoughness = P::clamp(grainRoughness, 0, 100, 50);
    n.curve = curve.normalized();
    n.mixer = mixer.normalized();
    n.grading = grading.normalized();
    n.detail = detail.normalized();
    n.optics = optics.normalized();
    n.geometry = geometry.normalized();
    n.calibration = calibration.normalized();
    return n;
}

namespace {

bool anyNonZero(std::initializer_list<double> values)
{
    for (const double v : values)
        if (!(v == 0))
            return true;
    return false;
}

} // namespace

bool CameraRawSettings::adjustsLight() const
{
    return anyNonZero({exposure, contrast, highlights, shadows, whites, blacks});
}

bool CameraRawSettings::adjustsColor() const
{
    return anyNonZero({temperature, tint, vibrance, saturation});
}

bool CameraRawSettings::adjustsEffects() const
{
    // Shape fields stay out of the test: grainSize is 25 and vignetteFeather 50 by default, so
    // counting them would make untouched settings look adjusted.
    return anyNonZero({texture, clarity, dehaze, glow, vignetteAmount, grainAmount});
}

bool CameraRawSettings::isIdentity() const
{
    return !adjustsLight() && !adjustsColor() && !adjustsEffects() && !curve.adjusts() && !mixer.adjusts()
        && !grading.adjusts() && !detail.adjusts() && !optics.adjusts() && !geometry.adjusts()
        && !calibration.adjusts();
}

CameraRawSettings CameraRawSettings::applying(const CameraRawGroups &groups) const
{
    CameraRawSettings s = *this;
    if (!groups.light)
        s.exposure = s.contrast = s.highlights = s.shadows = s.whites = s.blacks = 0;
    if (!groups.color)
        s.temperature = s.tint = s.vibrance = s.saturation = 0;
    if (!groups.effects)
        s.texture = s.clarity = s.dehaze = s.glow = s.vignetteAmount = s.grainAmount = 0;
    if (!groups.curve)
        s.curve = CameraRawCurveSettings();
    if (!groups.mixer)
        s.mixer = CameraRawMixerSettings();
    if (!groups.grading)
        s.grading = CameraRawGradingSettings();
    if (!groups.detail)
        s.detail = CameraRawDetailSettings();
    if (!groups.optics)
        s.optics = CameraRawOpticsSettings();
    if (!groups.geometry)
        s.geometry = CameraRawGeometrySettings();
    if (!groups.calibration)
        s.calibration = CameraRawCalibrationSettings();
    return s;
}

double CameraRawSettings::grainKernelSize() const
{
    // Runs from 0.5 at 0 to 20 at 100; the default 25 gives 5.375.
    return grainSize / 100 * 19.5 + 0.5;
}

void CameraRawSettings::applyCalibration(unsigned char *pixels, int width, int height, long long bytesPerLine) const
{
    const CameraRawCalibrationSettings c = calibration.normalized();
    // Sizes are checked before the casts below, where a negative one would turn into a huge
    // unsigned count.
    if (c.shadowTint == 0 || width <= 0 || height <= 0)
        return;
    adjust_camera_raw_calibration(pixels, uint64_t(width), uint64_t(height), uint64_t(bytesPerLine),
                                  int32_t(c.processVersion) + 1, c.shadowTint, 0, 0, 0, 0, 0, 0);
}
