/*
 * Computes the positions of the grid lines along one axis and tells the major ones apart. Both
 * rely on the limits set by the constructor, which keep the step at one pixel or more and the
 * divisors above zero.
 */
#include "canvas/LayoutGrid.h"

#include "document/ToolDefaults.h"

#include <QString>

#include <algorithm>
#include <cmath>

// spacing is declared first and so is initialised first; the limit on subdivisions reads the
// clamped value. (1, 8) becomes spacing 2 with 2 subdivisions.
LayoutGrid::LayoutGrid(int spacingPixels, int cells)
    : spacing(std::clamp(spacingPixels, 2, 4096))
    , subdivisions(cells <= 0 ? 1 : std::min({cells, 64, spacing}))
{
}

std::vector<double> LayoutGrid::lines(double extent) const
{
    if (extent < 0)
        return {0.0};
    const double step = double(spacing) / double(subdivisions);
    // The 0.001 lets a last line that falls on the extent within rounding error count.
    const double last = std::floor(extent / step + 0.001);
    if (!std::isfinite(last))
        return {0.0};
    std::vector<double> result;
    result.reserve(size_t(last) + 1);
    // Multiplying by i keeps rounding errors from adding up. Spacing 10 with 4 cells gives 0, 3,
    // 5, 8, 10.
    for (long long i = 0; i <= (long long)last; ++i)
        result.push_back(std::round(double(i) * step));
    return result;
}

bool LayoutGrid::isMajor(double position) const
{
    const double rounded = std::round(position);
    return std::abs(std::fmod(rounded, double(spacing))) < 0.001;
}

void LayoutGrid::store() const
{
    ToolDefaults::set(spacing, QStringLiteral("gridSpacing"));
    ToolDefaults::set(subdivisions, QStringLiteral("gridSubdivisions"));
}

LayoutGrid LayoutGrid::stored()
{
    const int cells = ToolDefaults::integer(QStringLiteral("gridSubdivisions"), defaultSubdivisions);
    const int pixels = ToolDefaults::integer(QStringLiteral("gridSpacing"), defaultSpacing);
    return LayoutGrid(pixels, cells);
}
