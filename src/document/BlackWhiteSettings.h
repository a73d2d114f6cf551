#pragma once

#include <QImage>

// Black & White: six colour weights in percent (each valid -200..300), then an optional tint
// (hue in degrees 0..360, saturation in percent 0..100).
struct BlackWhiteSettings
{
    double reds = 40;
    double yellows = 60;
    double greens = 40;
    double cyans = 60;
    double blues = 20;
    double magentas = 80;
    bool tint = false;
    double tintHue = 40;
    double tintSaturation = 20;

    // The six weights, the tint hue and the tint saturation within their ranges; the tint flag
    // is not looked at.
    bool isValid() const;

    // A premultiplied RGBA copy of the image turned grey by the weights (and tinted when tint is
    // set); alpha unchanged. Invalid settings throw ProjectError(invalidProject).
    QImage apply(const QImage &image) const;

    friend bool operator==(const BlackWhiteSettings &, const BlackWhiteSettings &) = default;
};
