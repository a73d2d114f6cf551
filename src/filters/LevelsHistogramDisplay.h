#pragma once

#include <array>

// How tall the Levels histogram draws its bars.
class LevelsHistogramDisplay
{
public:
    LevelsHistogramDisplay() = delete;

    // The bin value a full-height bar stands for: at most 4 × the 95th percentile of the non-zero
    // bins 1..254 (so clipped ends and lone spikes do not flatten the rest), never above the peak;
    // 0 for an empty histogram.
    static double scale(const std::array<double, 256> &bins);
};
