#pragma once

#include "document/PaletteColor.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

// How the layout grid is drawn: a colour preset or a custom colour, a line style and an opacity.
// A per-user preference kept in the tool defaults ("gridColor", "gridCustomColor", "gridStyle",
// "gridOpacity").
struct GridAppearance
{
    // Stored by name ("Light Gray" ...); the order is that of allGridPresets.
    enum Preset : int {
        lightGray = 0,
        lightBlue = 1,
        lightRed = 2,
        green = 3,
        mediumBlue = 4,
        yellow = 5,
        magenta = 6,
        cyan = 7,
        black = 8,
        custom = 9, // customColor is used
    };
    // Stored by name ("Lines" ...); the order is that of allGridStyles.
    enum Style : int {
        lines = 0,
        dashedLines = 1,
        dots = 2,
    };

    Preset preset = lightGray;
    PaletteColor customColor{0.7, 0.7, 0.7};
    Style style = lines;
    int opacity = 45; // percent; kept as stored, limited only by majorAlpha

    // The preset's colour, or customColor for "Custom".
    PaletteColor color() const;
    // The opacity of major lines: opacity clamped to 1..100, over 100 (never 0).
    double majorAlpha() const;

    // Writes the appearance to the tool defaults (GUI thread).
    void store() const;
    // The stored appearance; unknown or malformed texts keep their defaults and log
    // "ignoring the tool setting <key> of <text>" on "vellanor.app".
    static GridAppearance stored();

    friend bool operator==(const GridAppearance &, const GridAppearance &) = default;
};

inline constexpr std::array<GridAppearance::Preset, 10> allGridPresets{
    GridAppearance::lightGray, GridAppearance::lightBlue, GridAppearance::lightRed, GridAppearance::green,
    GridAppearance::mediumBlue, GridAppearance::yellow, GridAppearance::magenta, GridAppearance::cyan,
    GridAppearance::black, GridAppearance::custom};
inline constexpr std::array<GridAppearance::Style, 3> allGridStyles{
    GridAppearance::lines, GridAppearance::dashedLines, GridAppearance::dots};

// Stored texts. Values outside the tables throw std::logic_error "unknown grid preset" /
// "unknown grid style".
QString rawValue(GridAppearance::Preset preset);
QString rawValue(GridAppearance::Style style);
// The preset's colour; none for "Custom". Throws as rawValue.
std::optional<PaletteColor> presetColor(GridAppearance::Preset preset);
// The style's dash pattern in pen widths, QPen's convention (dash, then gap); empty for solid
// lines. Throws as rawValue.
std::vector<double> dashes(GridAppearance::Style style);
