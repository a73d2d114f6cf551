/*
 * Turns row heights into running tops once, then answers every position query by binary search
 * over them. The heights must be set first, and setting them again replaces all rows.
 */
#include "panels/LayerRowGeometry.h"

#include <algorithm>
#include <cstdlib>

void LayerRowGeometry::setHeights(const std::vector<int> &heights)
{
    m_heights.resize(heights.size());
    m_tops.resize(heights.size());
    int top = 0;
    for (size_t i = 0; i < heights.size(); ++i) {
        // The minimum of 1 keeps the bottoms strictly increasing, which the searches rely on.
        m_heights[i] = std::max(1, heights[i]);
        m_tops[i] = top;
        top += m_heights[i] + spacing;
    }
}

void LayerRowGeometry::setUniform(int count, int height)
{
    setHeights(std::vector<int>(size_t(std::max(0, count)), height));
}

int LayerRowGeometry::contentHeight() const
{
    return m_heights.empty() ? 0 : bottom(count() - 1) + 1;
}

int LayerRowGeometry::firstReaching(int y, int slack) const
{
    // Bottoms grow strictly with the row, so the rows reaching y form a suffix.
    int low = 0;
    int high = count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (bottom(middle) + slack >= y)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

int LayerRowGeometry::rowAt(int y) const
{
    const int row = firstReaching(y, 0);
    return row < count() && top(row) <= y ? row : -1;
}

std::pair<int, int> LayerRowGeometry::rowsOverlapping(int from, int to) const
{
    if (to < from)
        return {0, 0};
    // Rows from here on end at or below `from`; the search that follows drops those starting after
    // `to`.
    const int first = firstReaching(from, 0);
    int end = first;
    // The rows from `first` on whose tops lie at or above `to`.
    int low = first;
    int high = count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (top(middle) <= to)
            low = middle + 1;
        else
            high = middle;
    }
    end = low;
    return end > first ? std::pair{first, end} : std::pair{0, 0};
}

LayerRowGeometry::Slot LayerRowGeometry::dropSlot(int y, const std::function<bool(int)> &isFolder) const
{
    // The slack of 1 splits the two-pixel gap. With rows at 0 to 51 and 54 to 105, y = 52 still
    // belongs to the first and y = 53 to the second, and both mean slot 1.
    const int row = firstReaching(y, 1);
    if (row == count())
        return {count(), false};
    const int t = top(row);
    const int b = bottom(row);
    if (y < t - 1)
        return {row, false};
    // For a folder at 0 to 51 the middle is 25 and the reach 52 / 4 = 13, so y from 12 to 38 drops
    // into it.
    const int middle = (t + b) / 2;
    if (isFolder && isFolder(row) && std::abs(y - middle) <= (b - t + 1) / 4)
        return {row, true};
    return {y < middle ? row : row + 1, false};
}
