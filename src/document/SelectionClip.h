#pragma once

#include <QImage>
#include <QRectF>

#include <optional>

// A selection prepared for one pixel operation: a whole-pixel rectangle of the canvas (document
// pixels) holding every pixel the selection can touch, and the 8-bit grey coverage over exactly
// that rectangle (255 fully selected, 0 not; pixel (0, 0) is the rectangle's top-left pixel).
// Without coverage the clip selects nothing and its rectangle is (0, 0, 0, 0). Everything outside
// the rectangle is unselected.
struct SelectionClip
{
    QRectF rect;
    std::optional<QImage> coverage;
};
