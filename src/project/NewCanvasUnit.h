#pragma once

#include <QString>

#include <optional>

// The unit in which the size of a new canvas is typed, and the conversions between a pixel
// count and the text of a size field. Pure functions; any thread.
enum class NewCanvasUnit : int {
    pixels = 0,
    inches = 1,
    centimeters = 2,
    millimeters = 3,
};

// "px", "in", "cm", "mm": the suffix after a size field. Throws std::logic_error for a value
// outside the table, as do name, text and pixels.
QString rawValue(NewCanvasUnit unit);
// "Pixels", "Inches", "Centimeters", "Millimeters".
QString name(NewCanvasUnit unit);
// Pixels, inches, centimeters, millimeters, then pixels again.
NewCanvasUnit next(NewCanvasUnit unit);

// The text that stands for `pixels` in `unit` at `resolution` pixels per inch: the pixel count,
// or the physical length rounded to two decimals (half to even) without trailing zeros.
QString text(NewCanvasUnit unit, int pixels, double resolution);
// The pixel count that `text` stands for (a decimal comma is accepted; physical lengths round
// half away from zero), or nothing unless it is a whole number from 1 to the side limit.
std::optional<int> pixels(NewCanvasUnit unit, const QString &text, double resolution);
