#pragma once

#include "document/ColorRange.h"

#include <array>

// How strongly each hue belongs to a range, as four hues in degrees read forward (increasing,
// wrapping past 360) from falloffStart: weight rises from 0 at falloffStart to 1 at rangeStart,
// stays 1 to rangeEnd and falls to 0 at falloffEnd. A zero forward span covers every hue. The
// names are also the manifest keys.
struct HueBand
{
    double falloffStart = 0;
    double rangeStart = 0;
    double rangeEnd = 0;
    double falloffEnd = 0;

    // (to − from) modulo 360, in [0, 360).
    static double forward(double from, double to);
    // The band's weight of a hue, 0..1; a NaN hue weighs 0.
    double weight(double hue) const;
    // falloffStart, rangeStart, rangeEnd, falloffEnd: the handle indices of setHandle.
    std::array<double, 4> handles() const;
    // The band with its core's centre moved to the hue, widths kept.
    HueBand centered(double hue) const;
    // Wraps every value into [0, 360) and keeps the whole span at most 350 degrees.
    void normalize();
    // Widens the core to a hue not at full weight, moving the nearer core end.
    void include(double hue);
    // Narrows the band off a hue that has weight: the nearer edge lands one degree past it.
    void exclude(double hue);
    // Moves one handle; refused (nothing changes) when the handles would leave forward order or
    // the span would be 1 degree or less or above 350.
    void setHandle(int index, double hue);

    friend bool operator==(const HueBand &, const HueBand &) = default;
};

// The band a range starts with: 30-degree cores and ramps centred on 0, 60, ... 300 degrees;
// Master covers everything. Throws std::logic_error "no such colour range" for other values.
HueBand defaultBand(ColorRange range);
