#pragma once

#include <QImage>

// A flattened image on its way to an encoder. As rendered it is premultiplied RGBA of the
// document's pixel size; resizing keeps whatever format scaling gives. No equality: images are
// compared by whoever needs it, never implicitly pixel by pixel.
struct ExportRaster
{
    QImage image;
    double resolution = 72; // dots per inch, stored in the written file
};
