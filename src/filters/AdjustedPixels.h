#pragma once

#include <QImage>

#include <optional>

// A recoloured raster (premultiplied RGBA, the source's size) and its thumbnail when asked for.
struct AdjustedPixels
{
    QImage image;
    std::optional<QImage> thumbnail;
};
