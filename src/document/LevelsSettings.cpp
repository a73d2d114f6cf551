/*
 * Reads, edits and applies the four ranges, using the channel's number as the array index.
 * setCurrent and sampling store normalised ranges, but others may be raw, so isIdentity normalises
 * before it compares.
 */
#include "document/LevelsSettings.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

size_t indexOf(LevelsChannel channel)
{
    // A negative value wraps to a huge size_t, so the one comparison below rejects it too.
    const auto value = size_t(qint32(channel));
    if (value >= 4)
        throw std::logic_error("no such channel");
    return value;
}

} // namespace

LevelRange LevelsSettings::current() const
{
    return ranges.at(indexOf(channel));
}

void LevelsSettings::setCurrent(const LevelRange &range)
{
    ranges.at(indexOf(channel)) = range.normalized();
}

bool LevelsSettings::isIdentity() const
{
    return std::all_of(ranges.begin(), ranges.end(),
                       [](const LevelRange &range) { return range.normalized() == LevelRange{}; });
}

double LevelsSettings::apply(double x, LevelsChannel channel) const
{
    return ranges[0].apply(ranges.at(indexOf(channel)).apply(x));
}

LevelsSettings LevelsSettings::sampling(const std::array<double, 3> &color, LevelsSample sample) const
{
    LevelsSettings out = *this;
    out.ranges[0] = LevelRange{};
    for (size_t c = 0; c < 3; ++c) {
        LevelRange range = out.ranges[c + 1];
        const double v = 255 * color[c];
        switch (sample) {
        case LevelsSample::black:
            // Stays 1 below white, so a bright sample cannot cross it.
            range.black = std::min(v, range.white - 1);
            break;
        case LevelsSample::white:
            range.white = std::max(v, range.black + 1);
            break;
        case LevelsSample::gray: {
            const double t = (v - range.black) / (range.white - range.black);
            if (!(t > 0 && t < 1))
                continue; // at or beyond a point: the channel stays as it was
            // Solves t^(1 / gamma) = 0.5 for gamma, the constant being ln 0.5: t = 0.25 gives
            // gamma 2.
            range.gamma = std::log(t) / -0.6931471805599453;
            break;
        }
        default:
            throw std::logic_error("no such sample");
        }
        range.outputBlack = 0;
        range.outputWhite = 255;
        // Normalising also limits the gamma, which grows large for a t near 0.
        out.ranges[c + 1] = range.normalized();
    }
    return out;
}
