#pragma once

#include "document/AdjustmentKind.h"
#include "document/BlackWhiteSettings.h"
#include "document/ColorBalanceSettings.h"
#include "document/CurvesSettings.h"
#include "document/ExposureSettings.h"
#include "document/GradientMapSettings.h"
#include "document/GrainSettings.h"
#include "document/HueSaturationSettings.h"
#include "document/LevelsSettings.h"

#include <QImage>
#include <QRectF>

#include <optional>

// The settings of an adjustment layer: its kind and the settings of every kind. Every field is
// present whatever the kind; only the kind's own fields affect the picture. An unset optional
// stands for its default, which the getters return; a setter always sets the optional, so an
// explicitly set default is unequal to an unset one although both render alike.
// Compared exactly, field by field.
struct LayerAdjustment
{
    AdjustmentKind kind = AdjustmentKind::hueSaturation;
    // Hue/Saturation without hsvSettings: degrees and percent.
    double hue = 0;
    double saturation = 0;
    double lightness = 0;
    bool colorize = false;
    std::optional<HueSaturationSettings> hsvSettings; // replaces the four fields above when set
    LevelsSettings levels;
    CurvesSettings curves;
    std::optional<ExposureSettings> exposureSettings;
    std::optional<GradientMapSettings> gradientMapSettings;
    std::optional<GrainSettings> grainSettings;
    std::optional<BlackWhiteSettings> blackWhiteSettings;
    std::optional<ColorBalanceSettings> colorBalanceSettings;
    std::optional<double> blurRadius;     // document pixels
    std::optional<double> motionAngle;    // degrees
    std::optional<double> motionDistance; // document pixels
    std::optional<double> noiseAmount;    // percent
    std::optional<bool> noiseGaussian;    // Gaussian rather than uniform distribution
    std::optional<bool> noiseMonochromatic;
    std::optional<quint32> noiseSeed;

    ExposureSettings exposure() const { return exposureSettings.value_or(ExposureSettings{}); }
    void setExposure(const ExposureSettings &settings) { exposureSettings = settings; }
    GradientMapSettings gradientMap() const
    {
        return gradientMapSettings.value_or(GradientMapSettings{});
    }
    void setGradientMap(const GradientMapSettings &settings) { gradientMapSettings = settings; }
    GrainSettings grain() const { return grainSettings.value_or(GrainSettings{}); }
    void setGrain(const GrainSettings &settings) { grainSettings = settings; }
    BlackWhiteSettings blackWhite() const
    {
        return blackWhiteSettings.value_or(BlackWhiteSettings{});
    }
    void setBlackWhite(const BlackWhiteSettings &settings) { blackWhiteSettings = settings; }
    ColorBalanceSettings colorBalance() const
    {
        return colorBalanceSettings.value_or(ColorBalanceSettings{});
    }
    void setColorBalance(const ColorBalanceSettings &settings) { colorBalanceSettings = settings; }

    double gaussianRadius() const { return blurRadius.value_or(10.0); }
    void setGaussianRadius(double radius) { blurRadius = radius; }
    double resolvedMotionAngle() const { return motionAngle.value_or(0.0); }
    void setResolvedMotionAngle(double degrees) { motionAngle = degrees; }
    double resolvedMotionDistance() const { return motionDistance.value_or(10.0); }
    void setResolvedMotionDistance(double distance) { motionDistance = distance; }
    double resolvedNoiseAmount() const { return noiseAmount.value_or(10.0); }
    void setResolvedNoiseAmount(double amount) { noiseAmount = amount; }
    bool resolvedNoiseGaussian() const { return noiseGaussian.value_or(false); }
    void setResolvedNoiseGaussian(bool gaussian) { noiseGaussian = gaussian; }
    bool resolvedNoiseMonochromatic() const { return noiseMonochromatic.value_or(false); }
    void setResolvedNoiseMonochromatic(bool monochromatic) { noiseMonochromatic = monochromatic; }
    quint32 resolvedNoiseSeed() const { return noiseSeed.value_or(0u); }
    void setResolvedNoiseSeed(quint32 seed) { noiseSeed = seed; }

    // hsvSettings when set, else the four plain fields on the Master range with default bands.
    HueSaturationSettings resolvedHSV() const;
    // Document pixels around an area that the adjustment reads: 3 × radius + 2 for Gaussian Blur,
    // 0.5 × distance + 2 for Motion Blur, 0 otherwise.
    double samplingMargin() const;
    // Every field within its range, whatever the kind (a NaN is out of every range).
    bool isValid() const;
    // The adjusted copy of a premultiplied RGBA image showing `area` of the document (document
    // pixels) at `scale` image pixels per document pixel; same size, the input unchanged. A kind
    // outside the enumeration throws std::logic_error "unknown adjustment kind"; a settings record
    // whose own apply refuses it throws as that apply.
    QImage apply(const QImage &image, std::optional<QRectF> area, double scale) const;
    // What apply gives, written over the premultiplied RGBA pixels themselves, for the kinds whose
    // result depends on each pixel alone and that have an in-place kernel (Levels); false, having
    // written nothing, for the others.
    bool applyInPlace(uchar *pixels, int width, int height, qsizetype bytesPerLine) const;

    friend bool operator==(const LayerAdjustment &, const LayerAdjustment &) = default;
};
