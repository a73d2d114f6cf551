#pragma once

#include <QString>

// Short texts for byte counts, always in English (United States) number style whatever the
// user's locale: below the base "N bytes" with digit grouping; else KB without decimals, MB with
// one, GB with two (trailing zeros after the decimal point dropped; the scale stops at GB).
class ByteCounts
{
public:
    // Powers of 1024: the memory a canvas takes.
    static QString memory(qint64 bytes);
    // Powers of 1000: the size of a file.
    static QString file(qint64 bytes);
};
