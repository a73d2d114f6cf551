#pragma once

#include <array>
#include <vector>

// One picked colour of the colour mixer with the shifts applied around it. Hue in degrees, the
// rest fractions; compared exactly, the visualise flag included.
struct CameraRawPointColor
{
    double hue = 0;             // 0..360 (non-finite: 0)
    double saturation = 0;      // 0..1
    double luminance = 0;       // 0..1
    double hueShift = 0;        // -100..100
    double saturationShift = 0; // -100..100
    double luminanceShift = 0;  // -100..100
    double hueRange = 30;       // 5..180 degrees (non-finite: 30)
    double saturationRange = 0.4; // 0.05..1 (non-finite: 0.4)
    double luminanceRange = 0.4;  // 0.05..1 (non-finite: 0.4)
    bool visualizeRange = false;  // dim the preview outside this colour's range

    CameraRawPointColor normalized() const;

    friend bool operator==(const CameraRawPointColor &, const CameraRawPointColor &) = default;
};

// The colour mixer: hue, saturation and luminance shifts (-100..100) of eight colour families, in
// the order of `names`, and at most eight point colours once normalised.
struct CameraRawMixerSettings
{
    static constexpr std::array<const char *, 8> names{"Reds",  "Oranges", "Yellows", "Greens",
                                                       "Aquas", "Blues",   "Purples", "Magentas"};
    // Hue centres of the families, degrees.
    static constexpr std::array<double, 8> centers{0, 30, 60, 120, 180, 240, 270, 300};

    std::array<double, 8> hue{};
    std::array<double, 8> saturation{};
    std::array<double, 8> luminance{};
    std::vector<CameraRawPointColor> points;

    // A family value not exactly 0 (NaN counts), or a point colour with a shift not exactly 0.
    bool adjusts() const;
    // Family values clamped to -100..100 (non-finite: 0); the first eight point colours, each
    // normalised.
    CameraRawMixerSettings normalized() const;
    // The weight of each family for a hue in degrees: max(0, 1 − d / 40), d the distance to the
    // family's centre around the circle.
    static std::array<double, 8> weights(double hue);
    // Nine floats per point colour: hue / 360, saturation, luminance, the three shifts / 100,
    // hueRange / 360, saturationRange, luminanceRange.
    std::vector<float> pointFloats() const;

    friend bool operator==(const CameraRawMixerSettings &, const CameraRawMixerSettings &) = default;
};
