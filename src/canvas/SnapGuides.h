#pragma once

#include <vector>

// Snap lines in document pixels: x positions of vertical lines and y positions of horizontal
// lines. The session keeps the lines the last snapping found, for the overlay to draw; the same
// value carries snap targets.
struct SnapGuides
{
    std::vector<double> x;
    std::vector<double> y;

    bool isEmpty() const { return x.empty() && y.empty(); }
    void clear()
    {
        x.clear();
        y.clear();
    }

    friend bool operator==(const SnapGuides &, const SnapGuides &) = default;
};
