#pragma once

#include <QString>

// How many pixels around the click the magic wand averages into its colour.
enum class WandSampleSize : int {
    pointSample = 0,
    average3x3 = 1,
    average5x5 = 2,
};

// "Point Sample", "3 by 3 Average", "5 by 5 Average"; throws std::logic_error "unknown sample
// size" for any other value.
QString title(WandSampleSize size);
// The averaging radius: the value itself (0, 1 or 2).
int radius(WandSampleSize size);

// The magic wand's settings, one record per session, never stored. The tolerance is clamped to
// 0..255 where it is used.
struct WandSettings
{
    int tolerance = 32;
    WandSampleSize sampleSize = WandSampleSize::pointSample;
    bool contiguous = true;
    bool sampleAllLayers = false;

    friend bool operator==(const WandSettings &, const WandSettings &) = default;
};

// The object selection's settings (the wand tool's Object mode), replaced as a whole.
struct ObjectSelectionSettings
{
    bool sampleAllLayers = true;
    int edge = 0; // -10..10 px: positive tightens, negative expands

    friend bool operator==(const ObjectSelectionSettings &, const ObjectSelectionSettings &) = default;
};
