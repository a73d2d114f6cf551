#pragma once

#include "document/LayerSampling.h"

#include <QtGlobal>

// A request of the Image Size sheet: the new pixel size, the new resolution and the sampling the
// rasters are redrawn with. A request whose size equals the document's changes only the
// resolution (the print size).
struct ImageSizeOptions
{
    qint64 width = 0;       // 1 to 30,000
    qint64 height = 0;      // 1 to 30,000
    double resolution = 72; // pixels per inch, 1 to 9,600
    LayerSampling sampling = LayerSampling::highQuality;

    friend bool operator==(const ImageSizeOptions &, const ImageSizeOptions &) = default;
};
