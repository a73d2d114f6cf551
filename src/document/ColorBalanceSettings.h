#pragma once

#include <QImage>

// Color Balance: nine shifts, each valid -100..100, for shadows, midtones and highlights, each
// as cyan-red, magenta-green and yellow-blue.
struct ColorBalanceSettings
{
    double shadowCyanRed = 0;
    double shadowMagentaGreen = 0;
    double shadowYellowBlue = 0;
    double midCyanRed = 0;
    double midMagentaGreen = 0;
    double midYellowBlue = 0;
    double highlightCyanRed = 0;
    double highlightMagentaGreen = 0;
    double highlightYellowBlue = 0;
    bool preserveLuminosity = true;

    // All nine shifts within -100..100.
    bool isValid() const;
    // All nine shifts exactly 0 (preserveLuminosity not looked at; a NaN shift is not identity).
    bool isIdentity() const;

    // A premultiplied RGBA copy of the image with the shifts applied, or the image itself when
    // the shifts are all 0. Invalid settings throw ProjectError(invalidProject).
    QImage apply(const QImage &image) const;

    friend bool operator==(const ColorBalanceSettings &, const ColorBalanceSettings &) = default;
};
