/*
 * Derives Levels settings from histograms. pointsOf finds a black and a white point for each
 * colour, and settings either merges them into the master range or writes them to the colour's own
 * range, with a gamma on request. Colours without points are skipped, and their ranges keep the
 * defaults.
 */
#include "filters/LevelsAutomatic.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

struct Points
{
    int black = 0;
    int white = 255;
    double total = 0;
};

// The black and white points of one colour's histogram, 0.1 % of its weight clipped at each end;
// none when the channel has no weight or both points fall into one bin.
std::optional<Points> pointsOf(const std::array<double, 256> &bins)
{
    Points p;
    for (const double bin : bins)
        p.total += bin;
    if (!(p.total > 0))
        return std::nullopt;
    const double threshold = p.total * 0.001;
    double sum = 0;
    for (int k = 0; k < 256; ++k) {
        sum += bins[size_t(k)];
        // The sum must exceed the threshold: with a total of 10,000 it is 10, so bins of 6 and 5
        // put the black point at bin 1.
        if (sum > threshold) {
            p.black = k;
            break;
        }
    }
    sum = 0;
    for (int k = 255; k >= 0; --k) {
        sum += bins[size_t(k)];
        if (sum > threshold) {
            p.white = k;
            break;
        }
    }
    if (!(p.black < p.white))
        return std::nullopt;
    return p;
}

} // namespace

QString rawValue(LevelsAuto mode)
{
    switch (mode) {
    case LevelsAuto::contrast:
        return QStringLiteral("Contrast");
    case LevelsAuto::color:
        return QStringLiteral("Color");
    case LevelsAuto::colorNeutralMidtones:
        return QStringLiteral("Color + neutral midtones");
    }
    throw std::logic_error("no such mode");
}

LevelsSettings settings(LevelsAuto mode, const LevelsHistograms &histograms)
{
    // Checked first because the code below would treat an unknown mode as Color.
    if (mode != LevelsAuto::contrast && mode != LevelsAuto::color && mode != LevelsAuto::colorNeutralMidtones)
        throw std::logic_error("no such mode");
    LevelsSettings out;
    std::array<std::optional<Points>, 3> points;
    for (size_t c = 0; c < 3; ++c)
        points[c] = pointsOf(histograms[c + 1]);

    if (mode == LevelsAuto::contrast) {
        std::optional<Points> widest;
        for (const auto &p : points) {
            if (!p)
                continue;
            if (!widest)
                widest = p;
            // Ranges of 10 to 200 and 30 to 240 merge into 10 to 240.
            widest->black = std::min(widest->black, p->black);
            widest->white = std::max(widest->white, p->white);
        }
        if (widest) {
            out.ranges[0].black = widest->black;
            out.ranges[0].white = widest->white;
        }
        return out;
    }
    for (size_t c = 0; c < 3; ++c) {
        if (!points[c])
            continue;
        LevelRange &range = out.ranges[c + 1];
        range.black = points[c]->black;
        range.white = points[c]->white;
        if (mode != LevelsAuto::colorNeutralMidtones)
            continue;
        // The mean is taken with the new black and white points but before gamma is assigned, so
        // this order matters.
        double sum = 0;
        for (int k = 0; k < 256; ++k)
            sum += range.apply(k / 255.0) * histograms[c + 1][size_t(k)];
        const double mean = sum / points[c]->total;
        // The divisor is ln 0.5, so a mean of 0.25 gives gamma 2 and 0.5 gives 1. A mean of 0.95
        // would give about 0.07 and is raised to 0.1.
        range.gamma = std::max(std::log(mean) / -0.6931471805599453, 0.1);
    }
    return out;
}
