#pragma once

#include "filters/CameraRawCalibration.h"
#include "filters/CameraRawCurve.h"
#include "filters/CameraRawDetail.h"
#include "filters/CameraRawGeometry.h"
#include "filters/CameraRawGrading.h"
#include "filters/CameraRawMixer.h"
#include "filters/CameraRawOptics.h"
#include "filters/CameraRawTables.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

// The groups of the develop, in panel order; a false flag switches its group off.
struct CameraRawGroups
{
    bool light = true;
    bool color = true;
    bool effects = true;
    bool curve = true;
    bool mixer = true;
    bool grading = true;
    bool detail = true;
    bool optics = true;
    bool geometry = true;
    bool calibration = true;

    friend bool operator==(const CameraRawGroups &, const CameraRawGroups &) = default;
};

// The clipping view of the preview; none is the empty optional.
enum class CameraRawClipping : int32_t {
    highlights = 1,
    shadows = 2,
};

// The develop settings of the Camera Raw filter: light, colour and effects sliders and seven
// sub-records. A plain value; every consumer works on normalized(). Compared exactly, field by
// field (a NaN is never equal, -0 equals 0). Member functions touch no shared state except the
// read-only reference tables.
struct CameraRawSettings
{
    // The result of the automatic white balance, in slider units.
    using Balance = CameraRawTables::Balance;

    int32_t whiteBalance = 0; // 0 "Custom", 1 "Auto"; not clamped
    double temperature = 0;   // -100..100
    double tint = 0;          // -100..100
    double exposure = 0;      // -5..5 stops
    double contrast = 0;      // -100..100
    double highlights = 0;    // -100..100
    double shadows = 0;       // -100..100
    double whites = 0;        // -100..100
    double blacks = 0;        // -100..100
    double vibrance = 0;      // -100..100
    double saturation = 0;    // -100..100
    double texture = 0;       // -100..100
    double clarity = 0;       // -100..100
    double dehaze = 0;        // -100..100
    double glow = 0;          // 0..100
    int32_t glowStyle = 0;    // 0 "Diffusion", 1 "Bloom", 2 "Halation"; not clamped
    double glowRange = 0;     // -100..100
    double glowSpread = 0;    // -100..100
    double glowWarmth = 0;    // -100..100
    double vignetteAmount = 0;      // -100..100
    int32_t vignetteStyle = 0;      // 0 "Highlight Priority", 1 "Color Priority", 2 "Paint Overlay"
    double vignetteMidpoint = 50;   // 0..100
    double vignetteRoundness = 0;   // -100..100
    double vignetteFeather = 50;    // 0..100
    double vignetteHighlights = 0;  // 0..100
    double grainAmount = 0;         // 0..100
    double grainSize = 25;          // 0..100
    double grainRoughness = 50;     // 0..100
    CameraRawCurveSettings curve;
    CameraRawMixerSettings mixer;
    CameraRawGradingSettings grading;
    CameraRawDetailSettings detail;
    CameraRawOpticsSettings optics;
    CameraRawGeometrySettings geometry;
    CameraRawCalibrationSettings calibration;

    // Every field clamped to its range (NaN and infinities become the default) and every
    // sub-record normalised; the three integers unchanged.
    CameraRawSettings normalized() const;
    // In these a NaN counts as non-zero.
    bool adjustsLight() const;   // exposure, contrast, highlights, shadows, whites or blacks not 0
    bool adjustsColor() const;   // temperature, tint, vibrance or saturation not 0
    bool adjustsEffects() const; // texture, clarity, dehaze, glow, vignetteAmount or grainAmount not 0
    // Nothing adjusts: no group above and no sub-record.
    bool isIdentity() const;
    // A copy with every switched-off group reset to neutral (whiteBalance, the styles and the glow,
    // vignette and grain shape fields stay).
    CameraRawSettings applying(const CameraRawGroups &groups) const;
    // The grain cell size in pixels: grainSize / 100 × 19.5 + 0.5.
    double grainKernelSize() const;

    // The develop of one raster: premultiplied RGBA of the source's size. Identity settings
    // without a clipping view, point-colour view or sharpening mask give the image itself. The
    // scale (not above 0 counts as 1) is the raster's size relative to the full-size layer. Throws
    // the tables' std::logic_errors, the geometry's fold error and RasterError kind renderFailed.
    // Defined with the develop pipeline.
    QImage apply(const QImage &image, std::optional<CameraRawClipping> clipping, double scale, uint32_t seed,
                 int pointColor, bool sharpenMask,
                 std::optional<CameraRawTables::Brightness> brightness) const;
    // The LUT (empty: the identity) with the tone curve, the mixer families and the grading
    // applied on top.
    std::vector<float> foldingColor(std::vector<float> lut) const;
    // The per-pixel curve, mixer, point-colour and grading pass, in place.
    void applyCurveColor(unsigned char *pixels, int width, int height, long long bytesPerLine,
                         int pointColor) const;
    // Optics then detail in place, or only the sharpening-mask view.
    void applyDetailOptics(unsigned char *pixels, int width, int height, long long bytesPerLine, double scale,
                           double distortionScale, bool sharpenMask) const;
    // The shadow tint of the calibration in place; nothing when it is 0. The primaries act through
    // the reference tables.
    void applyCalibration(unsigned char *pixels, int width, int height, long long bytesPerLine) const;
    // Temperature and tint that make the image's mean colour neutral; none for a null or fully
    // transparent image.
    static std::optional<Balance> autoBalance(const QImage &image);
    static std::optional<Balance> neutralizeStraight(double red, double green, double blue);

    friend bool operator==(const CameraRawSettings &, const CameraRawSettings &) = default;
};
