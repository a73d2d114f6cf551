#pragma once

// How the clone stamp takes its source: aligned carries the offset from stroke to stroke (the
// source travels with the pointer); allLayers copies everything visible ("All Layers") instead of
// the active layer alone ("This Layer").
struct CloneSettings
{
    bool aligned = true;
    bool allLayers = false;

    friend bool operator==(const CloneSettings &, const CloneSettings &) = default;
};
