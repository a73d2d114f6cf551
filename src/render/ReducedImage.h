#pragma once

#include <QImage>

// A reduced copy of a raster and the level it has: level k is the raster halved k times; level 0
// is the raster itself.
struct ReducedImage
{
    QImage image;
    int level = 0;
};
