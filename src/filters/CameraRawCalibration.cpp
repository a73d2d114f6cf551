/*
 * Turns a process version into display text, and cleans or tests the seven calibration sliders.
 * The version plays no part in the slider functions, which return a cleaned copy or a yes or no
 * and leave the record alone.
 */
#include "filters/CameraRawCalibration.h"

#include "filters/ImageAdjustmentPixels.h"

#include <stdexcept>

QString rawValue(CameraRawProcessVersion version)
{
    // Widened to 64 bits before adding 1, so even the largest int32_t value cannot overflow.
    return QStringLiteral("Version %1").arg(qint64(version) + 1);
}

QString summary(CameraRawProcessVersion version)
{
    switch (version) {
    case CameraRawProcessVersion::version1:
        return QStringLiteral("Earliest response. Hue, saturation, and shadow tint move about half as far as Version 6.");
    case CameraRawProcessVersion::version2:
        return QStringLiteral("A little stronger than Version 1. The sliders below still fall well short of the current look.");
    case CameraRawProcessVersion::version3:
        return QStringLiteral("Firmer color than Version 2. Primary shifts stay gentler than the current process.");
    case CameraRawProcessVersion::version4:
        return QStringLiteral("The 2012 response. Calibration reaches most of the strength used by Version 6.");
    case CameraRawProcessVersion::version5:
        return QStringLiteral("Close to the current process, with slightly softer primary and shadow shifts.");
    case CameraRawProcessVersion::version6:
        return QStringLiteral("Current default. The calibration sliders below apply at full strength.");
    }
    // Reached only by a value cast from outside the enumerators, since each case above returns.
    throw std::logic_error("unknown process version");
}

CameraRawCalibrationSettings CameraRawCalibrationSettings::normalized() const
{
    CameraRawCalibrationSettings n = *this;
    // The pointers aim into the copy n, so one loop cleans all seven sliders. A new slider must be
    // added here and in adjusts().
    for (double *v : {&n.shadowTint, &n.redHue, &n.redSaturation, &n.greenHue, &n.greenSaturation, &n.blueHue,
                      &n.blueSaturation})
        *v = ImageAdjustmentPixels::clamp(*v, -100, 100, 0);
    return n;
}

bool CameraRawCalibrationSettings::adjusts() const
{
    // A NaN slider answers true here but becomes 0 in normalized(), so the answer can change after
    // normalising.
    for (const double v : {shadowTint, redHue, redSaturation, greenHue, greenSaturation, blueHue, blueSaturation})
        if (!(v == 0))
            return true;
    return false;
}
