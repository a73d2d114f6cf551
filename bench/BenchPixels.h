#pragma once

#include <QImage>

// Premultiplied RGBA pixels of varied colour and alpha, the same for the same seed, in a raster
// from the raster allocator.
QImage benchPixels(int width, int height, quint32 seed);
