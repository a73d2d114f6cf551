#pragma once

#include <QtGlobal>

// Film grain. Valid ranges: amount 0..100, size 0.5..20, roughness 0..100.
struct GrainSettings
{
    double amount = 25;
    double size = 1.5;
    double roughness = 50;
    quint32 seed = 0;

    // Amount, size and roughness within their ranges.
    bool isValid() const;
    // Each clamped into its range (not finite: 25, 1.5, 50); the seed kept.
    GrainSettings normalized() const;

    friend bool operator==(const GrainSettings &, const GrainSettings &) = default;
};
