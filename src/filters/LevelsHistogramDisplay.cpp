/*
 * Picks the bin value that fills the histogram's height, so that a few outsized bins cannot squash
 * the others.
 */
#include "filters/LevelsHistogramDisplay.h"

#include <algorithm>
#include <cmath>
#include <vector>

double LevelsHistogramDisplay::scale(const std::array<double, 256> &bins)
{
    double peak = 0;
    std::vector<double> inner;
    inner.reserve(254);
    for (size_t i = 0; i < bins.size(); ++i) {
        const double bin = bins[i];
        if (!std::isfinite(bin) || !(bin > 0))
            continue;
        peak = std::max(peak, bin);
        if (i >= 1 && i <= 254)
            inner.push_back(bin);
    }
    if (inner.empty())
        return peak;
    std::sort(inner.begin(), inner.end());
    // The rank is truncated: with all 254 inner bins filled, 253 × 0.95 = 240.35 picks sorted
    // entry 240.
    const auto at = size_t(double(inner.size() - 1) * 0.95);
    return std::min(peak, 4 * inner[at]);
}
