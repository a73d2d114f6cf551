#pragma once

// Exposure adjustment. Valid ranges: exposure -20..20 stops, offset -0.5..0.5, gamma 0.01..9.99.
// The defaults are neutral.
struct ExposureSettings
{
    double exposure = 0;
    double offset = 0;
    double gamma = 1;

    friend bool operator==(const ExposureSettings &, const ExposureSettings &) = default;
};
