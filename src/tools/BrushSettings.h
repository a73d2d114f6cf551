#pragma once

#include "document/PaletteColor.h"

#include <QString>

#include <array>
#include <cstdint>

// The spot-healing method of a healing stroke.
enum class SpotHealingMode : int32_t {
    ContentAware = 0,
    CreateTexture = 1,
    ProximityMatch = 2,
};

// What the brush tool does to layer pixels.
enum class BrushToolMode : int32_t {
    Paint = 0,
    Erase = 1,
};

// What the smear tool does: warp strokes (liquify, smudge) or a brush stroke over blurred pixels.
enum class BlurToolMode : int32_t {
    Liquify = 0,
    Blur = 1,
    Smudge = 2,
};

// Display names ("Paint", "Erase"; "Liquify", "Blur", "Smudge"; "Content-Aware", "Create Texture",
// "Proximity Match"). A value outside its enumeration throws std::logic_error.
QString rawValue(BrushToolMode mode);
QString rawValue(BlurToolMode mode);
QString rawValue(SpotHealingMode mode);

inline constexpr std::array<BlurToolMode, 3> allBlurToolModes{BlurToolMode::Liquify, BlurToolMode::Blur,
                                                              BlurToolMode::Smudge};
inline constexpr std::array<SpotHealingMode, 3> allSpotHealingModes{
    SpotHealingMode::ContentAware, SpotHealingMode::CreateTexture, SpotHealingMode::ProximityMatch};

// The brush record of a session, copied into every stroke. The ranges in the comments are those
// the tool bar and the keys keep; the record itself stores any value, and a stroke refuses
// sizes above 2,100, opacities below 0.01 and non-finite values. The session keeps the last
// three members at their defaults; the gesture sets them in the copy it hands to a stroke.
struct BrushSettings
{
    double size = 40;                 // diameter in document pixels, 1 .. 2000
    double hardness = 1;              // 0 .. 1
    PaletteColor color;               // the foreground colour; black by default
    double opacity = 1;               // 0.01 .. 1, one stroke's opacity ("Strength" for the smear tool)
    double smoothing = 0;             // string length in view pixels, 0 .. 100; 0 is off
    double blurRadius = 5;            // blur tool radius in pixels, 0.5 .. 50
    bool erase = false;               // this stroke erases
    bool heal = false;                // this stroke is a spot-healing stroke
    SpotHealingMode healMode = SpotHealingMode::ContentAware;

    friend bool operator==(const BrushSettings &, const BrushSettings &) = default;
};
