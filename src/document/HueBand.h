#pragma once

#include "document/ColorRange.h"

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

    friend bool operator==(const HueBand &, const HueBand &) = default;
};

// The band a range starts with: 30-degree cores and ramps centred on 0, 60, ... 300 degrees;
// Master covers everything. Throws std::logic_error "no such colour range" for other values.
HueBand defaultBand(ColorRange range);
