/*
 * Keeps the sides in pixels and converts only at the edges: displayed() goes from pixels to the
 * unit, and set() undoes the same steps in reverse order. Switching the unit or the relative flag
 * therefore changes what is shown, not the stored size.
 */
#include "project/CanvasSizeDraft.h"

#include <cmath>

QString rawValue(CanvasUnit unit)
{
    const int value = int(unit);
    if (value < 0 || value == 1)
        return QStringLiteral("Percent");
    if (value == 0)
        return QStringLiteral("Pixels");
    if (value == 2)
        return QStringLiteral("Inches");
    return QStringLiteral("Centimeters");
}

CanvasSizeDraft::CanvasSizeDraft(qint64 width, qint64 height, double resolution)
    : originalWidth(width), originalHeight(height), resolution(resolution), newWidth(double(width)),
      newHeight(double(height))
{
}

qint64 CanvasSizeDraft::rounded(double side)
{
    // Call it only once valid() holds: converting a NaN or a huge value to qint64 is undefined.
    return qint64(std::round(side));
}

bool CanvasSizeDraft::valid() const
{
    const auto fits = [](double side) {
        const double r = std::round(side);
        return r >= 1 && r <= 30000; // a NaN fails both
    };
    return fits(newWidth) && fits(newHeight);
}

double CanvasSizeDraft::displayed(bool isWidth) const
{
    double p = isWidth ? newWidth : newHeight;
    const double t = double(isWidth ? originalWidth : originalHeight);
    const double r = resolution;
    // Comes before the unit conversion. For 1000 pixels grown to 1500, relative percent shows 500
    // / 1000 * 100 = 50; set(50) computes 500 and adds 1000 back.
    if (relative)
        p = p - t;
    switch (unit) {
    case CanvasUnit::pixels:
        return p;
    case CanvasUnit::percent:
        return p / t * 100;
    case CanvasUnit::inches:
        return p / r;
    case CanvasUnit::centimeters:
        return p / r * 2.54;
    }
    // Reached only by values outside the enum, read the same way as in rawValue().
    return int(unit) < 0 ? p / t * 100 : p / r * 2.54;
}

void CanvasSizeDraft::set(double value, bool isWidth)
{
    const double t = double(isWidth ? originalWidth : originalHeight);
    const double r = resolution;
    double p = value;
    switch (unit) {
    case CanvasUnit::pixels:
        break;
    case CanvasUnit::percent:
        p = value / 100 * t;
        break;
    case CanvasUnit::inches:
        p = value * r;
        break;
    case CanvasUnit::centimeters:
        p = value / 2.54 * r;
        break;
    default:
        p = int(unit) < 0 ? value / 100 * t : value / 2.54 * r;
        break;
    }
    if (relative)
        p += t;
    if (isWidth) {
        newWidth = p;
        // Uses the original sides, so repeated edits do not accumulate error: 1000 x 500 set to
        // 1500 wide gives 750.
        if (lockAspect)
            newHeight = double(originalHeight) * newWidth / double(originalWidth);
    } else {
        newHeight = p;
        if (lockAspect)
            newWidth = double(originalWidth) * newHeight / double(originalHeight);
    }
}
