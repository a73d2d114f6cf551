#pragma once

#include <functional>
#include <utility>
#include <vector>

// Where the rows of the layer list lie in its column: rows stacked top first, `spacing` pixels
// apart, each as high as given. Positions, hit tests and drop slots come from the heights alone,
// so a list of 10,000 layers needs widgets only for the rows on screen. Coordinates are column
// pixels, y downwards; a row covers top(row) to bottom(row) inclusive.
class LayerRowGeometry
{
public:
    static constexpr int rowHeight = 52;
    static constexpr int spacing = 2;

    // Where a drop lands: above `row` (row = count() below the last row), or into the folder
    // shown at `row`.
    struct Slot
    {
        int row = 0;
        bool into = false;
        friend bool operator==(const Slot &, const Slot &) = default;
    };

    // Rows of the given heights (each at least 1), top row first.
    void setHeights(const std::vector<int> &heights);
    // `count` rows of one height.
    void setUniform(int count, int height = rowHeight);

    int count() const { return int(m_heights.size()); }
    int top(int row) const { return m_tops[size_t(row)]; }
    int height(int row) const { return m_heights[size_t(row)]; }
    int bottom(int row) const { return top(row) + height(row) - 1; }
    // One past the bottom of the last row; 0 without rows.
    int contentHeight() const;

    // The row whose band holds y, or -1 in the gaps between rows and outside them.
    int rowAt(int y) const;
    // The rows that overlap the band from..to (inclusive): the first one and one past the last;
    // an empty pair when none does.
    std::pair<int, int> rowsOverlapping(int from, int to) const;

    // Where a drop at y lands, visiting rows top to bottom: more than one pixel above a row, the
    // drop goes above it; within a pixel of a row, into it when it is a folder and y lies in the
    // middle half of its height, else above it in its upper half and below it in its lower half;
    // below every row, it goes below the last one. Divisions truncate toward zero.
    Slot dropSlot(int y, const std::function<bool(int row)> &isFolder) const;

private:
    // The first row whose bottom + slack is at least y; count() when none.
    int firstReaching(int y, int slack) const;

    std::vector<int> m_heights;
    std::vector<int> m_tops;
};
