#pragma once

#include <QString>

#include <cstdint>

// The calibration strength; the kernels take the value plus one.
enum class CameraRawProcessVersion : int32_t {
    version1 = 0,
    version2 = 1,
    version3 = 2,
    version4 = 3,
    version5 = 4,
    version6 = 5,
};

// "Version n", n the value plus one; any value is formatted.
QString rawValue(CameraRawProcessVersion version);
// The one-sentence description of the version; a value outside 0..5 throws std::logic_error
// "unknown process version".
QString summary(CameraRawProcessVersion version);

// Calibration of the develop: a shadow tint and hue and saturation shifts of the three primaries,
// all -100..100. The process version scales only the shadow tint; the primaries act through the
// reference tables.
struct CameraRawCalibrationSettings
{
    CameraRawProcessVersion processVersion = CameraRawProcessVersion::version6;
    double shadowTint = 0;
    double redHue = 0;
    double redSaturation = 0;
    double greenHue = 0;
    double greenSaturation = 0;
    double blueHue = 0;
    double blueSaturation = 0;

    // The sliders clamped to -100..100 (non-finite: 0); the version unchanged.
    CameraRawCalibrationSettings normalized() const;
    // A slider not exactly 0 (NaN counts); the version alone never adjusts.
    bool adjusts() const;

    friend bool operator==(const CameraRawCalibrationSettings &, const CameraRawCalibrationSettings &) = default;
};
