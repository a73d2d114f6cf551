/*
 * Weighs hues against a band of four angles on the colour circle: full weight between the inner
 * two, falling in a straight line to 0 at the outer two. Distances are all taken in the direction
 * of rising hue, so a band may run across 0 degrees without a special case. The editing methods
 * measure the ramps before moving an edge, and the result is either normalized or, for a dragged
 * handle, refused when out of order.
 */
#include "document/HueBand.h"

#include <cmath>
#include <stdexcept>

// Neighbouring colours share their ramps, so their weights add up to 1: hue 30 gets 0.5 from reds
// and 0.5 from yellows. The master band's outer span of 360 wraps to 0, which weight treats as the
// whole circle.
HueBand defaultBand(ColorRange range)
{
    switch (range) {
    case ColorRange::master:
        return {0, 0, 360, 360};
    case ColorRange::reds:
        return {315, 345, 15, 45};
    case ColorRange::yellows:
        return {15, 45, 75, 105};
    case ColorRange::greens:
        return {75, 105, 135, 165};
    case ColorRange::cyans:
        return {135, 165, 195, 225};
    case ColorRange::blues:
        return {195, 225, 255, 285};
    case ColorRange::magentas:
        return {255, 285, 315, 345};
    }
    throw std::logic_error("no such colour range");
}

namespace {

// fmod keeps the sign of its input, hence the correction: -30 gives 330, and 360 gives 0.
double wrap(double value)
{
    const double r = std::fmod(value, 360.0);
    return r < 0 ? r + 360 : r;
}

} // namespace

// From 345 to 15 is 30, while equal angles give 0, not a full turn.
double HueBand::forward(double from, double to)
{
    return wrap(to - from);
}

double HueBand::weight(double hue) const
{
    const double span = forward(falloffStart, falloffEnd);
    if (!(span > 0))
        return 1;
    // Positions count from falloffStart. For reds, hue 330 lies 15 into a rise of 30 and weighs
    // 0.5.
    const double p = forward(falloffStart, hue);
    if (!(p <= span))
        return 0; // also a NaN hue
    const double s = forward(falloffStart, rangeStart);
    const double e = forward(falloffStart, rangeEnd);
    if (p < s)
        return s > 0 ? p / s : 1;
    if (p <= e)
        return 1;
    const double d = span - e;
    return d > 0 ? (span - p) / d : 1;
}

std::array<double, 4> HueBand::handles() const
{
    return {falloffStart, rangeStart, rangeEnd, falloffEnd};
}

HueBand HueBand::centered(double hue) const
{
    // The three widths are kept: reds centred on 90 become 45, 75, 105, 135.
    const double core = forward(rangeStart, rangeEnd);
    const double rise = forward(falloffStart, rangeStart);
    const double fall = forward(rangeEnd, falloffEnd);
    HueBand out;
    out.rangeStart = wrap(hue - 0.5 * core);
    out.falloffStart = wrap(out.rangeStart - rise);
    out.rangeEnd = wrap(out.rangeStart + core);
    out.falloffEnd = wrap(out.rangeStart + core + fall);
    return out;
}

void HueBand::normalize()
{
    falloffStart = wrap(falloffStart);
    rangeStart = wrap(rangeStart);
    rangeEnd = wrap(rangeEnd);
    falloffEnd = wrap(falloffEnd);
    // Only the end gives way: 20 to 15 spans 355, so the end moves to 10.
    if (forward(falloffStart, falloffEnd) > 350)
        falloffEnd = wrap(falloffStart + 350);
}

void HueBand::include(double hue)
{
    if (weight(hue) >= 1)
        return;
    const double rise = forward(falloffStart, rangeStart);
    const double fall = forward(rangeEnd, falloffEnd);
    const double toStart = forward(hue, rangeStart);
    const double toEnd = forward(rangeEnd, hue);
    // The nearer inner edge moves to the hue and takes its ramp along. Adding 60 to reds puts
    // rangeEnd at 60 and falloffEnd at 90; a tie moves the start.
    if (toEnd >= toStart) {
        rangeStart = hue;
        falloffStart = hue - rise;
    } else {
        rangeEnd = hue;
        falloffEnd = hue + fall;
    }
    normalize();
}

void HueBand::exclude(double hue)
{
    if (!(weight(hue) > 0))
        return;
    const double rise = forward(falloffStart, rangeStart);
    const double fall = forward(rangeEnd, falloffEnd);
    const double fromStart = forward(falloffStart, hue);
    const double toEnd = forward(hue, falloffEnd);
    // The nearer outer edge stops one degree short of the hue. Taking 30 out of reds gives
    // falloffEnd 29 and rangeEnd -1, which normalize turns into 359.
    if (toEnd >= fromStart) {
        falloffStart = hue + 1;
        rangeStart = hue + 1 + rise;
    } else {
        falloffEnd = hue - 1;
        rangeEnd = hue - 1 - fall;
    }
    normalize();
}

void HueBand::setHandle(int index, double hue)
{
    const double v = std::fmod(std::fmod(hue, 360.0) + 360, 360.0);
    HueBand copy = *this;
    switch (index) {
    case 0:
        copy.falloffStart = v;
        break;
    case 1:
        copy.rangeStart = v;
        break;
    case 2:
        copy.rangeEnd = v;
        break;
    default:
        copy.falloffEnd = v;
        break;
    }
    // The move is tried on a copy and dropped silently if the handles would leave their order:
    // rangeStart of reds at 20 lies 65 along, past rangeEnd at 60. A NaN hue fails these
    // comparisons too.
    const double span = forward(copy.falloffStart, copy.falloffEnd);
    const double s = forward(copy.falloffStart, copy.rangeStart);
    const double e = forward(copy.falloffStart, copy.rangeEnd);
    if (span > 1 && span <= 350 && s <= e && e <= span)
        *this = copy;
}
