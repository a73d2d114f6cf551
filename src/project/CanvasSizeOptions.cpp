/*
 * Splits the anchor into column and row, which take none, half or all of the growth.
 */
#include "project/CanvasSizeOptions.h"

#include <cmath>

QPointF CanvasSizeOptions::offset(qint64 oldWidth, qint64 oldHeight) const
{
    if (explicitOffset)
        return *explicitOffset;
    // Floor rounds towards minus infinity: a centred change of -5 moves by -3, of 5 by 2.
    const double dx = std::floor(double(width - oldWidth) * double(anchor % 3) * 0.5);
    const double dy = std::floor(double(height - oldHeight) * double(anchor / 3) * 0.5);
    return QPointF(dx, dy);
}
