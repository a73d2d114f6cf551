#pragma once

#include <vector>

// The layout grid drawn over the canvas: a line every spacing / subdivisions document pixels,
// with stronger major lines every `spacing` pixels. A per-user preference kept in the tool
// defaults ("gridSpacing", "gridSubdivisions"). The constructor clamps, so a grid never holds
// values outside its ranges.
struct LayoutGrid
{
    static constexpr int defaultSpacing = 64;
    static constexpr int defaultSubdivisions = 8;

    // spacing clamped to 2..4096; subdivisions 1 when 0 or negative, else at most
    // min(64, spacing).
    LayoutGrid(int spacing, int subdivisions);

    // Positions of every line from 0 to the extent along one axis, ascending, minor and major
    // lines together: round(i × step) for i = 0 .. floor(extent / step + 0.001), step being
    // spacing / subdivisions. A negative extent gives the single position 0.
    std::vector<double> lines(double extent) const;
    // Whether the line at this position is major: its rounded position is a multiple of spacing.
    bool isMajor(double position) const;

    // Writes the grid to the tool defaults (GUI thread).
    void store() const;
    // The stored grid; values that are not integers fall back to the defaults (with the tool
    // defaults' warning), values out of range are clamped silently.
    static LayoutGrid stored();

    int spacing = defaultSpacing;
    int subdivisions = defaultSubdivisions;

    friend bool operator==(const LayoutGrid &, const LayoutGrid &) = default;
};
