/*
 * Prepares the colour mixer's family sliders and picked colours for the develop. Normalising
 * limits the values and the number of point colours, and pointFloats() then packs those colours
 * into a flat array for the pixel kernel. Family weights are computed apart from any settings,
 * from the hue alone.
 */
#include "filters/CameraRawMixer.h"

#include "filters/ImageAdjustmentPixels.h"

#include <algorithm>
#include <cmath>

CameraRawPointColor CameraRawPointColor::normalized() const
{
    using P = ImageAdjustmentPixels;
    // Starting from a copy carries visualizeRange over, the one field that has no clamp.
    CameraRawPointColor n = *this;
    n.hue = P::clamp(hue, 0, 360, 0);
    n.saturation = P::clamp(saturation, 0, 1, 0);
    n.luminance = P::clamp(luminance, 0, 1, 0);
    n.hueShift = P::clamp(hueShift, -100, 100, 0);
    n.saturationShift = P::clamp(saturationShift, -100, 100, 0);
    n.luminanceShift = P::clamp(luminanceShift, -100, 100, 0);
    n.hueRange = P::clamp(hueRange, 5, 180, 30);
    n.saturationRange = P::clamp(saturationRange, 0.05, 1, 0.4);
    n.luminanceRange = P::clamp(luminanceRange, 0.05, 1, 0.4);
    return n;
}

bool CameraRawMixerSettings::adjusts() const
{
    for (const auto *values : {&hue, &saturation, &luminance})
        for (const double v : *values)
            if (!(v == 0))
                return true;
    return std::any_of(points.begin(), points.end(), [](const CameraRawPointColor &p) {
        return !(p.hueShift == 0) || !(p.saturationShift == 0) || !(p.luminanceShift == 0);
    });
}

CameraRawMixerSettings CameraRawMixerSettings::normalized() const
{
    CameraRawMixerSettings n;
    for (size_t f = 0; f < 8; ++f) {
        n.hue[f] = ImageAdjustmentPixels::clamp(hue[f], -100, 100, 0);
        n.saturation[f] = ImageAdjustmentPixels::clamp(saturation[f], -100, 100, 0);
        n.luminance[f] = ImageAdjustmentPixels::clamp(luminance[f], -100, 100, 0);
    }
    // Point colours past the eighth are dropped, so selection indices below eight stay valid.
    const size_t kept = std::min<size_t>(points.size(), 8);
    n.points.reserve(kept);
    for (size_t i = 0; i < kept; ++i)
        n.points.push_back(points[i].normalized());
    return n;
}

std::array<double, 8> CameraRawMixerSettings::weights(double hue)
{
    std::array<double, 8> w{};
    for (size_t f = 0; f < 8; ++f) {
        // Distance around the circle, for hues of 0 to 360: hue 350 is 350 from Reds at 0, which
        // folds to 10 and gives weight 0.75.
        double d = std::abs(hue - centers[f]);
        if (d > 180)
            d = 360 - d;
        // Weights need not add up to 1: hue 15 gives Reds and Oranges 0.625 each, while hue 150
        // gives Greens and Aquas 0.25 each.
        w[f] = std::max(0.0, 1 - d / 40);
    }
    return w;
}

std::vector<float> CameraRawMixerSettings::pointFloats() const
{
    std::vector<float> out;
    out.reserve(points.size() * 9);
    for (const CameraRawPointColor &p : points) {
        // The order is the layout the kernel gets.
        for (const double v : {p.hue / 360, p.saturation, p.luminance, p.hueShift / 100, p.saturationShift / 100,
                               p.luminanceShift / 100, p.hueRange / 360, p.saturationRange, p.luminanceRange})
            out.push_back(float(v));
    }
    return out;
}
