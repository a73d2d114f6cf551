#pragma once

#include <QImage>
#include <QRect>

#include <optional>

// seam: replaced by the selection model's SelectionClip.
// The selection prepared for one pixel operation: a rectangle in document pixels and, unless the
// selection is empty, an 8-bit grey coverage raster (255 fully selected) spanning it.
struct SelectionClip
{
    QRect rect;
    std::optional<QImage> coverage;
};
