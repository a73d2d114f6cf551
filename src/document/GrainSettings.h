#pragma once

#include <QtGlobal>

// Film grain. Valid ranges: amount 0..100, size 0.5..20, roughness 0..100.
struct GrainSettings
{
    double amount = 25;
    double size = 1.5;
    double roughness = 50;
    quint32 seed = 0;

    friend bool operator==(const GrainSettings &, const GrainSettings &) = default;
};
