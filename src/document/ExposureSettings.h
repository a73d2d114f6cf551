#pragma once

#include <QImage>

#include <array>

// Exposure adjustment. Valid ranges: exposure -20..20 stops, offset -0.5..0.5, gamma 0.01..9.99.
// The defaults are neutral.
struct ExposureSettings
{
    double exposure = 0;
    double offset = 0;
    double gamma = 1;

    // All three within their ranges (a NaN is invalid).
    bool isValid() const;
    // Each clamped into its range; a value that is not finite becomes its neutral value.
    ExposureSettings normalized() const;
    // Output level (0..1) of each input level 0..255: decoded to linear light, scaled by
    // 2^exposure, offset, raised to 1 / gamma and encoded to sRGB again.
    std::array<float, 256> table() const;

    // A premultiplied RGBA copy of the image with the table applied to red, green and blue;
    // alpha unchanged. Invalid settings throw ProjectError(invalidProject).
    QImage apply(const QImage &image) const;

    friend bool operator==(const ExposureSettings &, const ExposureSettings &) = default;
};
