#pragma once

#include <QString>
#include <QtGlobal>

// The unit in which the Canvas Size sheet shows and reads a side.
enum class CanvasUnit : int {
    pixels = 0,
    percent = 1,      // of the side's original size
    inches = 2,
    centimeters = 3,
};

// "Pixels", "Percent", "Inches" or "Centimeters"; above 3 reads as centimetres, below 0 as
// percent.
QString rawValue(CanvasUnit unit);

// The editable request of the Canvas Size sheet: the new sides in unrounded pixels, shown and
// typed in a unit, absolute or relative to the original size, optionally held to the original
// aspect ratio. Enforces nothing; valid() says whether it may be sent. Pure.
struct CanvasSizeDraft
{
    qint64 originalWidth = 0;
    qint64 originalHeight = 0;
    double resolution = 72; // pixels per inch
    double newWidth = 0;
    double newHeight = 0;
    bool relative = false;
    bool lockAspect = false;
    CanvasUnit unit = CanvasUnit::pixels;

    CanvasSizeDraft(qint64 width, qint64 height, double resolution);

    // Both sides, rounded half away from zero, lie in 1 to 30,000; false for anything not a
    // number.
    bool valid() const;
    // The side as the user sees it: minus the original when relative, in the unit.
    double displayed(bool isWidth) const;
    // Stores a side the user typed or dragged (in the unit, relative when set); with the lock
    // the other side follows the original aspect ratio.
    void set(double value, bool isWidth);

    // The side rounded half away from zero, as the request sends it.
    static qint64 rounded(double side);
};
